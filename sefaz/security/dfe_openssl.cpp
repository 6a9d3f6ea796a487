/*
 * Implements the OpenSSL crypto back end: the PKCS#12 bytes held by TDFeSSL become the certificate
 * and private key, and streams are digested, signed, or checked against a signature. Every digest
 * and check reads the whole stream from its start through DigestOf. Each digest implementation is
 * fetched once per TSSLDgst and kept in digests_ until destruction. Signing reuses one
 * EVP_PKEY_CTX while the key and the digest stay the same, and every path that replaces or drops
 * the key resets that context first. Verification against a certificate given as Base64 keeps the
 * last decoded one for the next call with the same text.
 */
#include "sefaz/security/dfe_openssl.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <istream>

#include "platform/base64.h"

using namespace sefaz::sec;

namespace {

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

// A digest context fed with the whole stream, read from its start in 16 KiB blocks (on the
// stack: a heap block that size per digest costs the allocator more than the digest of a
// note).
std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> DigestOf(std::istream& in, const EVP_MD* md) {
    // A context that cannot be made or initialised is reported with the OpenSSL error queue text,
    // before any byte is read.
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        throw EIbiraDFeException("Erro ao iniciar o Digest\r\n" + OpenSSLErrorText());
    // Flags are cleared first: a stream left at end of file would otherwise refuse the seek and
    // give the digest of nothing.
    in.clear();
    in.seekg(0, std::ios::beg);
    std::array<char, 16384> block;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize n = in.gcount();
        // The last read is short and sets the fail bit, which ends the loop; gcount still holds
        // the bytes it got. For a 40000-byte stream that is 16384, 16384, 7232.
        if (n > 0) EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(n));
    }
    return ctx;
}

// EVP_VerifyFinal gives 1 for a good signature, 0 for a bad one and a negative value on error;
// only 1 counts as valid.
bool VerifyFinal(EVP_MD_CTX* ctx, const std::string& signature, EVP_PKEY* pub) {
    const int r = EVP_VerifyFinal(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                                  static_cast<unsigned int>(signature.size()), pub);
    // The queue is emptied so that a failed check leaves nothing behind for a later
    // OpenSSLErrorText to report.
    ERR_clear_error();
    return r == 1;
}

}  // namespace

TDFeOpenSSL::TDFeOpenSSL(TDFeSSL& ssl) : TDFeSSLCryptClass(ssl) {}

TDFeOpenSSL::~TDFeOpenSSL() {
    // The key, the certificate and the signing context go first, then every digest fetched by
    // Digest_.
    TDFeOpenSSL::DescarregarCertificado();
    for (auto& [digest, md] : digests_) EVP_MD_free(md);
}

const EVP_MD* TDFeOpenSSL::Digest_(TSSLDgst digest) {
    // Fetched once per TSSLDgst; later calls only look up the map.
    if (auto it = digests_.find(digest); it != digests_.end()) return it->second;
    EnsureOpenSSLProviders();
    const std::string name = SSLDgstName(digest);
    ERR_clear_error();
    EVP_MD* md = EVP_MD_fetch(nullptr, name.c_str(), nullptr);
    if (!md) throw EIbiraDFeException("Erro ao carregar Digest: " + name + "\r\n" + OpenSSLErrorText());
    digests_[digest] = md;
    return md;
}

void* TDFeOpenSSL::CertContextWinApi() { NaoSuportado("CertContextWinApi"); }

void TDFeOpenSSL::CarregarCertificadoDeDadosPFX() {
    // The signing context is dropped before the key, so a new key at a reused address is never
    // matched to an old context in Assinador_.
    assinador_.reset();
    key_.reset();
    Pkcs12Contents contents = LoadPkcs12(ssl_.DadosPFX(), ssl_.Senha());
    cert_ = std::move(contents.cert);
    key_ = std::move(contents.key);
    ReadCertificateData(cert_.get(), DadosCertificado_);
}

void TDFeOpenSSL::Clear() {
    TDFeSSLCryptClass::Clear();
    versao_.clear();
}

std::string TDFeOpenSSL::Versao() {
    if (versao_.empty()) versao_ = OpenSSLVersionText();
    return versao_;
}

