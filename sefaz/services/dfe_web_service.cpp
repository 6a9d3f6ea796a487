/*
 * Base of the web-service calls: Executar drives a fixed sequence of virtual steps, and derived
 * services fill in the URL, the SOAP service and action, the message data and the reading of the
 * answer. The defaults of those hooks raise through the owner. The steps pass their work along in
 * members: DadosMsg_ goes into EnvelopeSoap_, which is sent; the raw answer lands in RetornoWS_,
 * and the extracted result in RetWS_. The owner supplies the configuration, the SSL layer,
 * logging, file saving and the transmit callbacks that can replace or retry the send.
 */
#include "sefaz/services/dfe_web_service.h"

#include "nfe/model/dfe_util.h"
#include "nfe/model/fuso_horario.h"
#include "nfe/xml/gerador.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_text.h"
#include "nfe/xml/xml_writer.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/security/dfe_http_openssl.h"

namespace {

constexpr const char* kAtributosEnvelope =
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"";

}  // namespace

// The configuration is taken by reference from the owner, so later changes to it are seen at each
// call.
TDFeWebService::TDFeWebService(TIbiraDFe& owner) : owner_(owner), conf_(owner.Configuracoes()) {
    SoapVersion_ = "soap12";
    HeaderElement_ = "nfeCabecMsg";
    BodyElement_ = "nfeDadosMsg";
    SoapEnvelopeAtributtes_ = kAtributosEnvelope;
    ValidateReturnCode_ = true;
    // The virtual Clear of a derived service is not reached from here: derived
    // constructors call their own.
    TDFeWebService::Clear();
}

TDFeWebService::~TDFeWebService() = default;

// Only the message and the answers are reset; the URL, service, action and envelope settings stay
// as they are.
void TDFeWebService::Clear() {
    DadosMsg_.clear();
    RetornoWS_.clear();
    RetWS_.clear();
    Msg_.clear();
}

namespace {

// The writer options of the configuration, for either writer.
template <class Opcoes>
void CopiarOpcoes(const TConfiguracoes& conf, Opcoes& opcoes) {
    opcoes.FormatoAlerta(conf.Geral().FormatoAlerta())
        .RetirarAcentos(conf.Geral().RetirarAcentos())
        .RetirarEspacos(conf.Geral().RetirarEspacos())
        .IdentarXML(conf.Geral().IdentarXML())
        .QuebraLinha(conf.WebServices().QuebradeLinha());
    // Each call also sets the process-wide time-zone configuration, not only the given options.
    nfe::tz::Configuracao().Assign(conf.WebServices().TimeZoneConf());
}

}  // namespace

void TDFeWebService::ConfigurarOpcoesGerador(TGeradorOpcoes& opcoes) const { CopiarOpcoes(conf_, opcoes); }

void TDFeWebService::ConfigurarOpcoesXmlWriter(TIbiraXmlWriterOptions& opcoes) const { CopiarOpcoes(conf_, opcoes); }

// The owner's handled flag is ignored here, and empty messages are not logged.
void TDFeWebService::FazerLog(const std::string& msg, bool /*exibir*/) {
    if (msg.empty()) return;
    bool tratado = false;
    owner_.FazerLog(msg, tratado);
}

void TDFeWebService::GerarException(const std::string& msg, const std::exception* causa) {
    owner_.GerarException(msg, causa);
}

