#include "fakes/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace fakes {

LoopbackListener::LoopbackListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(addr);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), size) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        if (fd_ >= 0) close(fd_);
        throw std::runtime_error("loopback listener");
    }
    fcntl(fd_, F_SETFL, O_NONBLOCK);
    port_ = ntohs(addr.sin_port);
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
