/*
 * Builds a demonstration PKI in memory with OpenSSL. An Authority creates a 2048-bit RSA key and a
 * self-signed CA certificate, keeps them with the validity in its Impl, and then signs new leaf
 * certificates for companies or for a loopback TLS server. Each issued certificate gets its own
 * new key, a random serial and the authority's validity window; the authority's subject becomes
 * its issuer name, and the authority's key signs it with SHA-256. Results come back either as PEM
 * text, read through a memory BIO, or as DER PKCS#12 bytes that carry the authority in the chain.
 * Each checked OpenSSL failure goes through Check, which throws with the step's name and OpenSSL's
 * error text.
 */
#include "tools/demo-db/demo_pki.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <utility>
#include <vector>

#include "platform/exception.h"
#include "sefaz/security/openssl_utils.h"

namespace demo::pki {

namespace {

using sefaz::sec::EvpPkeyPtr;
using sefaz::sec::X509Ptr;

// The failed step and what OpenSSL says about it.
[[noreturn]] void Fail(const std::string& step) {
    // The step text goes inside the parentheses, followed by whatever OpenSSLErrorText reports for
    // the failure.
    throw plat::Exception("Não foi possível gerar os certificados de demonstração (" + step + "): " +
                          sefaz::sec::OpenSSLErrorText());
}

// A false result throws through the noreturn Fail, so a caller never goes on with a half-built key
// or certificate.
void Check(bool ok, const char* step) {
    if (!ok) Fail(step);
}

EvpPkeyPtr NewKey() {
    // EVP_RSA_gen returns null on failure, which Check turns into an exception; from here on the
    // key is owned by EvpPkeyPtr.
    EvpPkeyPtr key(EVP_RSA_gen(2048));
    Check(key != nullptr, "chave RSA");
    return key;
}

// A distinguished name from (field, UTF-8 value) pairs, in order.
void FillName(X509_NAME* name, const std::vector<std::pair<const char*, std::string>>& fields) {
    // Each entry is appended at the end (loc -1) as a new RDN (set 0), so the name keeps the
    // vector's order, e.g. C, O, OU, CN. The value's length is passed explicitly, so UTF-8 text
    // with accents needs no terminator.
    for (const auto& [field, value] : fields)
        Check(X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.data()),
                                         static_cast<int>(value.size()), -1, 0) == 1,
              "nome do certificado");
}

// One extension in the openssl configuration form ("critical,CA:TRUE").
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    // No config database is used. The context names the issuer and the subject so that derived
    // values can be worked out: "hash" comes from the subject's public key and "keyid" from the
    // issuer's subject key identifier.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    // Failures are reported under the extension's OpenSSL short name, e.g. basicConstraints.
    Check(ext != nullptr, OBJ_nid2sn(nid));
    const int added = X509_add_ext(cert, ext, -1);
    // X509_add_ext stores its own copy, so the parsed extension is freed here, before the Check,
    // and is released whether or not the add succeeded.
    X509_EXTENSION_free(ext);
    Check(added == 1, OBJ_nid2sn(nid));
}

// A certificate of the key with a random 64-bit serial and the validity; subject, issuer and
// extensions are the caller's.
X509Ptr NewCertificate(EVP_PKEY* key, const Validity& validity) {
    X509Ptr cert(X509_new());
    // Version 3 is required for the extensions that callers add afterwards.
    Check(cert != nullptr && X509_set_version(cert.get(), X509_VERSION_3) == 1, "certificado");
    BIGNUM* serial = BN_new();
    // BN_RAND_TOP_ONE sets the top bit, so the serial is always a full 64 bits, between 2^63 and
    // 2^64 − 1, and positive.
    const bool serialOk = serial && BN_rand(serial, 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) == 1 &&
                          BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get())) != nullptr;
    // The BIGNUM is freed before the Check, so a failure does not leave it allocated.
    BN_free(serial);
    Check(serialOk, "número de série");
    Check(ASN1_TIME_set(X509_getm_notBefore(cert.get()), validity.notBefore) != nullptr &&
              ASN1_TIME_set(X509_getm_notAfter(cert.get()), validity.notAfter) != nullptr,
          "validade");
    // The public key is in place before any subject key identifier "hash" extension is added,
    // since that value is computed from it.
    Check(X509_set_pubkey(cert.get(), key) == 1, "chave pública");
    return cert;
}