bool TDFeWebService::Executar() {
    FazerLog("Inicio " + ClassName(), false);
    // Called before the guard below exists, so a failure while initializing does not run
    // FinalizarServico.
    InicializarServico();
    // From here on the service is finished whatever happens.
    struct Finalizar {
        TDFeWebService& s;
        // Exceptions from finalizing are swallowed, because one thrown while unwinding another
        // would terminate the program.
        ~Finalizar() {
            try {
                s.FinalizarServico();
            } catch (...) {
            }
        }
    } finalizar{*this};
    // Failures in these four steps come before the try below, so they propagate as they are,
    // without logging or GerarMsgErro.
    DefinirDadosMsg();
    PrepararIntegrador();
    MontarEnvelopeSoap();
    SalvarEnvio();
    bool resultado = false;
    try {
        std::exception_ptr falha;
        try {
            EnviarDados();
            resultado = TratarResposta();
            // Reached only when sending and reading both succeeded.
            if (owner_.OnTransmitted) owner_.OnTransmitted(EnvelopeSoap_, owner_.SSL().HTTPResultCode());
        } catch (...) {
            falha = std::current_exception();
        }
        // The summary and the saved answer also follow a failed exchange or reading.
        FazerLog(GerarMsgLog(), true);
        SalvarResposta();
        // The failure is rethrown only after the log and the saved answer, so both are kept either
        // way.
        if (falha) std::rethrow_exception(falha);
    } catch (const EIbiraDFeException& e) {
        bool tratado = false;
        owner_.FazerLog(std::string("ERRO: ") + e.what(), tratado);
        // A library exception the owner marks as handled is swallowed, and the result returns as
        // it stood.
        if (!tratado) throw;
    } catch (const std::exception& e) {
        resultado = false;
        // Any other exception is turned into the service's own error text, with the original
        // passed as the cause.
        GerarException(GerarMsgErro(e), &e);
    }
    return resultado;
}

void TDFeWebService::InicializarServico() {
    Clear();
    DefinirURL();
    if (URL_.empty()) GerarException("URL não definida para: " + ClassName());
    DefinirServicoEAction();
    if (Servico_.empty()) GerarException("Servico não definido para: " + ClassName());
    if (SoapAction_.empty()) GerarException("SoapAction não definido para: " + ClassName());
    // "*" passes the emptiness check above and is then cleared, so a service can ask to be sent
    // with no SOAP action at all.
    if (SoapAction_ == "*") SoapAction_.clear();
}

void TDFeWebService::DefinirServicoEAction() {
    Servico_.clear();
    SoapAction_.clear();
    GerarException("DefinirServicoEAction não implementado para: " + ClassName());
}

void TDFeWebService::DefinirURL() { GerarException("DefinirURL não implementado para: " + ClassName()); }

void TDFeWebService::DefinirDadosMsg() {
    DadosMsg_.clear();
    GerarException("DefinirDadosMsg não implementado para: " + ClassName());
}

bool TDFeWebService::TratarResposta() {
    GerarException("TratarResposta não implementado para: " + ClassName());
    return false;
}

std::string TDFeWebService::GerarVersaoDadosSoap() {
    GerarException("GerarVersaoDadosSoap não implementado para: " + ClassName());
    return {};
}

// For UF code 35 this gives "<cUF>35</cUF>".
std::string TDFeWebService::GerarUFSoap() {
    return "<cUF>" + std::to_string(conf_.WebServices().UFCodigo()) + "</cUF>";
}

// The UF comes first, then the version part supplied by the derived service.
std::string TDFeWebService::MontarCabecalhoSoap() { return GerarUFSoap() + GerarVersaoDadosSoap(); }

std::string TDFeWebService::ObterNameSpaceWsdl() const { return owner_.GetNameSpaceURI() + "/wsdl/"; }

// The send and the answer each take their own prefix, so their file names may carry different
// times.
std::string TDFeWebService::GerarPrefixoArquivo() { return plat::FormatDateTime("yyyymmddhhnnss", plat::Now()); }

void TDFeWebService::MontarEnvelopeSoap() {
    std::string texto = "<" + SoapVersion_ + ":Envelope " + SoapEnvelopeAtributtes_ + ">";
    // With no header element, the Header block is left out. Both message elements use Servico_ as
    // their default namespace.
    if (!HeaderElement_.empty()) {
        texto += "<" + SoapVersion_ + ":Header>";
        texto += "<" + HeaderElement_ + " xmlns=\"" + Servico_ + "\">" + MontarCabecalhoSoap() + "</" +
                 HeaderElement_ + ">";
        texto += "</" + SoapVersion_ + ":Header>";
    }
    texto += "<" + SoapVersion_ + ":Body>";
    texto += "<" + BodyElement_ + " xmlns=\"" + Servico_ + "\">" + DadosMsg_ + "</" + BodyElement_ + ">";
    texto += "</" + SoapVersion_ + ":Body>";
    texto += "</" + SoapVersion_ + ":Envelope>";
    EnvelopeSoap_ = std::move(texto);
}

