#include "sefaz/security/dfe_http_openssl.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

#include "platform/curl_support.h"
#include "platform/format.h"
#include "platform/text.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/security/dfe_openssl.h"
#include "sefaz/security/openssl_utils.h"

using namespace sefaz::sec;

namespace {

// Socket error numbers as the SOAP layer reads them (Winsock's numbering).
constexpr int kWsaEintr = 10004;
constexpr int kWsaEconnreset = 10054;
constexpr int kWsaEtimedout = 10060;
constexpr int kWsaEconnrefused = 10061;
constexpr int kWsaHostNotFound = 11001;

// What one exchange takes from the facade: read when the connection is configured, or
// once up front when the exchange runs on a send thread.
struct Settings {
    std::string proxyHost, proxyPort, proxyUser, proxyPass;
    X509Ptr cert;
    EvpPkeyPtr key;
    TSSLType sslType = TSSLType::LT_TLSv1_2;
    int timeOut = 5000;
    std::string caBundle, caBundleProblem;
};

void ReadSettings(TDFeSSL& ssl, Settings& s) {
    s.proxyHost = ssl.ProxyHost();
    s.proxyPort = ssl.ProxyPort();
    s.proxyUser = ssl.ProxyUser();
    s.proxyPass = ssl.ProxyPass();
    s.sslType = ssl.SSLType();
    s.timeOut = ssl.TimeOut();
    s.caBundle = ssl.CABundle();
    s.caBundleProblem = ssl.CABundleProblem();
    s.cert.reset();
    s.key.reset();
    if (!ssl.UseCertificateHTTP()) return;
    // The certificate and key already parsed by the crypto back end, or our own parse of
    // the PKCS#12 bytes; either way they reach TLS in memory only.
    if (auto* openssl = dynamic_cast<TDFeOpenSSL*>(&ssl.SSLCryptClass());
        openssl && openssl->Certificado() && openssl->ChavePrivada()) {
        X509_up_ref(openssl->Certificado());
        EVP_PKEY_up_ref(openssl->ChavePrivada());
        s.cert.reset(openssl->Certificado());
        s.key.reset(openssl->ChavePrivada());
        return;
    }
    const std::string pfx = ssl.SSLCryptClass().CertPFXData();
    if (pfx.empty()) return;
    Pkcs12Contents contents = LoadPkcs12(pfx, ssl.Senha());
    s.cert = std::move(contents.cert);
    s.key = std::move(contents.key);
}

// What a kept connection was made with. libcurl picks a kept connection by address, proxy and
// server checks, but knows nothing of the client certificate that the TLS context callback
// gives: an exchange whose settings differ from the last one's must not travel on a connection
// made for those.
std::string ConnectionIdentity(const Settings& s) {
    std::string id;
    const auto add = [&id](std::string_view v) {
        id += std::to_string(v.size());
        id += ':';
        id += v;
    };
    add(s.proxyHost);
    add(s.proxyPort);
    add(s.proxyUser);
    add(s.proxyPass);
    add(std::to_string(static_cast<int>(s.sslType)));
    add(s.caBundle);
    if (s.cert) {
        unsigned char* der = nullptr;
        const int n = i2d_X509(s.cert.get(), &der);
        if (n > 0) add(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n)));
        OPENSSL_free(der);
    }
    return id;
}

CURLcode UseClientCertificate(CURL*, void* sslctx, void* userptr) {
    auto* s = static_cast<Settings*>(userptr);
    auto* ctx = static_cast<SSL_CTX*>(sslctx);
    if (SSL_CTX_use_certificate(ctx, s->cert.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, s->key.get()) != 1)
        return CURLE_SSL_CERTPROBLEM;
    return CURLE_OK;
}

std::size_t AppendHeader(char* data, std::size_t size, std::size_t n, void* userp) {
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) static_cast<std::vector<std::string>*>(userp)->push_back(line);
    return size * n;
}

int SocketErrorOf(CURLcode rc, bool aborted) {
    switch (rc) {
        case CURLE_OK: return 0;
        case CURLE_OPERATION_TIMEDOUT: return kWsaEtimedout;
        case CURLE_COULDNT_CONNECT: return kWsaEconnrefused;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return kWsaHostNotFound;
        case CURLE_ABORTED_BY_CALLBACK: return aborted ? kWsaEintr : kWsaEconnreset;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE: return kWsaEconnreset;
        default: return static_cast<int>(rc);
    }
}

std::string HostOf(const std::string& url) { return plat::curl::ParseUrl(url).host; }

