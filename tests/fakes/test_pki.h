#pragma once
// Certificates for the tests, made at test time with the openssl command line: a test CA,
// a server certificate for 127.0.0.1 and company certificates shaped like ICP-Brasil A1
// ones, each as PEM files and as PKCS#12 files with modern and with legacy encryption.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fakes {

struct IssuedCert {
    std::string certPem;    // path of the certificate (PEM)
    std::string keyPem;     // path of the unencrypted private key (PEM)
    std::string pfx;        // path of the PKCS#12 file: AES-256-CBC, PBKDF2, SHA-256 MAC
    std::string pfxLegacy;  // path of the PKCS#12 file: RC2-40 and 3DES, as older tools write
    std::string password;   // of both PKCS#12 files
};

struct CertSpec {
    // Subject in the openssl "-subj" form, UTF-8 ("/C=BR/O=.../CN=NAME:CNPJ").
    std::string subject;
    // otherName entries of the subject alternative name: object identifier and the
    // value, written as an OCTET STRING of these ASCII bytes.
    std::vector<std::pair<std::string, std::string>> otherNames;
    // Server certificate: names of the alternative-name extension ("IP:127.0.0.1").
    std::vector<std::string> altNames;
    bool server = false;
    // Validity in the openssl ca form YYMMDDHHMMSSZ (UTCTime) or YYYYMMDDHHMMSSZ; empty:
    // from yesterday for `days` days.
    std::string notBefore, notAfter;
    int days = 365;
    std::string password = "senha-teste";
    // Issued by a second CA that no fake server trusts.
    bool strangerCa = false;
};

// ICP-Brasil object identifiers of the otherName values.
inline constexpr const char* kOidCnpj = "2.16.76.1.3.3";         // company CNPJ
inline constexpr const char* kOidHolderData = "2.16.76.1.3.1";   // e-CPF holder: birth date, CPF, ...
inline constexpr const char* kOidResponsible = "2.16.76.1.3.2";  // name of the responsible person
inline constexpr const char* kOidResponsibleData = "2.16.76.1.3.4";

// The subject of an e-CNPJ A1: CN is "NAME:CNPJ" when `cnpjInCn`, otherwise just the name.
std::string IcpBrasilSubject(const std::string& name, const std::string& cnpj, bool cnpjInCn = true);
// An e-CNPJ spec with the usual otherNames (responsible person, CNPJ, ...).
CertSpec IcpBrasilCompanySpec(const std::string& name, const std::string& cnpj, bool cnpjInCn = true,
                              bool cnpjOtherName = true);

class TestPki {
public:
    // One set per test process, under ProcessScratchFolder(); each item is made on first use.
    static TestPki& Shared();

    const std::string& Folder();
    const std::string& CaCertPem();  // "AC TESTE RFB v5"
    const std::string& CaKeyPem();
    const IssuedCert& Server();      // CN 127.0.0.1, alt names IP 127.0.0.1 and DNS localhost
    const IssuedCert& Company();     // "EMPRESA TESTE LTDA:11222333000181" with the CNPJ otherName
    // Valid from 1999-01-01 to 2001-01-01, both written as UTCTime.
    const IssuedCert& ExpiredCompany();
    // Same shape as Company(), but issued by a CA the fake servers do not trust.
    const IssuedCert& StrangerCompany();

    // A new certificate per call.
    IssuedCert Issue(const CertSpec& spec);

    static constexpr const char* kCompanyName = "EMPRESA TESTE LTDA";
    static constexpr const char* kCompanyCnpj = "11222333000181";

private:
    TestPki() = default;
    void EnsureCa(bool stranger);
    IssuedCert IssueLocked(const CertSpec& spec);

    std::recursive_mutex mutex_;
    std::string folder_;
    std::string caCert_, caKey_, strangerCert_, strangerKey_;
    IssuedCert server_, company_, expired_, stranger_;
    int counter_ = 0;
};

}  // namespace fakes
