#pragma once
// The security facade of the emitter: certificate, digests, XML signature and validation,
// and the HTTPS exchanges with the tax authority, each done by an exchangeable back end.
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "nfe/exception.h"
#include "sefaz/security/ssl_types.h"

class TDFeSSL;
class TIbiraXmlDocument;

// The data of the loaded certificate.
class TDadosCertificado {
public:
    TDadosCertificado() = default;
    void Clear();

    const std::string& ThumbPrint() const { return ThumbPrint_; }
    void ThumbPrint(const std::string& v) { ThumbPrint_ = v; }
    const std::string& Certificadora() const { return Certificadora_; }
    void Certificadora(const std::string& v) { Certificadora_ = v; }
    const std::string& CNPJ() const { return CNPJ_; }
    void CNPJ(const std::string& v) { CNPJ_ = v; }
    plat::TDateTime DataVenc() const { return DataVenc_; }
    void DataVenc(plat::TDateTime v) { DataVenc_ = v; }
    // Setting a changed issuer also sets Certificadora.
    const std::string& IssuerName() const { return IssuerName_; }
    void IssuerName(const std::string& v);
    const std::string& NumeroSerie() const { return NumeroSerie_; }
    void NumeroSerie(const std::string& v) { NumeroSerie_ = v; }
    const std::string& RazaoSocial() const { return RazaoSocial_; }
    void RazaoSocial(const std::string& v) { RazaoSocial_ = v; }
    // Setting a changed subject also sets RazaoSocial and CNPJ.
    const std::string& SubjectName() const { return SubjectName_; }
    void SubjectName(const std::string& v);
    TSSLTipoCertificado Tipo() const { return Tipo_; }
    void Tipo(TSSLTipoCertificado v) { Tipo_ = v; }
    const std::string& DERBase64() const { return DERBase64_; }
    void DERBase64(const std::string& v) { DERBase64_ = v; }
    plat::TDateTime DataInicioValidade() const { return DataInicioValidade_; }
    void DataInicioValidade(plat::TDateTime v) { DataInicioValidade_ = v; }

    // "CN=NAME:CNPJ, ..." -> NAME (up to ":" or "," after CN=, or the end).
    static std::string GetRazaoSocialFromSubjectName(const std::string& subject);
    // The 14 characters after the ":" that follows "CN=", digits only, when they form a
    // valid CNPJ or CPF; otherwise empty.
    static std::string GetCNPJFromSubjectName(const std::string& subject);
    // "CN=AC NAME RFB v5, ..." -> "AC NAME".
    static std::string GetCertificadoraFromIssuerName(const std::string& issuer);

private:
    std::string ThumbPrint_, Certificadora_, CNPJ_;
    plat::TDateTime DataVenc_ = 0;
    std::string IssuerName_, NumeroSerie_, RazaoSocial_, SubjectName_;
    TSSLTipoCertificado Tipo_ = TSSLTipoCertificado::tpcDesconhecido;
    std::string DERBase64_;
    plat::TDateTime DataInicioValidade_ = 0;
};

// The certificates of a store; only store-reading back ends fill it, so it stays empty here.
class TListaCertificados {
public:
    TDadosCertificado& New();
    void Add(std::unique_ptr<TDadosCertificado> item);
    int Count() const { return static_cast<int>(items_.size()); }
    // An index outside the list raises std::out_of_range.
    TDadosCertificado& Items(int index) const;
    void Items(int index, std::unique_ptr<TDadosCertificado> item);
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TDadosCertificado>> items_;
};

// Neutral crypto back end and base of the real ones.
class TDFeSSLCryptClass {
public:
    explicit TDFeSSLCryptClass(TDFeSSL& ssl);
    virtual ~TDFeSSLCryptClass() = default;
    TDFeSSLCryptClass(const TDFeSSLCryptClass&) = delete;
    TDFeSSLCryptClass& operator=(const TDFeSSLCryptClass&) = delete;

    virtual std::string ClassName() const { return "TDFeSSLCryptClass"; }