std::string TDFeOpenSSL::CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assina) {
    // The certificate is loaded on demand only for signing; a plain digest needs no key.
    if (Assina && !key_) CarregarCertificado();
    const EVP_MD* md = Digest_(Digest);
    auto ctx = DigestOf(AStream, md);
    // The certificate may load without a private key; that is only refused here, after the digest.
    if (Assina && !key_) throw EIbiraDFeException("Certificado carregado sem a chave privada");
    std::string out(EVP_MAX_MD_SIZE, '\0');
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len);
    out.resize(len);
    if (!Assina) return out;
    // the signature of the digest, as EVP_SignFinal makes it, by the context kept for the key
    std::string sig(static_cast<std::size_t>(EVP_PKEY_get_size(key_.get())), '\0');
    // In: the room in sig. Out: the length of the signature that EVP_PKEY_sign wrote.
    std::size_t tamanho = sig.size();
    EVP_PKEY_CTX* assinador = Assinador_(md);
    if (!assinador || EVP_PKEY_sign(assinador, reinterpret_cast<unsigned char*>(sig.data()), &tamanho,
                                    reinterpret_cast<const unsigned char*>(out.data()), out.size()) != 1)
        throw EIbiraDFeException("Erro ao assinar\r\n" + OpenSSLErrorText());
    sig.resize(tamanho);
    return sig;
}

EVP_PKEY_CTX* TDFeOpenSSL::Assinador_(const EVP_MD* md) {
    // Reused only when the same key object and the same digest are asked for; any other pair
    // builds a new context.
    if (assinador_ && chaveAssinador_ == key_.get() && mdAssinador_ == md) return assinador_.get();
    assinador_.reset();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_.get(), nullptr);
    // On any failure no context is kept and null is returned, which CalcHash reports as a signing
    // error.
    if (!ctx) return nullptr;
    assinador_.reset(ctx);
    if (EVP_PKEY_sign_init(ctx) != 1 || EVP_PKEY_CTX_set_signature_md(ctx, md) != 1) {
        assinador_.reset();
        return nullptr;
    }
    chaveAssinador_ = key_.get();
    mdAssinador_ = md;
    return ctx;
}

bool TDFeOpenSSL::ValidarHash(std::istream& AStream, TSSLDgst Digest, const std::string& Hash, bool Assinado) {
    // Without Assinado, Hash is compared byte for byte with the raw binary digest, not with its
    // hex or Base64 text.
    if (Assinado && !cert_) CarregarCertificado();
    auto ctx = DigestOf(AStream, Digest_(Digest));
    if (Assinado) return VerifyFinal(ctx.get(), Hash, X509_get0_pubkey(cert_.get()));
    std::string digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &len);
    digest.resize(len);
    return digest == Hash;
}

void TDFeOpenSSL::DescarregarCertificado() {
    assinador_.reset();
    key_.reset();
    cert_.reset();
    TDFeSSLCryptClass::DescarregarCertificado();
}

bool TDFeOpenSSL::CarregarCertificadoPublico(const std::string& DadosX509Base64) {
    // The loaded certificate, key and data are dropped even when the new text turns out not to be
    // a certificate.
    DescarregarCertificado();
    const std::string der = plat::Base64Decode(DadosX509Base64);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // A decode failure is reported only by the false result, and the error queue is emptied.
    ERR_clear_error();
    if (!cert) return false;
    cert_ = std::move(cert);
    ReadCertificateData(cert_.get(), DadosCertificado_);
    return true;
}

bool TDFeOpenSSL::ValidarHashComCertificado(std::istream& AStream, TSSLDgst Digest, const std::string& Hash,
                                            const std::string& DadosX509Base64) {
    // The certificate of the last signature checked is kept: decoding one costs more than
    // the RSA verification, and the notes of a company all carry the same.
    if (!certVerificacao_ || DadosX509Base64 != dadosVerificacao_) {
        // The cache is emptied before decoding, so a rejected certificate is never kept as the one
        // last verified.
        certVerificacao_.reset();
        dadosVerificacao_.clear();
        const std::string der = plat::Base64Decode(DadosX509Base64);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
        X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
        ERR_clear_error();
        if (!cert || !X509_get0_pubkey(cert.get()))
            throw EIbiraDFeException("Certificado (X509Certificate) da assinatura inválido");
        // Only RSA keys are accepted, because the signature is then checked by EVP_VerifyFinal.
        if (EVP_PKEY_get_base_id(X509_get0_pubkey(cert.get())) != EVP_PKEY_RSA)
            throw EIbiraDFeException("A chave do certificado da assinatura não é RSA");
        certVerificacao_ = std::move(cert);
        dadosVerificacao_ = DadosX509Base64;
    }
    auto ctx = DigestOf(AStream, Digest_(Digest));
    return VerifyFinal(ctx.get(), Hash, X509_get0_pubkey(certVerificacao_.get()));
}
