/*
 * Sends the loaded notes as one batch and reads the answer in one of two ways. InicializarServico
 * enforces the batch limits and fixes the layout version before the base steps run, and DefinirURL
 * picks the model, the state and whether that state uses the authorisation or the older reception
 * service. DefinirServicoEAction derives the SOAP names from that layout and from zipping, and the
 * request wraps each note's signed NFe element in enviNFe. The answer is read either as a batch
 * receipt or, when synchronous, as a protocol written straight into the matching note.
 */
#include "sefaz/services/nfe_recepcao.h"

#include "nfe/model/chave_acesso.h"
#include "nfe/model/namespace_nfe.h"
#include "nfe/xml/codificacao.h"
#include "nfe/xml/xml_text.h"
#include "platform/base64.h"
#include "platform/format.h"
#include "platform/text.h"
#include "platform/zip.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/component/leitura_xml.h"
#include "sefaz/component/nfe_notas_fiscais.h"

namespace {

std::string DataHoraTexto(plat::TDateTime dh) {
    // Zero means no time and prints blank.
    return dh == 0 ? std::string() : plat::FormatDateTime("dd/mm/yyyy hh:nn:ss", dh);
}

}  // namespace

TNFeRecepcao::TNFeRecepcao(TIbiraNFe& owner, TNotasFiscais& notas) : TNFeWebService(owner), notas_(notas) {
    // Qualified so this class's Clear runs and retSincrono_ gets its first object, which
    // GerarMsgLog dereferences.
    TNFeRecepcao::Clear();
}

TNFeRecepcao::~TNFeRecepcao() = default;

void TNFeRecepcao::Clear() {
    TNFeWebService::Clear();
    Status_ = TStatusIbiraNFe::stNFeRecepcao;
    Layout_ = TLayOut::LayNfeRecepcao;
    ArqEnv_ = "env-lot";
    ArqResp_ = "rec";
    versao_.clear();
    verAplic_.clear();
    xMotivo_.clear();
    Recibo_.clear();
    Protocolo_.clear();
    TMed_ = 0;
    cStat_ = 0;
    dhRecbto_ = 0;
    TpAmb_ = confNFe_.WebServices().Ambiente();
    cUF_ = confNFe_.WebServices().UFCodigo();
    retSincrono_ = std::make_unique<TRetConsSitNFe>();
}

// Lote and Recibo are trimmed on each read; the stored texts keep their blanks.
std::string TNFeRecepcao::Lote() const { return plat::Trim(Lote_); }
std::string TNFeRecepcao::Recibo() const { return plat::Trim(Recibo_); }

void TNFeRecepcao::InicializarServico() {
    const int quantidade = notas_.Count();
    // NFC-e is always sent synchronously and one at a time; NF-e batches allow up to 50.
    // GerarException raises, so the call stops before any endpoint is resolved.
    if (confNFe_.Geral().ModeloDF() == TpcnModeloDF::moNFCe) {
        Sincrono_ = true;
        if (quantidade > 1)
            GerarException("ERRO: Conjunto de NFC-e transmitidas (máximo de 1 NFC-e) excedido. Quantidade atual: " +
                           std::to_string(quantidade));
    } else if (quantidade > 50) {
        GerarException("ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: " +
                       std::to_string(quantidade));
    }
    // versaoDF_ must be set before the base step below, whose DefinirURL and DefinirServicoEAction
    // read it; a first note whose version converts, e.g. 4.00, overrides the configured one.
    versaoDF_ = confNFe_.Geral().VersaoDF();
    if (quantidade > 0) {
        bool ok = false;
        const TpcnVersaoDF v = DblToVersaoDF(ok, notas_.Items(0).NFe().infNFe.Versao);
        if (ok) versaoDF_ = v;
    }
    TNFeWebService::InicializarServico();
    // HeaderElement is kept only below 4.00, so 4.00 envelopes carry no header element.
    HeaderElement_ = versaoDF_ < TpcnVersaoDF::ve400 ? HeaderElementSalvo() : std::string();
}

