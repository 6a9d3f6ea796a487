/*
 * Tests TRestRequest, which builds an HTTP request and sends it, against several loopback peers: a
 * raw socket capture for the exact head bytes, the fake cloud service for what arrives, a listener
 * that closes at once, a closed port, a CONNECT proxy and an HTTPS server. The tests pin down how
 * the address is joined and encoded, how headers replace one another by name and refuse line
 * breaks, and what is cleared after Execute. They also cover how statuses above 399, timeouts,
 * transport failures and unreachable services become distinct exceptions, and how http and https
 * addresses pass through a proxy.
 */
#include "cloudclient/rest_request.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "fakes/connect_proxy.h"
#include "fakes/error_message.h"
#include "fakes/https_server.h"
#include "fakes/loopback_listener.h"
#include "fakes/qor_cloud.h"
#include "platform/base64.h"

namespace {

// Lists each header as name=value, so the failure message at 628 shows what was actually received.
std::string HeaderNames(const fakes::RequisicaoNuvem& r) {
    std::string names;
    for (const auto& [k, v] : r.headers) names += k + "=" + v + "|";
    return names;
}

// Accepts one connection on a loopback port, keeps the request's bytes as they arrived and
// answers 200 with "{}": for what the cloud fake's HTTP library hides (empty header values,
// header order).
class RawCapture {
public:
    // Binding to port 0 lets the system choose a free port, which getsockname then reads back. The
    // backlog of 1 is enough, since only one connection is taken.
    RawCapture() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(fd_, 1);
        // Reads until the blank line that ends the head, or until the peer closes. Body bytes may
        // or may not be in bytes_, which is why Head cuts at the blank line.
        thread_ = std::thread([this] {
            const int c = accept(fd_, nullptr, nullptr);
            char buf[4096];
            while (bytes_.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                bytes_.append(buf, static_cast<std::size_t>(n));
            }
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
            (void)!write(c, answer.data(), answer.size());
            close(c);
        });
    }
    // Joins the thread if Head never did. Destroying a std::thread that is still joinable would
    // call std::terminate.
    ~RawCapture() {
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The request head, after the exchange ended.
    std::string Head() {
        // Joining first makes bytes_ complete, and stops the thread from still writing to it while
        // it is read.
        thread_.join();
        return bytes_.substr(0, bytes_.find("\r\n\r\n") + 4);
    }

private:
    // The listening socket. The accepted connection is closed inside the thread.
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    // Written only by the thread, and read only after it has been joined.
    std::string bytes_;
};

}  // namespace

// Shows the order headers go on the wire: Accept and Accept-Charset first, then content-type in
// lower case, then the added headers in the order given. An empty value is sent as "app:" with
// nothing after the colon, Authorization follows, and Content-Length comes last.
TEST(RestRequest, RequestHeadAsSent) {
    RawCapture capture;
    TRestRequest r;
    r.BaseUrl(capture.Url()).Resource("nfce/v1/empresa/e/nfce/importacao").Method(TRESTRequestMethod::rmPOST);
    r.AddHeader("app_name", "Util").AddHeader("ambiente", "taProducao").AddHeader("app", "").BearerToken("tk");
    r.Body("{}");
    r.Execute();
    EXPECT_EQ(capture.Head(), "POST /nfce/v1/empresa/e/nfce/importacao HTTP/1.1\r\n"
                              "Host: 127.0.0.1:" + capture.Url().substr(17) + "\r\n"
                              "Accept: application/json\r\n"
                              "Accept-Charset: utf-8, *;q=0.8\r\n"
                              "content-type: application/json\r\n"
                              "app_name: Util\r\n"
                              "ambiente: taProducao\r\n"
                              "app:\r\n"
                              "Authorization: Bearer tk\r\n"
                              "Content-Length: 2\r\n"
                              "\r\n");
}

TEST(RestRequest, AddressOfTheRequest) {
    TRestRequest r;
    // The base's trailing slash and the resource's leading slash meet as one. The path value is
    // encoded, "/" to %2F and the space to %20.
    r.BaseUrl("http://h:1/api/").Resource("/nfce/{chave}/x").AddPathParameter("chave", "a/b c");
    EXPECT_EQ(r.FullUrl(), "http://h:1/api/nfce/a%2Fb%20c/x");
    r.BaseUrl("http://h:1//").Resource("r");
    // Only one slash is removed where the base and the resource meet. The base's extra slash
    // stays. An empty resource leaves the base as it is.
    EXPECT_EQ(r.FullUrl(), "http://h:1//r");  // only one slash is joined away
    r.Resource("");
    EXPECT_EQ(r.FullUrl(), "http://h:1//");
    // A query name that differs only in letter case replaces the earlier one: "S&P" is gone, and
    // "UF" with "R%20J" is joined after the resource's own query with "&".
    r.BaseUrl("http://h").Resource("ibpt_create?limpar=true").AddQuery("uf", "S&P").AddQuery("UF", "R J");
    EXPECT_EQ(r.FullUrl(), "http://h/ibpt_create?limpar=true&UF=R%20J");
}

