#pragma once
// A loopback HTTP proxy. It tunnels (CONNECT), optionally only to some ports, and forwards
// plain requests (an absolute http:// address in the request line) to their target,
// optionally demanding Basic credentials of both; it records each CONNECT and each forwarded
// request with the credentials it came with.
#include <memory>
#include <string>
#include <vector>

namespace fakes {

class ConnectProxy {
public:
    struct Options {
        std::string user, password;  // empty user: no credentials demanded
        // Ports a CONNECT may reach; empty: any. A CONNECT to another port is answered 403, as
        // proxies that tunnel to 443 only do.
        std::vector<int> connectPorts;
    };

    // Empty user: no credentials demanded.
    explicit ConnectProxy(const std::string& user = "", const std::string& password = "");
    explicit ConnectProxy(Options options);
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int Port() const;
    struct Tunnel {
        std::string target;         // "host:port" of the CONNECT line
        std::string authorization;  // the Proxy-Authorization value, empty when none
        bool accepted = false;
        int status = 0;             // the proxy's answer to the CONNECT (200, 403, 407, 502)
    };
    std::vector<Tunnel> Tunnels() const;

    struct Forwarded {
        std::string method;
        std::string url;            // the absolute address of the request line
        std::string authorization;  // the Proxy-Authorization value, empty when none
        bool accepted = false;      // passed on to the target (false: refused here)
        int status = 0;             // the proxy's own refusal (400, 407, 502), 0 when passed on
    };
    std::vector<Forwarded> ForwardedRequests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fakes
