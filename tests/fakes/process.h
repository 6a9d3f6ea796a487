#pragma once
// Running the independent command-line tools (openssl, xmlsec1) from tests, and the
// per-process scratch folder that fixtures are written into.
#include <string>
#include <vector>

namespace fakes {

struct CommandResult {
    int exitCode = -1;   // -1 when the program could not be started or was killed
    std::string output;  // standard output and standard error together
};

// Runs a program found on PATH with the given arguments (no shell involved), feeding
// `input` to its standard input.
CommandResult RunCommand(const std::vector<std::string>& args, const std::string& input = "");
// Same, but raises std::runtime_error carrying the command line and its output when the
// program does not end with exit code 0. Returns the output.
std::string RunChecked(const std::vector<std::string>& args, const std::string& input = "");

// A program started in the background (no shell), its standard output and error gathered
// as it runs. The destructor stops it with SIGTERM and waits for it.
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::vector<std::string>& args);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Waits until the output holds `text`, the program ends or `timeoutMs` pass; true in
    // the first case.
    bool WaitForOutput(const std::string& text, int timeoutMs);
    std::string Output() const;
    // SIGTERM, then waits; the exit code (-1 when it did not exit normally or never ran).
    int Stop();
    // SIGKILL, then waits: a crash, for tests of what a program leaves behind.
    void Kill();

private:
    int End(int signal);
    struct Impl;
    Impl* impl_;
};

// A folder of this test process: made on first use under the temporary folder with a
// unique name, removed with everything in it when the process ends.
const std::string& ProcessScratchFolder();
// A new, empty, uniquely named folder inside ProcessScratchFolder().
std::string NewScratchFolder(const std::string& hint);

}  // namespace fakes
