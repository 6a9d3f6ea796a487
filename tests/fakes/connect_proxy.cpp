#include "connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
    const int port = plat::StrToIntDef(target.substr(colon + 1), 0);
    if (port <= 0 || port > 65535) return -1;
    addr.sin_port = htons(static_cast<uint16_t>(port));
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

// Reads from `fd` until the head of a request has come (an empty line), a byte at a time so
// that nothing after the head is taken.
std::string ReadHead(int fd, const std::atomic<bool>& stopping) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        if (stopping || poll(&p, 1, 100) < 0) break;
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        if (recv(fd, &c, 1, 0) != 1) break;
        head += c;
    }
    return head;
}

bool ReadExactly(int fd, std::size_t size, std::string& out, const std::atomic<bool>& stopping) {
    char buf[16384];
    while (out.size() < size) {
        pollfd p{fd, POLLIN, 0};
        if (stopping || poll(&p, 1, 100) < 0) return false;
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = recv(fd, buf, std::min(sizeof buf, size - out.size()), 0);
        if (n <= 0) return false;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// Copies from `from` to `to` until `from` closes or the proxy stops.
void Pump(int from, int to, const std::atomic<bool>& stopping) {
    char buf[16384];
    pollfd p{from, POLLIN, 0};
    while (!stopping) {
        if (poll(&p, 1, 100) < 0) return;
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = recv(from, buf, sizeof buf, 0);
        if (n <= 0) return;
        if (!SendAll(to, std::string(buf, static_cast<std::size_t>(n)))) return;
    }
}

struct Head {
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> headers;  // name, value (trimmed)
    std::string Header(const std::string& name) const {
        for (const auto& [n, v] : headers)
            if (plat::SameText(n, name)) return v;
        return {};
    }
};

Head ParseHead(const std::string& text) {
    Head head;
    const auto lines = plat::Split(text, '\n');
    if (lines.empty()) return head;
    const auto parts = plat::Split(plat::Trim(lines[0]), ' ');
    if (parts.size() >= 2) {
        head.method = parts[0];
        head.target = parts[1];
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string line = plat::Trim(lines[i]);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            head.headers.emplace_back(plat::Trim(line.substr(0, colon)), plat::Trim(line.substr(colon + 1)));
    }
    return head;
}

int PortOf(const std::string& target) {
    const std::size_t colon = target.rfind(':');
    if (colon == std::string::npos) return 0;
    return plat::StrToIntDef(target.substr(colon + 1), 0);
}

// "http://host:port/path?q" -> "host:port" (port 80 when none) and "/path?q"; false for any
// other form.
bool SplitHttpUrl(const std::string& url, std::string& hostPort, std::string& path) {
    const std::string prefix = "http://";
    if (url.size() <= prefix.size() || !plat::SameText(url.substr(0, prefix.size()), prefix)) return false;
    const std::size_t slash = url.find('/', prefix.size());
    hostPort = url.substr(prefix.size(), slash == std::string::npos ? std::string::npos : slash - prefix.size());
    path = slash == std::string::npos ? "/" : url.substr(slash);
    if (hostPort.empty() || hostPort.find('@') != std::string::npos) return false;
    if (hostPort.find(':') == std::string::npos) hostPort += ":80";
    return true;
}

constexpr const char* k407 =
    "HTTP/1.1 407 Proxy Authentication Required\r\n"
    "Proxy-Authenticate: Basic realm=\"fake\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace

struct ConnectProxy::Impl {
    int listenFd = -1;
    int port = 0;
    std::string expectedAuth;
    std::vector<int> connectPorts;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::mutex mutex;
    std::vector<std::thread> workers;
    std::vector<Tunnel> tunnels;
    std::vector<Forwarded> forwarded;

    bool Authorised(const std::string& authorization) const {
        return expectedAuth.empty() || authorization == expectedAuth;
    }

    void Serve(int client) {
        const Head head = ParseHead(ReadHead(client, stopping));
        if (head.method == "CONNECT")
            ServeConnect(client, head);
        else
            ServeForward(client, head);
        close(client);
    }

    void ServeConnect(int client, const Head& head) {
        Tunnel t;
        t.target = head.target;
        t.authorization = head.Header("Proxy-Authorization");
        int upstream = -1;
        std::string refusal;
        if (!Authorised(t.authorization)) {
            t.status = 407;
            refusal = k407;
        } else if (!connectPorts.empty() &&
                   std::find(connectPorts.begin(), connectPorts.end(), PortOf(t.target)) == connectPorts.end()) {
            t.status = 403;
            refusal = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else if ((upstream = ConnectTo(t.target)) < 0) {
            t.status = 502;
            refusal = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            t.status = 200;
            t.accepted = true;
        }
        // Recorded before the answer goes out: a test reads the record as soon as its client
        // has the answer.
        {
            std::lock_guard<std::mutex> lock(mutex);
            tunnels.push_back(t);
        }
        if (!refusal.empty()) SendAll(client, refusal);
        if (upstream >= 0) {
            if (SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n")) Relay(client, upstream, stopping);
            close(upstream);
        }
    }

    // A plain request: passed on to its target in origin form, without the proxy's own
    // headers and asking the target to close after its answer, which goes back as it came.
    void ServeForward(int client, const Head& head) {
        Forwarded f;
        f.method = head.method;
        f.url = head.target;
        f.authorization = head.Header("Proxy-Authorization");
        std::string hostPort, path, body;
        int upstream = -1;
        std::string refusal;
        const std::string length = head.Header("Content-Length");
        if (head.method.empty() || !SplitHttpUrl(head.target, hostPort, path) ||
            !plat::SameText(head.Header("Transfer-Encoding"), "") ||
            !ReadExactly(client, static_cast<std::size_t>(plat::StrToIntDef(length, 0)), body, stopping)) {
            f.status = 400;
            refusal = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else if (!Authorised(f.authorization)) {
            f.status = 407;
            refusal = k407;
        } else if ((upstream = ConnectTo(hostPort)) < 0) {
            f.status = 502;
            refusal = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            f.accepted = true;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            forwarded.push_back(f);
        }
        if (!refusal.empty()) SendAll(client, refusal);
        if (upstream < 0) return;
        std::string request = head.method + " " + path + " HTTP/1.1\r\n";
        for (const auto& [name, value] : head.headers)
            if (!plat::SameText(name, "Proxy-Authorization") && !plat::SameText(name, "Proxy-Connection") &&
                !plat::SameText(name, "Connection"))
                request += name + ": " + value + "\r\n";
        request += "Connection: close\r\n\r\n" + body;
        if (SendAll(upstream, request)) Pump(upstream, client, stopping);
        close(upstream);
    }
};

ConnectProxy::ConnectProxy(const std::string& user, const std::string& password)
    : ConnectProxy(Options{user, password, {}}) {}

ConnectProxy::ConnectProxy(Options options) : impl_(std::make_unique<Impl>()) {
    if (!options.user.empty())
        impl_->expectedAuth = "Basic " + plat::Base64Encode(options.user + ":" + options.password);
    impl_->connectPorts = std::move(options.connectPorts);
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

std::vector<ConnectProxy::Forwarded> ConnectProxy::ForwardedRequests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->forwarded;
}

}  // namespace fakes