void TNFeRecepcao::DefinirURL() {
    TpcnModeloDF modelo = confNFe_.Geral().ModeloDF();
    int cUF = confNFe_.WebServices().UFCodigo();
    if (notas_.Count() > 0) {
        const nfe::nota::TNFe& nota = notas_.Items(0).NFe();
        bool ok = false;
        // The model is the first note's, written as its number and converted; a number that does
        // not convert falls back to the configuration.
        modelo = StrToModeloDF(ok, std::to_string(nota.Ide.modelo));
        if (!ok) modelo = confNFe_.Geral().ModeloDF();
        cUF = nota.Ide.cUF;
        // A note whose environment differs from the configuration stops the call before the
        // endpoint lookup.
        if (nota.Ide.tpAmb.Valor() != confNFe_.WebServices().Ambiente())
            throw EIbiraNFeException(
                "Ambiente do XML (tpAmb) é diferente do configurado no Componente "
                "(Configuracoes.WebServices.Ambiente)");
    }
    cUF_ = cUF;
    double versao = VersaoDFToDbl(versaoDF_);
    TpAmb_ = confNFe_.WebServices().Ambiente();
    VersaoServico_.clear();
    URL_.clear();
    // Layout_ is chosen here and DefinirServicoEAction reads it next.
    Layout_ = TIbiraNFe::EhAutorizacao(versaoDF_, modelo, cUF) ? TLayOut::LayNfeAutorizacao : TLayOut::LayNfeRecepcao;
    const std::string uf = SecaoDaUF(cUF);
    nfe_.LerServicoDeParams(ModeloDFToPrefixo(modelo), uf, TpAmb_, LayOutToServico(Layout_), versao, URL_, Servico_,
                            SoapAction_);
    VersaoServico_ = plat::Format("%.2f", versao);
}

void TNFeRecepcao::DefinirServicoEAction() {
    if (Layout_ != TLayOut::LayNfeAutorizacao) {
        Servico_ = ObterNameSpaceWsdl() + "NfeRecepcao2";
        SoapAction_ = Servico_;
    } else if (versaoDF_ < TpcnVersaoDF::ve400) {
        Servico_ = ObterNameSpaceWsdl() + "NfeAutorizacao";
        SoapAction_ = Servico_;
    } else {
        // From 4.00 on, names the lookup already gave are kept; only empty ones get defaults.
        if (Servico_.empty()) Servico_ = ObterNameSpaceWsdl() + "NFeAutorizacao4";
        if (SoapAction_.empty()) SoapAction_ = Servico_ + "/nfeAutorizacaoLote";
    }
    if (Zipado_) {
        // For example, NFeAutorizacao4/nfeAutorizacaoLote becomes .../nfeAutorizacaoLoteZIP, and
        // below 4.00 NfeAutorizacao becomes NfeAutorizacaoLoteZip.
        SoapAction_ += versaoDF_ < TpcnVersaoDF::ve400 ? "LoteZip" : "ZIP";
        BodyElement_ = "nfeDadosMsgZip";
    } else {
        BodyElement_ = "nfeDadosMsg";
    }
}

void TNFeRecepcao::DefinirDadosMsg() {
    std::string indicador;
    // indSinc goes for authorisation, for NFC-e and for versions above 3.00, and is 1 only when
    // Sincrono is set.
    if (Layout_ == TLayOut::LayNfeAutorizacao || confNFe_.Geral().ModeloDF() == TpcnModeloDF::moNFCe ||
        versaoDF_ > TpcnVersaoDF::ve300)
        indicador = std::string("<indSinc>") + (Sincrono_ ? "1" : "0") + "</indSinc>";

    // Each note's signed text: its NFe element (found by namespace and name) goes as it
    // stands, whatever surrounds it, declaring every namespace it had in scope there.
    std::string notas;
    for (int i = 0; i < notas_.Count(); ++i) {
        const std::string& xml = notas_.Items(i).XMLAssinado();
        std::string erro;
        const auto doc = nfe::xml::ParseXmlSafely(xml, erro);
        xmlNode* raiz = nfe::xml::Raiz(doc);
        // A note whose signed XML has no NFe element adds nothing to the batch.
        if (const xmlNode* nfe = nfe::xml::LocalizarElemento(raiz, nfe::xml::EhElementoNFe, "NFe"))
            notas += nfe::xml::TextoDoElemento(xml, nfe, nfe::xml::TNamespaces::EmEscopo);
    }
    DadosMsg_ = std::string("<enviNFe xmlns=\"") + nfe::kNamespaceNFe + "\" versao=\"" + VersaoServico_ + "\"><idLote>" +
                Lote() + "</idLote>" + indicador + notas + "</enviNFe>";
    if (Zipado_)
        DadosMsg_ = plat::Base64Encode(plat::GzipCompress(std::string(nfe::xml::kDeclaracaoUTF8) + DadosMsg_));
    if (DadosMsg_.size() > kTamanhoMaximoDados)
        GerarException("Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: " +
                       std::to_string(DadosMsg_.size() / 1024) + " Kbytes");
    // The receipt of a previous send is cleared, so a failed call leaves no stale receipt.
    Recibo_.clear();
}