TEST(RestRequest, HeadersReplaceByNameWithoutLetterCaseAndRefuseLineBreaks) {
    TRestRequest r;
    r.AddHeader("ambiente", "taHomologacao").AddHeader("AMBIENTE", "taProducao").AddHeader("Content-Type", "application/json");
    r.Accept("application/xml");
    // A replaced header moves to the end under the new spelling, as AMBIENTE after Content-Type
    // shows. Accept, set through its own method, keeps its first place.
    EXPECT_EQ(r.Headers(), (std::vector<std::pair<std::string, std::string>>{{"Accept", "application/xml"},
                                                                             {"Accept-Charset", "utf-8, *;q=0.8"},
                                                                             {"Content-Type", "application/json"},
                                                                             {"AMBIENTE", "taProducao"}}));
    // A value with CR LF is refused, so it cannot start a header line of its own. At 596 a bare LF
    // in the token is refused too.
    EXPECT_THROW(r.AddHeader("app", "x\r\nAuthorization: Bearer roubado"), plat::Exception);
    EXPECT_THROW(r.BearerToken("t\nX: y"), plat::Exception);
}

TEST(RestRequest, SendsExactlyWhatWasBuiltAndServesOneExchange) {
    fakes::QorCloud service;
    // Two answers are queued, one for each Execute.
    service.Roteirizar({"", "", {200, "{\"ok\":true}"}});
    service.Roteirizar({"", "", {200, "{}"}});
    TRestRequest r;
    // The path value "1/2" arrives at 619 as 1%2F2, and the query "ç&" arrives at 620 as its UTF-8
    // bytes and "&", all encoded.
    r.BaseUrl(service.BaseUrl()).Resource("a/{x}").AddPathParameter("x", "1/2").Method(TRESTRequestMethod::rmPATCH);
    r.AddQuery("q", "ç&").AddHeader("h", "v").BearerToken("tk").Body("{\"nome\":\"São\"}");
    const TRestResponse answer = r.Execute();
    EXPECT_EQ(answer.StatusCode, 200);
    EXPECT_EQ(answer.StatusText, "OK");
    EXPECT_EQ(answer.Content, "{\"ok\":true}");
    EXPECT_EQ(answer.ContentType, "application/json; charset=utf-8");
    // Everything but the address and the method is gone after the send.
    EXPECT_TRUE(r.Query().empty());
    EXPECT_TRUE(r.Body().empty());
    r.Execute();

    const auto sent = service.Requisicoes();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "PATCH");
    EXPECT_EQ(sent[0].path, "/a/1%2F2");
    EXPECT_EQ(sent[0].query, "q=%C3%A7%26");
    EXPECT_EQ(sent[0].body, "{\"nome\":\"S\xC3\xA3o\"}");
    EXPECT_EQ(sent[0].Header("Authorization"), "Bearer tk");
    EXPECT_EQ(sent[0].Header("h"), "v");
    EXPECT_EQ(sent[0].Header("Accept"), "application/json");
    EXPECT_EQ(sent[0].Header("Accept-Charset"), "utf-8, *;q=0.8");
    EXPECT_EQ(sent[0].Header("Content-Type"), "application/json");
    // The transport adds neither an Expect header nor a User-Agent.
    EXPECT_FALSE(sent[0].HasHeader("Expect"));
    EXPECT_FALSE(sent[0].HasHeader("User-Agent")) << HeaderNames(sent[0]);
    EXPECT_EQ(sent[1].query, "");
    EXPECT_EQ(sent[1].body, "");
    EXPECT_FALSE(sent[1].HasHeader("h"));
    EXPECT_FALSE(sent[1].HasHeader("Authorization"));
}

