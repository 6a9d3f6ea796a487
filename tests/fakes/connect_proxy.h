#pragma once
// A loopback HTTP proxy that only tunnels (CONNECT), optionally demanding Basic
// credentials; it records each CONNECT target and the credentials it came with.
#include <memory>
#include <string>
#include <vector>

namespace fakes {

class ConnectProxy {
public:
    // Empty user: no credentials demanded.
    explicit ConnectProxy(const std::string& user = "", const std::string& password = "");
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int Port() const;
    struct Tunnel {
        std::string target;         // "host:port" of the CONNECT line
        std::string authorization;  // the Proxy-Authorization value, empty when none
        bool accepted = false;
    };
    std::vector<Tunnel> Tunnels() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fakes
