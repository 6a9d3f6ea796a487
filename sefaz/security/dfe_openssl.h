#pragma once
// The OpenSSL crypto back end: the certificate and its private key from PKCS#12 bytes,
// digests, and the PKCS#1 v1.5 signature of a digest and its verification.
#include <map>
#include <memory>

#include "sefaz/security/dfe_ssl.h"
#include "sefaz/security/openssl_utils.h"

class TDFeOpenSSL : public TDFeSSLCryptClass {
public:
    explicit TDFeOpenSSL(TDFeSSL& ssl);
    ~TDFeOpenSSL() override;

    std::string ClassName() const override { return "TDFeOpenSSL"; }
    void* CertContextWinApi() override;
    void CarregarCertificadoDeDadosPFX() override;
    void Clear() override;
    std::string Versao() override;
    std::string CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assina) override;
    // With `Assinado` the signature is verified with the certificate's public key;
    // without, `Hash` must be exactly the digest.
    bool ValidarHash(std::istream& AStream, TSSLDgst Digest, const std::string& Hash,
                     bool Assinado) override;
    void DescarregarCertificado() override;
    bool CarregarCertificadoPublico(const std::string& DadosX509Base64) override;
    bool ValidarHashComCertificado(std::istream& AStream, TSSLDgst Digest, const std::string& Hash,
                                   const std::string& DadosX509Base64) override;

    X509* Certificado() const { return cert_.get(); }
    EVP_PKEY* ChavePrivada() const { return key_.get(); }

private:
    // The digest implementation, fetched on first use and kept with the back end: fetching
    // takes the provider store's locks every time.
    const EVP_MD* Digest_(TSSLDgst digest);
    // The signing context of the private key for the digest, made once and kept with the key:
    // making one per signature costs the provider's look-ups each time.
    EVP_PKEY_CTX* Assinador_(const EVP_MD* md);
    struct PkeyCtxDeleter {
        void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    };
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> assinador_;
    const EVP_PKEY* chaveAssinador_ = nullptr;
    const EVP_MD* mdAssinador_ = nullptr;

    std::map<TSSLDgst, EVP_MD*> digests_;
    sefaz::sec::X509Ptr cert_;
    sefaz::sec::EvpPkeyPtr key_;
    std::string versao_;
    // The certificate of the last signature verified, apart from the loaded one.
    sefaz::sec::X509Ptr certVerificacao_;
    std::string dadosVerificacao_;
};