TEST(RestRequest, StatusAbove399RaisesWithTheAnswer) {
    fakes::QorCloud service;
    struct Case {
        int status;
        std::string body;
        bool raises;
        std::string content;
    };
    // 399 is still a success. The 400 JSON body is compacted, losing its spaces. The HTML body is
    // kept as it is.
    const std::vector<Case> cases = {
        {399, "{}", false, ""},
        {400, "{ \"message\" : \"Falhou\" }", true, "{\"message\":\"Falhou\"}"},
        {500, "<html>erro</html>", true, "<html>erro</html>"},
        {503, "Servi\xE7o", true, "Servi\xC3\xA7o"},  // 8-bit text read as Windows-1252
    };
    for (const Case& c : cases) {
        service.Roteirizar({"GET", "/x", {c.status, c.body}});
        TRestRequest r;
        r.BaseUrl(service.BaseUrl()).Resource("x");
        try {
            const TRestResponse answer = r.Execute();
            EXPECT_FALSE(c.raises) << c.status;
            EXPECT_EQ(answer.StatusCode, c.status);
        } catch (const ERestStatusException& e) {
            EXPECT_TRUE(c.raises) << c.status;
            EXPECT_EQ(e.StatusCode(), c.status);
            EXPECT_EQ(e.Content(), c.content);
            // HasJsonBody follows whether the content is a JSON object, here whenever it starts
            // with "{".
            EXPECT_EQ(e.HasJsonBody(), c.content.front() == '{');
            // The message is the status, its text, a colon and the content.
            EXPECT_EQ(std::string(e.what()), std::to_string(c.status) + " " + e.StatusText() + ": " + c.content);
        }
    }
    service.Roteirizar({"GET", "/x", {404, "{\"message\":\"N\xC3\xA3o achei\",\"code\":7}"}});
    TRestRequest r;
    r.BaseUrl(service.BaseUrl()).Resource("x");
    try {
        r.Execute();
        FAIL();
    } catch (const ERestStatusException& e) {
        EXPECT_EQ(std::string(e.what()), "404 Not Found: {\"message\":\"N\xC3\xA3o achei\",\"code\":7}");
        // Members are read from the JSON body. A number comes back as its text, "7", and a missing
        // member is reported by HasJsonMember.
        EXPECT_EQ(e.JsonMember("message"), "N\xC3\xA3o achei");
        EXPECT_EQ(e.JsonMember("code"), "7");
        EXPECT_FALSE(e.HasJsonMember("messageInfo"));
    }
}

TEST(RestRequest, TimeOutEndsWithinTheConfiguredTimeAsItsOwnError) {
    fakes::QorCloud service;
    fakes::RespostaNuvem slow{200, "{}"};
    // The answer is delayed 20 seconds against a 300 ms timeout. Ending well under 10 seconds
    // shows the timeout, not the delay, ended the exchange.
    slow.atrasoMs = 20000;
    service.Roteirizar({"", "", slow});
    TRestRequest r;
    r.BaseUrl(service.BaseUrl()).Resource("lento").Timeout(300);
    const auto start = std::chrono::steady_clock::now();
    // MessageOf is given the exception type, so the error must be an ERestTimeoutException whose
    // message contains "timed out".
    const std::string message = fakes::MessageOf<ERestTimeoutException>([&] { r.Execute(); });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_NE(message.find("timed out"), std::string::npos) << message;
    EXPECT_LT(elapsed, std::chrono::milliseconds(10000));
}

TEST(RestRequest, OtherTransportFailuresCarryTheTransportText) {
    // A port that accepts and closes at once.
    fakes::LoopbackListener listener;
    TRestRequest r;
    // The 5-second timeout is far longer than a connection closed at once, so the failure cannot
    // be a timeout.
    r.BaseUrl("http://127.0.0.1:" + std::to_string(listener.Port())).Resource("x").Timeout(5000);
    try {
        // A status or timeout error fails the test. Any other plat::Exception passes, provided its
        // message is not empty.
        r.Execute();
        FAIL();
    } catch (const ERestStatusException&) {
        FAIL();
    } catch (const ERestTimeoutException&) {
        FAIL();
    } catch (const plat::Exception& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
        // the service was reached: the next request may fare otherwise
        EXPECT_EQ(plat::AccessFailureOf(e), nullptr);
    }
}

// A service that cannot be reached at all fails every later request alike: its own error
// naming the address (the base URL), with the transport's text.
TEST(RestRequest, AServiceThatCannotBeReachedIsAnAccessFailureNamingItsAddress) {
    // The listener is opened and closed inside the lambda, leaving a port that was free a moment
    // ago and has nothing listening on it now.
    const int fechada = [] {
        const fakes::LoopbackListener l;
        return l.Port();
    }();
    const std::string base = "http://127.0.0.1:" + std::to_string(fechada);
    TRestRequest r;
    r.BaseUrl(base).Resource("nfce/v1/x").Timeout(5000);
    try {
        r.Execute();
        FAIL();
    } catch (const ERestConnectionException& e) {
        const plat::AccessFailure* a = plat::AccessFailureOf(e);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->FailureKind(), plat::AccessFailure::Kind::Service);
        // Where is the base URL alone, without the resource, and Reason is the same text as
        // what().
        EXPECT_EQ(a->Where(), base);
        EXPECT_EQ(a->Reason(), e.what());
        EXPECT_NE(std::string(e.what()).find("Couldn't connect to server"), std::string::npos) << e.what();
    }
}

