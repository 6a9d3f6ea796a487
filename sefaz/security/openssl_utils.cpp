/*
 * Wraps OpenSSL 3 for certificate work: it loads PKCS#12 bytes into an owned certificate and key,
 * reads a certificate's serial, thumbprint, names, dates, DER and ICP-Brasil identifiers, checks a
 * CA bundle file, and turns the library's error queue into text. Several functions clear the
 * thread's OpenSSL error queue before a call, so the error read afterwards belongs to that call
 * alone. They clear it again afterwards, so stale errors do not show up in later messages.
 * LoadPkcs12 calls EnsureOpenSSLProviders first, so the legacy ciphers are available, and adds to
 * an atomic counter that Pkcs12Loads reads.
 */
#include "sefaz/security/openssl_utils.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <climits>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/base64.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "nfe/exception.h"
#include "sefaz/security/dfe_ssl.h"

namespace sefaz::sec {

namespace {

// Opening line shared by every exception LoadPkcs12 raises, so each reason follows it on its own
// line.
constexpr const char* kPfxErrorHead = "Erro ao ler informações do Certificado.\r\n";

struct BioDeleter {
    void operator()(BIO* p) const { BIO_free_all(p); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

struct Pkcs12Deleter {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};

// BIO_get_mem_data returns the byte count and points `data` into the BIO's own buffer, so the text
// is copied before the BIO is freed. A count of zero or less gives an empty string.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

// True when the oldest queued error says an algorithm is not available (the RC2 and
// 3DES of older PKCS#12 files, without the legacy provider).
bool IsUnsupportedAlgorithmError(unsigned long err) {
    // A zero code means the queue held nothing, so it is never taken for an unsupported algorithm.
    if (err == 0) return false;
    const int reason = ERR_GET_REASON(err);
    return reason == ERR_R_UNSUPPORTED || reason == EVP_R_UNSUPPORTED_ALGORITHM ||
           reason == EVP_R_UNSUPPORTED_CIPHER || reason == ERR_R_FETCH_FAILED;
}

// With no MAC in the file there is nothing to contradict the password, so it counts as matching.
// An empty password may have been applied either as no password or as an empty string, so either
// verification succeeding is a match.
bool MacMatches(PKCS12* p12, const std::string& password) {
    if (!PKCS12_mac_present(p12)) return true;
    if (password.empty())
        return PKCS12_verify_mac(p12, nullptr, 0) == 1 || PKCS12_verify_mac(p12, "", 0) == 1;
    return PKCS12_verify_mac(p12, password.c_str(), static_cast<int>(password.size())) == 1;
}

// The buffer stays zeroed for code 0, giving "Error: 0 - " with no text after the dash.
std::string ErrorCodeText(unsigned long code) {
    char buf[1024] = {0};
    if (code != 0) ERR_error_string_n(code, buf, sizeof buf);
    return plat::Format("Error: %lu - %s", code, buf);
}

// Counted atomically because loads may happen on several threads. It is raised before any check,
// so failed loads are counted too.
std::atomic<std::uint64_t> pkcs12Loads{0};

struct X509InfosDeleter {
    void operator()(STACK_OF(X509_INFO) * s) const { sk_X509_INFO_pop_free(s, X509_INFO_free); }
};

// What of a PEM block that does not read can be told in the operator's words.
std::string PemBlockFault(unsigned long err) {
    if (ERR_GET_LIB(err) != ERR_LIB_PEM) return "";
    switch (ERR_GET_REASON(err)) {
        case PEM_R_BAD_BASE64_DECODE: return " (base64 inválido)";
        case PEM_R_BAD_END_LINE:
        case PEM_R_SHORT_HEADER: return " (linha \"-----END ...-----\" ausente ou errada)";
        default: return "";
    }
}

}  // namespace

// The checks run from the cheapest to the costliest. A folder is reported before existence, then
// an unreadable, blank or oversized file, and only then are the bytes parsed.
std::string CABundleProblem(const std::string& path) {
    if (plat::DirectoryExists(path)) return "é uma pasta, não um arquivo";
    if (!plat::FileExists(path)) return "não encontrado";
    std::string bytes;
    try {
        bytes = plat::ReadFileBytes(path);
    } catch (const plat::EFileError& e) {
        return "ilegível (" + e.Message() + ")";
    }
    if (plat::Trim(bytes).empty()) return "vazio";
    // BIO_new_mem_buf takes an int length, so larger contents are refused before the cast.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return "grande demais para um arquivo de certificados";

    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) return "ilegível (sem memória)";
    // Cleared so the peek below sees only this parse's errors.
    ERR_clear_error();
    const std::unique_ptr<STACK_OF(X509_INFO), X509InfosDeleter> infos(
        PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, const_cast<char*>("")));
    const unsigned long err = ERR_peek_error();
    ERR_clear_error();
    if (!infos) return "com um bloco PEM danificado" + PemBlockFault(err);
    bool chave = false;
    // One certificate anywhere is enough to make the file usable, so the first one found ends the
    // check with an empty answer.
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
        const X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
        if (info->x509) return {};
        chave = chave || info->x_pkey != nullptr;
    }
    if (chave) return "com chave privada e nenhum certificado";
    // A PEM marker with no certificate and no key means only other block types were present.
    if (bytes.find("-----BEGIN ") != std::string::npos) return "sem nenhum certificado";
    const auto* der = reinterpret_cast<const unsigned char*>(bytes.data());
    // As a last guess, the whole file is tried as a single binary certificate, to tell the
    // operator it is DER. Its parse errors are discarded right after.
    const X509Ptr certificado(d2i_X509(nullptr, &der, static_cast<long>(bytes.size())));
    ERR_clear_error();
    if (certificado) return "em formato DER (binário), não PEM";
    return "sem certificado em formato PEM (\"-----BEGIN CERTIFICATE-----\")";
}