    virtual void* CertContextWinApi();
    virtual std::string CertPFXData();
    virtual void CarregarCertificadoDeArquivoPFX();
    virtual void CarregarCertificadoDeURLPFX();
    virtual void CarregarCertificadoDeDadosPFX();
    virtual void CarregarCertificadoDeNumeroSerie();
    virtual void AoCarregarCertificado() {}
    virtual void Clear();
    virtual std::string Versao() { return {}; }
    // Raw digest of the stream from its start, or with `Assina` the PKCS#1 v1.5 signature
    // of that digest made with the certificate's private key.
    virtual std::string CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assina);
    virtual bool ValidarHash(std::istream& AStream, TSSLDgst Digest, const std::string& Hash,
                             bool Assinado);
    virtual void DescarregarCertificado();
    virtual std::string SelecionarCertificado();
    virtual void LerCertificadosStore();
    virtual bool CarregarCertificadoPublico(const std::string& DadosX509Base64);
    // Verifies `Hash`, the signature of the stream's digest, with the public key of the
    // certificate given as Base64 of its DER form, leaving the loaded certificate alone.
    // Raises when that certificate cannot be read or holds no RSA key.
    virtual bool ValidarHashComCertificado(std::istream& AStream, TSSLDgst Digest, const std::string& Hash,
                                           const std::string& DadosX509Base64);

    void CarregarCertificado();
    void CarregarCertificadoSeNecessario();
    bool CertificadoLido() const { return CertificadoLido_; }

    std::string CertNumeroSerie();
    std::string CertIssuerName();
    std::string CertCertificadora();
    plat::TDateTime CertDataVenc();
    std::string CertSubjectName();
    std::string CertRazaoSocial();
    std::string CertCNPJ();
    TSSLTipoCertificado CertTipo();

    TDadosCertificado& DadosCertificado() { return DadosCertificado_; }
    TListaCertificados& ListaCertificados() { return ListaCertificados_; }
    TDFeSSL& SSL() { return ssl_; }

protected:
    // The "name" not supported/implemented texts of the neutral operations.
    [[noreturn]] void NaoSuportado(const std::string& operacao) const;
    [[noreturn]] void NaoImplementado(const std::string& operacao) const;
    void CarregarSeSemDados();

    TDadosCertificado DadosCertificado_;
    TListaCertificados ListaCertificados_;
    TDFeSSL& ssl_;
    bool CertificadoLido_ = false;
};

// Neutral HTTP back end and base of the real ones.
class TDFeSSLHttpClass {
public:
    explicit TDFeSSLHttpClass(TDFeSSL& ssl);
    virtual ~TDFeSSLHttpClass() = default;
    TDFeSSLHttpClass(const TDFeSSLHttpClass&) = delete;
    TDFeSSLHttpClass& operator=(const TDFeSSLHttpClass&) = delete;

    virtual std::string ClassName() const { return "TDFeSSLHttpClass"; }
    // A fresh back end of the same class over the same facade (the send thread's own).
    virtual std::unique_ptr<TDFeSSLHttpClass> NewOfSameClass() const;

    // One exchange: POST of the body (GET when it is empty) and the answer body, unchanged.
    // With `AValidateReturnCode`, a status other than 200, 201 or 202 fails; every failure
    // raises the composite "Erro Interno ... Erro HTTP ... URL ..." text.
    std::string Enviar(const std::string& ConteudoXML, const std::string& AURL,
                       bool AValidateReturnCode, const std::string& AAuthorizationHeader,
                       const std::string& AMimeType, const std::string& ASoapAction);
    void HTTPMethod(const std::string& AMethod, const std::string& AURL);
    void Clear();

    virtual void ConfigurarConexao();
    virtual std::string LastErrorDesc() const { return {}; }
    virtual void Execute();
    virtual void Abortar() {}
    // Takes what the exchange needs from the facade now, so that it can run on a send
    // thread that may outlive the facade.
    virtual void Desvincular() {}

    std::string DataResp, DataReq;
    std::vector<std::string> HeaderReq, HeaderResp;
    std::string URL, Method, MimeType, SoapAction;
    int HTTPResultCode() const { return HTTPResultCode_; }
    int InternalErrorCode() const { return InternalErrorCode_; }

protected:
    [[noreturn]] void RaiseComposite(const std::string& answerSoFar) const;
    // The text RaiseComposite raises.
    std::string CompositeMessage(const std::string& answerSoFar) const;

    TDFeSSL& ssl_;
    int HTTPResultCode_ = 0;
    int InternalErrorCode_ = 0;
};

// Neutral XML signer and validator, and base of the real one.
class TDFeSSLXmlSignClass {
public:
    explicit TDFeSSLXmlSignClass(TDFeSSL& ssl) : ssl_(ssl) {}
    virtual ~TDFeSSLXmlSignClass() = default;
    TDFeSSLXmlSignClass(const TDFeSSLXmlSignClass&) = delete;
    TDFeSSLXmlSignClass& operator=(const TDFeSSLXmlSignClass&) = delete;

    virtual std::string ClassName() const { return "TDFeSSLXmlSignClass"; }

