/*
 * Holds the configuration of the secure layer in TDFeSSL and passes each operation to three
 * replaceable back ends: crypto, HTTP and XML signing. Each starts as the neutral base class
 * defined here, which refuses whatever it cannot do. The certificate comes from one source at a
 * time (address, bytes, file or serial number), since each setter clears the sources that conflict
 * and unloads what was loaded. TDFeSSLCryptClass::CarregarCertificado picks among the sources, and
 * the Cert* getters load on demand. Exchanges go through TDFeSSLHttpClass::Enviar, serialized by
 * one shared lock or run on a detached worker with a deadline, while hashes, signatures and HMAC
 * reach the crypto back end as a stream read from its start.
 */
#include "sefaz/security/dfe_ssl.h"

#include <sys/stat.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "nfe/model/documentos.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_text.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/security/dfe_http_openssl.h"
#include "sefaz/security/dfe_openssl.h"
#include "sefaz/security/dfe_xs_libxml2.h"
#include "sefaz/security/openssl_utils.h"

namespace sefaz::sec {

// XORs the text with the key repeated along it. Senha() reads the password back by scrambling the
// stored bytes again with the same key. An empty key leaves the text unchanged.
std::string ScrambleText(const std::string& text, const std::string& key) {
    if (key.empty()) return text;
    std::string out = text;
    const std::size_t n = key.size();
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t pos = (i + 1) % n;  // 1-based position of the byte
        // For a key of 3 bytes: byte 0 gives pos 1 and takes key[0], byte 2 gives pos 0 and takes
        // key[2], byte 4 gives pos 2 and takes key[1]. So the key restarts every n bytes.
        const char k = key[pos == 0 ? n - 1 : pos - 1];
        // A byte equal to its key byte stays as it is instead of turning into a zero byte.
        if (out[i] != k) out[i] = static_cast<char>(out[i] ^ k);
    }
    return out;
}

