#include "sefaz/security/dfe_openssl.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <istream>
#include <vector>

#include "platform/base64.h"

using namespace sefaz::sec;

namespace {

struct MdDeleter {
    void operator()(EVP_MD* p) const { EVP_MD_free(p); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

std::unique_ptr<EVP_MD, MdDeleter> FetchDigest(TSSLDgst digest) {
    EnsureOpenSSLProviders();
    const std::string name = SSLDgstName(digest);
    ERR_clear_error();
    std::unique_ptr<EVP_MD, MdDeleter> md(EVP_MD_fetch(nullptr, name.c_str(), nullptr));
    if (!md) throw EIbiraDFeException("Erro ao carregar Digest: " + name + "\r\n" + OpenSSLErrorText());
    return md;
}

// A digest context fed with the whole stream, read from its start in 32 KiB blocks.
std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> DigestOf(std::istream& in, const EVP_MD* md) {
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        throw EIbiraDFeException("Erro ao iniciar o Digest\r\n" + OpenSSLErrorText());
    in.clear();
    in.seekg(0, std::ios::beg);
    std::vector<char> block(32768);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize n = in.gcount();
        if (n > 0) EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(n));
    }
    return ctx;
}

}  // namespace

TDFeOpenSSL::TDFeOpenSSL(TDFeSSL& ssl) : TDFeSSLCryptClass(ssl) {}

TDFeOpenSSL::~TDFeOpenSSL() { TDFeOpenSSL::DescarregarCertificado(); }

void* TDFeOpenSSL::CertContextWinApi() { NaoSuportado("CertContextWinApi"); }

void TDFeOpenSSL::CarregarCertificadoDeDadosPFX() {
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
    if (Assina && !key_) CarregarCertificado();
    auto md = FetchDigest(Digest);
    auto ctx = DigestOf(AStream, md.get());
    if (Assina) {
        if (!key_) throw EIbiraDFeException("Certificado carregado sem a chave privada");
        std::string sig(static_cast<std::size_t>(EVP_PKEY_get_size(key_.get())), '\0');
        unsigned int len = 0;
        if (EVP_SignFinal(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, key_.get()) != 1)
            throw EIbiraDFeException("Erro ao assinar\r\n" + OpenSSLErrorText());
        sig.resize(len);
        return sig;
    }
    std::string out(EVP_MAX_MD_SIZE, '\0');
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len);
    out.resize(len);
    return out;
}

bool TDFeOpenSSL::ValidarHash(std::istream& AStream, TSSLDgst Digest, const std::string& Hash, bool Assinado) {
    if (Assinado && !cert_) CarregarCertificado();
    auto md = FetchDigest(Digest);
    auto ctx = DigestOf(AStream, md.get());
    if (Assinado) {
        EVP_PKEY* pub = X509_get0_pubkey(cert_.get());
        const int r = EVP_VerifyFinal(ctx.get(), reinterpret_cast<const unsigned char*>(Hash.data()),
                                      static_cast<unsigned int>(Hash.size()), pub);
        ERR_clear_error();
        return r == 1;
    }
    std::string digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &len);
    digest.resize(len);
    return digest == Hash;
}

void TDFeOpenSSL::DescarregarCertificado() {
    key_.reset();
    cert_.reset();
    TDFeSSLCryptClass::DescarregarCertificado();
}

bool TDFeOpenSSL::CarregarCertificadoPublico(const std::string& DadosX509Base64) {
    DescarregarCertificado();
    const std::string der = plat::Base64Decode(DadosX509Base64);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    ERR_clear_error();
    if (!cert) return false;
    cert_ = std::move(cert);
    ReadCertificateData(cert_.get(), DadosCertificado_);
    return true;
}
