#pragma once
// The demonstration certificates: an authority of its own and, for each demonstration
// company, an e-CNPJ A1 shaped like an ICP-Brasil one (the company's name and CNPJ in the
// subject's CN, the CNPJ again in the otherName 2.16.76.1.3.3), as PKCS#12 bytes with the
// authority in its chain. Made with the OpenSSL library, so that building the demonstration
// needs no openssl program.
#include <ctime>
#include <memory>
#include <string>

namespace demo::pki {

// The validity of the certificates, in seconds since the epoch.
struct Validity {
    std::time_t notBefore = 0, notAfter = 0;
};

struct CompanyHolder {
    std::string name;  // ASCII, upper case, as authorities write it
    std::string cnpj;  // 14 digits
    std::string uf, city;
};

// A certificate and its unencrypted private key, as PEM texts.
struct PemPair {
    std::string certificate, key;
};

class Authority {
public:
    static constexpr const char* kCommonName = "AC DEMONSTRACAO LANTERO RFB v1";

    // A new 2048-bit RSA key and its self-signed certificate, named `commonName`.
    explicit Authority(const Validity& validity, const std::string& commonName = kCommonName);
    ~Authority();
    Authority(const Authority&) = delete;
    Authority& operator=(const Authority&) = delete;

    // The authority's certificate (PEM), to trust when verifying the notes' signatures.
    std::string CertificatePem() const;

    // A new key and certificate for the company, issued by this authority, as a PKCS#12
    // file (AES-256-CBC, PBKDF2, SHA-256 MAC) protected by the password.
    std::string IssueCompanyPfx(const CompanyHolder& holder, const std::string& password) const;
    // The same company certificate as PEM texts.
    PemPair IssueCompanyPem(const CompanyHolder& holder) const;
    // A TLS server certificate for 127.0.0.1 (and the name localhost), issued by this authority.
    PemPair IssueLoopbackServer() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace demo::pki
