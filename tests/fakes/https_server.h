#pragma once
// A loopback HTTPS server for the tests (cpp-httplib over OpenSSL). By default it presents
// the test PKI's certificate for 127.0.0.1 and requires a client certificate issued by the
// test CA; each request is recorded with the subject of the client certificate it came with.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fakes {

struct FakeRequest {
    std::string method, path, body;
    std::multimap<std::string, std::string> headers;
    std::string clientSubject;  // one-line subject of the client certificate, empty without
    std::string tlsVersion;     // the protocol the connection negotiated ("TLSv1.2", "TLSv1.3")
    int clientPort = 0;         // the client's end of the connection it came on

    bool HasHeader(const std::string& name) const;
    std::string Header(const std::string& name) const;  // first of that name, case ignored
};

struct FakeResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/soap+xml; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    bool stall = false;  // send nothing until the server is stopped
};

using FakeHandler = std::function<void(const FakeRequest&, FakeResponse&)>;

class HttpsServer {
public:
    struct Options {
        std::string certPem, keyPem;  // empty: TestPki::Shared().Server()
        std::string clientCaPem;      // empty: the test CA
        bool requireClientCert = true;
        int port = 0;  // 0: any free port
        // false: every answer closes its connection, so a Stop takes effect at the next
        // request even for a client that keeps its connections.
        bool keepAlive = true;
    };

    HttpsServer();
    explicit HttpsServer(Options options);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Stops listening, and waits for the connections in progress to end: from then on every
    // connection is refused, as when the service is down. Once is enough; the destructor stops it
    // too. A connection a client keeps open ends only with the server's keep-alive wait.
    void Stop();

    // Answers requests of that method ("GET", "POST") and exact path; anything else gets 404.
    void Handle(const std::string& method, const std::string& path, FakeHandler handler);
    int Port() const;
    std::string Url(const std::string& path = "/") const;  // https://127.0.0.1:<port><path>
    std::vector<FakeRequest> Requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fakes
