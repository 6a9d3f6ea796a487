#include "sefaz/component/nfe_notas_fiscais.h"

#include <stdexcept>

#include "nfe/model/chave_acesso.h"
#include "nfe/model/dfe_util.h"
#include "nfe/model/fuso_horario.h"
#include "nfe/model/namespace_nfe.h"
#include "nfe/reader/nfe_xml_reader.h"
#include "nfe/writer/nfe_xml_writer.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_text.h"
#include "nfe/xml/xml_writer.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/component/nfe_componente.h"

namespace {

// The writer options the configuration gives, copied before each generation.
void ConfigurarEscritor(TNFeXmlWriter& w, const TConfiguracoesNFe& conf) {
    TNFeXmlWriterOptions& o = w.Opcoes();
    o.FormatoAlerta(conf.Geral().FormatoAlerta());
    o.RetirarAcentos(conf.Geral().RetirarAcentos());
    o.RetirarEspacos(conf.Geral().RetirarEspacos());
    o.IdentarXML(conf.Geral().IdentarXML());
    o.CamposFatObrigatorios(conf.Geral().CamposFatObrigatorios());
    o.ForcarGerarTagRejeicao938(conf.Geral().ForcarGerarTagRejeicao938());
    o.ForcarGerarTagRejeicao906(conf.Geral().ForcarGerarTagRejeicao906());
    o.NormatizarMunicipios(conf.Arquivos().NormatizarMunicipios());
    o.PathArquivoMunicipios(conf.Arquivos().PathArquivoMunicipios());
    o.QuebraLinha(conf.WebServices().QuebradeLinha());
    w.IdCSRT = conf.RespTec().IdCSRT();
    w.CSRT = conf.RespTec().CSRT();
}

// The NFe element of a note text, from its start tag to its end tag, as it stands.
std::string ElementoNFe(const std::string& xml) {
    const std::size_t ini = xml.find("<NFe");
    const std::size_t fim = ini == std::string::npos ? ini : xml.find("</NFe>", ini);
    return fim == std::string::npos ? std::string() : xml.substr(ini, fim + 6 - ini);
}

std::string Linhas(const std::vector<std::string>& linhas) {
    std::string texto;
    for (const auto& l : linhas) texto += (texto.empty() ? "" : "\r\n") + l;
    return texto;
}

std::string VersaoTexto(double versao) { return plat::Format("%.2f", versao); }

}  // namespace

// ---------------------------------------------------------------- NotaFiscal

NotaFiscal::NotaFiscal(TNotasFiscais& colecao)
    : colecao_(colecao),
      nfe_(std::make_unique<nfe::nota::TNFe>()),
      escritor_(std::make_unique<TNFeXmlWriter>(*nfe_)) {
    Padroes();
}

void NotaFiscal::Padroes() {
    const TConfiguracoesNFe& conf = Componente().Configuracoes();
    nfe::nota::TNFe& n = *nfe_;
    n.Ide.tpNF = TTipoNFe::tnSaida;
    n.Ide.indPag = TpcnIndicadorPagamento::ipVista;
    n.Ide.verProc = "IbiraNFe";
    n.Emit.EnderEmit.xPais = "BRASIL";
    n.Emit.EnderEmit.cPais = 1058;
    n.Emit.EnderEmit.nro = "SEM NUMERO";
    n.Dest.EnderDest.xPais = "BRASIL";
    n.Dest.EnderDest.cPais = 1058;
    n.Ide.modelo = conf.Geral().ModeloDFCodigo();
    n.infNFe.Versao = VersaoDFToDbl(conf.Geral().VersaoDF());
    n.Ide.tpAmb = conf.WebServices().Ambiente();
    n.Ide.tpEmis = conf.Geral().FormaEmissao();
}

NotaFiscal::~NotaFiscal() = default;

TIbiraNFe& NotaFiscal::Componente() { return colecao_.Owner(); }