    // The signed text: with the declaration the given text begins with when it declares
    // UTF-8, as it was written; without any otherwise.
    virtual std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                                const std::string& infElement, const std::string& SignatureNode,
                                const std::string& SelectionNamespaces, const std::string& IdSignature,
                                const std::string& IdAttr, const std::string& IdSignatureValue);
    virtual bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                         std::string& MsgErro);
    virtual bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                     const std::string& infElement, const std::string& SignatureNode,
                                     const std::string& SelectionNamespaces,
                                     const std::string& IdSignature, const std::string& IdAttr);
    // The document signed where it stands: afterwards it holds the signed note, and the
    // text returned is what Assinar returns for the document's own text (Xml()), byte for
    // byte. Here through that text, parsed back into the document.
    virtual std::string AssinarDocumento(TIbiraXmlDocument& Documento, const std::string& docElement,
                                         const std::string& infElement, const std::string& SignatureNode,
                                         const std::string& SelectionNamespaces, const std::string& IdSignature,
                                         const std::string& IdAttr, const std::string& IdSignatureValue);
    // What Validar answers for the document's own text; here through that text.
    virtual bool ValidarDocumento(TIbiraXmlDocument& Documento, const std::string& ArqSchema, std::string& MsgErro);

    // The digest of the first XML-DSig SignatureMethod of the text.
    TSSLDgst DigestDoXml(const std::string& xml) const;

protected:
    TDFeSSL& ssl_;
};

class TDFeSSL {
public:
    // Hook called before signing with a copy of the XML that it may change (then that
    // text is the result and nothing is signed).
    using TAntesDeAssinar = std::function<void(
        std::string& ConteudoXML, const std::string& docElement, const std::string& infElement,
        const std::string& SignatureNode, const std::string& SelectionNamespaces,
        const std::string& IdSignature)>;

    TDFeSSL();
    ~TDFeSSL();
    TDFeSSL(const TDFeSSL&) = delete;
    TDFeSSL& operator=(const TDFeSSL&) = delete;

    void Clear();

    // Back ends. Choosing the current one does nothing.
    TSSLCryptLib SSLCryptLib() const { return SSLCryptLib_; }
    TDFeSSL& SSLCryptLib(TSSLCryptLib value);
    TSSLHttpLib SSLHttpLib() const { return SSLHttpLib_; }
    TDFeSSL& SSLHttpLib(TSSLHttpLib value);
    TSSLXmlSignLib SSLXmlSignLib() const { return SSLXmlSignLib_; }
    TDFeSSL& SSLXmlSignLib(TSSLXmlSignLib value);
    TDFeSSLCryptClass& SSLCryptClass() { return *crypt_; }
    TDFeSSLHttpClass& SSLHttpClass() { return *http_; }
    TDFeSSLXmlSignClass& SSLXmlSignClass() { return *xmlSign_; }

    // Settings.
    TSSLType SSLType() const { return SSLType_; }
    TDFeSSL& SSLType(TSSLType v) { SSLType_ = v; return *this; }
    TSSLDgst SSLDgst() const { return SSLDgst_; }
    TDFeSSL& SSLDgst(TSSLDgst v) { SSLDgst_ = v; return *this; }
    TSSLC14NMode SSLC14NMode() const { return SSLC14NMode_; }
    TDFeSSL& SSLC14NMode(TSSLC14NMode v) { SSLC14NMode_ = v; return *this; }
    TSSLStoreLocation StoreLocation() const { return StoreLocation_; }
    TDFeSSL& StoreLocation(TSSLStoreLocation v) { StoreLocation_ = v; return *this; }
    const std::string& StoreName() const { return StoreName_; }
    TDFeSSL& StoreName(const std::string& v) { StoreName_ = v; return *this; }
    int TimeOut() const { return TimeOut_; }  // ms
    TDFeSSL& TimeOut(int v) { TimeOut_ = v; return *this; }
    bool TimeOutPorThread() const { return TimeOutPorThread_; }
    TDFeSSL& TimeOutPorThread(bool v) { TimeOutPorThread_ = v; return *this; }
    bool UseCertificateHTTP() const { return UseCertificateHTTP_; }
    TDFeSSL& UseCertificateHTTP(bool v) { UseCertificateHTTP_ = v; return *this; }
    const std::string& NameSpaceURI() const { return NameSpaceURI_; }
    TDFeSSL& NameSpaceURI(const std::string& v) { NameSpaceURI_ = v; return *this; }
    const std::string& ProxyHost() const { return ProxyHost_; }
    TDFeSSL& ProxyHost(const std::string& v) { ProxyHost_ = v; return *this; }
    const std::string& ProxyPort() const { return ProxyPort_; }
    TDFeSSL& ProxyPort(const std::string& v) { ProxyPort_ = v; return *this; }
    const std::string& ProxyUser() const { return ProxyUser_; }
    TDFeSSL& ProxyUser(const std::string& v) { ProxyUser_ = v; return *this; }
    const std::string& ProxyPass() const { return ProxyPass_; }
    TDFeSSL& ProxyPass(const std::string& v) { ProxyPass_ = v; return *this; }
    // PEM bundle of the authorities trusted for the servers. Empty (the default): the
    // server's certificate is not checked, since the tax authorities' ICP-Brasil chains
    // are not in the system store; named: certificate and host name are verified. The file
    // is checked when it is named (the component's preparation): an unusable one stops every
    // exchange before it starts, naming the file and why (EIbiraDFeExceptionAutoridades).
    const std::string& CABundle() const { return CABundle_; }
    TDFeSSL& CABundle(const std::string& v);
    // Why the named bundle cannot be used (sefaz::sec::CABundleProblem), as found when it was
    // named; empty when it can or none is named.
    const std::string& CABundleProblem() const { return CABundleProblem_; }
    const TAntesDeAssinar& AntesDeAssinar() const { return AntesDeAssinar_; }
    TDFeSSL& AntesDeAssinar(TAntesDeAssinar v) { AntesDeAssinar_ = std::move(v); return *this; }

