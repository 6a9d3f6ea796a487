#pragma once
// What the loopback programs share: their options as "--name value" pairs, and a stop by
// SIGINT or SIGTERM.
#include <pthread.h>

#include <csignal>
#include <map>
#include <optional>
#include <string>

namespace fakes {

// The options by name; nothing when the arguments do not come in pairs.
inline std::optional<std::map<std::string, std::string>> ProgramOptions(int argc, char** argv) {
    if (argc % 2 == 0) return std::nullopt;
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
    return options;
}

// Blocks SIGINT and SIGTERM for this thread and every thread started after it (so make it
// before any server starts); Wait returns when either arrives.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }
    void Wait() {
        int signal = 0;
        sigwait(&set_, &signal);
    }

private:
    sigset_t set_;
};

}  // namespace fakes
