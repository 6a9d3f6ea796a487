/*
 * Adds to the SOAP base what NF-e calls need, plus the container that runs a send. Clear leaves a
 * service idle with the client certificate on. InicializarServico saves the SSL type and header
 * element before changing them, and FinalizarServico puts both back and returns the component to
 * idle, so the two run as a pair around each call. DefinirURL fills the endpoint fields for
 * Layout_, and GerarVersaoDadosSoap reuses the version it found. TWebServices::Envia resets the
 * send, sets its batch options, runs it and raises on any outcome it does not accept.
 */
#include "sefaz/services/nfe_web_services.h"

#include "nfe/model/chave_acesso.h"
#include "platform/format.h"
#include "platform/text.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/services/nfe_consulta.h"
#include "sefaz/services/nfe_recepcao.h"
#include "sefaz/services/ret_cons_sit.h"

TNFeWebService::TNFeWebService(TIbiraNFe& owner)
    : TDFeWebService(owner), nfe_(owner), confNFe_(owner.Configuracoes()) {
    Layout_ = TLayOut::LayNfeStatusServico;
    // Called qualified because inside a constructor a derived override would not run anyway; this
    // makes plain that the base reset and the certificate flag are what run here.
    TNFeWebService::Clear();
}

void TNFeWebService::Clear() {
    TDFeWebService::Clear();
    Status_ = TStatusIbiraNFe::stIdle;
    // Every NF-e call goes with the client certificate.
    nfe_.SSL().UseCertificateHTTP(true);
}

TpcnModeloDF TNFeWebService::ModeloDFDaChave(std::string_view chave) const {
    // A blank or whitespace-only key skips the lookup and gives the configured model, as does a
    // key whose model code StrToModeloDF rejects.
    const std::string limpa = plat::Trim(chave);
    if (!limpa.empty()) {
        bool ok = false;
        const TpcnModeloDF modelo = StrToModeloDF(ok, ExtrairModeloChave(limpa));
        if (ok) return modelo;
    }
    return confNFe_.Geral().ModeloDF();
}

void TNFeWebService::InicializarServico() {
    TDFeWebService::InicializarServico();
    sslTypeSalvo_ = nfe_.SSL().SSLType();
    headerElementSalvo_ = HeaderElement_;
    // Saved just above, so FinalizarServico can put back the header that is cleared here for
    // layout versions after 3.10.
    if (confNFe_.Geral().VersaoDF() > TpcnVersaoDF::ve310) HeaderElement_.clear();
    nfe_.SetStatus(Status_);
}

void TNFeWebService::DefinirURL() {
    // Cleared before the lookup so each call starts from empty endpoint fields.
    VersaoServico_.clear();
    URL_.clear();
    Servico_.clear();
    SoapAction_.clear();
    double versao = 0;
    nfe_.LerServicoDeParams(Layout_, versao, URL_, Servico_, SoapAction_);
    // Two decimals: a version of 4 becomes "4.00".
    VersaoServico_ = plat::Format("%.2f", versao);
}

void TNFeWebService::FinalizarServico() {
    nfe_.SSL().SSLType(sslTypeSalvo_);
    HeaderElement_ = headerElementSalvo_;
    nfe_.SetStatus(TStatusIbiraNFe::stIdle);
}

std::string TNFeWebService::GerarVersaoDadosSoap() {
    if (VersaoServico_.empty()) VersaoServico_ = nfe_.LerVersaoDeParams(Layout_);
    return "<versaoDados>" + VersaoServico_ + "</versaoDados>";
}

void TNFeWebService::LerRetornoConsSit(TRetConsSitNFe& leitor, const std::string& texto) {
    leitor.XmlRetorno = texto;
    if (!leitor.LerXml() || leitor.cStat <= 0)
        throw EIbiraDFeException("Retorno inválido do webservice: " + InicioDoRetorno(texto) +
                                 (leitor.Erro.empty() ? "" : "\r\n" + leitor.Erro));
}

// ---------------------------------------------------------------- TWebServices

TWebServices::TWebServices(TIbiraNFe& owner, TNotasFiscais& notas)
    : owner_(owner),
      enviar_(std::make_unique<TNFeRecepcao>(owner, notas)),
      consulta_(std::make_unique<TNFeConsulta>(owner, notas)) {}

TWebServices::~TWebServices() = default;

bool TWebServices::Envia(int64_t ALote, bool ASincrono, bool AZipado) {
    return Envia(std::to_string(ALote), ASincrono, AZipado);
}

bool TWebServices::Envia(const std::string& ALote, bool ASincrono, bool AZipado) {
    enviar_->Clear();
    enviar_->Lote(ALote);
    enviar_->Sincrono(ASincrono);
    enviar_->Zipado(AZipado);
    if (!enviar_->Executar()) owner_.GerarException(enviar_->Msg());
    // A synchronous send counts as done unless it came back with both a receipt and status 103; an
    // asynchronous send that Executar accepts always falls through to the exception below.
    if (enviar_->Sincrono() && (enviar_->Recibo().empty() || enviar_->cStat() != 103)) return true;
    owner_.GerarException("Lote " + enviar_->Lote() + " recebido com o recibo " + enviar_->Recibo() +
                          ": a consulta do recibo não é feita por este programa");
    return false;
}

std::string TNFeWebService::SecaoDaUF(int cUF) const {
    switch (confNFe_.Geral().FormaEmissao()) {
        case TIbiraTipoEmissao::teSVCAN: return "SVC-AN";
        case TIbiraTipoEmissao::teSVCRS: return "SVC-RS";
        default: return SiglaUFConhecida(cUF);
    }
}