bool NotaFiscal::LerXML(const std::string& AXML) {
    XMLOriginal(AXML);
    // the reader fills what it reads and appends to the lists: a note read again starts anew
    *nfe_ = nfe::nota::TNFe();
    Padroes();
    TNFeXmlReader leitor(nfe_.get());
    leitor.Arquivo(xmlOriginal_);
    leitor.LerXml();
    return true;
}

void NotaFiscal::XMLOriginal(const std::string& v) {
    xmlOriginal_ = ConverterXmlParaUTF8(v);
    if (XmlEstaAssinado(xmlOriginal_))
        xmlAssinado_ = xmlOriginal_;
    else
        xmlAssinado_.clear();
}

std::string NotaFiscal::GerarXML() {
    const TConfiguracoesNFe& conf = Componente().Configuracoes();
    TProcNFe& prot = nfe_->procNFe;
    if (Assinada()) {
        if (prot.nProt().empty()) return xmlOriginal_;
        TProcNFe envelope;
        envelope.XML_NFe(ElementoNFe(xmlAssinado_));
        const bool textoDoProtocolo =
            !prot.XML_prot().empty() && prot.XML_prot().find("<nProt>" + prot.nProt() + "</nProt>") != std::string::npos;
        envelope.XML_prot(textoDoProtocolo ? prot.XML_prot() : prot.ProtocoloDosCampos());
        envelope.Versao(!prot.Versao().empty() ? prot.Versao() : VersaoTexto(nfe_->infNFe.Versao));
        envelope.Gerador().Opcoes().IdentarXML(conf.Geral().IdentarXML());
        if (!envelope.GerarXML())
            throw EIbiraNFeException("Falha ao montar o XML autorizado da nota " + NumID() + ":\r\n" +
                                     Linhas(envelope.Gerador().ListaDeAlertas));
        XMLOriginal(envelope.Gerador().ArquivoFormatoXML);
        return xmlOriginal_;
    }
    nfe::tz::Configuracao().Assign(conf.WebServices().TimeZoneConf());
    const std::string idAntes = nfe_->infNFe.ID;
    ConfigurarEscritor(*escritor_, conf);
    escritor_->GerarXml();
    XMLOriginal(escritor_->Document().Xml());
    alertas_ = Linhas(escritor_->ListaDeAlertas());
    if (!nomeArq_.empty() && nfe_->infNFe.ID != idAntes)
        nomeArq_ = plat::JoinPath(plat::ExtractFileDir(nomeArq_), RetirarPrefixoChave(nfe_->infNFe.ID) + "-nfe.xml");
    return xmlOriginal_;
}

const std::string& NotaFiscal::XMLAssinado() {
    if (xmlAssinado_.empty()) Assinar();
    return xmlAssinado_;
}

bool NotaFiscal::Confirmada() const { return TIbiraNFe::CstatConfirmada(cStat()); }
bool NotaFiscal::Processada() const { return TIbiraNFe::CstatProcessado(cStat()); }
bool NotaFiscal::Cancelada() const { return TIbiraNFe::CstatCancelada(cStat()); }
int NotaFiscal::cStat() const { return nfe_->procNFe.cStat(); }
std::string NotaFiscal::Msg() const { return nfe_->procNFe.xMotivo(); }
std::string NotaFiscal::NumID() const { return RetirarPrefixoChave(nfe_->infNFe.ID); }

void NotaFiscal::Assinar() {
    TIbiraNFe& comp = Componente();
    TDFeSSL& ssl = comp.SSL();
    if (!ssl.AntesDeAssinar()) ssl.ValidarCNPJCertificado(nfe_->Emit.CNPJCPF);
    if (Assinada()) return;

    const std::string xml = ConverterXmlParaUTF8(GerarXML());
    xmlAssinado_ = ssl.Assinar(xml, "NFe", "infNFe");
    xmlOriginal_ = xmlAssinado_;
    {
        TIbiraXmlDocument doc;
        doc.LoadFromXml(xmlAssinado_);
        const TIbiraXmlNode* nfe = doc.Root()->LocalName() == "NFe" ? doc.Root() : doc.Root()->Childrens().FindAnyNs("NFe");
        LerSignature(nfe ? nfe->Childrens().FindAnyNs("Signature") : nullptr, nfe_->signature);
    }
    const bool simplificada = nfe_->Ide.modelo == 55 && nfe_->Ide.tpImp == TIbiraTipoImpressao::tiSimplificadoTipo2;
    if (nfe_->Ide.modelo == 65 || simplificada) InserirQRCode();
}

