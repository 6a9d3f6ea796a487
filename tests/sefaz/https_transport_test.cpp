// The facade's HTTPS exchanges against loopback servers that check the client certificate.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "fakes/connect_proxy.h"
#include "fakes/https_server.h"
#include "fakes/loopback_listener.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/text.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/security/dfe_http_openssl.h"
#include "security_support.h"

using fakes::FakeRequest;
using fakes::FakeResponse;
using fakes::HttpsServer;
using fakes::TestPki;
using sectest::MessageOf;
using sectest::NewSsl;

namespace {

const std::string kSoap =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
    "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>ação</soap12:Body></soap12:Envelope>";
const std::string kAction = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4/nfeAutorizacaoLote";


void Echo(const FakeRequest& req, FakeResponse& res) { res.body = "<ret>" + req.body + "</ret>"; }

// What an exchange raises as the loops that stop on it see it: "<kind> <place> | <reason>" of
// the access failure it carries, "" for any other failure, "no error" when nothing fails.
std::string FalhaDeAcesso(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        const plat::AccessFailure* a = plat::AccessFailureOf(e);
        if (!a) return "";
        const char* tipo = a->FailureKind() == plat::AccessFailure::Kind::Service ? "serviço" : "certificado";
        return std::string(tipo) + " " + a->Where() + " | " + a->Reason();
    }
    return "no error";
}

}  // namespace

TEST(HttpsTransport, PostCarriesTheSoapHeadersAndTheClientCertificate) {
    HttpsServer server;
    server.Handle("POST", "/ws", Echo);
    auto ssl = NewSsl(TestPki::Shared().Company());
    EXPECT_EQ(ssl->Enviar(kSoap, server.Url("/ws"), kAction), "<ret>" + kSoap + "</ret>");
    EXPECT_EQ(ssl->HTTPResultCode(), 200);
    EXPECT_EQ(ssl->InternalErrorCode(), 0);
    ASSERT_EQ(server.Requests().size(), 1u);
    const FakeRequest r = server.Requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, kSoap);
    EXPECT_EQ(r.Header("Content-Type"), "application/soap+xml; charset=utf-8");
    EXPECT_EQ(r.Header("SOAPAction"), "\"" + kAction + "\"");
    EXPECT_EQ(r.Header("User-Agent"), "Synapse OpenSSL Ibira/1.0");
    EXPECT_EQ(r.Header("Host"), "127.0.0.1");
    EXPECT_FALSE(r.HasHeader("Authorization"));
    EXPECT_TRUE(plat::EndsWith(r.clientSubject, "CN=EMPRESA TESTE LTDA:11222333000181")) << r.clientSubject;
}

// A connection carries the exchanges that follow it while the certificate stays the same; a
// certificate changed on the facade is presented on a new connection, and a server that closes
// its connection costs the next exchange nothing but a new one.
TEST(HttpsTransport, TheConnectionIsKeptWhileTheCertificateStaysTheSame) {
    HttpsServer server;
    server.Handle("POST", "/ws", Echo);
    server.Handle("POST", "/fecha", [](const FakeRequest& req, FakeResponse& res) {
        Echo(req, res);
        res.headers.emplace_back("Connection", "close");
    });
    const auto& empresa = TestPki::Shared().Company();
    const fakes::IssuedCert outra = TestPki::Shared().Issue(fakes::IcpBrasilCompanySpec("OUTRA EMPRESA LTDA", "99888777000161"));
    auto ssl = NewSsl(empresa);
    const auto trocar = [&](const fakes::IssuedCert& cert) {
        ssl->ArquivoPFX(cert.pfx).Senha(cert.password);
        ssl->DescarregarCertificado();
    };
    for (const std::string caminho : {"/ws", "/ws", "/fecha", "/ws", "/ws"})
        EXPECT_EQ(ssl->Enviar(kSoap, server.Url(caminho), kAction), "<ret>" + kSoap + "</ret>") << caminho;
    trocar(outra);
    EXPECT_EQ(ssl->Enviar(kSoap, server.Url("/ws"), kAction), "<ret>" + kSoap + "</ret>");
    trocar(empresa);
    EXPECT_EQ(ssl->Enviar(kSoap, server.Url("/ws"), kAction), "<ret>" + kSoap + "</ret>");

    const std::vector<FakeRequest> r = server.Requests();
    ASSERT_EQ(r.size(), 7u);
    const auto titular = [](const FakeRequest& q) { return q.clientSubject.substr(q.clientSubject.rfind("CN=")); };
    // one connection up to the server's close, a new one after it
    EXPECT_EQ(r[1].clientPort, r[0].clientPort);
    EXPECT_EQ(r[2].clientPort, r[0].clientPort);
    EXPECT_NE(r[3].clientPort, r[2].clientPort);
    EXPECT_EQ(r[4].clientPort, r[3].clientPort);
    // each certificate on a connection of its own
    EXPECT_NE(r[5].clientPort, r[4].clientPort);
    EXPECT_NE(r[6].clientPort, r[5].clientPort);
    EXPECT_NE(r[6].clientPort, r[4].clientPort);
    for (int i : {0, 1, 2, 3, 4, 6}) EXPECT_EQ(titular(r[i]), "CN=EMPRESA TESTE LTDA:11222333000181") << i;
    EXPECT_EQ(titular(r[5]), "CN=OUTRA EMPRESA LTDA:99888777000161");
}