// The PEM text of what `write` puts in a memory BIO.
template <typename Write>
std::string Pem(Write write, const char* step) {
    // A memory BIO collects the output; the unique_ptr frees it when the function returns or
    // throws.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    Check(bio && write(bio.get()) == 1, step);
    char* data = nullptr;
    // The pointer refers into the BIO's own buffer, so the text is copied into the string before
    // the BIO is freed.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string CertificatePemOf(X509* cert) {
    return Pem([cert](BIO* bio) { return PEM_write_bio_X509(bio, cert); }, "PEM do certificado");
}

std::string KeyPemOf(EVP_PKEY* key) {
    // No cipher and no password are given, so the private key is written unencrypted.
    return Pem([key](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); },
               "PEM da chave");
}

}  // namespace

// State shared by the authority and every certificate it issues: the validity window reused for
// each one, the key that signs them, and the certificate whose subject becomes their issuer.
struct Authority::Impl {
    Validity validity;
    EvpPkeyPtr key;
    X509Ptr cert;

    // A new key and its certificate issued here, with the subject and extensions named;
    // each extension in the openssl configuration form.
    std::pair<EvpPkeyPtr, X509Ptr> Issue(const std::vector<std::pair<const char*, std::string>>& subject,
                                         const std::vector<std::pair<int, std::string>>& extensions) const {
        // Each issue gets a new key, so no two issued certificates share one.
        EvpPkeyPtr owned = NewKey();
        X509Ptr issued = NewCertificate(owned.get(), validity);
        FillName(X509_get_subject_name(issued.get()), subject);
        Check(X509_set_issuer_name(issued.get(), X509_get_subject_name(cert.get())) == 1, "emissor");
        // Each issued certificate is marked as not a CA and carries an authority key identifier,
        // both before the caller's extensions. The "keyid" value relies on the subject key
        // identifier that the constructor put on the authority's certificate.
        AddExtension(issued.get(), cert.get(), NID_basic_constraints, "CA:FALSE");
        AddExtension(issued.get(), cert.get(), NID_authority_key_identifier, "keyid");
        for (const auto& [nid, value] : extensions) AddExtension(issued.get(), cert.get(), nid, value);
        // The signature is added last, once the name and extensions are in place, because any
        // later change would not be covered by it.
        Check(X509_sign(issued.get(), key.get(), EVP_sha256()) > 0, "assinatura do certificado");
        return {std::move(owned), std::move(issued)};
    }

    // An e-CNPJ A1 of the holder.
    std::pair<EvpPkeyPtr, X509Ptr> IssueCompany(const CompanyHolder& holder) const {
        // The CN joins the name and the CNPJ with a colon, so a holder named "PADARIA DEMO" gets
        // "PADARIA DEMO:" followed by its 14 digits.
        return Issue({{"C", "BR"},
                      {"O", "ICP-Brasil"},
                      {"ST", holder.uf},
                      {"L", holder.city},
                      {"OU", "Secretaria da Receita Federal do Brasil - RFB"},
                      {"OU", "RFB e-CNPJ A1"},
                      {"OU", "Certificado de Demonstração"},
                      {"CN", holder.name + ":" + holder.cnpj}},
                     {{NID_key_usage, "critical,digitalSignature,nonRepudiation,keyEncipherment"},
                      {NID_ext_key_usage, "clientAuth,emailProtection"},
                      // The otherNames of an e-CNPJ: the responsible person's data (birth date, CPF,
                      // NIS, RG and its issuer), the responsible person's name, the company's CNPJ
                      // and its INSS number.
                      {NID_subject_alt_name,
                       "otherName:2.16.76.1.3.4;OCTETSTRING:01011980" "52998224725" "00000000000" "000000000000000" "SSPSP,"
                       "otherName:2.16.76.1.3.2;OCTETSTRING:RESPONSAVEL DE DEMONSTRACAO,"
                       "otherName:2.16.76.1.3.3;OCTETSTRING:" +
                           holder.cnpj + ",otherName:2.16.76.1.3.7;OCTETSTRING:000000000000"}});
    }
};