// The QR code and the consult address are computed from the signed note; the second
// generation writes them into the infNFeSupl group, outside the signed infNFe, and the
// signature from the model.
void NotaFiscal::InserirQRCode() {
    TIbiraNFe& comp = Componente();
    nfe::nota::TNFe& n = *nfe_;
    TDadosQRCode d;
    d.chave = n.infNFe.ID;
    d.cUF = n.Ide.cUF;
    d.tpAmb = n.Ide.tpAmb;
    d.dhEmi = n.Ide.dEmi;
    d.vNF = n.Total.ICMSTot.vNF;
    d.vICMS = n.Total.ICMSTot.vICMS;
    d.digestValue = n.signature.DigestValue;
    d.destCNPJCPF = n.Dest.CNPJCPF;
    d.destIdEstrangeiro = n.Dest.idEstrangeiro;
    d.versaoLayout = n.infNFe.Versao;
    n.infNFeSupl.qrCode = comp.GetURLQRCode(d);
    n.infNFeSupl.urlChave.clear();
    if (n.infNFe.Versao >= 4.00 - 1e-9) n.infNFeSupl.urlChave = comp.GetURLConsultaNFCe(n.Ide.cUF, n.Ide.tpAmb, n.infNFe.Versao);

    xmlAssinado_.clear();
    GerarXML();
    if (!Assinada()) throw EIbiraNFeException("A nota " + NumID() + " gerada após a assinatura não traz a assinatura");
}

void NotaFiscal::Validar() {
    TIbiraNFe& comp = Componente();
    const std::string& xml = !xmlAssinado_.empty() ? xmlAssinado_ : xmlOriginal_;
    const nfe::nota::TNFe& n = *nfe_;
    bool ok = false;
    const TpcnVersaoDF versao = DblToVersaoDF(ok, n.infNFe.Versao);
    const TpcnModeloDF modelo = StrToModeloDF(ok, std::to_string(n.Ide.modelo));
    const TLayOut layout = TIbiraNFe::EhAutorizacao(versao, modelo, n.Ide.cUF) ? TLayOut::LayNfeAutorizacao
                                                                               : TLayOut::LayNfeRecepcao;
    const std::string elemento = ExtrairGrupoComNamespace(xml, "NFe", nfe::kNamespaceNFe);
    std::string erro;
    bool valida = false;
    if (elemento.empty()) {
        erro = "NFe não encontrada no XML";
    } else {
        const std::string schema = comp.GerarNomeArqSchema(layout, n.infNFe.Versao);
        valida = comp.SSL().Validar(elemento, schema, erro);
    }
    if (valida) return;
    erroValidacao_ = "Falha na validação dos dados da nota: " + std::to_string(n.Ide.nNF) + "\r\n" + alertas_;
    erroValidacaoCompleto_ = erroValidacao_ + "\r\n" + erro;
    throw EIbiraNFeException(comp.Configuracoes().Geral().ExibirErroSchema() ? erroValidacaoCompleto_
                                                                              : erroValidacao_);
}

bool NotaFiscal::VerificarAssinatura() {
    const std::string& xml = !xmlAssinado_.empty() ? xmlAssinado_ : xmlOriginal_;
    const std::string elemento = ExtrairGrupoComNamespace(xml, "NFe", nfe::kNamespaceNFe);
    std::string erro;
    bool ok = false;
    if (elemento.empty())
        erro = "NFe não encontrada no XML";
    else
        ok = Componente().SSL().VerificarAssinatura(elemento, erro, "infNFe");
    if (!ok)
        erroValidacao_ = "Falha na validação da assinatura da nota: " + std::to_string(nfe_->Ide.nNF) + "\r\n" + erro;
    return ok;
}