// Why the server's certificate was refused, in the operator's words, then the TLS layer's.
// A chain that fails stops the handshake with OpenSSL's verification result; the name is
// checked by libcurl after a handshake that passed, which leaves that result clean or unset
// (X509_V_ERR_UNSPECIFIED).
std::string ServidorRecusado(CURL* curl, const std::string& url, const std::string& caBundle, const std::string& detalhe) {
    long resultado = X509_V_OK;
    curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &resultado);
    std::string motivo;
    if (resultado == X509_V_OK || resultado == X509_V_ERR_UNSPECIFIED || resultado == X509_V_ERR_HOSTNAME_MISMATCH ||
        resultado == X509_V_ERR_IP_ADDRESS_MISMATCH)
        motivo = "não é do endereço " + HostOf(url);
    else if (resultado == X509_V_ERR_CERT_HAS_EXPIRED || resultado == X509_V_ERR_CERT_NOT_YET_VALID)
        motivo = "está fora da validade";
    else
        motivo = "não foi emitido por uma autoridade certificadora de " + caBundle;
    return plat::Format("Certificado do servidor da SEFAZ recusado: %s; o servidor pode não ser o da SEFAZ. [%s]", motivo,
                        detalhe);
}

}  // namespace

struct TDFeHttpOpenSSL::Impl {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    Settings settings;
    std::string connectionIdentity;  // of the settings the handle's kept connections were made with
    bool detached = false;
    std::string lastError;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    std::atomic<bool> abort{false};
    // Inactivity watch: no byte moved for `inactivityMs` ends the exchange as a time-out.
    // A steady clock, since this measures the network, not the program's notion of time.
    long inactivityMs = 0;
    curl_off_t lastTotal = -1;
    std::chrono::steady_clock::time_point lastActivity;
    bool timedOut = false;
    std::string body;
    std::vector<std::string> responseHeaders;

    ~Impl() {
        if (headers) curl_slist_free_all(headers);
        if (curl) curl_easy_cleanup(curl);
    }

    static int Progress(void* userp, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        auto* d = static_cast<Impl*>(userp);
        if (d->abort.load()) return 1;
        const auto now = std::chrono::steady_clock::now();
        if (dlnow + ulnow != d->lastTotal) {
            d->lastTotal = dlnow + ulnow;
            d->lastActivity = now;
        } else if (d->inactivityMs > 0 && now - d->lastActivity > std::chrono::milliseconds(d->inactivityMs)) {
            d->timedOut = true;
            return 1;
        }
        return 0;
    }
};

TDFeHttpOpenSSL::TDFeHttpOpenSSL(TDFeSSL& ssl) : TDFeSSLHttpClass(ssl), impl_(std::make_unique<Impl>()) {
    plat::curl::EnsureGlobalInit();
    impl_->curl = curl_easy_init();
}

TDFeHttpOpenSSL::~TDFeHttpOpenSSL() = default;

std::unique_ptr<TDFeSSLHttpClass> TDFeHttpOpenSSL::NewOfSameClass() const {
    return std::make_unique<TDFeHttpOpenSSL>(ssl_);
}

void TDFeHttpOpenSSL::Desvincular() {
    ReadSettings(ssl_, impl_->settings);
    impl_->detached = true;
}

std::string TDFeHttpOpenSSL::LastErrorDesc() const {
    return impl_->errorBuffer[0] ? std::string(impl_->errorBuffer) : impl_->lastError;
}

void TDFeHttpOpenSSL::Abortar() { impl_->abort = true; }