void TDFeWebService::EnviarDados() {
    RetWS_.clear();
    RetornoWS_.clear();
    TDFeSSL& ssl = owner_.SSL();

    const TCertificadosConf& cert = conf_.Certificados();
    // The expiry check runs only when some certificate is configured and validity checking is
    // turned on.
    if ((!cert.NumeroSerie().empty() || !cert.DadosPFX().empty() || !cert.ArquivoPFX().empty()) &&
        cert.VerificarValidade()) {
        const plat::TDateTime vencimento = ssl.CertDataVenc();
        if (plat::Now() > vencimento)
            throw EIbiraDFeException("Data de Validade do Certificado já expirou: " +
                                     plat::FormatDateTime("dd/mm/yyyy", vencimento));
    }

    // A signed message is already held as UTF-8 and goes as it is; anything else is
    // declared UTF-8.
    std::string envio = EnvelopeSoap_;
    // Conversion is applied only to XML payloads, meaning an empty or XML MIME type. A signed
    // envelope is sent unchanged so its signature still verifies.
    if ((MimeType_.empty() || plat::ContainsText(MimeType_, "xml")) && !envio.empty() &&
        !XmlEstaAssinado(envio))
        envio = ConverterXmlParaUTF8(envio);

    // Each pass is one attempt; a retry requested by OnTransmitError starts over with cleared
    // answers.
    for (;;) {
        RetWS_.clear();
        RetornoWS_.clear();
        bool retentar = false, tratado = false;
        int codigoHttp = 0, erroInterno = 0;
        try {
            if (owner_.OnTransmit) {
                std::string resposta;
                owner_.OnTransmit(envio, URL_, SoapAction_, MimeType_, resposta, codigoHttp, erroInterno);
                RetornoWS_ = std::move(resposta);
                // A nonzero internal code counts as a failure even when the callback filled an
                // answer.
                if (erroInterno != 0) throw EIbiraDFeException("Erro ao Transmitir");
            } else {
                try {
                    RetornoWS_ = ssl.Enviar(envio, URL_, SoapAction_, MimeType_, AuthorizationHeader_,
                                            ValidateReturnCode_);
                } catch (...) {
                    // The codes are read before rethrowing, so the error handler receives the
                    // values of the failed attempt.
                    codigoHttp = ssl.HTTPResultCode();
                    erroInterno = ssl.InternalErrorCode();
                    throw;
                }
                codigoHttp = ssl.HTTPResultCode();
                erroInterno = ssl.InternalErrorCode();
            }
        } catch (const std::exception&) {
            if (owner_.OnTransmitError)
                owner_.OnTransmitError(codigoHttp, erroInterno, URL_, envio, SoapAction_, retentar, tratado);
            if (retentar) continue;
            if (tratado) {
                // A failure the owner marks as handled ends the send normally with an empty
                // answer.
                RetornoWS_.clear();
                return;
            }
            // A timeout is raised as its own exception type, so callers can tell it from other
            // failures.
            if (erroInterno == TDFeHttpOpenSSL::kErroTimeOut) throw EIbiraDFeExceptionTimeOut("Connection Time Out");
            throw;
        }
        return;
    }
}

namespace {

// The first element of the answer, in document order, whose local name is `nome` (letter
// case ignored, whatever its prefix).
const xmlNode* ElementoDoResultado(const xmlNode* no, const std::string& nome) {
    for (; no; no = no->next) {
        if (no->type != XML_ELEMENT_NODE) continue;
        if (plat::SameText(nfe::xml::NomeLocal(no), nome)) return no;
        if (const xmlNode* f = ElementoDoResultado(no->children, nome)) return f;
    }
    return nullptr;
}

}  // namespace