bool TNFeRecepcao::TratarResposta() {
    ExtrairRetorno({"nfeAutorizacaoLoteResult", "nfeAutorizacaoResult", "nfeAutorizacaoLoteZipResult", "nfeResultMsg",
                    "nfeResultMsgZip", "nfeRecepcaoLote2Result"});
    // Synchronous reading needs Sincrono and either NFC-e or version 3.10 or later; e.g. NF-e 3.00
    // with Sincrono still reads a receipt.
    const bool assincrono =
        !Sincrono_ || (confNFe_.Geral().ModeloDF() != TpcnModeloDF::moNFCe && versaoDF_ < TpcnVersaoDF::ve310);
    return assincrono ? LerRespostaAssincrona() : LerRespostaSincrona();
}

// The batch answer with its receipt (retEnviNFe with infRec); true for 103, received.
bool TNFeRecepcao::LerRespostaAssincrona() {
    using namespace sefaz::xml;
    TIbiraXmlDocument doc;
    try {
        doc.LoadFromXml(RetWS_);
    } catch (const std::exception&) {
        throw EIbiraDFeException("Retorno inválido do webservice: " + InicioDoRetorno(RetWS_));
    }
    const TIbiraXmlNode* raiz = doc.Root();
    versao_ = Atributo(raiz, "versao");
    TpAmb_ = Ambiente(raiz);
    verAplic_ = Texto(raiz, "verAplic");
    cStat_ = Inteiro(raiz, "cStat");
    xMotivo_ = Texto(raiz, "xMotivo");
    cUF_ = Inteiro(raiz, "cUF");
    // Receipt, time and average time are read under infRec, not the root.
    const TIbiraXmlNode* infRec = Filho(raiz, "infRec");
    dhRecbto_ = DataHora(infRec, "dhRecbto");
    TMed_ = Inteiro(infRec, "tMed");
    Recibo_ = Texto(infRec, "nRec");
    Msg_ = xMotivo_;
    // A zero status means the root carried no cStat: the answer is taken as unreadable, with the
    // fields above already filled.
    if (cStat_ == 0) throw EIbiraDFeException("Retorno inválido do webservice: " + InicioDoRetorno(RetWS_));
    return cStat_ == 103;
}

void TNFeRecepcao::Falhar(const std::string& motivo) {
    // Replaces only the reason; cStat keeps the answer's value.
    xMotivo_ = motivo;
    Msg_ = motivo;
}