std::uint64_t Pkcs12Loads() { return pkcs12Loads.load(); }

void EnsureOpenSSLProviders() {
    // The handles stay held for the process's life (the library unloads its providers at
    // exit); kept here, they are not taken for lost memory.
    static std::once_flag once;
    [[maybe_unused]] static OSSL_PROVIDER* providers[2] = {nullptr, nullptr};
    std::call_once(once, [] {
        // Loading one provider by hand stops the default one from loading by itself, so
        // both are named; the legacy one may be missing on a trimmed system.
        providers[0] = OSSL_PROVIDER_load(nullptr, "default");
        providers[1] = OSSL_PROVIDER_load(nullptr, "legacy");
        // A legacy provider that fails to load leaves errors in the queue. Clearing them keeps the
        // next OpenSSLErrorText from reporting that failure.
        ERR_clear_error();
    });
}

std::string OpenSSLVersionText() { return OpenSSL_version(OPENSSL_VERSION); }

std::string OpenSSLErrorText() {
    // ERR_get_error takes the oldest error; the clear then drops any newer ones.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    return ErrorCodeText(code);
}

Pkcs12Contents LoadPkcs12(const std::string& pfxBytes, const std::string& password) {
    // Providers are made available before parsing, so RC2/3DES-protected bags can be decrypted.
    EnsureOpenSSLProviders();
    ++pkcs12Loads;
    // Cleared so the error texts below describe only this load.
    ERR_clear_error();
    BioPtr bio(BIO_new_mem_buf(pfxBytes.data(), static_cast<int>(pfxBytes.size())));
    // A failed BIO allocation leaves p12 null and is reported as invalid content.
    std::unique_ptr<PKCS12, Pkcs12Deleter> p12(bio ? d2i_PKCS12_bio(bio.get(), nullptr) : nullptr);
    if (!p12) {
        throw EIbiraDFeException(std::string(kPfxErrorHead) +
                                 "O conteúdo não é um certificado PKCS#12 (PFX) válido\r\n" +
                                 OpenSSLErrorText());
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    const int ok = PKCS12_parse(p12.get(), password.c_str(), &key, &cert, &chain);
    sk_X509_pop_free(chain, X509_free);
    // The certificate and key are owned before the result is checked, so both are freed if an
    // exception follows.
    Pkcs12Contents out{X509Ptr(cert), EvpPkeyPtr(key)};
    if (ok <= 0 || !out.cert) {
        // The password is right when the file's MAC matches it; then a failure to decrypt
        // comes from an algorithm this OpenSSL lacks.
        std::vector<unsigned long> errors;
        // The whole queue is drained, and the first (oldest) entry is kept for the message text.
        for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) errors.push_back(e);
        const unsigned long first = errors.empty() ? 0 : errors.front();
        bool unsupported = false;
        // Any entry in the queue may carry the unsupported-algorithm reason, not only the oldest,
        // so all of them are checked.
        for (unsigned long e : errors) unsupported = unsupported || IsUnsupportedAlgorithmError(e);
        if (unsupported && MacMatches(p12.get(), password)) {
            throw EIbiraDFeException(
                std::string(kPfxErrorHead) +
                "A senha confere, mas o arquivo usa um algoritmo de criptografia que o OpenSSL "
                "desta instalação não oferece (RC2/3DES exigem o provedor \"legacy\")\r\n" +
                ErrorCodeText(first));
        }
        throw EIbiraDFeException(std::string(kPfxErrorHead) + "Provavelmente a senha está errada\r\n" +
                                 ErrorCodeText(first));
    }
    return out;
}