void TDFeHttpOpenSSL::ConfigurarConexao() {
    TDFeSSLHttpClass::ConfigurarConexao();
    Impl& d = *impl_;
    if (d.headers) curl_slist_free_all(d.headers);
    d.headers = nullptr;
    d.lastError.clear();
    d.errorBuffer[0] = 0;
    d.body.clear();
    d.responseHeaders.clear();
    if (!d.detached) ReadSettings(ssl_, d.settings);
    const Settings& s = d.settings;

    // The connection of the last exchange is kept for the next one while the certificate,
    // proxy, TLS version and trusted authorities stay the same (no handshake per exchange; every
    // connection is made with the client certificate, and TLS sessions are never resumed).
    // Other settings: the handle goes with every connection it keeps, and a new one starts.
    std::string identity = ConnectionIdentity(s);
    if (d.curl && identity != d.connectionIdentity) {
        curl_easy_cleanup(d.curl);
        d.curl = curl_easy_init();
    }
    d.connectionIdentity = std::move(identity);
    CURL* c = d.curl;
    if (!c) throw EIbiraDFeException("Erro ao iniciar o cliente HTTP (libcurl)");
    curl_easy_reset(c);

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, d.errorBuffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Synapse OpenSSL Ibira/1.0");
    curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);

    // Proxy: an empty host means none, also when the environment names one.
    plat::curl::ApplyProxy(c, {s.proxyHost, plat::StrToIntDef(s.proxyPort, 0), s.proxyUser, s.proxyPass}, URL);
    // Our own headers go to the server only, never to the proxy's CONNECT.
    curl_easy_setopt(c, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));

    if (!MimeType.empty()) d.headers = curl_slist_append(d.headers, ("Content-Type: " + MimeType).c_str());
    if (!SoapAction.empty())
        d.headers = curl_slist_append(d.headers, ("SOAPAction: \"" + SoapAction + "\"").c_str());
    for (const auto& line : HeaderReq) d.headers = curl_slist_append(d.headers, line.c_str());
    // The Host header carries no port number.
    const std::string host = HostOf(URL);
    if (!host.empty()) d.headers = curl_slist_append(d.headers, ("Host: " + host).c_str());
    d.headers = curl_slist_append(d.headers, "Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, d.headers);

    if (s.cert && s.key) {
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, UseClientCertificate);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &d.settings);
    }

    // TLS 1.2 is the least this transport speaks; older versions are refused.
    long version = 0;
    switch (s.sslType) {
        case TSSLType::LT_SSLv2:
        case TSSLType::LT_SSLv3:
        case TSSLType::LT_TLSv1:
        case TSSLType::LT_TLSv1_1:
            d.lastError = plat::Format("%s, não suporta %s", OpenSSLVersionText(), SSLTypeName(s.sslType));
            throw EIbiraDFeException(d.lastError);
        case TSSLType::LT_TLSv1_2:
            version = static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2);
            break;
        case TSSLType::LT_TLSv1_3:
            version = static_cast<long>(CURL_SSLVERSION_TLSv1_3) | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT);
            break;
        case TSSLType::LT_all:
        case TSSLType::LT_SSHv2:
            version = static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT);
            break;
    }
    curl_easy_setopt(c, CURLOPT_SSLVERSION, version);

    // The server's certificate and name are checked only against a configured bundle.
    if (s.caBundle.empty()) {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    } else {
        // A bundle that cannot be used (as found when it was named) must not leave the server
        // unchecked, nor fail with the TLS library's words only; every exchange would fail alike.
        if (!s.caBundleProblem.empty()) {
            d.lastError = plat::Format("Arquivo das autoridades certificadoras confiáveis da SEFAZ %s: %s",
                                       s.caBundleProblem, s.caBundle);
            throw EIbiraDFeExceptionAutoridades(d.lastError, s.caBundle, s.caBundleProblem);
        }
        curl_easy_setopt(c, CURLOPT_CAINFO, s.caBundle.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    }

    // Time-outs apply to each step (connecting, then every wait for data), not to the
    // whole exchange.
    const long timeOut = s.timeOut > 0 ? s.timeOut : 0;
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeOut);
    d.inactivityMs = timeOut;
    d.lastTotal = -1;
    d.lastActivity = std::chrono::steady_clock::now();
    d.timedOut = false;
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Impl::Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &d);

    curl_easy_setopt(c, CURLOPT_URL, URL.c_str());
    if (Method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(DataReq.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, DataReq.data());
    } else if (Method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, Method.c_str());
        if (!DataReq.empty()) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(DataReq.size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, DataReq.data());
        }
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, plat::curl::AppendToString);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &d.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, AppendHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &d.responseHeaders);
}

void TDFeHttpOpenSSL::Execute() {
    ConfigurarConexao();
    Impl& d = *impl_;
    const CURLcode rc = curl_easy_perform(d.curl);
    long status = 0;
    curl_easy_getinfo(d.curl, CURLINFO_RESPONSE_CODE, &status);
    HTTPResultCode_ = static_cast<int>(status);
    InternalErrorCode_ = d.timedOut ? kWsaEtimedout : SocketErrorOf(rc, d.abort.load());
    if (rc != CURLE_OK) {
        if (d.timedOut) {
            d.errorBuffer[0] = 0;
            d.lastError = plat::Format("Connection timed out (%d ms sem resposta)", static_cast<int>(d.inactivityMs));
        } else if (rc == CURLE_PEER_FAILED_VERIFICATION) {
            const std::string detalhe = d.errorBuffer[0] ? d.errorBuffer : curl_easy_strerror(rc);
            d.lastError = ServidorRecusado(d.curl, URL, d.settings.caBundle, detalhe);
            d.errorBuffer[0] = 0;
        } else if (!d.errorBuffer[0]) {
            d.lastError = curl_easy_strerror(rc);
        }
        const std::string message =
            plat::Format("Erro Interno: %d\r\nErro HTTP: %d\r\nURL: %s", InternalErrorCode_, HTTPResultCode_, URL) +
            "\r\n" + LastErrorDesc();
        // the service never answered: every later call to it would fail alike
        if (!d.timedOut && plat::curl::IsConnectFailure(rc)) throw EIbiraDFeExceptionConexao(message, URL, LastErrorDesc());
        throw EIbiraDFeException(message);
    }
    DataResp = std::move(d.body);
    HeaderResp = std::move(d.responseHeaders);
}