// Two upper-case digits per byte, high nibble first: the byte 0x3A gives "3A", and an empty input
// gives an empty string.
std::string ToHexUpper(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace sefaz::sec

using sefaz::sec::ScrambleText;

// ---------------------------------------------------------------- TDadosCertificado

void TDadosCertificado::Clear() { *this = TDadosCertificado(); }

// The company name and CNPJ are derived only when the subject really changes, so setting the same
// text again costs no parsing.
void TDadosCertificado::SubjectName(const std::string& v) {
    if (v == SubjectName_) return;
    SubjectName_ = v;
    RazaoSocial_ = GetRazaoSocialFromSubjectName(v);
    CNPJ_ = GetCNPJFromSubjectName(v);
}

void TDadosCertificado::IssuerName(const std::string& v) {
    if (v == IssuerName_) return;
    IssuerName_ = v;
    Certificadora_ = GetCertificadoraFromIssuerName(v);
}

// The text after "CN=" up to the first ':' after it, or else the first ',', or else the end.
// "CN=EMPRESA X:12345678000195,OU=A" gives "EMPRESA X". Without "CN=" the result is empty.
std::string TDadosCertificado::GetRazaoSocialFromSubjectName(const std::string& subject) {
    const std::size_t cn = subject.find("CN=");
    if (cn == std::string::npos) return {};
    const std::size_t start = cn + 3;
    std::size_t end = subject.find(':', start);
    if (end == std::string::npos) end = subject.find(',', start);
    return subject.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The issuer's CN up to "RFB", or else the first ',', trimmed. "CN=AC EXEMPLO RFB v5,O=X" gives
// "AC EXEMPLO".
std::string TDadosCertificado::GetCertificadoraFromIssuerName(const std::string& issuer) {
    const std::size_t cn = issuer.find("CN=");
    if (cn == std::string::npos) return {};
    const std::size_t start = cn + 3;
    std::size_t end = issuer.find("RFB", start);
    if (end == std::string::npos) end = issuer.find(',', start);
    return plat::Trim(issuer.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// ---------------------------------------------------------------- TListaCertificados

TDadosCertificado& TListaCertificados::New() {
    // Items are heap objects owned by the list, so the returned reference survives later additions
    // that grow the vector.
    items_.push_back(std::make_unique<TDadosCertificado>());
    return *items_.back();
}

void TListaCertificados::Add(std::unique_ptr<TDadosCertificado> item) { items_.push_back(std::move(item)); }

// Any index outside 0 to Count()-1, negative ones included, throws std::out_of_range naming the
// index.
TDadosCertificado& TListaCertificados::Items(int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range(plat::Format("Índice da lista fora dos limites (%d)", index));
    return *items_[static_cast<std::size_t>(index)];
}

// The replaced item is freed; a reference taken to it before this call no longer refers to a live
// object.
void TListaCertificados::Items(int index, std::unique_ptr<TDadosCertificado> item) {
    if (index < 0 || index >= Count())
        throw std::out_of_range(plat::Format("Índice da lista fora dos limites (%d)", index));
    items_[static_cast<std::size_t>(index)] = std::move(item);
}

// ---------------------------------------------------------------- TDFeSSLCryptClass

TDFeSSLCryptClass::TDFeSSLCryptClass(TDFeSSL& ssl) : ssl_(ssl) {}

// The message names the class actually running, through the virtual ClassName, so a caller can
// tell which back end refused.
void TDFeSSLCryptClass::NaoSuportado(const std::string& operacao) const {
    throw EIbiraDFeException("\"" + operacao + "\" não suportado em: " + ClassName());
}

void TDFeSSLCryptClass::NaoImplementado(const std::string& operacao) const {
    throw EIbiraDFeException("\"" + operacao + "\" não implementado em: " + ClassName());
}

// The neutral back end has no native context to give; TDFeOpenSSL overrides this to refuse
// instead.
void* TDFeSSLCryptClass::CertContextWinApi() { return nullptr; }

std::string TDFeSSLCryptClass::CertPFXData() { return ssl_.DadosPFX(); }

// An empty name or a missing file fails before any read, and read errors come back as
// EIbiraDFeException with their own text. The bytes then go through DadosPFX, which clears
// ArquivoPFX and URLPFX and unloads what was loaded, before the back end parses them.
void TDFeSSLCryptClass::CarregarCertificadoDeArquivoPFX() {
    const std::string arquivo = ssl_.ArquivoPFX();
    if (arquivo.empty() || !plat::FileExists(arquivo))
        throw EIbiraDFeException("Arquivo: " + arquivo + " não encontrado");
    std::string bytes;
    try {
        bytes = plat::ReadFileBytes(arquivo);
    } catch (const plat::Exception& e) {
        throw EIbiraDFeException(e.Message());
    }
    ssl_.DadosPFX(bytes);
    CarregarCertificadoDeDadosPFX();
}

namespace {

// The file's modification time in local TDateTime.
plat::TDateTime FileDateTime(const std::string& path) {
    // A file that cannot be stat'ed gives 0, the earliest time, so it never counts as written
    // today.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    // Seconds and nanoseconds as milliseconds: 1700000000 s and 250600000 ns give 1700000000250
    // ms; the sub-millisecond part is dropped.
    const int64_t ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return plat::UTCToLocal(plat::UnixMsToDateTime(ms));
}

}  // namespace

void TDFeSSLCryptClass::CarregarCertificadoDeURLPFX() {
    // Loading the cache hands its bytes to DadosPFX, which clears the other sources: keep
    // the address and the cache name from the start.
    const std::string url = ssl_.URLPFX();
    const std::string cache = ssl_.ArquivoPFX();
    std::string cnpjDoCache;
    // A cache that exists is loaded first, and its CNPJ is kept to check the certificate that may
    // replace it.
    if (!cache.empty() && plat::FileExists(cache)) {
        CarregarCertificadoDeArquivoPFX();
        AoCarregarCertificado();
        cnpjDoCache = DadosCertificado_.CNPJ();
        // Whole days between the expiry and today: an expiry at 100.7 and today at 90.2 give 100 -
        // 90 = 10.
        const double diasRestantes =
            std::floor(DadosCertificado_.DataVenc()) - std::floor(plat::Today());
        // The cache is enough while more than 15 days remain, or when its file time is not before
        // Today(). Otherwise a new one is downloaded, so a near expiry asks for at most one
        // download per day.
        if (diasRestantes > 15 || FileDateTime(cache) >= plat::Today()) return;
    }

    // The download goes without the client certificate, since that is what is being fetched. The
    // previous setting is restored whether HTTPGet returns or throws.
    const bool usaCertificado = ssl_.UseCertificateHTTP();
    ssl_.UseCertificateHTTP(false);
    std::string body;
    try {
        body = ssl_.HTTPGet(url);
    } catch (...) {
        ssl_.UseCertificateHTTP(usaCertificado);
        throw;
    }
    ssl_.UseCertificateHTTP(usaCertificado);
    // Only 200 to 202 are accepted. A 404 raises "Http erro 404" with the address; the cache
    // loaded above stays unloaded by nothing, but the call fails.
    const int code = ssl_.HTTPResultCode();
    if (code < 200 || code > 202)
        throw EIbiraDFeException(plat::Format("Http erro %d, baixando Certificado de %s", code, url));
    const std::string invalido = plat::Format("Certificado obtido de %s é inválido", url);
    if (body.empty()) throw EIbiraDFeException(invalido);
    // From here the source held by TDFeSSL is these bytes: the setter clears URLPFX and
    // ArquivoPFX, which is why both were copied at the start.
    ssl_.DadosPFX(body);
    try {
        // Any parse failure of the downloaded bytes is reported as an invalid certificate from
        // that address, not with the parser's text.
        CarregarCertificadoDeDadosPFX();
    } catch (const std::exception&) {
        throw EIbiraDFeException(invalido);
    }
    // When a cache was read, a download for another CNPJ is refused before the cache file is
    // touched.
    if (!cnpjDoCache.empty() && cnpjDoCache != DadosCertificado_.CNPJ())
        throw EIbiraDFeException(
            plat::Format("CNPJ do Certificado obtido de %s é diferente do CNPJ atual", url));
    if (!cache.empty()) {
        try {
            // Written atomically with owner-only access, so a failed write never leaves a
            // half-written PFX in place of the cache.
            plat::WriteFileAtomic(cache, body, plat::FileAccess::OwnerOnly);
        } catch (const plat::Exception& e) {
            throw EIbiraDFeException(e.Message());
        }
    }
}

// The neutral back end cannot parse PKCS#12; TDFeOpenSSL does.
void TDFeSSLCryptClass::CarregarCertificadoDeDadosPFX() { NaoImplementado("CarregarCertificadoDeDadosPFX"); }

void TDFeSSLCryptClass::CarregarCertificadoDeNumeroSerie() { NaoSuportado("CarregarCertificadoDeNumeroSerie"); }

// Only the certificate data and the list are cleared; CertificadoLido_ is reset by
// DescarregarCertificado.
void TDFeSSLCryptClass::Clear() {
    DadosCertificado_.Clear();
    ListaCertificados_.Clear();
}

std::string TDFeSSLCryptClass::CalcHash(std::istream&, TSSLDgst, bool) { NaoSuportado("CalcHash"); }

bool TDFeSSLCryptClass::ValidarHash(std::istream&, TSSLDgst, const std::string&, bool) {
    NaoSuportado("ValidarHash");
}

// The virtual Clear runs first, so a back end also drops its own state (TDFeOpenSSL its version
// text), then the loaded flag falls.
void TDFeSSLCryptClass::DescarregarCertificado() {
    Clear();
    CertificadoLido_ = false;
}

std::string TDFeSSLCryptClass::SelecionarCertificado() { NaoSuportado("SelecionarCertificado"); }

void TDFeSSLCryptClass::LerCertificadosStore() { NaoSuportado("LerCertificadosStore"); }

bool TDFeSSLCryptClass::CarregarCertificadoPublico(const std::string&) {
    NaoSuportado("CarregarCertificadoPublico");
}

bool TDFeSSLCryptClass::ValidarHashComCertificado(std::istream&, TSSLDgst, const std::string&, const std::string&) {
    NaoSuportado("ValidarHashComCertificado");
}

// Sources are tried in a fixed order: address, bytes, file, serial number. Only the first one set
// is used, and none set is an error.
void TDFeSSLCryptClass::CarregarCertificado() {
    DescarregarCertificado();
    Clear();
    // Named before loading: reading a file hands its bytes to DadosPFX, which clears the
    // other sources.
    std::string origem;
    if (!ssl_.URLPFX().empty())
        origem = ssl_.URLPFX();
    else if (!ssl_.DadosPFX().empty())
        origem = "certificado em memória (DadosPFX)";
    else if (!ssl_.ArquivoPFX().empty())
        origem = ssl_.ArquivoPFX();
    else if (!ssl_.NumeroSerie().empty())
        origem = "certificado instalado, série " + ssl_.NumeroSerie();
    // Only EIbiraDFeException is rewrapped; other exception types leave unchanged, with
    // CertificadoLido_ still false.
    try {
        if (!ssl_.URLPFX().empty())
            CarregarCertificadoDeURLPFX();
        else if (!ssl_.DadosPFX().empty())
            CarregarCertificadoDeDadosPFX();
        else if (!ssl_.ArquivoPFX().empty())
            CarregarCertificadoDeArquivoPFX();
        else if (!ssl_.NumeroSerie().empty())
            CarregarCertificadoDeNumeroSerie();
        else
            throw EIbiraDFeException("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
        AoCarregarCertificado();
    } catch (const EIbiraDFeException& e) {
        // a certificate that cannot be loaded fails every operation that needs it alike; a
        // download that never reached its server says so itself
        if (plat::AccessFailureOf(e)) throw;
        // The certificate exception keeps the message, the named origin and a one-line reason: CR
        // LF and LF become spaces and the ends are trimmed.
        throw EIbiraDFeExceptionCertificado(e.Message(), origem.empty() ? "nenhum certificado informado" : origem,
                                            plat::Trim(plat::ReplaceAll(plat::ReplaceAll(e.Message(), "\r\n", " "), "\n", " ")));
    }
    // Set only after the source loaded and AoCarregarCertificado returned; any failure above
    // leaves it false from DescarregarCertificado.
    CertificadoLido_ = true;
}

// Loads only when no successful CarregarCertificado has happened since the last unload.
void TDFeSSLCryptClass::CarregarCertificadoSeNecessario() {
    if (!CertificadoLido_) CarregarCertificado();
}

// Tests the data, not CertificadoLido_: certificate data that already carries a serial number
// serves the getters without another load.
void TDFeSSLCryptClass::CarregarSeSemDados() {
    if (DadosCertificado_.NumeroSerie().empty()) CarregarCertificado();
}

// Each getter loads on demand, so the first one called may throw whatever CarregarCertificado
// throws.
std::string TDFeSSLCryptClass::CertNumeroSerie() { CarregarSeSemDados(); return DadosCertificado_.NumeroSerie(); }
std::string TDFeSSLCryptClass::CertIssuerName() { CarregarSeSemDados(); return DadosCertificado_.IssuerName(); }
std::string TDFeSSLCryptClass::CertCertificadora() { CarregarSeSemDados(); return DadosCertificado_.Certificadora(); }
plat::TDateTime TDFeSSLCryptClass::CertDataVenc() { CarregarSeSemDados(); return DadosCertificado_.DataVenc(); }
std::string TDFeSSLCryptClass::CertSubjectName() { CarregarSeSemDados(); return DadosCertificado_.SubjectName(); }
std::string TDFeSSLCryptClass::CertRazaoSocial() { CarregarSeSemDados(); return DadosCertificado_.RazaoSocial(); }
std::string TDFeSSLCryptClass::CertCNPJ() { CarregarSeSemDados(); return DadosCertificado_.CNPJ(); }
TSSLTipoCertificado TDFeSSLCryptClass::CertTipo() { CarregarSeSemDados(); return DadosCertificado_.Tipo(); }

// ---------------------------------------------------------------- TDFeSSLHttpClass

TDFeSSLHttpClass::TDFeSSLHttpClass(TDFeSSL& ssl) : ssl_(ssl) {}

// The neutral client makes another neutral client tied to the same TDFeSSL; back ends override
// this to copy their own class.
std::unique_ptr<TDFeSSLHttpClass> TDFeSSLHttpClass::NewOfSameClass() const {
    return std::make_unique<TDFeSSLHttpClass>(ssl_);
}

// Runs before every exchange, so DataResp and both codes never carry over from the previous one.
void TDFeSSLHttpClass::ConfigurarConexao() {
    DataResp.clear();
    HTTPResultCode_ = 0;
    InternalErrorCode_ = 0;
}

// The neutral client only resets: DataResp stays empty and the HTTP code stays 0, which Enviar
// rejects as outside 200 to 202.
void TDFeSSLHttpClass::Execute() { ConfigurarConexao(); }

// Unlike ConfigurarConexao, this also drops the request, headers, URL and method, so nothing of a
// previous call is sent again.
void TDFeSSLHttpClass::Clear() {
    DataResp.clear();
    DataReq.clear();
    HeaderReq.clear();
    HeaderResp.clear();
    URL.clear();
    Method.clear();
    MimeType.clear();
    SoapAction.clear();
    HTTPResultCode_ = 0;
    InternalErrorCode_ = 0;
}

void TDFeSSLHttpClass::HTTPMethod(const std::string& AMethod, const std::string& AURL) {
    Method = AMethod;
    URL = AURL;
    Execute();
}

// Three labelled lines with the internal code, HTTP code and URL, then the back end's error text,
// then whatever response was already read.
std::string TDFeSSLHttpClass::CompositeMessage(const std::string& answerSoFar) const {
    return plat::Format("Erro Interno: %d\r\nErro HTTP: %d\r\nURL: %s", InternalErrorCode_, HTTPResultCode_, URL) +
           "\r\n" + LastErrorDesc() + "\r\n" + answerSoFar;
}

void TDFeSSLHttpClass::RaiseComposite(const std::string& answerSoFar) const {
    throw EIbiraDFeException(CompositeMessage(answerSoFar));
}

std::string TDFeSSLHttpClass::Enviar(const std::string& ConteudoXML, const std::string& AURL,
                                     bool AValidateReturnCode, const std::string& AAuthorizationHeader,
                                     const std::string& AMimeType, const std::string& ASoapAction) {
    // An empty body makes a GET, any other a POST. Headers are rebuilt on each call, so an
    // Authorization header from a previous call is not sent again.
    DataReq.clear();
    const std::string method = ConteudoXML.empty() ? "GET" : "POST";
    DataReq = ConteudoXML;
    HeaderReq.clear();
    if (!AAuthorizationHeader.empty()) HeaderReq.push_back("Authorization: " + AAuthorizationHeader);
    SoapAction = ASoapAction;
    MimeType = AMimeType;
    URL = AURL;
    std::string result;
    try {
        HTTPMethod(method, AURL);
        result = DataResp;
        // With validation, a code of 500 raises the composite text, with "Erro HTTP: 500" and the
        // response body.
        if (AValidateReturnCode && (HTTPResultCode_ < 200 || HTTPResultCode_ > 202))
            RaiseComposite(result);
    } catch (const EIbiraDFeExceptionConexao& e) {
        // the same text, and still a service out of reach for whoever stops on that
        throw EIbiraDFeExceptionConexao(CompositeMessage(result), e.Where(), e.Reason());
    } catch (const EIbiraDFeExceptionAutoridades&) {
        // nothing was sent (the trusted authorities cannot be used): said as it is
        throw;
    } catch (...) {
        // Any other failure, including the composite raised above, becomes the composite text.
        // result holds the response only when it had been read.
        RaiseComposite(result);
    }
    return result;
}

// ---------------------------------------------------------------- TDFeSSLXmlSignClass

std::string TDFeSSLXmlSignClass::Assinar(const std::string&, const std::string&, const std::string&,
                                         const std::string&, const std::string&, const std::string&,
                                         const std::string&, const std::string&) {
    // The neutral signer refuses every signature; the libxml2 signer chosen through SSLXmlSignLib
    // overrides this.
    throw EIbiraDFeException(ClassName() + ".Assinar, não implementado");
}

bool TDFeSSLXmlSignClass::Validar(const std::string&, const std::string&, std::string&) {
    throw EIbiraDFeException("\"Validar\" não suportado em: " + ClassName());
}

bool TDFeSSLXmlSignClass::VerificarAssinatura(const std::string&, std::string&, const std::string&,
                                              const std::string&, const std::string&,
                                              const std::string&, const std::string&) {
    throw EIbiraDFeException("\"ValidarAssinatura\" não suportado em: " + ClassName());
}

// The document is reloaded from the signed text, so it and the returned text hold the same XML.
std::string TDFeSSLXmlSignClass::AssinarDocumento(TIbiraXmlDocument& Documento, const std::string& docElement,
                                                  const std::string& infElement, const std::string& SignatureNode,
                                                  const std::string& SelectionNamespaces,
                                                  const std::string& IdSignature, const std::string& IdAttr,
                                                  const std::string& IdSignatureValue) {
    std::string assinado = Assinar(Documento.Xml(), docElement, infElement, SignatureNode, SelectionNamespaces,
                                   IdSignature, IdAttr, IdSignatureValue);
    Documento.LoadFromXml(assinado);
    return assinado;
}

bool TDFeSSLXmlSignClass::ValidarDocumento(TIbiraXmlDocument& Documento, const std::string& ArqSchema,
                                           std::string& MsgErro) {
    return Validar(Documento.Xml(), ArqSchema, MsgErro);
}

TSSLDgst TDFeSSLXmlSignClass::DigestDoXml(const std::string& xml) const {
    static const std::string kDSig = "http://www.w3.org/2000/09/xmldsig#";
    static const std::string kDSigMore = "http://www.w3.org/2001/04/xmldsig-more#";
    // The Algorithm values of every SignatureMethod element (any prefix), in document order,
    // read on the parsed text (of a fragment, what libxml2 recovers of it).
    std::vector<std::string> algorithms;
    std::string erro;
    // Parse errors go to erro and are not looked at: a text with no SignatureMethod left ends in
    // the error thrown below.
    const auto doc = nfe::xml::ParseXmlSafely(xml, erro, true);
    auto metodo = [](const xmlNode* n, std::string_view nome) {
        return n && n->type == XML_ELEMENT_NODE && nfe::xml::NomeLocal(n) == nome;
    };
    xmlNode* raiz = nfe::xml::Raiz(doc);
    for (xmlNode* n = nfe::xml::LocalizarElemento(raiz, metodo, "SignatureMethod"); n;
         n = nfe::xml::SeguinteElemento(n, raiz, metodo, "SignatureMethod"))
        if (nfe::xml::TemAtributo(n, "Algorithm")) algorithms.push_back(nfe::xml::AtributoDe(n, "Algorithm"));
    std::string name;
    for (const std::string& ns : {kDSig, kDSigMore}) {
        for (const auto& alg : algorithms)
            if (plat::StartsWith(alg, ns)) {
                // Lower-cased, so "RSA-SHA1" and "rsa-sha1" select the same digest.
                name = plat::LowerAscii(alg.substr(ns.size()));
                break;
            }
        if (!name.empty()) break;
    }
    if (name.empty())
        throw EIbiraDFeException("Não foi possivel recuperar o \"Digest Algorithm\" do XML");
    if (name == "rsa-sha1") return TSSLDgst::dgstSHA1;
    if (name == "rsa-sha256") return TSSLDgst::dgstSHA256;
    if (name == "rsa-sha512") return TSSLDgst::dgstSHA512;
    throw EIbiraDFeException("Digest Algorithm, \"" + name + "\" não suportado");
}

// ---------------------------------------------------------------- TDFeSSL

TDFeSSL::TDFeSSL() { Clear(); }

// The back end unloads its certificate before the members are destroyed.
TDFeSSL::~TDFeSSL() {
    if (crypt_) crypt_->DescarregarCertificado();
}

// The old back ends are freed before their neutral replacements are made; the choices go back to
// none and the time-out to 5000 ms.
void TDFeSSL::Clear() {
    crypt_.reset();
    http_.reset();
    xmlSign_.reset();
    SSLCryptLib_ = TSSLCryptLib::cryNone;
    SSLHttpLib_ = TSSLHttpLib::httpNone;
    SSLXmlSignLib_ = TSSLXmlSignLib::xsNone;
    crypt_ = std::make_unique<TDFeSSLCryptClass>(*this);
    http_ = std::make_unique<TDFeSSLHttpClass>(*this);
    xmlSign_ = std::make_unique<TDFeSSLXmlSignClass>(*this);
    SSLType_ = TSSLType::LT_TLSv1_2;
    SSLDgst_ = TSSLDgst::dgstSHA1;
    SSLC14NMode_ = TSSLC14NMode::cmC14N_1_0;
    StoreLocation_ = TSSLStoreLocation::slCurrentUser;
    StoreName_ = "My";
    ArquivoPFX_.clear();
    DadosPFX_.clear();
    URLPFX_.clear();
    NumeroSerie_.clear();
    SenhaScrambled_.clear();
    SenhaKey_.clear();
    ProxyHost_.clear();
    ProxyPort_.clear();
    ProxyUser_.clear();
    ProxyPass_.clear();
    TimeOut_ = 5000;
    TimeOutPorThread_ = false;
    NameSpaceURI_.clear();
    UseCertificateHTTP_ = true;
    CABundle_.clear();
    CABundleProblem_.clear();
    AntesDeAssinar_ = nullptr;
}

// The problem text is computed once, when the bundle is set; an empty bundle has none.
TDFeSSL& TDFeSSL::CABundle(const std::string& v) {
    CABundle_ = v;
    CABundleProblem_ = v.empty() ? std::string() : sefaz::sec::CABundleProblem(v);
    return *this;
}

// Choosing the current back end again keeps it and its loaded certificate; Capicom is refused
// before the current one is dropped.
TDFeSSL& TDFeSSL::SSLCryptLib(TSSLCryptLib value) {
    if (value == SSLCryptLib_) return *this;
    if (value == TSSLCryptLib::cryCapicom)
        throw EIbiraDFeException("Suporte a libCapicom foi desativado por compilação {$DEFINE DFE_SEM_CAPICOM}");
    crypt_.reset();
    // The Windows crypto back ends do not exist here: their choice holds the neutral one.
    if (value == TSSLCryptLib::cryOpenSSL)
        crypt_ = std::make_unique<TDFeOpenSSL>(*this);
    else
        crypt_ = std::make_unique<TDFeSSLCryptClass>(*this);
    // Any other choice leaves a new back end with no certificate loaded.
    SSLCryptLib_ = value;
    return *this;
}

// As with the crypto back end, choosing the current client again keeps it.
TDFeSSL& TDFeSSL::SSLHttpLib(TSSLHttpLib value) {
    if (value == SSLHttpLib_) return *this;
    http_.reset();
    SSLHttpLib_ = value;
    // Only the OpenSSL transport is provided; the Windows and Indy choices hold the neutral one.
    if (value == TSSLHttpLib::httpOpenSSL)
        http_ = std::make_unique<TDFeHttpOpenSSL>(*this);
    else
        http_ = std::make_unique<TDFeSSLHttpClass>(*this);
    return *this;
}

TDFeSSL& TDFeSSL::SSLXmlSignLib(TSSLXmlSignLib value) {
    if (value == SSLXmlSignLib_) return *this;
    std::string semSuporte;
    switch (value) {
        case TSSLXmlSignLib::xsXmlSec:
            semSuporte = " foi desativado por compilação {$DEFINE DFE_SEM_OPENSSL} ou {$DEFINE DFE_SEM_XMLSEC}";
            break;
        case TSSLXmlSignLib::xsMsXml:
            semSuporte = " foi desativado por compilação {$DEFINE DFE_SEM_MSXML}";
            break;
        case TSSLXmlSignLib::xsMsXmlCapicom:
            semSuporte = " disponível apenas em MSWINDOWS, e sem a diretiva de compilação {$DEFINE DFE_SEM_MSXML}";
            break;
        default:
            break;
    }
    // A refused choice keeps the previous signer and choice.
    if (!semSuporte.empty())
        throw EIbiraDFeException("Suporte a \"" + SSLXmlSignLibName(value) + "\"" + semSuporte);
    // Only libxml2 has a real signer; any other accepted value, xsNone included, gets the neutral
    // one that refuses.
    xmlSign_.reset();
    if (value == TSSLXmlSignLib::xsLibXml2)
        xmlSign_ = std::make_unique<TDFeSSLXmlSignLibXml2>(*this);
    else
        xmlSign_ = std::make_unique<TDFeSSLXmlSignClass>(*this);
    SSLXmlSignLib_ = value;
    return *this;
}

void TDFeSSL::SourceChanged() { DescarregarCertificado(); }

// A file name clears the serial number and the bytes but keeps URLPFX, so the file can act as the
// cache of a download. An empty value only clears this field and unloads nothing.
TDFeSSL& TDFeSSL::ArquivoPFX(const std::string& v) {
    if (v == ArquivoPFX_) return *this;
    ArquivoPFX_ = v;
    if (!v.empty()) {
        NumeroSerie_.clear();
        DadosPFX_.clear();
        SourceChanged();
    }
    return *this;
}

// Bytes exclude every other source: file, address and serial number are all cleared.
TDFeSSL& TDFeSSL::DadosPFX(const std::string& v) {
    if (v == DadosPFX_) return *this;
    DadosPFX_ = v;
    if (!v.empty()) {
        ArquivoPFX_.clear();
        URLPFX_.clear();
        NumeroSerie_.clear();
        SourceChanged();
    }
    return *this;
}

// Like ArquivoPFX, an address keeps the file name, which CarregarCertificadoDeURLPFX uses as its
// cache.
TDFeSSL& TDFeSSL::URLPFX(const std::string& v) {
    if (v == URLPFX_) return *this;
    URLPFX_ = v;
    if (!v.empty()) {
        NumeroSerie_.clear();
        DadosPFX_.clear();
        SourceChanged();
    }
    return *this;
}

TDFeSSL& TDFeSSL::NumeroSerie(const std::string& v) {
    // Spaces removed, upper-cased and trimmed: " ab 12 cd " becomes "AB12CD", so differently
    // written serials compare equal.
    const std::string valor = plat::Trim(plat::UpperAscii(plat::ReplaceAll(v, " ", "")));
    if (valor == NumeroSerie_) return *this;
    NumeroSerie_ = valor;
    if (!valor.empty()) {
        ArquivoPFX_.clear();
        DadosPFX_.clear();
        URLPFX_.clear();
        SourceChanged();
    }
    return *this;
}

std::string TDFeSSL::Senha() const { return ScrambleText(SenhaScrambled_, SenhaKey_); }

// A password equal to the stored one changes nothing. Any other gets a new key from the current
// time, is stored scrambled, and unloads the certificate so the next load uses it.
TDFeSSL& TDFeSSL::Senha(const std::string& v) {
    if (!SenhaKey_.empty() && ScrambleText(v, SenhaKey_) == SenhaScrambled_) return *this;
    SenhaKey_ = plat::FormatDateTime("hhnnsszzz", plat::Now());
    SenhaScrambled_ = ScrambleText(v, SenhaKey_);
    DescarregarCertificado();
    return *this;
}

void TDFeSSL::CarregarCertificado() { crypt_->CarregarCertificado(); }
void TDFeSSL::CarregarCertificadoSeNecessario() { crypt_->CarregarCertificadoSeNecessario(); }
void TDFeSSL::DescarregarCertificado() {
    if (crypt_) crypt_->DescarregarCertificado();
}
void TDFeSSL::LerCertificadosStore() { crypt_->LerCertificadosStore(); }

// A serial chosen by the back end becomes the only source and is loaded at once; an empty choice
// leaves everything as it was.
std::string TDFeSSL::SelecionarCertificado() {
    const std::string serie = crypt_->SelecionarCertificado();
    if (!serie.empty()) {
        NumeroSerie(serie);
        CarregarCertificado();
    }
    return serie;
}

// Whatever was loaded is dropped first, even when the empty text then gives false.
bool TDFeSSL::CarregarCertificadoPublico(const std::string& DadosX509Base64) {
    DescarregarCertificado();
    if (DadosX509Base64.empty()) return false;
    return crypt_->CarregarCertificadoPublico(DadosX509Base64);
}

// False when there is no crypto back end, as during destruction.
bool TDFeSSL::CertificadoLido() const { return crypt_ && crypt_->CertificadoLido(); }

// The certificate is loaded first, so the back end always gets a loaded one or the load's
// exception.
void* TDFeSSL::CertContextWinApi() {
    crypt_->CarregarCertificadoSeNecessario();
    return crypt_->CertContextWinApi();
}

std::string TDFeSSL::CertNumeroSerie() { return crypt_->CertNumeroSerie(); }
plat::TDateTime TDFeSSL::CertDataVenc() { return crypt_->CertDataVenc(); }
std::string TDFeSSL::CertCertificadora() { return crypt_->CertCertificadora(); }
std::string TDFeSSL::CertIssuerName() { return crypt_->CertIssuerName(); }
std::string TDFeSSL::CertSubjectName() { return crypt_->CertSubjectName(); }
std::string TDFeSSL::CertRazaoSocial() { return crypt_->CertRazaoSocial(); }
std::string TDFeSSL::CertCNPJ() { return crypt_->CertCNPJ(); }
TSSLTipoCertificado TDFeSSL::CertTipo() { return crypt_->CertTipo(); }

// ---- HTTP

std::string TDFeSSL::Enviar(const std::string& ConteudoXML, const std::string& AURL,
                            const std::string& ASoapAction, const std::string& AMimeType,
                            const std::string& AAuthorizationHeader, bool AValidateReturnCode) {
    // The certificate is loaded on the caller's thread, before the lock or worker, so load errors
    // reach the caller directly.
    if (UseCertificateHTTP_) crypt_->CarregarCertificadoSeNecessario();
    const std::string mime = AMimeType.empty() ? "application/soap+xml; charset=utf-8" : AMimeType;
    // The worker path always validates the return code and sends no Authorization header, whatever
    // was passed here.
    if (TimeOutPorThread_) return EnviarPorThread(ConteudoXML, AURL, ASoapAction, mime);
    // The same lock is taken by every worker, so no two exchanges of this object overlap; a worker
    // still running after its time-out delays the next one.
    std::lock_guard<std::mutex> lock(*sendLock_);
    return http_->Enviar(ConteudoXML, AURL, AValidateReturnCode, AAuthorizationHeader, mime, ASoapAction);
}

namespace {

// One exchange on a worker thread; shared between the caller and the thread, so the
// thread can finish (and free it) after the caller gave up waiting.
struct SendJob {
    // Owned by the job, so the worker's client outlives the caller when the caller stops waiting.
    std::unique_ptr<TDFeSSLHttpClass> http;
    std::shared_ptr<std::mutex> lock;
    std::string body, url, action, mime;
    // state guards response, exceptMessage and done between the two threads; lock only serializes
    // the exchange itself.
    std::mutex state;
    std::string response, exceptMessage;
    bool done = false;
};

}  // namespace

std::string TDFeSSL::EnviarPorThread(const std::string& ConteudoXML, const std::string& AURL,
                                     const std::string& ASoapAction, const std::string& AMimeType) {
    // An empty body or URL is refused before any thread starts.
    if (ConteudoXML.empty() || AURL.empty())
        throw EIbiraDFeException("TDFeSendThread, parâmetros inválidos");
    auto job = std::make_shared<SendJob>();
    job->http = http_->NewOfSameClass();
    job->http->Desvincular();
    job->lock = sendLock_;
    job->body = ConteudoXML;
    job->url = AURL;
    job->action = ASoapAction;
    job->mime = AMimeType;
    // Kept to abort the worker's exchange after the deadline; the job still owns the client.
    TDFeSSLHttpClass* worker = job->http.get();

    // Whole seconds only: 5000 ms gives 5 s, 1500 ms gives 1 s, and under 1000 ms the deadline is
    // already reached at the first check.
    const plat::TDateTime deadline = plat::IncSecond(plat::Now(), TimeOut_ / 1000);
    std::thread([job] {
        std::string response, error;
        try {
            std::lock_guard<std::mutex> lock(*job->lock);
            response = job->http->Enviar(job->body, job->url, true, "", job->mime, job->action);
        } catch (const std::exception& e) {
            error = e.what();
            // An empty message is replaced by a space, so a non-empty error always means the
            // exchange threw.
            if (error.empty()) error = " ";
        }
        std::lock_guard<std::mutex> lock(job->state);
        job->response = std::move(response);
        job->exceptMessage = std::move(error);
        job->done = true;
    }).detach();

    std::string response, error;
    // Polls every 50 ms, reading done and the results under the state lock.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(job->state);
            if (job->done) {
                response = job->response;
                error = job->exceptMessage;
                break;
            }
        }
        if (plat::Now() >= deadline) {
            // Left running: it frees itself when it ends; closing its connection speeds that up.
            worker->Abortar();
            break;
        }
        plat::Sleeper().Sleep(50);
    }
    if (!error.empty()) throw EIbiraDFeException("Erro na thread de envio: " + error);
    // Without an error, an empty response is reported as a time-out; an exchange that answered
    // with no body falls here too.
    if (response.empty()) throw EIbiraDFeException("Timeout - Não foi possível obter a resposta do servidor");
    return response;
}

void TDFeSSL::HTTPMethod(const std::string& AMethod, const std::string& AURL) { http_->HTTPMethod(AMethod, AURL); }

// The response is returned whatever the status; callers check HTTPResultCode, as
// CarregarCertificadoDeURLPFX does.
std::string TDFeSSL::HTTPGet(const std::string& AURL) {
    http_->Clear();
    http_->HTTPMethod("GET", AURL);
    return http_->DataResp;
}

std::string TDFeSSL::HTTPPost(const std::string& ADataToSend, const std::string& AURL) {
    http_->Clear();
    http_->DataReq = ADataToSend;
    http_->HTTPMethod("POST", AURL);
    return http_->DataResp;
}

// ---- XML

bool TDFeSSL::Validar(const std::string& ConteudoXML, const std::string& ArqSchema, std::string& MsgErro) {
    // The schema file is checked here so that every signer gets an existing path; MsgErro is
    // emptied before the signer fills it.
    if (ArqSchema.empty()) throw EIbiraDFeException("Arquivo de Schema não especificado");
    if (!plat::FileExists(ArqSchema))
        throw EIbiraDFeException("Arquivo \r\n" + ArqSchema + "\r\n" + "Não encontrado");
    MsgErro.clear();
    return xmlSign_->Validar(ConteudoXML, ArqSchema, MsgErro);
}

bool TDFeSSL::ValidarDocumento(TIbiraXmlDocument& Documento, const std::string& ArqSchema, std::string& MsgErro) {
    if (ArqSchema.empty()) throw EIbiraDFeException("Arquivo de Schema não especificado");
    if (!plat::FileExists(ArqSchema))
        throw EIbiraDFeException("Arquivo \r\n" + ArqSchema + "\r\n" + "Não encontrado");
    MsgErro.clear();
    return xmlSign_->ValidarDocumento(Documento, ArqSchema, MsgErro);
}

bool TDFeSSL::VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                  const std::string& infElement, const std::string& SignatureNode,
                                  const std::string& SelectionNamespaces, const std::string& IdSignature,
                                  const std::string& IdAttr) {
    MsgErro.clear();
    return xmlSign_->VerificarAssinatura(ConteudoXML, MsgErro, infElement, SignatureNode,
                                         SelectionNamespaces, IdSignature, IdAttr);
}

// ---- digests

namespace {

// Every line, the last one too, ends with CR LF: {"a","b"} gives "a\r\nb\r\n", and an empty list
// gives an empty string.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// Leaves the stream at its start with flags cleared. A stream whose size cannot be told (tellg
// gives -1) counts as empty.
bool StreamIsEmpty(std::istream& s) {
    s.clear();
    s.seekg(0, std::ios::end);
    const auto size = s.tellg();
    s.seekg(0, std::ios::beg);
    return size <= 0;
}

}  // namespace

// The back end returns raw bytes; only here do they become upper-case hex or Base64, while
// outBinary returns them as they are.
std::string TDFeSSL::CalcHash(std::istream* AStream, TSSLDgst Digest, TSSLHashOutput ModoSaida, bool Assina) {
    if (!AStream) throw EIbiraDFeException("Stream inválido");
    if (StreamIsEmpty(*AStream)) throw EIbiraDFeException("Stream vazio");
    const std::string raw = crypt_->CalcHash(*AStream, Digest, Assina);
    switch (ModoSaida) {
        case TSSLHashOutput::outHexa: return sefaz::sec::ToHexUpper(raw);
        case TSSLHashOutput::outBase64: return plat::Base64Encode(raw);
        case TSSLHashOutput::outBinary: break;
    }
    return raw;
}

std::string TDFeSSL::CalcHash(const std::string& AAnsiString, TSSLDgst Digest, TSSLHashOutput ModoSaida,
                              bool Assina) {
    std::istringstream s(AAnsiString);
    return CalcHash(&s, Digest, ModoSaida, Assina);
}

std::string TDFeSSL::CalcHash(const std::vector<std::string>& AStringList, TSSLDgst Digest,
                              TSSLHashOutput ModoSaida, bool Assina) {
    return CalcHash(JoinLines(AStringList), Digest, ModoSaida, Assina);
}

std::string TDFeSSL::CalcHashArquivo(const std::string& NomeArquivo, TSSLDgst Digest, TSSLHashOutput ModoSaida,
                                     bool Assina) {
    if (!plat::FileExists(NomeArquivo)) throw EIbiraDFeException("Arquivo: " + NomeArquivo + " não encontrado");
    std::string bytes;
    try {
        bytes = plat::ReadFileBytes(NomeArquivo);
    } catch (const plat::Exception& e) {
        throw EIbiraDFeException(e.Message());
    }
    return CalcHash(bytes, Digest, ModoSaida, Assina);
}

bool TDFeSSL::ValidarHash(std::istream* AStream, TSSLDgst Digest, const std::string& Hash, bool Assinado) {
    if (!AStream) throw EIbiraDFeException("Stream inválido");
    if (StreamIsEmpty(*AStream)) throw EIbiraDFeException("Stream vazio");
    if (Hash.empty()) throw EIbiraDFeException("Hash vazio");
    return crypt_->ValidarHash(*AStream, Digest, Hash, Assinado);
}

bool TDFeSSL::ValidarHash(const std::string& AAnsiString, TSSLDgst Digest, const std::string& Hash,
                          bool Assinado) {
    std::istringstream s(AAnsiString);
    return ValidarHash(&s, Digest, Hash, Assinado);
}

bool TDFeSSL::ValidarHash(const std::vector<std::string>& AStringList, TSSLDgst Digest,
                          const std::string& Hash, bool Assinado) {
    return ValidarHash(JoinLines(AStringList), Digest, Hash, Assinado);
}

bool TDFeSSL::ValidarHashComCertificado(const std::string& AAnsiString, TSSLDgst Digest, const std::string& Hash,
                                        const std::string& DadosX509Base64) {
    // The string itself must be non-empty, since it is the whole stream.
    if (AAnsiString.empty()) throw EIbiraDFeException("Stream vazio");
    if (Hash.empty()) throw EIbiraDFeException("Hash vazio");
    std::istringstream s(AAnsiString);
    return crypt_->ValidarHashComCertificado(s, Digest, Hash, DadosX509Base64);
}

// HMAC over the crypto back end's plain digest, with a 64-byte block. A key longer than 64 bytes
// is first replaced by its digest.
std::string TDFeSSL::CalcHMAC(const std::string& AMessage, const std::string& AKey, TSSLDgst Digest) {
    constexpr std::size_t kBlock = 64;
    auto digest = [&](const std::string& data) {
        std::istringstream s(data);
        return crypt_->CalcHash(s, Digest, false);
    };
    std::string key = AKey.size() > kBlock ? digest(AKey) : AKey;
    std::string inner(kBlock, '\x36'), outer(kBlock, '\x5C');
    // Pad bytes past the key keep their 0x36 and 0x5C values, as if the key were padded with zeros
    // to 64 bytes.
    for (std::size_t i = 0; i < key.size() && i < kBlock; ++i) {
        inner[i] = static_cast<char>(inner[i] ^ key[i]);
        outer[i] = static_cast<char>(outer[i] ^ key[i]);
    }
    // The inner digest covers the inner pad and the message, and the outer one covers the outer
    // pad and that inner result.
    return digest(outer + digest(inner + AMessage));
}

// ---- document checks and signing

std::string TDadosCertificado::GetCNPJFromSubjectName(const std::string& subject) {
    const std::size_t cn = subject.find("CN=");
    if (cn == std::string::npos) return {};
    const std::size_t colon = subject.find(':', cn + 3);
    if (colon == std::string::npos) return {};
    // Up to 14 characters after the ':' that follows "CN=", digits only; they are returned only
    // when they form a valid CNPJ or CPF.
    const std::string digits = plat::OnlyDigits(subject.substr(colon + 1, 14));
    return nfe::doc::CnpjValido(digits) || nfe::doc::CpfValido(digits) ? digits : std::string();
}

void TDFeSSL::ValidarCNPJCertificado(const std::string& CNPJDocumento) {
    const std::string documento = plat::OnlyDigits(CNPJDocumento);
    // Only a 14-digit CNPJ on both sides is checked. A document or certificate with fewer digits,
    // such as a CPF, passes unchecked.
    if (documento.size() != 14) return;
    // CertCNPJ loads the certificate on demand, so this can throw a load error.
    const std::string certificado = plat::OnlyDigits(CertCNPJ());
    if (certificado.size() != 14) return;
    if (!nfe::doc::CnpjValido(documento))
        throw EIbiraDFeException("Erro CNPJ Documento: CNPJ " + documento + " inválido (dígitos verificadores)");
    // Only the first 8 digits are compared, so any branch of the certificate's company passes:
    // 12345678000195 and 12345678000276 share 12345678.
    if (documento.compare(0, 8, certificado, 0, 8) != 0)
        throw EIbiraDFeException("O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
}

std::string TDFeSSL::Assinar(const std::string& ConteudoXML, const std::string& docElement,
                             const std::string& infElement, const std::string& SignatureNode,
                             const std::string& SelectionNamespaces, const std::string& IdSignature,
                             const std::string& IdAttr, const std::string& IdSignatureValue) {
    if (AntesDeAssinar_) {
        std::string copia = ConteudoXML;
        AntesDeAssinar_(copia, docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature);
        // The hook works on a copy; when it changed the text, its result is returned and the
        // signer is not called.
        if (copia != ConteudoXML) return copia;
    }
    // (the signer keeps the declaration of a text that declares UTF-8 as it was given)
    return xmlSign_->Assinar(ConteudoXML, docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature,
                             IdAttr, IdSignatureValue);
}

std::string TDFeSSL::AssinarDocumento(TIbiraXmlDocument& Documento, const std::string& docElement,
                                      const std::string& infElement, const std::string& SignatureNode,
                                      const std::string& SelectionNamespaces, const std::string& IdSignature,
                                      const std::string& IdAttr, const std::string& IdSignatureValue) {
    // The document's text carries the declaration libxml2 writes, which Assinar keeps as it
    // is; only a hook needs the text itself.
    if (!AntesDeAssinar_)
        return xmlSign_->AssinarDocumento(Documento, docElement, infElement, SignatureNode, SelectionNamespaces,
                                          IdSignature, IdAttr, IdSignatureValue);
    std::string assinado =
        Assinar(Documento.Xml(), docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature, IdAttr,
                IdSignatureValue);
    // The document is reloaded from the hook's or the signer's text, so it matches what is
    // returned.
    Documento.LoadFromXml(assinado);
    return assinado;
}
