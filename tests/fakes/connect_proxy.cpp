#include "connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "loopback_port.h"
#include "platform/base64.h"
#include "platform/text.h"

namespace fakes {

namespace {

bool SendAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int ConnectTo(const std::string& target) {
    const std::size_t colon = target.rfind(':');
    if (colon == std::string::npos) return -1;
    std::string host = target.substr(0, colon);
    if (host == "localhost") host = "127.0.0.1";
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(target.substr(colon + 1))));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Copies both ways until either side closes or the proxy stops.
void Relay(int a, int b, const std::atomic<bool>& stopping) {
    char buf[16384];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    while (!stopping) {
        if (poll(fds, 2, 100) < 0) return;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            if (!SendAll(fds[1 - i].fd, std::string(buf, static_cast<std::size_t>(n)))) return;
        }
    }
}

}  // namespace

struct ConnectProxy::Impl {
    int listenFd = -1;
    int port = 0;
    std::string expectedAuth;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::mutex mutex;
    std::vector<std::thread> workers;
    std::vector<Tunnel> tunnels;

    void Serve(int client) {
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd p{client, POLLIN, 0};
            if (stopping || poll(&p, 1, 100) < 0) break;
            if (!(p.revents & POLLIN)) continue;
            if (recv(client, &c, 1, 0) != 1) break;
            head += c;
        }
        Tunnel t;
        const auto lines = plat::Split(head, '\n');
        if (!lines.empty()) {
            const auto parts = plat::Split(plat::Trim(lines[0]), ' ');
            if (parts.size() >= 2 && parts[0] == "CONNECT") t.target = parts[1];
        }
        for (const auto& l : lines) {
            const std::string line = plat::Trim(l);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos && plat::SameText(line.substr(0, colon), "Proxy-Authorization"))
                t.authorization = plat::Trim(line.substr(colon + 1));
        }
        int upstream = -1;
        if (t.target.empty()) {
            SendAll(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
        } else if (!expectedAuth.empty() && t.authorization != expectedAuth) {
            SendAll(client,
                    "HTTP/1.1 407 Proxy Authentication Required\r\n"
                    "Proxy-Authenticate: Basic realm=\"fake\"\r\nContent-Length: 0\r\n\r\n");
        } else if ((upstream = ConnectTo(t.target)) < 0) {
            SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        } else {
            t.accepted = true;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            tunnels.push_back(t);
        }
        if (upstream >= 0) {
            if (SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n")) Relay(client, upstream, stopping);
            close(upstream);
        }
        close(client);
    }
};

ConnectProxy::ConnectProxy(const std::string& user, const std::string& password)
    : impl_(std::make_unique<Impl>()) {
    if (!user.empty()) impl_->expectedAuth = "Basic " + plat::Base64Encode(user + ":" + password);
    impl_->listenFd = ListenOnLoopback(0, 16, impl_->port);
    impl_->acceptor = std::thread([impl = impl_.get()] {
        while (!impl->stopping) {
            pollfd p{impl->listenFd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const int client = accept4(impl->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::lock_guard<std::mutex> lock(impl->mutex);
            impl->workers.emplace_back([impl, client] { impl->Serve(client); });
        }
    });
}

ConnectProxy::~ConnectProxy() {
    impl_->stopping = true;
    if (impl_->acceptor.joinable()) impl_->acceptor.join();
    for (auto& w : impl_->workers)
        if (w.joinable()) w.join();
    close(impl_->listenFd);
}

int ConnectProxy::Port() const { return impl_->port; }

std::vector<ConnectProxy::Tunnel> ConnectProxy::Tunnels() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->tunnels;
}

}  // namespace fakes
