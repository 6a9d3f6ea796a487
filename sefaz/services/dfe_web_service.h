#pragma once
// The base of every tax-authority web-service call: one SOAP 1.2 request per Executar. It
// resolves the endpoint, asks the concrete service for its message, wraps it in the
// envelope, sends it through the component's security facade (HTTPS with the client
// certificate), cuts the service's result out of the answer and lets the concrete service
// read it. Every failure leaves as an EIbiraDFeException (a time-out as
// EIbiraDFeExceptionTimeOut); the answer fields read so far stay readable afterwards.
//
// A service object is reused for every call of its component and is not meant for
// concurrent calls; the HTTP exchange itself runs under the facade's send lock.
#include <exception>
#include <string>
#include <vector>

#include "sefaz/component/dfe_componente.h"

class TGeradorOpcoes;
class TIbiraXmlWriterOptions;

class TDFeWebService {
public:
    explicit TDFeWebService(TIbiraDFe& owner);
    virtual ~TDFeWebService();
    TDFeWebService(const TDFeWebService&) = delete;
    TDFeWebService& operator=(const TDFeWebService&) = delete;

    // One call; the result is TratarResposta's. Failures leave as exceptions.
    bool Executar();
    // Empties the message, the answers and Msg.
    virtual void Clear();

    // The writer options of the configuration (alert pattern, accents, blanks,
    // indentation, line-break replacement) and the process-wide time-zone setting.
    void ConfigurarOpcoesGerador(TGeradorOpcoes& opcoes) const;
    void ConfigurarOpcoesXmlWriter(TIbiraXmlWriterOptions& opcoes) const;

    // The run-time class name that the messages carry ("TNFeRecepcao").
    virtual std::string ClassName() const { return "TDFeWebService"; }

    const std::string& SoapVersion() const { return SoapVersion_; }
    const std::string& SoapEnvelopeAtributtes() const { return SoapEnvelopeAtributtes_; }
    const std::string& HeaderElement() const { return HeaderElement_; }
    const std::string& BodyElement() const { return BodyElement_; }
    const std::string& DadosMsg() const { return DadosMsg_; }
    const std::string& EnvelopeSoap() const { return EnvelopeSoap_; }
    // The raw HTTP answer body and the service result cut out of it.
    const std::string& RetornoWS() const { return RetornoWS_; }
    const std::string& RetWS() const { return RetWS_; }
    const std::string& Msg() const { return Msg_; }
    const std::string& URL() const { return URL_; }
    const std::string& VersaoServico() const { return VersaoServico_; }
    const std::string& ArqEnv() const { return ArqEnv_; }
    const std::string& ArqResp() const { return ArqResp_; }
    const std::string& Servico() const { return Servico_; }
    const std::string& SoapAction() const { return SoapAction_; }
    const std::string& MimeType() const { return MimeType_; }
    const std::string& AuthorizationHeader() const { return AuthorizationHeader_; }
    bool ValidateReturnCode() const { return ValidateReturnCode_; }

protected:
    // Passes a non-empty message to the component's log hook. `exibir` asked for a
    // message box in a windowed program; this layer has no windows and shows nothing.
    virtual void FazerLog(const std::string& msg, bool exibir);
    // The component's GerarException: logged as "ERRO: " + text, then raised.
    virtual void GerarException(const std::string& msg, const std::exception* causa = nullptr);
    // Clear, the endpoint, the namespace and the action, each checked.
    virtual void InicializarServico();
    virtual void DefinirServicoEAction();
    virtual void DefinirURL();
    virtual void DefinirDadosMsg();
    virtual void PrepararIntegrador() {}
    // The envelope as one text: Envelope, an optional Header with HeaderElement, and Body
    // with BodyElement in the namespace Servico holding DadosMsg.
    virtual void MontarEnvelopeSoap();
    virtual void SalvarEnvio();
    // Sends the envelope (UTF-8 with a declaration unless it carries a signature) and keeps
    // the raw answer. A certificate past its expiry date stops the call first.
    virtual void EnviarDados();
    virtual bool TratarResposta();
    virtual void SalvarResposta();
    virtual void FinalizarServico() {}
    // Raises "Erro ao obter resposta do webservice." (with the raw answer) when RetWS is empty.
    virtual void VerificarRespostaVazia();
    virtual std::string ObterNameSpaceWsdl() const;
    // Signs a message that is signed as a whole (not used by the NF-e send and consult).
    virtual void AssinarDadosMsg(const std::string& XML, const std::string& docElement,
                                 const std::string& infElement, const std::string& SignatureNode,
                                 const std::string& SelectionNamespaces, const std::string& IdSignature,
                                 const std::string& MsgErro);
    virtual std::string GerarMsgLog() { return {}; }
    virtual std::string GerarMsgErro(const std::exception&) { return {}; }
    virtual std::string MontarCabecalhoSoap();
    virtual std::string GerarVersaoDadosSoap();
    virtual std::string GerarUFSoap();
    // "yyyymmddhhnnss" of now: the prefix of saved request and answer files.
    virtual std::string GerarPrefixoArquivo();

    // RetWS := the content of the first of these result elements that the answer holds
    // (any letter case, with or without a namespace prefix), then VerificarRespostaVazia.
    void ExtrairRetorno(const std::vector<std::string>& elementosResultado);

    TIbiraDFe& owner_;
    TConfiguracoes& conf_;

    std::string SoapVersion_, SoapEnvelopeAtributtes_, HeaderElement_, BodyElement_;
    std::string CabMsg_, DadosMsg_, EnvelopeSoap_, RetornoWS_, RetWS_, Msg_, URL_, VersaoServico_;
    std::string ArqEnv_, ArqResp_, Servico_, SoapAction_, MimeType_, AuthorizationHeader_;
    bool ValidateReturnCode_ = true;

private:
    void Salvar(const std::string& sufixo, const std::string& dados, const std::string& envelope);
};
