#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/files.h"

extern char** environ;

namespace fakes {

namespace {

class ScratchRoot {
public:
    ScratchRoot() {
        std::string templ = plat::TempFolder() + "zq-fakes-XXXXXX";
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed for " + templ);
        path_ = plat::IncludeTrailingSeparator(templ);
    }
    ~ScratchRoot() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& args, const std::string& input) {
    CommandResult result;
    if (args.empty()) return result;
    int outPipe[2], inPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (pipe2(inPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(inPipe[0]);
    close(outPipe[1]);
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        result.output = std::string("cannot start ") + args[0];
        return result;
    }
    // Feed the input from another thread so a chatty program cannot block on a full pipe.
    std::thread feeder([fd = inPipe[1], &input] {
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = write(fd, input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    });
    char buf[4096];
    for (;;) {
        const ssize_t n = read(outPipe[0], buf, sizeof buf);
        if (n > 0) {
            result.output.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(outPipe[0]);
    feeder.join();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string RunChecked(const std::vector<std::string>& args, const std::string& input) {
    CommandResult r = RunCommand(args, input);
    if (r.exitCode != 0) {
        std::string line;
        for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
        throw std::runtime_error("command failed (" + std::to_string(r.exitCode) + "): " + line +
                                 "\n" + r.output);
    }
    return r.output;
}

const std::string& ProcessScratchFolder() {
    static ScratchRoot root;
    return root.Path();
}

std::string NewScratchFolder(const std::string& hint) {
    static std::atomic<int> counter{0};
    const std::string path =
        ProcessScratchFolder() + hint + "-" + std::to_string(++counter) + "/";
    std::filesystem::create_directories(path);
    return path;
}

}  // namespace fakes