TEST(HttpsTransport, LegacyPfxCertificateAndOtherHeaders) {
    HttpsServer server;
    server.Handle("POST", "/ws", Echo);
    const auto& cert = TestPki::Shared().Company();
    auto ssl = NewSsl(cert.pfxLegacy, cert.password);
    ssl->SSLType(TSSLType::LT_all);
    ssl->Enviar(kSoap, server.Url("/ws"), "", "text/xml; charset=utf-8", "Bearer abc");
    const FakeRequest r = server.Requests().at(0);
    EXPECT_FALSE(r.HasHeader("SOAPAction"));
    EXPECT_EQ(r.Header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(r.Header("Authorization"), "Bearer abc");
    EXPECT_FALSE(r.clientSubject.empty());
}

TEST(HttpsTransport, AnswersOutsideSuccessGiveTheCompositeText) {
    HttpsServer server;
    const std::string fault =
        "<soap:Envelope><soap:Body><soap:Fault><soap:Reason>falhou</soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
    server.Handle("POST", "/fault", [&](const FakeRequest&, FakeResponse& r) {
        r.status = 500;
        r.body = fault;
    });
    server.Handle("POST", "/empty", [](const FakeRequest&, FakeResponse& r) { r.body = ""; });
    auto ssl = NewSsl(TestPki::Shared().Company());

    const std::string url = server.Url("/fault");
    EXPECT_EQ(MessageOf([&] { ssl->Enviar(kSoap, url, kAction); }),
              "Erro Interno: 0\r\nErro HTTP: 500\r\nURL: " + url + "\r\n\r\n" + fault);
    EXPECT_EQ(ssl->HTTPResultCode(), 500);
    // Without validation the answer comes back as it is.
    EXPECT_EQ(ssl->Enviar(kSoap, url, kAction, "", "", false), fault);
    // An empty 200 is an empty answer, not a failure.
    EXPECT_EQ(ssl->Enviar(kSoap, server.Url("/empty"), kAction), "");
    EXPECT_EQ(ssl->HTTPResultCode(), 200);

    // 200, 201 and 202 are the statuses of success; the next ones already fail.
    for (int status : {201, 202, 203, 302}) {
        const std::string path = "/status" + std::to_string(status);
        server.Handle("POST", path, [status](const FakeRequest&, FakeResponse& r) {
            r.status = status;
            r.body = "corpo";
        });
        const std::string msg = MessageOf([&] { ssl->Enviar(kSoap, server.Url(path), kAction); });
        if (status <= 202)
            EXPECT_EQ(msg, "no error") << status;
        else
            EXPECT_EQ(msg, plat::Format("Erro Interno: 0\r\nErro HTTP: %d\r\nURL: %s\r\n\r\ncorpo", status,
                                        server.Url(path)));
    }
}

TEST(HttpsTransport, AStalledServerTimesOutWithTheSocketTimeOutCode) {
    HttpsServer server;
    server.Handle("POST", "/slow", [](const FakeRequest&, FakeResponse& r) { r.stall = true; });
    auto ssl = NewSsl(TestPki::Shared().Company());
    ssl->TimeOut(3000);  // generous: TLS under the sanitizers on a loaded machine is slow
    const std::string url = server.Url("/slow");
    const std::string msg = MessageOf([&] { ssl->Enviar(kSoap, url, kAction); });
    EXPECT_TRUE(plat::StartsWith(msg, "Erro Interno: 10060\r\nErro HTTP: 0\r\nURL: " + url + "\r\n")) << msg;
    EXPECT_EQ(ssl->InternalErrorCode(), TDFeHttpOpenSSL::kErroTimeOut);
}

TEST(HttpsTransport, TheServerRefusesWhenNoTrustedCertificateIsPresented) {
    HttpsServer server;
    server.Handle("POST", "/ws", Echo);
    // Certificate switched off, and a certificate from an authority the server does not trust.
    auto none = NewSsl(TestPki::Shared().Company());
    none->UseCertificateHTTP(false);
    auto stranger = NewSsl(TestPki::Shared().StrangerCompany());
    for (TDFeSSL* ssl : {none.get(), stranger.get()}) {
        const std::string msg = MessageOf([&] { ssl->Enviar(kSoap, server.Url("/ws"), kAction); });
        EXPECT_TRUE(plat::StartsWith(msg, "Erro Interno: 10054\r\nErro HTTP: 0\r\nURL: ")) << msg;
    }
    EXPECT_TRUE(server.Requests().empty());

    // A server that asks for no certificate sees none when it is switched off.
    HttpsServer::Options open;
    open.requireClientCert = false;
    HttpsServer openServer(open);
    openServer.Handle("POST", "/ws", Echo);
    none->Enviar(kSoap, openServer.Url("/ws"), kAction);
    EXPECT_EQ(openServer.Requests().at(0).clientSubject, "");
}

TEST(HttpsTransport, ServerCertificateIsCheckedOnlyAgainstAConfiguredBundle) {
    auto& pki = TestPki::Shared();
    fakes::CertSpec otherName;
    otherName.subject = "/CN=outro.exemplo";
    otherName.server = true;
    otherName.altNames = {"DNS:outro.exemplo"};
    const auto wrongNameCert = pki.Issue(otherName);

    HttpsServer good;
    good.Handle("POST", "/ws", Echo);
    HttpsServer::Options wrongName;
    wrongName.certPem = wrongNameCert.certPem;
    wrongName.keyPem = wrongNameCert.keyPem;
    HttpsServer bad(wrongName);
    bad.Handle("POST", "/ws", Echo);

    auto ssl = NewSsl(pki.Company());
    // Default: no check, as the authorities' chains are not in the system store.
    EXPECT_NO_THROW(ssl->Enviar(kSoap, bad.Url("/ws"), kAction));
    ssl->CABundle(pki.CaCertPem());
    EXPECT_NO_THROW(ssl->Enviar(kSoap, good.Url("/ws"), kAction));
    const std::string outroNome = MessageOf([&] { ssl->Enviar(kSoap, bad.Url("/ws"), kAction); });
    EXPECT_TRUE(plat::StartsWith(outroNome, "Erro Interno: 10054\r\n")) << outroNome;
    EXPECT_NE(outroNome.find("\r\nCertificado do servidor da SEFAZ recusado: não é do endereço 127.0.0.1; "),
              std::string::npos)
        << outroNome;
    pki.StrangerCompany();  // makes the second CA
    ssl->CABundle(pki.Folder() + "ca-stranger/ca.crt");
    const std::string outraAc = MessageOf([&] { ssl->Enviar(kSoap, good.Url("/ws"), kAction); });
    EXPECT_TRUE(plat::StartsWith(outraAc, "Erro Interno: 10054\r\n")) << outraAc;
    EXPECT_NE(outraAc.find("\r\nCertificado do servidor da SEFAZ recusado: não foi emitido por uma autoridade "
                           "certificadora de " + pki.Folder() + "ca-stranger/ca.crt; "),
              std::string::npos)
        << outraAc;
    EXPECT_EQ(good.Requests().size(), 1u);  // only the exchange that was accepted
}

TEST(HttpsTransport, VersionsOlderThanTls12AreRefused) {
    HttpsServer server;
    server.Handle("POST", "/ws", Echo);
    auto ssl = NewSsl(TestPki::Shared().Company());
    for (TSSLType t : {TSSLType::LT_SSLv2, TSSLType::LT_SSLv3, TSSLType::LT_TLSv1, TSSLType::LT_TLSv1_1}) {
        ssl->SSLType(t);
        const std::string msg = MessageOf([&] { ssl->Enviar(kSoap, server.Url("/ws"), kAction); });
        EXPECT_NE(msg.find(", não suporta " + SSLTypeName(t) + "\r\n"), std::string::npos) << msg;
        EXPECT_TRUE(plat::StartsWith(msg, "Erro Interno: 0\r\nErro HTTP: 0\r\n")) << msg;
    }
    // The server speaks TLS 1.2 and 1.3: LT_TLSv1_2 holds to 1.2, the others take the newest.
    const std::pair<TSSLType, std::string> accepted[] = {{TSSLType::LT_all, "TLSv1.3"},
                                                         {TSSLType::LT_TLSv1_2, "TLSv1.2"},
                                                         {TSSLType::LT_TLSv1_3, "TLSv1.3"},
                                                         {TSSLType::LT_SSHv2, "TLSv1.3"}};
    for (const auto& [t, negotiated] : accepted) {
        ssl->SSLType(t);
        EXPECT_NO_THROW(ssl->Enviar(kSoap, server.Url("/ws"), kAction)) << SSLTypeName(t);
        ASSERT_FALSE(server.Requests().empty());
        EXPECT_EQ(server.Requests().back().tlsVersion, negotiated) << SSLTypeName(t);
    }
    EXPECT_EQ(server.Requests().size(), 4u);
}

TEST(HttpsTransport, ThroughAProxyWithCredentials) {
    HttpsServer server;
    server.Handle("POST", "/ws", Echo);
    fakes::ConnectProxy proxy("usuario", "s3nha");
    auto ssl = NewSsl(TestPki::Shared().Company());
    ssl->ProxyHost("127.0.0.1").ProxyPort(std::to_string(proxy.Port())).ProxyUser("usuario").ProxyPass("s3nha");
    EXPECT_EQ(ssl->Enviar(kSoap, server.Url("/ws"), kAction), "<ret>" + kSoap + "</ret>");
    ASSERT_EQ(proxy.Tunnels().size(), 1u);
    EXPECT_EQ(proxy.Tunnels()[0].target, "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(proxy.Tunnels()[0].authorization, "Basic " + plat::Base64Encode("usuario:s3nha"));
    // The proxy sees none of the request's own headers; the server sees the certificate.
    EXPECT_FALSE(server.Requests().at(0).clientSubject.empty());

    ssl->ProxyPass("errada");
    EXPECT_TRUE(plat::StartsWith(MessageOf([&] { ssl->Enviar(kSoap, server.Url("/ws"), kAction); }), "Erro Interno: "));
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpsTransport, SendThreadMode) {
    HttpsServer server;
    server.Handle("POST", "/ws", Echo);
    server.Handle("POST", "/slow", [](const FakeRequest&, FakeResponse& r) { r.stall = true; });
    auto ssl = NewSsl(TestPki::Shared().Company());
    // The answers that come must come before the deadline however slow the machine is.
    ssl->TimeOutPorThread(true).TimeOut(120000);
    EXPECT_EQ(ssl->Enviar(kSoap, server.Url("/ws"), kAction), "<ret>" + kSoap + "</ret>");
    const std::string msg = MessageOf([&] { ssl->Enviar(kSoap, server.Url("/nada"), kAction); });
    EXPECT_TRUE(plat::StartsWith(msg, "Erro na thread de envio: Erro Interno: 0\r\nErro HTTP: 404\r\n")) << msg;
    EXPECT_EQ(MessageOf([&] { ssl->Enviar("", server.Url("/ws"), kAction); }), "TDFeSendThread, parâmetros inválidos");

    // The deadline passes on the program's clock, moved by the polling waits instead of real
    // time, while the server keeps the answer back.
    {
        auto clock = std::make_shared<plat::ManualClock>(plat::EncodeDateTime(2024, 5, 20, 10, 0, 0, 0));
        auto sleeper = std::make_shared<plat::ManualSleeper>(clock);
        plat::SetClock(clock);
        plat::SetSleeper(sleeper);
        const std::string timeout = MessageOf([&] { ssl->Enviar(kSoap, server.Url("/slow"), kAction); });
        plat::SetClock(nullptr);
        plat::SetSleeper(nullptr);
        EXPECT_EQ(timeout, "Timeout - Não foi possível obter a resposta do servidor");
        EXPECT_GE(sleeper->TotalMs(), 120000);
        EXPECT_EQ(sleeper->TotalMs() % 50, 0);
    }
    // The abandoned exchange is aborted and still holds the send lock until it ends: an
    // exchange in normal mode waits for it and then goes through.
    ssl->TimeOutPorThread(false);
    EXPECT_EQ(ssl->Enviar(kSoap, server.Url("/ws"), kAction), "<ret>" + kSoap + "</ret>");
}

TEST(HttpsTransport, TheSendLockLetsOneExchangeRunAtATime) {
    HttpsServer server;
    std::mutex mutex;
    int running = 0, most = 0;
    server.Handle("POST", "/ws", [&](const FakeRequest& req, FakeResponse& res) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            most = std::max(most, ++running);
        }
        // Leaves room for an overlap that the lock must prevent; nothing depends on its length.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            std::lock_guard<std::mutex> lock(mutex);
            --running;
        }
        Echo(req, res);
    });
    auto ssl = NewSsl(TestPki::Shared().Company());
    ssl->CarregarCertificado();
    std::vector<std::thread> callers;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&, i] {
            const std::string body = kSoap + std::to_string(i);
            if (ssl->Enviar(body, server.Url("/ws"), kAction) == "<ret>" + body + "</ret>") ++answered;
        });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(answered.load(), 4);
    EXPECT_EQ(most, 1);
}

