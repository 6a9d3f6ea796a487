/*
 * Starts external programs with posix_spawnp, with no shell. RunCommand runs one to completion: a
 * helper thread feeds its stdin while the caller reads its merged stdout and stderr.
 * BackgroundProcess leaves one running while a reader thread appends its output under a mutex and
 * signals the condition variable that WaitForOutput sleeps on. Scratch folders live under one
 * mkdtemp root per process, removed when that root's static object is destroyed at exit.
 */
#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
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
        // mkdtemp replaces the trailing XXXXXX in place, so the buffer must be writable, and the
        // folder it creates has a unique name.
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed for " + templ);
        path_ = plat::IncludeTrailingSeparator(templ);
    }
    ~ScratchRoot() {
        std::error_code ec;
        // The error-code overload keeps a failing removal at exit from throwing out of a
        // destructor.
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
    // Close-on-exec keeps these pipe ends out of the child; the dup2 actions below give it copies
    // on descriptors 0, 1 and 2 only.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (pipe2(inPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and standard error share one pipe, so their text interleaves in the order
    // the program writes it.
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copies of the child's ends: otherwise read would never see end of
    // file, and the child would not see end of input once the feeder closes its end.
    close(inPipe[0]);
    close(outPipe[1]);
    // A spawn failure leaves exitCode at -1 and puts the reason in output, so RunChecked reports
    // it like a failed command.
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
            // A failed or zero-length write, as when the program has closed its input early, stops
            // the feeding; the end is closed either way.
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
        // Reads until end of file, which comes once every holder of the write end (the program and
        // any children of it) has closed it.
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(outPipe[0]);
    // Joined before returning because the thread refers to `input`.
    feeder.join();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal gives -1 rather than its status.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string RunChecked(const std::vector<std::string>& args, const std::string& input) {
    CommandResult r = RunCommand(args, input);
    if (r.exitCode != 0) {
        std::string line;
        // Arguments are joined with single spaces, so {"openssl", "version"} is shown as "openssl
        // version".
        for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
        throw std::runtime_error("command failed (" + std::to_string(r.exitCode) + "): " + line +
                                 "\n" + r.output);
    }
    return r.output;
}

struct BackgroundProcess::Impl {
    pid_t pid = -1;
    int fd = -1;
    std::thread reader;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string output;
    bool ended = false;
    int exitCode = -1;
};

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& args) : impl_(new Impl) {
    int outPipe[2];
    // An empty argument list or a pipe failure leaves the object already ended with exit code -1
    // and no output, so every wait returns at once.
    if (args.empty() || pipe2(outPipe, O_CLOEXEC) != 0) {
        impl_->ended = true;
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a program that reads it sees end of file instead of
    // blocking.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&impl_->pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        impl_->pid = -1;
        impl_->ended = true;
        impl_->output = "cannot start " + args[0];
        return;
    }
    impl_->fd = outPipe[0];
    // The thread keeps the raw Impl pointer; End joins it before the destructor deletes Impl.
    impl_->reader = std::thread([d = impl_] {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(d->fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            std::lock_guard<std::mutex> lock(d->mutex);
            d->output.append(buf, static_cast<std::size_t>(n));
            d->changed.notify_all();
        }
        int status = 0;
        // The child is reaped only after its output pipe closes; exitCode and ended are then set
        // together under the mutex, so waiters see both at once.
        while (waitpid(d->pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::lock_guard<std::mutex> lock(d->mutex);
        d->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        d->ended = true;
        d->changed.notify_all();
    });
}

BackgroundProcess::~BackgroundProcess() {
    Stop();
    delete impl_;
}

bool BackgroundProcess::WaitForOutput(const std::string& text, int timeoutMs) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this, &text] {
        // The wait also stops when the program has ended, so a program that exits without printing
        // the text gives false at once rather than after the timeout; the second find tells those
        // two cases apart.
        return impl_->output.find(text) != std::string::npos || impl_->ended;
    }) && impl_->output.find(text) != std::string::npos;
}

std::string BackgroundProcess::Output() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->output;
}

int BackgroundProcess::Stop() { return End(SIGTERM); }

void BackgroundProcess::Kill() { End(SIGKILL); }

int BackgroundProcess::End(int signal) {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Signals only a child not yet reaped: once waitpid has returned, the pid may belong to
        // another process.
        if (impl_->pid > 0 && !impl_->ended) kill(impl_->pid, signal);
    }
    // Returns once the reader has seen end of file and reaped the child; a second Stop finds the
    // child ended and the thread not joinable, and just returns the same exit code.
    if (impl_->reader.joinable()) impl_->reader.join();
    if (impl_->fd >= 0) {
        close(impl_->fd);
        impl_->fd = -1;
    }
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->exitCode;
}

const std::string& ProcessScratchFolder() {
    static ScratchRoot root;
    return root.Path();
}

std::string NewScratchFolder(const std::string& hint) {
    // One counter for all hints: the first call with "locale" gives "<root>locale-1/", and the
    // next call with any hint ends in "-2/".
    static std::atomic<int> counter{0};
    const std::string path =
        ProcessScratchFolder() + hint + "-" + std::to_string(++counter) + "/";
    std::filesystem::create_directories(path);
    return path;
}

}  // namespace fakes