std::string X509NameToText(const X509_NAME* name) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // Separated by a comma and a blank, short field names; values as UTF-8.
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_SEP_CPLUS_SPC | ASN1_STRFLGS_UTF8_CONVERT);
    return BioText(bio.get());
}

std::string CertificateDer(X509* cert) {
    unsigned char* der = nullptr;
    // With a null output pointer, i2d_X509 allocates the buffer itself. It is copied, then
    // released with OPENSSL_free.
    const int n = i2d_X509(cert, &der);
    if (n <= 0) return {};
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return out;
}

plat::TDateTime Asn1TimeToDateTime(const ASN1_TIME* t) {
    std::tm tm{};
    // A null or unreadable time gives 0, the same value callers get for an encoding failure.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
    plat::TDateTime utc = 0;
    // struct tm counts years from 1900 and months from 0. For 15 Jan 2030, tm_year 130 and tm_mon
    // 0 become 2030 and 1.
    if (!plat::TryEncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                 tm.tm_min, tm.tm_sec, 0, utc))
        return 0;
    // The ASN.1 time is in UTC; it is shifted to local time only after it encodes.
    return plat::UTCToLocal(utc);
}

std::string CnpjFromIcpBrasilOtherName(X509* cert) {
    // The decoded extension is owned here and freed with GENERAL_NAMES_free before returning.
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (!names) return {};
    // Looks for the first otherName with the given OID and returns its string bytes. The loop
    // condition stops at the first value found.
    auto valueOf = [names](const char* oidText) -> std::string {
        ASN1_OBJECT* oid = OBJ_txt2obj(oidText, 1);
        std::string value;
        for (int i = 0; i < sk_GENERAL_NAME_num(names) && value.empty(); ++i) {
            const GENERAL_NAME* gn = sk_GENERAL_NAME_value(names, i);
            if (gn->type != GEN_OTHERNAME || OBJ_cmp(gn->d.otherName->type_id, oid) != 0) continue;
            const ASN1_TYPE* v = gn->d.otherName->value;
            // The identifiers are written as OCTET STRING, by some issuers as a
            // character string; any string type carries the digits the same way.
            if (!v || v->type == V_ASN1_BOOLEAN || v->type == V_ASN1_NULL ||
                v->type == V_ASN1_OBJECT || v->type == V_ASN1_SEQUENCE || v->type == V_ASN1_SET)
                continue;
            const ASN1_STRING* s = v->value.asn1_string;
            if (!s) continue;
            value.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                         static_cast<std::size_t>(ASN1_STRING_length(s)));
            if (value.empty()) value = " ";  // found, but empty: stop searching
        }
        ASN1_OBJECT_free(oid);
        return value;
    };
    // The first 14 characters are kept. A found-but-empty value was turned into " ", which trims
    // to empty and so falls through to the holder's data.
    std::string result = plat::Trim(valueOf("2.16.76.1.3.3").substr(0, 14));
    if (result.empty()) {
        const std::string holder = plat::Trim(valueOf("2.16.76.1.3.1"));
        // Characters before index 8 are skipped and at most 11 follow. A 19-character value yields
        // indices 8 to 18; one of 8 characters or fewer yields nothing.
        if (holder.size() > 8) result = holder.substr(8, 11);
    }
    GENERAL_NAMES_free(names);
    return result;
}

void ReadCertificateData(X509* cert, TDadosCertificado& data) {
    data.Clear();
    const ASN1_INTEGER* serial = X509_get_serialNumber(cert);
    // The raw content bytes of the serial go through ToHexUpper, not a decimal rendering of the
    // number.
    data.NumeroSerie(ToHexUpper(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                                            static_cast<std::size_t>(ASN1_STRING_length(serial)))));
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    // SHA-1 gives a 20-byte digest. If the digest fails, the thumbprint is simply not set.
    if (X509_digest(cert, EVP_sha1(), md, &mdLen) == 1)
        data.ThumbPrint(ToHexUpper(std::string(reinterpret_cast<char*>(md), mdLen)));
    data.SubjectName(X509NameToText(X509_get_subject_name(cert)));
    // The subject is stored first; the otherName is read only if the CNPJ is still empty after
    // that.
    if (data.CNPJ().empty()) data.CNPJ(CnpjFromIcpBrasilOtherName(cert));
    data.DataVenc(Asn1TimeToDateTime(X509_get0_notAfter(cert)));
    data.DataInicioValidade(Asn1TimeToDateTime(X509_get0_notBefore(cert)));
    data.IssuerName(X509NameToText(X509_get_issuer_name(cert)));
    data.DERBase64(plat::Base64Encode(CertificateDer(cert)));
    // Every certificate read here is marked as type A1.
    data.Tipo(TSSLTipoCertificado::tpcA1);
}

}  // namespace sefaz::sec