    // Certificate sources; they exclude each other (setting one empties the others and
    // unloads a loaded certificate).
    const std::string& ArquivoPFX() const { return ArquivoPFX_; }
    TDFeSSL& ArquivoPFX(const std::string& v);
    const std::string& DadosPFX() const { return DadosPFX_; }
    TDFeSSL& DadosPFX(const std::string& v);
    const std::string& URLPFX() const { return URLPFX_; }
    TDFeSSL& URLPFX(const std::string& v);
    const std::string& NumeroSerie() const { return NumeroSerie_; }
    TDFeSSL& NumeroSerie(const std::string& v);
    // The password, kept scrambled in memory.
    std::string Senha() const;
    TDFeSSL& Senha(const std::string& v);

    // Certificate operations.
    void CarregarCertificado();
    void CarregarCertificadoSeNecessario();
    void DescarregarCertificado();
    void LerCertificadosStore();
    std::string SelecionarCertificado();
    bool CarregarCertificadoPublico(const std::string& DadosX509Base64);
    bool CertificadoLido() const;
    void* CertContextWinApi();
    std::string CertNumeroSerie();
    plat::TDateTime CertDataVenc();
    std::string CertCertificadora();
    std::string CertIssuerName();
    std::string CertSubjectName();
    std::string CertRazaoSocial();
    std::string CertCNPJ();
    TSSLTipoCertificado CertTipo();
    TDadosCertificado& DadosCertificado() { return crypt_->DadosCertificado(); }
    TListaCertificados& ListaCertificados() { return crypt_->ListaCertificados(); }
    // Raises when the document's CNPJ is invalid or belongs to another company root.
    void ValidarCNPJCertificado(const std::string& CNPJDocumento);

    // HTTP.
    std::string Enviar(const std::string& ConteudoXML, const std::string& AURL,
                       const std::string& ASoapAction, const std::string& AMimeType = "",
                       const std::string& AAuthorizationHeader = "", bool AValidateReturnCode = true);
    void HTTPMethod(const std::string& AMethod, const std::string& AURL);
    std::string HTTPGet(const std::string& AURL);
    std::string HTTPPost(const std::string& ADataToSend, const std::string& AURL);
    int HTTPResultCode() const { return http_->HTTPResultCode(); }
    int InternalErrorCode() const { return http_->InternalErrorCode(); }