TEST(RestRequest, ThroughAProxyWithCredentials) {
    // A proxy that tunnels to port 443 only, as many do: an http:// address goes to it as an
    // ordinary proxied request, credentials included, and never as a CONNECT.
    fakes::QorCloud service;
    // The proxy accepts these credentials and tunnels to port 443 only.
    fakes::ConnectProxy proxy({"usuario", "s3nha", {443}});
    TRestRequest r;
    r.BaseUrl(service.BaseUrl()).Resource("nfce/v1/ping").Proxy("127.0.0.1", proxy.Port(), "usuario", "s3nha");
    r.AddHeader("app", "segredo-do-servico");
    EXPECT_EQ(r.Execute().StatusCode, 200);
    // No CONNECT was made. The proxy forwarded one request with the full absolute URL and Basic
    // credentials.
    EXPECT_TRUE(proxy.Tunnels().empty());
    const auto forwarded = proxy.ForwardedRequests();
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0].method, "GET");
    EXPECT_EQ(forwarded[0].url, service.BaseUrl() + "/nfce/v1/ping");
    EXPECT_EQ(forwarded[0].authorization, "Basic " + plat::Base64Encode("usuario:s3nha"));
    ASSERT_EQ(service.Requisicoes().size(), 1u);
    EXPECT_EQ(service.Requisicoes().at(0).Header("app"), "segredo-do-servico");
    // The proxy credentials stop at the proxy. The service gets the app header but no
    // Proxy-Authorization.
    EXPECT_FALSE(service.Requisicoes().at(0).HasHeader("Proxy-Authorization"));

    // a body goes whole
    r.BaseUrl(service.BaseUrl()).Resource("velquarine_auth/v1/authenticate").Method(TRESTRequestMethod::rmPOST);
    // The proxy is given again before this send, along with the body that must arrive whole.
    r.Proxy("127.0.0.1", proxy.Port(), "usuario", "s3nha").Body(R"({"clientId": "x"})");
    try {
        r.Execute();  // the service's answer does not matter here, what it received does
    } catch (const plat::Exception&) {
    }
    ASSERT_EQ(service.Requisicoes().size(), 2u);
    EXPECT_EQ(service.Requisicoes().at(1).method, "POST");
    EXPECT_EQ(service.Requisicoes().at(1).body, R"({"clientId": "x"})");

    // A wrong password gets a 407 from the proxy. Nothing new reaches the service, which still has
    // only two requests.
    r.BaseUrl(service.BaseUrl()).Resource("nfce/v1/ping").Proxy("127.0.0.1", proxy.Port(), "usuario", "errada");
    EXPECT_THROW(r.Execute(), plat::Exception);
    EXPECT_EQ(proxy.ForwardedRequests().back().status, 407);
    EXPECT_EQ(service.Requisicoes().size(), 2u);
}

TEST(RestRequest, AnHttpsAddressGoesThroughATunnel) {
    // The HTTPS server asks for no client certificate, and the proxy allows tunnels to its port
    // only.
    fakes::HttpsServer::Options open;
    open.requireClientCert = false;
    fakes::HttpsServer server(open);
    fakes::ConnectProxy proxy({"usuario", "s3nha", {server.Port()}});
    TRestRequest r;
    r.BaseUrl(server.Url("")).Resource("nfce/v1/ping").Proxy("127.0.0.1", proxy.Port(), "usuario", "s3nha");
    // the test authority is not among the trusted ones: the exchange ends in the handshake,
    // after the tunnel was made
    EXPECT_THROW(r.Execute(), plat::Exception);
    const auto tunnels = proxy.Tunnels();
    ASSERT_EQ(tunnels.size(), 1u);
    // The tunnel names host and port, carries the credentials, and was accepted. No plain request
    // was forwarded, as 786 checks.
    EXPECT_EQ(tunnels[0].target, "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(tunnels[0].authorization, "Basic " + plat::Base64Encode("usuario:s3nha"));
    EXPECT_TRUE(tunnels[0].accepted);
    EXPECT_TRUE(proxy.ForwardedRequests().empty());
}
