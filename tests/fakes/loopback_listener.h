#pragma once
// A loopback port that accepts every connection and closes it at once, counting them:
// for tests that check whether something knocked (or never did) on a given port.
#include <atomic>
#include <thread>

namespace fakes {

class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int Port() const { return port_; }
    // Connections accepted so far; connections already waiting are taken first, so a
    // connection made before the call is always counted.
    int Accepted();

private:
    void Drain();
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

}  // namespace fakes