    // XML.
    std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                        const std::string& infElement, const std::string& SignatureNode = "",
                        const std::string& SelectionNamespaces = "", const std::string& IdSignature = "",
                        const std::string& IdAttr = "", const std::string& IdSignatureValue = "");
    bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema, std::string& MsgErro);
    // Assinar and Validar on a document held in memory (a writer's), which is neither
    // written out nor parsed again where the back end can avoid it: the same bytes and the
    // same answers as Assinar and Validar of its text (Xml()). After AssinarDocumento the
    // document holds the signed note (its node wrappers made anew); a signing hook gets
    // the document's text, and the document takes what the hook returns.
    std::string AssinarDocumento(TIbiraXmlDocument& Documento, const std::string& docElement,
                                 const std::string& infElement, const std::string& SignatureNode = "",
                                 const std::string& SelectionNamespaces = "", const std::string& IdSignature = "",
                                 const std::string& IdAttr = "", const std::string& IdSignatureValue = "");
    bool ValidarDocumento(TIbiraXmlDocument& Documento, const std::string& ArqSchema, std::string& MsgErro);
    bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                             const std::string& infElement = "", const std::string& SignatureNode = "",
                             const std::string& SelectionNamespaces = "",
                             const std::string& IdSignature = "", const std::string& IdAttr = "");

    // Digests. The stream forms read from the stream's start; a null stream raises
    // "Stream inválido", an empty one "Stream vazio".
    std::string CalcHash(std::istream* AStream, TSSLDgst Digest,
                         TSSLHashOutput ModoSaida = TSSLHashOutput::outHexa, bool Assina = false);
    std::string CalcHash(const std::string& AAnsiString, TSSLDgst Digest,
                         TSSLHashOutput ModoSaida = TSSLHashOutput::outHexa, bool Assina = false);
    // Each line followed by CR LF, as a list saved to a stream.
    std::string CalcHash(const std::vector<std::string>& AStringList, TSSLDgst Digest,
                         TSSLHashOutput ModoSaida = TSSLHashOutput::outHexa, bool Assina = false);
    std::string CalcHashArquivo(const std::string& NomeArquivo, TSSLDgst Digest,
                                TSSLHashOutput ModoSaida = TSSLHashOutput::outHexa, bool Assina = false);
    // `Hash` is raw bytes: the digest itself, or with `Assinado` the signature of it.
    bool ValidarHash(std::istream* AStream, TSSLDgst Digest, const std::string& Hash,
                     bool Assinado = false);
    bool ValidarHash(const std::string& AAnsiString, TSSLDgst Digest, const std::string& Hash,
                     bool Assinado = false);
    bool ValidarHash(const std::vector<std::string>& AStringList, TSSLDgst Digest,
                     const std::string& Hash, bool Assinado = false);
    // The signature `Hash` checked against the certificate given in Base64 (as a signature's
    // X509Certificate holds it); the loaded certificate is neither used nor touched.
    bool ValidarHashComCertificado(const std::string& AAnsiString, TSSLDgst Digest, const std::string& Hash,
                                   const std::string& DadosX509Base64);
    // HMAC (RFC 2104, 64-byte block) of the message with the key; raw bytes.
    std::string CalcHMAC(const std::string& AMessage, const std::string& AKey, TSSLDgst Digest);

private:
    std::string EnviarPorThread(const std::string& ConteudoXML, const std::string& AURL,
                                const std::string& ASoapAction, const std::string& AMimeType);
    void SourceChanged();

    TSSLCryptLib SSLCryptLib_ = TSSLCryptLib::cryNone;
    TSSLHttpLib SSLHttpLib_ = TSSLHttpLib::httpNone;
    TSSLXmlSignLib SSLXmlSignLib_ = TSSLXmlSignLib::xsNone;
    std::unique_ptr<TDFeSSLCryptClass> crypt_;
    std::unique_ptr<TDFeSSLHttpClass> http_;
    std::unique_ptr<TDFeSSLXmlSignClass> xmlSign_;

    TAntesDeAssinar AntesDeAssinar_;
    std::string URLPFX_, ArquivoPFX_, DadosPFX_, NameSpaceURI_, NumeroSerie_;
    std::string ProxyHost_, ProxyPass_, ProxyPort_, ProxyUser_;
    std::string SenhaScrambled_, SenhaKey_;
    TSSLType SSLType_ = TSSLType::LT_TLSv1_2;
    TSSLStoreLocation StoreLocation_ = TSSLStoreLocation::slCurrentUser;
    std::string StoreName_ = "My";
    int TimeOut_ = 5000;
    bool TimeOutPorThread_ = false;
    bool UseCertificateHTTP_ = true;
    TSSLDgst SSLDgst_ = TSSLDgst::dgstSHA1;
    TSSLC14NMode SSLC14NMode_ = TSSLC14NMode::cmC14N_1_0;
    std::string CABundle_, CABundleProblem_;
    // Held for the whole of each exchange of Enviar; shared with a send thread that may
    // outlive a time-out.
    std::shared_ptr<std::mutex> sendLock_ = std::make_shared<std::mutex>();
};

namespace sefaz::sec {

// The scrambling of passwords held in memory: byte i (from 1) is XORed with the key's
// character at i modulo the key length (0 meaning the last one); a byte equal to that key
// character stays as it is. Applying it twice gives the text back.
std::string ScrambleText(const std::string& text, const std::string& key);

// Upper-case hexadecimal, two digits per byte.
std::string ToHexUpper(const std::string& bytes);

}  // namespace sefaz::sec
