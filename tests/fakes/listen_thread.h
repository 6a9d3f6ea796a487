#pragma once
// The listening thread of a cpp-httplib server bound beforehand.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace fakes {

// Runs server.listen_after_bind() on a new thread and returns it once the server is listening
// (or the listen has ended): httplib's stop() does nothing before the listen loop has begun, so
// a stop right after a start would otherwise be lost and the join wait for ever.
template <class Server>
std::thread ListenThread(Server& server) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([&server, ended] {
        server.listen_after_bind();
        *ended = true;
    });
    while (!server.is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return thread;
}

}  // namespace fakes