// Order matters here: NewCertificate sets the public key and validity first. Then come the subject
// name, an issuer equal to the subject (self-signed) and the extensions, and the signature comes
// last.
Authority::Authority(const Validity& validity, const std::string& commonName) : impl_(std::make_unique<Impl>()) {
    impl_->validity = validity;
    impl_->key = NewKey();
    impl_->cert = NewCertificate(impl_->key.get(), validity);
    X509* cert = impl_->cert.get();
    FillName(X509_get_subject_name(cert), {{"C", "BR"},
                                           {"O", "ICP-Brasil"},
                                           {"OU", "Autoridade Certificadora de Demonstração"},
                                           {"CN", commonName}});
    Check(X509_set_issuer_name(cert, X509_get_subject_name(cert)) == 1, "emissor");
    AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    // This subject key identifier is hashed from the authority's public key, and the issued
    // certificates' "keyid" authority key identifier copies it.
    AddExtension(cert, cert, NID_subject_key_identifier, "hash");
    // Signed with its own key, which makes the certificate self-signed.
    Check(X509_sign(cert, impl_->key.get(), EVP_sha256()) > 0, "assinatura da autoridade");
}

Authority::~Authority() = default;

std::string Authority::CertificatePem() const { return CertificatePemOf(impl_->cert.get()); }

std::string Authority::IssueCompanyPfx(const CompanyHolder& holder, const std::string& password) const {
    // Each call issues a new key and certificate, separate from any IssueCompanyPem call for the
    // same holder.
    const auto [key, cert] = impl_->IssueCompany(holder);
    STACK_OF(X509)* chain = sk_X509_new_null();
    // The chain only borrows the authority's certificate. sk_X509_free below frees the stack but
    // not the certificate, which stays owned by impl_.
    Check(chain != nullptr && sk_X509_push(chain, impl_->cert.get()) > 0, "cadeia");
    // OpenSSL 3's defaults: AES-256-CBC with PBKDF2 for the key and the certificates, SHA-256 MAC.
    PKCS12* p12 = PKCS12_create(password.c_str(), holder.name.c_str(), key.get(), cert.get(), chain, 0, 0, 0, 0, 0);
    sk_X509_free(chain);
    Check(p12 != nullptr, "PKCS#12");
    unsigned char* der = nullptr;
    // Because der starts null, i2d_PKCS12 allocates the DER buffer itself; the bytes are then
    // copied into the string and the buffer released with OPENSSL_free.
    const int n = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    Check(n > 0, "PKCS#12");
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return bytes;
}

PemPair Authority::IssueCompanyPem(const CompanyHolder& holder) const {
    const auto [key, cert] = impl_->IssueCompany(holder);
    return {CertificatePemOf(cert.get()), KeyPemOf(key.get())};
}

PemPair Authority::IssueLoopbackServer() const {
    const auto [key, cert] = impl_->Issue({{"C", "BR"}, {"O", "Servidor de Demonstração"}, {"CN", "127.0.0.1"}},
                                          {{NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                                           {NID_ext_key_usage, "serverAuth"},
                                           {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"}});
    return {CertificatePemOf(cert.get()), KeyPemOf(key.get())};
}

}  // namespace demo::pki