void TDFeWebService::ExtrairRetorno(const std::vector<std::string>& elementosResultado) {
    // The content of the first result element of the list that holds any, found on the
    // parsed answer; its elements as the answer writes them, each declaring what it uses.
    RetWS_.clear();
    std::string erro;
    // If the answer does not parse or holds no match, RetWS_ stays empty and
    // VerificarRespostaVazia raises.
    const auto doc = nfe::xml::ParseXmlSafely(RetornoWS_, erro, true);
    const xmlNode* raiz = nfe::xml::Raiz(doc);
    for (const std::string& nome : elementosResultado) {
        const xmlNode* resultado = ElementoDoResultado(raiz, nome);
        std::string conteudo;
        // Child elements are written with the namespaces they use, so each can be read on its own;
        // other child nodes are dumped as they are.
        for (const xmlNode* n = resultado ? resultado->children : nullptr; n; n = n->next)
            conteudo += n->type == XML_ELEMENT_NODE
                            ? nfe::xml::TextoDoElemento(RetornoWS_, n, nfe::xml::TNamespaces::Usados)
                            : nfe::xml::DumpNode(doc.get(), const_cast<xmlNode*>(n));
        RetWS_ = plat::Trim(conteudo);
        // The names are tried in order, and the first one with non-blank content wins.
        if (!RetWS_.empty()) break;
    }
    VerificarRespostaVazia();
}

void TDFeWebService::VerificarRespostaVazia() {
    if (!RetWS_.empty()) return;
    std::string msg = "Erro ao obter resposta do webservice.";
    // The raw answer is added to the message so the operator can see what the server returned.
    if (!RetornoWS_.empty()) msg += "\r\n" + RetornoWS_;
    throw EIbiraDFeException(msg);
}

void TDFeWebService::AssinarDadosMsg(const std::string& XML, const std::string& docElement,
                                     const std::string& infElement, const std::string& SignatureNode,
                                     const std::string& SelectionNamespaces, const std::string& IdSignature,
                                     const std::string& MsgErro) {
    try {
        // The signed XML replaces DadosMsg_. A failure is raised with MsgErro on its own line
        // ahead of the cause.
        DadosMsg_ = owner_.SSL().Assinar(XML, docElement, infElement, SignatureNode, SelectionNamespaces,
                                         IdSignature, "", "");
    } catch (const std::exception& e) {
        GerarException(MsgErro + (MsgErro.empty() ? "" : "\r\n") + e.what());
    }
}

void TDFeWebService::Salvar(const std::string& sufixo, const std::string& dados, const std::string& envelope) {
    // One prefix is shared by both files of a send, so the data and its envelope pair up by name.
    const std::string prefixo = GerarPrefixoArquivo();
    if (conf_.Geral().Salvar())
        owner_.Gravar(prefixo + "-" + sufixo + ".xml", dados, "", XmlEstaAssinado(dados));
    if (conf_.WebServices().Salvar())
        owner_.Gravar(prefixo + "-" + sufixo + "-soap.xml", envelope, "", XmlEstaAssinado(envelope));
}

void TDFeWebService::SalvarEnvio() {
    if (!ArqEnv_.empty()) Salvar(ArqEnv_, DadosMsg_, EnvelopeSoap_);
}

void TDFeWebService::SalvarResposta() {
    if (ArqResp_.empty()) return;
    const std::string prefixo = GerarPrefixoArquivo();
    // The answer files are always saved with the signed flag set, unlike the sent files, which are
    // checked.
    if (conf_.Geral().Salvar()) owner_.Gravar(prefixo + "-" + ArqResp_ + ".xml", RetWS_, "", true);
    if (conf_.WebServices().Salvar()) owner_.Gravar(prefixo + "-" + ArqResp_ + "-soap.xml", RetornoWS_, "", true);
}
