#pragma once
// The HTTPS transport of the emitter, on libcurl over OpenSSL: the company certificate
// from our own PKCS#12 parse goes to TLS in memory, proxy with credentials, TLS version,
// time-outs and the status code, socket error code and text of every exchange. The connection
// of one exchange carries the next while the certificate and the connection settings stay the
// same; TLS sessions are never resumed, so every connection presents the client certificate.
#include <memory>

#include "sefaz/security/dfe_ssl.h"

class TDFeHttpOpenSSL : public TDFeSSLHttpClass {
public:
    explicit TDFeHttpOpenSSL(TDFeSSL& ssl);
    ~TDFeHttpOpenSSL() override;

    std::string ClassName() const override { return "TDFeHttpOpenSSL"; }
    std::unique_ptr<TDFeSSLHttpClass> NewOfSameClass() const override;
    void ConfigurarConexao() override;
    std::string LastErrorDesc() const override;
    void Execute() override;
    void Abortar() override;
    void Desvincular() override;

    // The socket error code that reports a time-out (as Winsock numbers it).
    static constexpr int kErroTimeOut = 10060;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
