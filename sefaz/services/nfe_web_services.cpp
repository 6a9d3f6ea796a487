#include "sefaz/services/nfe_web_services.h"

#include "nfe/model/chave_acesso.h"
#include "platform/format.h"
#include "platform/text.h"

TNFeWebService::TNFeWebService(TIbiraNFe& owner)
    : TDFeWebService(owner), nfe_(owner), confNFe_(owner.Configuracoes()) {
    Layout_ = TLayOut::LayNfeStatusServico;
    TNFeWebService::Clear();
}

void TNFeWebService::Clear() {
    TDFeWebService::Clear();
    Status_ = TStatusIbiraNFe::stIdle;
    // Every NF-e call goes with the client certificate.
    nfe_.SSL().UseCertificateHTTP(true);
}

TpcnModeloDF TNFeWebService::ModeloDFDaChave(std::string_view chave) const {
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
    if (confNFe_.Geral().VersaoDF() > TpcnVersaoDF::ve310) HeaderElement_.clear();
    nfe_.SetStatus(Status_);
}

void TNFeWebService::DefinirURL() {
    VersaoServico_.clear();
    URL_.clear();
    Servico_.clear();
    SoapAction_.clear();
    double versao = 0;
    nfe_.LerServicoDeParams(Layout_, versao, URL_, Servico_, SoapAction_);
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
