#include "https_server.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "listen_thread.h"
#include "loopback_port.h"
#include "platform/text.h"
#include "test_pki.h"

namespace fakes {

namespace {

std::string OneLineSubject(const SSL* ssl) {
    if (!ssl) return {};
    X509* cert = SSL_get1_peer_certificate(ssl);
    if (!cert) return {};
    BIO* bio = BIO_new(BIO_s_mem());
    X509_NAME_print_ex(bio, X509_get_subject_name(cert), 0, XN_FLAG_SEP_CPLUS_SPC);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    X509_free(cert);
    return out;
}

}  // namespace

bool FakeRequest::HasHeader(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (plat::SameText(k, name)) return true;
    return false;
}

std::string FakeRequest::Header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (plat::SameText(k, name)) return v;
    return {};
}

struct HttpsServer::Impl {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::pair<std::string, std::string>, FakeHandler> routes;
    std::vector<FakeRequest> requests;

    void Dispatch(const httplib::Request& req, httplib::Response& res) {
        FakeRequest fr;
        fr.method = req.method;
        fr.path = req.path;
        fr.body = req.body;
        for (const auto& [k, v] : req.headers) fr.headers.emplace(k, v);
        fr.clientSubject = OneLineSubject(req.ssl);
        if (req.ssl) fr.tlsVersion = SSL_get_version(req.ssl);
        fr.clientPort = req.remote_port;
        FakeHandler handler;
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(fr);
            auto it = routes.find({req.method, req.path});
            if (it != routes.end()) handler = it->second;
        }
        FakeResponse out;
        if (handler) {
            handler(fr, out);
        } else {
            out.status = 404;
            out.body = "not found";
            out.contentType = "text/plain";
        }
        if (out.stall) {
            std::unique_lock<std::mutex> lock(mutex);
            stopped.wait(lock, [this] { return stopping; });
            res.status = 503;
            res.set_header("Connection", "close");
            return;
        }
        res.status = out.status;
        for (const auto& [k, v] : out.headers) res.set_header(k, v);
        res.set_content(out.body, out.contentType);
    }
};

HttpsServer::HttpsServer() : HttpsServer(Options{}) {}

HttpsServer::HttpsServer(Options options) : impl_(std::make_unique<Impl>()) {
    TestPki& pki = TestPki::Shared();
    if (options.certPem.empty()) {
        options.certPem = pki.Server().certPem;
        options.keyPem = pki.Server().keyPem;
    }
    if (options.requireClientCert && options.clientCaPem.empty()) options.clientCaPem = pki.CaCertPem();
    impl_->server = std::make_unique<httplib::SSLServer>(
        options.certPem.c_str(), options.keyPem.c_str(),
        options.requireClientCert ? options.clientCaPem.c_str() : nullptr);
    if (!impl_->server->is_valid()) throw std::runtime_error("fake HTTPS server: invalid TLS setup");
    // Answers leave at once (no Nagle delay waiting for the client's acknowledgement), as a
    // real server's do: what a round trip costs is then the exchange itself.
    impl_->server->set_tcp_nodelay(true);
    // A kept connection carries up to 100 requests (Apache's default cap; IIS sets none), not
    // the library's 5: a client that keeps its connection pays the handshake as it would there.
    impl_->server->set_keep_alive_max_count(options.keepAlive ? 100 : 1);
    auto dispatch = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->Dispatch(req, res);
    };
    impl_->server->Get(".*", dispatch);
    impl_->server->Post(".*", dispatch);
    impl_->server->Put(".*", dispatch);
    impl_->server->Delete(".*", dispatch);
    impl_->port = BindOnLoopback(*impl_->server, options.port, "fake HTTPS server");
    impl_->thread = ListenThread(*impl_->server);
}

HttpsServer::~HttpsServer() { Stop(); }

void HttpsServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (impl_->stopping) return;
        impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    impl_->server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

void HttpsServer::Handle(const std::string& method, const std::string& path, FakeHandler handler) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->routes[{method, path}] = std::move(handler);
}

int HttpsServer::Port() const { return impl_->port; }

std::string HttpsServer::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(impl_->port) + path;
}

std::vector<FakeRequest> HttpsServer::Requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

}  // namespace fakes