TEST(HttpsTransport, NeutralTransportAndMissingCertificate) {
    TDFeSSL neutral;
    neutral.UseCertificateHTTP(false);
    EXPECT_EQ(MessageOf([&] { neutral.Enviar(kSoap, "https://127.0.0.1:1/ws", kAction); }),
              "Erro Interno: 0\r\nErro HTTP: 0\r\nURL: https://127.0.0.1:1/ws\r\n\r\n");
    auto noSource = NewSsl("", "");
    EXPECT_EQ(MessageOf([&] { noSource->Enviar(kSoap, "https://127.0.0.1:1/ws", kAction); }),
              "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
    // Nothing listens on port 1: the connection is refused.
    noSource->UseCertificateHTTP(false);
    EXPECT_TRUE(plat::StartsWith(MessageOf([&] { noSource->Enviar(kSoap, "https://127.0.0.1:1/ws", kAction); }),
                                 "Erro Interno: 10061\r\nErro HTTP: 0\r\n"));
}

// A service that cannot be reached at all, and a certificate that cannot be opened, fail every
// later exchange alike: they say so by their kind and name the address or the file, with the
// same texts as before. An answer, even a failing one, is no such failure.
TEST(HttpsTransport, FailuresEveryLaterExchangeWouldRepeatNameTheirAddressOrFile) {
    const int fechada = [] {
        const fakes::LoopbackListener l;
        return l.Port();
    }();
    const std::string url = plat::Format("https://127.0.0.1:%d/ws", fechada);
    auto ssl = NewSsl(TestPki::Shared().Company());
    std::string texto;
    const std::string falha = FalhaDeAcesso([&] {
        try {
            ssl->Enviar(kSoap, url, kAction);
        } catch (const EIbiraDFeException& e) {
            texto = e.Message();
            throw;
        }
    });
    EXPECT_TRUE(plat::StartsWith(falha, "serviço " + url + " | Failed to connect to 127.0.0.1 port ")) << falha;
    EXPECT_TRUE(plat::StartsWith(texto, "Erro Interno: 10061\r\nErro HTTP: 0\r\nURL: " + url + "\r\n")) << texto;

    // answers are the service's own: no access failure
    HttpsServer server;
    server.Handle("POST", "/fault", [](const FakeRequest&, FakeResponse& r) {
        r.status = 500;
        r.body = "falhou";
    });
    EXPECT_EQ(FalhaDeAcesso([&] { ssl->Enviar(kSoap, server.Url("/fault"), kAction); }), "");

    // the certificate: a wrong password, a missing file, none given
    const auto& empresa = TestPki::Shared().Company();
    auto errada = NewSsl(empresa.pfx, "senha-errada");
    const std::string senha = FalhaDeAcesso([&] { errada->Enviar(kSoap, server.Url("/fault"), kAction); });
    EXPECT_TRUE(plat::StartsWith(senha, "certificado " + empresa.pfx + " | Erro ao ler informações do Certificado. "))
        << senha;
    EXPECT_TRUE(plat::ContainsText(senha, "senha está errada")) << senha;
    EXPECT_FALSE(plat::ContainsText(senha, "senha-errada")) << senha;
    auto ausente = NewSsl(empresa.pfx + ".nao-existe", empresa.password);
    EXPECT_EQ(FalhaDeAcesso([&] { ausente->Enviar(kSoap, server.Url("/fault"), kAction); }),
              "certificado " + empresa.pfx + ".nao-existe | Arquivo: " + empresa.pfx + ".nao-existe não encontrado");
    auto nenhum = NewSsl("", "");
    EXPECT_EQ(FalhaDeAcesso([&] { nenhum->Enviar(kSoap, server.Url("/fault"), kAction); }),
              "certificado nenhum certificado informado | DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
    EXPECT_EQ(server.Requests().size(), 1u);  // the failing answer only: no certificate, no request
}
