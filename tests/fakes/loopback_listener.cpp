/*
 * Counts connections made to a loopback port: a background thread polls the non-blocking socket
 * and accepts and closes whatever waits, and Accepted() first drains the queue on the caller's
 * thread.
 */
#include "fakes/loopback_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fakes/loopback_port.h"

namespace fakes {

LoopbackListener::LoopbackListener() {
    fd_ = ListenOnLoopback(0, 8, port_);
    // Non-blocking, so Drain's accept loop ends with an error once the queue is empty instead of
    // waiting.
    fcntl(fd_, F_SETFL, O_NONBLOCK);
    thread_ = std::thread([this] {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) Drain();
        }
    });
}

LoopbackListener::~LoopbackListener() {
    stop_ = true;
    thread_.join();
    close(fd_);
}

void LoopbackListener::Drain() {
    for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0;) {
        ++accepted_;
        close(client);
    }
}

int LoopbackListener::Accepted() {
    Drain();
    return accepted_;
}

}  // namespace fakes