// ---------------------------------------------------------------- TNotasFiscais

TNotasFiscais::TNotasFiscais(TIbiraNFe& owner) : owner_(owner) {}
TNotasFiscais::~TNotasFiscais() = default;

NotaFiscal& TNotasFiscais::Add() {
    notas_.push_back(std::make_unique<NotaFiscal>(*this));
    return *notas_.back();
}

NotaFiscal& TNotasFiscais::Insert(int index) {
    if (index < 0 || index > Count()) throw std::out_of_range("Índice de nota fora da lista: " + std::to_string(index));
    return **notas_.insert(notas_.begin() + index, std::make_unique<NotaFiscal>(*this));
}

NotaFiscal& TNotasFiscais::Items(int index) {
    if (index < 0 || index >= Count()) throw std::out_of_range("Índice de nota fora da lista: " + std::to_string(index));
    return *notas_[static_cast<std::size_t>(index)];
}

bool TNotasFiscais::LoadFromString(const std::string& AXMLString, bool AGerarNFe) {
    std::string texto = AXMLString;
    if (plat::StartsWith(texto, "\xEF\xBB\xBF")) texto.erase(0, 3);
    if (XmlEhUTF8(texto)) texto = ConverterXmlParaNativo(texto);
    texto = RemoverDeclaracaoXml(texto);

    for (std::size_t fimNFe = texto.find("</NFe>"); fimNFe != std::string::npos; fimNFe = texto.find("</NFe>")) {
        std::size_t fim = texto.find("</nfeProc>");
        if (fim == std::string::npos) fim = texto.find("</procNFe>");
        std::size_t inicio;
        std::size_t depois;
        if (fim == std::string::npos) {
            inicio = texto.find("<NFe");
            depois = fimNFe + 6;
        } else {
            inicio = texto.find("<nfeProc");
            if (inicio == std::string::npos) inicio = texto.find("<procNFe");
            depois = fim + 10;
        }
        if (inicio == std::string::npos || inicio > depois) break;  // an end without its start: nothing more to cut
        const std::string documento = texto.substr(inicio, depois - inicio);
        texto = plat::Trim(texto.substr(depois));

        NotaFiscal& nota = Add();
        try {
            nota.LerXML(documento);
            if (AGerarNFe) nota.GerarXML();
        } catch (...) {
            notas_.pop_back();
            throw;
        }
    }
    return Count() > 0;
}

bool TNotasFiscais::LoadFromFile(const std::string& CaminhoArquivo, bool AGerarNFe) {
    std::string texto = plat::ReadFileBytes(CaminhoArquivo);
    if (plat::StartsWith(texto, "\xEF\xBB\xBF")) texto.erase(0, 3);
    if (ObterDeclaracaoXml(texto).empty()) texto = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + texto;
    const int antes = Count();
    const bool ok = LoadFromString(texto, AGerarNFe);
    for (int i = antes; i < Count(); ++i) Items(i).NomeArq(CaminhoArquivo);
    return ok;
}

void TNotasFiscais::Assinar() {
    for (auto& n : notas_) n->Assinar();
}

void TNotasFiscais::Validar() {
    for (auto& n : notas_) n->Validar();
}

void TNotasFiscais::GerarNFe() {
    for (auto& n : notas_) n->GerarXML();
}

bool TNotasFiscais::VerificarAssinatura(std::string& Erros) {
    Erros.clear();
    if (notas_.empty()) {
        Erros = "Nenhuma " + owner_.GetNomeModeloDFe() + " carregada";
        return false;
    }
    for (auto& n : notas_)
        if (!n->VerificarAssinatura()) Erros += n->ErroValidacao() + "\r\n";
    return Erros.empty();
}