bool TNFeRecepcao::LerRespostaSincrona() {
    // The batch answer (retEnviNFe, or retConsReciNFe) holds its protocol as the consult
    // answer does: its reader reads it under whatever root it has.
    TRetConsSitNFe& ret = *retSincrono_;
    LerRetornoConsSit(ret, RetWS_);

    versao_ = ret.versao;
    TpAmb_ = ret.tpAmb;
    verAplic_ = ret.verAplic;
    dhRecbto_ = ret.dhRecbto;
    Recibo_ = ret.nRec;
    cUF_ = ret.cUF;
    // The note's status and reason win over the batch's when present, e.g. batch 104 with note 100
    // leaves cStat 100.
    cStat_ = ret.protNFe.cStat > 0 ? ret.protNFe.cStat : ret.cStat;
    xMotivo_ = !ret.protNFe.xMotivo.empty() ? ret.protNFe.xMotivo : ret.xMotivo;
    Msg_ = xMotivo_;

    // The batch's own cStat is tested here, not the one stored above.
    if (ret.cStat != 104) return false;
    if (ret.XMLprotNFe.empty()) {
        // A processed batch must carry the protocol of the note it held.
        Falhar("Lote processado sem o protocolo da NF-e enviada (" + ret.xMotivo + ")");
        return false;
    }
    // A note status that is not a processed one, e.g. a rejection, returns false with its reason
    // already in Msg.
    if (!TIbiraNFe::CstatProcessado(ret.protNFe.cStat)) return false;

    const std::string chave = RetirarPrefixoChave(ret.protNFe.chDFe);
    NotaFiscal* nota = nullptr;
    // The note is found by the bare key; with no notes loaded the protocol is accepted without
    // updating a note.
    for (int i = 0; i < notas_.Count() && !nota; ++i)
        if (notas_.Items(i).NumID() == chave) nota = &notas_.Items(i);
    if (!nota && notas_.Count() > 0) {
        Falhar("Protocolo " + ret.protNFe.nProt + " recebido para a chave " + chave +
               ", que não é a da NF-e enviada (" + notas_.Items(0).NumID() + ")");
        return false;
    }
    Protocolo_ = ret.protNFe.nProt;
    if (!nota) return true;

    TProcNFe& proc = nota->NFe().procNFe;
    // Unlike the consult, the check runs even when the note has no digest of its own, which then
    // counts as a mismatch.
    if (confNFe_.Geral().ValidarDigest() && !ret.protNFe.digVal.empty() &&
        ret.protNFe.digVal != nota->NFe().signature.DigestValue)
        throw EIbiraNFeException("DigestValue do documento " + nota->NumID() + " não confere.");
    proc.cStat(ret.protNFe.cStat);
    proc.tpAmb(ret.tpAmb);
    proc.verAplic(ret.verAplic);
    proc.chNFe(ret.protNFe.chDFe);
    proc.dhRecbto(ret.protNFe.dhRecbto);
    proc.nProt(ret.protNFe.nProt);
    proc.digVal(ret.protNFe.digVal);
    proc.xMotivo(ret.protNFe.xMotivo);
    proc.cMsg(ret.protNFe.cMsg);
    proc.xMsg(ret.protNFe.xMsg);
    proc.XML_prot(ret.XMLprotNFe);
    // The service version, not the answer's.
    proc.Versao(VersaoServico_);
    nota->GerarXML();
    return true;
}

std::string TNFeRecepcao::GerarMsgLog() {
    const char* uf = "";
    std::string sigla;
    if (cUF_ > 0) sigla = CodUFToUF(cUF_);
    // uf points into sigla, which lives to the end of the function, and is blank when cUF is zero.
    uf = sigla.c_str();
    // Synchronous sends log the note's protocol from the held answer; otherwise the batch receipt
    // and average time.
    if (Sincrono_) {
        const TRetConsSitNFe& r = *retSincrono_;
        return plat::Format(
            "Versão Layout: %s \r\nAmbiente: %s \r\nVersão Aplicativo: %s \r\nStatus Código: %s \r\n"
            "Status Descrição: %s \r\nUF: %s \r\ndhRecbto: %s \r\nchNFe: %s \r\n",
            r.versao.c_str(), TpAmbToStr(r.tpAmb).c_str(), r.verAplic.c_str(), std::to_string(r.protNFe.cStat).c_str(),
            r.protNFe.xMotivo.c_str(), uf, DataHoraTexto(r.dhRecbto).c_str(), r.chNfe.c_str());
    }
    return plat::Format(
        "Versão Layout: %s \r\nAmbiente: %s \r\nVersão Aplicativo: %s \r\nStatus Código: %s \r\nStatus Descrição: "
        "%s \r\nUF: %s \r\nRecibo: %s \r\nRecebimento: %s \r\nTempo Médio: %s \r\n",
        versao_.c_str(), TpAmbToStr(TpAmb_).c_str(), verAplic_.c_str(), std::to_string(cStat_).c_str(),
        xMotivo_.c_str(), uf, Recibo().c_str(), DataHoraTexto(dhRecbto_).c_str(), std::to_string(TMed_).c_str());
}

std::string TNFeRecepcao::GerarPrefixoArquivo() {
    // Asynchronous files use the batch number; synchronous answers switch the answer suffix to
    // pro-rec with the receipt as prefix, or to pro-lot with the batch number when there is no
    // receipt.
    if (!Sincrono_) return Lote();
    if (!Recibo().empty()) {
        ArqResp_ = "pro-rec";
        return Recibo();
    }
    ArqResp_ = "pro-lot";
    return Lote();
}
