/*
 * Runs the consult as steps of the base Executar. The key set through NFeChave decides the model,
 * the state and so the endpoint, and the request is a consSitNFe for that key. TratarResposta
 * reads the answer into this object's fields before any note is touched. The answer's protocol,
 * cancellation and events go into holders that Clear replaces, so each call starts from empty
 * ones. Only after a processed or cancelled status does AtualizarNota look for the loaded note
 * with the same key, write the protocol into it and build RetNFeDFe from the note's nfeProc and
 * the answer's events.
 */
#include "sefaz/services/nfe_consulta.h"

#include "nfe/model/chave_acesso.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_text.h"
#include "platform/format.h"
#include "platform/text.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/component/nfe_notas_fiscais.h"
#include "sefaz/services/cons_sit.h"

namespace {

// The members of an answer's event that the consult keeps; the others stay at their
// defaults. A date-time goes with the offset it was written with.
void CopiarEvento(const TRetEventoNFe& o, TRetEventoNFe& d) {
    d.idLote = o.idLote;
    d.tpAmb = o.tpAmb;
    d.verAplic = o.verAplic;
    d.cOrgao = o.cOrgao;
    d.cStat = o.cStat;
    d.xMotivo = o.xMotivo;
    d.XML = o.XML;
    const nfe::evento::TInfEvento& oi = o.InfEvento;
    nfe::evento::TInfEvento& di = d.InfEvento;
    di.id = oi.id;
    di.tpAmb = oi.tpAmb;
    di.CNPJ = oi.CNPJ;
    di.chNFe = oi.chNFe;
    di.dhEvento = oi.dhEvento;
    di.dhEventoFuso = oi.dhEventoFuso;
    di.tpEvento = oi.tpEvento;
    di.nSeqEvento = oi.nSeqEvento;
    di.versaoEvento = oi.versaoEvento;
    di.detEvento.xCorrecao = oi.detEvento.xCorrecao;
    di.detEvento.xCondUso(oi.detEvento.xCondUso());
    di.detEvento.nProt = oi.detEvento.nProt;
    di.detEvento.xJust = oi.detEvento.xJust;
    // d gets one new result per result of o, in the same order, each copied member by member.
    for (int j = 0; j < o.retEvento.Count(); ++j) {
        const nfe::evento::TRetInfEvento& r = o.retEvento.Items(j).RetInfEvento;
        nfe::evento::TRetInfEvento& c = d.retEvento.New().RetInfEvento;
        c.Id = r.Id;
        c.tpAmb = r.tpAmb;
        c.verAplic = r.verAplic;
        c.cOrgao = r.cOrgao;
        c.cStat = r.cStat;
        c.xMotivo = r.xMotivo;
        c.chNFe = r.chNFe;
        c.tpEvento = r.tpEvento;
        c.xEvento = r.xEvento;
        c.nSeqEvento = r.nSeqEvento;
        c.CNPJDest = r.CNPJDest;
        c.emailDest = r.emailDest;
        c.dhRegEvento = r.dhRegEvento;
        c.dhRegEventoFuso = r.dhRegEventoFuso;
        c.nProt = r.nProt;
        c.XML = r.XML;
    }
}

}  // namespace

// Clear is qualified so the consult's own Clear runs even for a derived class; it gives the
// holders their first objects, which protNFe, retCancNFe and procEventoNFe dereference without a
// check.
TNFeConsulta::TNFeConsulta(TIbiraNFe& owner, TNotasFiscais& notas) : TNFeWebService(owner), notas_(notas) {
    TNFeConsulta::Clear();
}

TNFeConsulta::~TNFeConsulta() = default;

void TNFeConsulta::Clear() {
    TNFeWebService::Clear();
    Status_ = TStatusIbiraNFe::stNFeConsulta;
    Layout_ = TLayOut::LayNfeConsulta;
    // ArqEnv and ArqResp name the saved request and answer; their prefix is the key (see
    // GerarPrefixoArquivo).
    ArqEnv_ = "ped-sit";
    ArqResp_ = "sit";
    verAplic_.clear();
    XMotivo_.clear();
    Protocolo_.clear();
    versao_.clear();
    RetNFeDFe_.clear();
    cStat_ = 0;
    DhRecbto_ = 0;
    // Environment and state start from the configuration; DefinirURL and the answer replace them
    // later.
    TpAmb_ = confNFe_.WebServices().Ambiente();
    cUF_ = confNFe_.WebServices().UFCodigo();
    // New holders rather than emptied ones: the previous answer's protocol, cancellation and
    // events go away whole.
    protNFe_ = std::make_unique<TProcNFe>();
    retCancNFe_ = std::make_unique<TRetCancNFe>();
    procEventoNFe_ = std::make_unique<TRetEventoNFeCollection>();
}

void TNFeConsulta::NFeChave(const std::string& v) {
    // The test uses the value as given, before its prefix is removed, so "NFe" plus the stored key
    // is validated again; NFeChave_ is only ever set to the bare key.
    if (v == NFeChave_) return;
    const std::string chave = RetirarPrefixoChave(v);
    if (!ValidarChave(chave)) throw EIbiraNFeException("Chave \"" + v + "\" inválida.");
    NFeChave_ = chave;
}

void TNFeConsulta::DefinirURL() {
    VersaoServico_.clear();
    URL_.clear();
    // Model and state come from the key itself, not the configuration, so a consult can reach
    // another state's endpoint.
    const TpcnModeloDF modelo = ModeloDFDaChave(NFeChave_);
    cUF_ = ExtrairUFChave(NFeChave_);
    double versao = VersaoDFToDbl(confNFe_.Geral().VersaoDF());
    // With notes loaded, the first note's environment is used; otherwise the configuration's.
    TpAmb_ = notas_.Count() > 0 ? notas_.Items(0).NFe().Ide.tpAmb.Valor() : confNFe_.WebServices().Ambiente();
    const std::string uf = SecaoDaUF(cUF_);
    nfe_.LerServicoDeParams(ModeloDFToPrefixo(modelo), uf, TpAmb_, LayOutToServico(TLayOut::LayNfeConsulta), versao,
                            URL_, Servico_, SoapAction_);
    // VersaoServico is the value versao holds after the lookup, written with two decimals, e.g.
    // 4.0 gives "4.00".
    VersaoServico_ = plat::Format("%.2f", versao);
}

void TNFeConsulta::DefinirServicoEAction() {
    const TGeralConfNFe& geral = confNFe_.Geral();
    if (geral.VersaoDF() < TpcnVersaoDF::ve400) {
        // Below 4.00 the names are fixed: the case the code calls bahia (state code 29, NF-e,
        // 3.10, normal emission) uses NfeConsulta, every other one NfeConsulta2.
        const bool bahia = confNFe_.WebServices().UFCodigo() == 29 && geral.ModeloDF() == TpcnModeloDF::moNFe &&
                           geral.VersaoDF() == TpcnVersaoDF::ve310 && geral.FormaEmissao() == TIbiraTipoEmissao::teNormal;
        Servico_ = ObterNameSpaceWsdl() + (bahia ? "NfeConsulta" : "NfeConsulta2");
        SoapAction_ = Servico_;
        return;
    }
    // From 4.00 on, a service and action the endpoint lookup already gave are kept; only empty
    // ones get these defaults.
    if (Servico_.empty()) Servico_ = ObterNameSpaceWsdl() + "NFeConsultaProtocolo4";
    if (SoapAction_.empty()) SoapAction_ = Servico_ + "/nfeConsultaNF";
}

void TNFeConsulta::DefinirDadosMsg() {
    TConsSitNFe cons;
    cons.tpAmb = TpAmb_;
    cons.chNFe = NFeChave_;
    cons.Versao = VersaoServico_;
    DadosMsg_ = cons.GerarXML();
}

// The SOAP header carries the key's state, as set by DefinirURL, or the answer's after a call.
std::string TNFeConsulta::GerarUFSoap() { return "<cUF>" + std::to_string(cUF_) + "</cUF>"; }

bool TNFeConsulta::TratarResposta() {
    // Each result element name is tried in turn, covering the older and 4.00 layouts;
    // ExtrairRetorno raises when none yields text.
    ExtrairRetorno({"NfeConsultaNF2Result", "NfeConsultaNFResult", "nfeResultMsg"});
    TRetConsSitNFe ret(VersaoServico_);
    LerRetornoConsSit(ret, RetWS_);

    versao_ = ret.versao;
    TpAmb_ = ret.tpAmb;
    verAplic_ = ret.verAplic;
    cStat_ = ret.cStat;
    XMotivo_ = ret.xMotivo;
    cUF_ = ret.cUF;
    // Msg starts as the answer's reason; a cancellation or a protocol found below replaces it.
    Msg_ = XMotivo_;
    bool cancelamento = false;

    // A cancellation answer (its cStat above zero) gives the protocol and time that decide the
    // situation.
    if (ret.retCancNFe.cStat > 0) {
        *retCancNFe_ = ret.retCancNFe;
        cancelamento = true;
        Protocolo_ = ret.retCancNFe.nProt;
        DhRecbto_ = ret.retCancNFe.dhRecbto;
        Msg_ = ret.xMotivo;
    }

    // protNFe_ mirrors the answer's protocol whatever the status, so it is readable even when
    // Executar returns false.
    TProcNFe& prot = *protNFe_;
    prot.PathNFe(ret.protNFe.PathDFe);
    prot.PathRetConsReciNFe(ret.protNFe.PathRetConsReciDFe);
    prot.PathRetConsSitNFe(ret.protNFe.PathRetConsSitDFe);
    prot.tpAmb(ret.protNFe.tpAmb);
    prot.verAplic(ret.protNFe.verAplic);
    prot.chNFe(ret.protNFe.chDFe);
    prot.dhRecbto(ret.protNFe.dhRecbto);
    prot.nProt(ret.protNFe.nProt);
    prot.digVal(ret.protNFe.digVal);
    prot.cStat(ret.protNFe.cStat);
    prot.xMotivo(ret.protNFe.xMotivo);
    prot.cMsg(ret.protNFe.cMsg);
    prot.xMsg(ret.protNFe.xMsg);
    prot.Versao(versao_);

    // The event list is replaced only when the answer has events; a later cancellation event
    // overrides the protocol, time and message of an earlier one.
    if (ret.procEventoNFe() && ret.procEventoNFe()->Count() > 0) {
        procEventoNFe_->Clear();
        for (int i = 0; i < ret.procEventoNFe()->Count(); ++i) {
            const TRetEventoNFe& origem = ret.procEventoNFe()->Items(i).RetEventoNFe;
            CopiarEvento(origem, procEventoNFe_->New().RetEventoNFe);
            for (int j = 0; j < origem.retEvento.Count(); ++j) {
                const nfe::evento::TRetInfEvento& r = origem.retEvento.Items(j).RetInfEvento;
                if (r.tpEvento == TIbiraTipoEvento::teCancelamento || r.tpEvento == TIbiraTipoEvento::teCancSubst) {
                    cancelamento = true;
                    Protocolo_ = r.nProt;
                    DhRecbto_ = r.dhRegEvento;
                    Msg_ = r.xMotivo;
                }
            }
        }
    }
    // The authorisation protocol counts only when no cancellation was found, e.g. a note cancelled
    // by event reports the event's nProt, not the authorisation's.
    if (!cancelamento && !ret.protNFe.nProt.empty()) {
        Protocolo_ = ret.protNFe.nProt;
        DhRecbto_ = ret.protNFe.dhRecbto;
        Msg_ = ret.protNFe.xMotivo;
    }

    const bool resultado = TIbiraNFe::CstatProcessado(cStat_) || TIbiraNFe::CstatCancelada(cStat_);
    // Any other status returns here, after the fields are set but before any note is touched.
    if (!resultado) return false;
    for (int i = 0; i < notas_.Count(); ++i) {
        // Only the first note whose NumID equals the bare key is updated.
        if (notas_.Items(i).NumID() == RetirarPrefixoChave(NFeChave_)) {
            AtualizarNota(notas_.Items(i), ret, TIbiraNFe::CstatCancelada(cStat_));
            break;
        }
    }
    return true;
}

void TNFeConsulta::AtualizarNota(NotaFiscal& nota, const TRetConsSitNFe& ret, bool cancelada) {
    // atualizar needs the answer's protNFe text; for a cancelled status it also needs
    // AtualizarXMLCancelado or a processed cStat inside protNFe.
    const bool atualizarCancelada = confNFe_.Geral().AtualizarXMLCancelado();
    const bool atualizar = !ret.XMLprotNFe.empty() &&
                           (!cancelada || atualizarCancelada || TIbiraNFe::CstatProcessado(ret.protNFe.cStat));
    // Base64 is case-sensitive: a digest that differs in letter case is another digest.
    if (confNFe_.Geral().ValidarDigest() && !ret.protNFe.digVal.empty() &&
        !nota.NFe().signature.DigestValue.empty() && ret.protNFe.digVal != nota.NFe().signature.DigestValue)
        throw EIbiraNFeException("DigestValue do documento " + nota.NumID() + " não confere.");

    TProcNFe& proc = nota.NFe().procNFe;
    // A cancelled note with AtualizarXMLCancelado takes the answer's header fields and the
    // protocol and time TratarResposta chose, not protNFe's.
    if (atualizar && cancelada && atualizarCancelada) {
        proc.tpAmb(ret.tpAmb);
        proc.verAplic(ret.verAplic);
        proc.chNFe(ret.chNfe);
        proc.dhRecbto(DhRecbto_);
        proc.nProt(Protocolo_);
        proc.digVal(ret.protNFe.digVal);
        proc.xMotivo(ret.xMotivo);
        proc.Versao(versao_);
        proc.cStat(cStat_);
        nota.GerarXML();
    } else if (atualizar) {
        proc.tpAmb(ret.protNFe.tpAmb);
        proc.verAplic(ret.protNFe.verAplic);
        proc.chNFe(ret.protNFe.chDFe);
        proc.dhRecbto(ret.protNFe.dhRecbto);
        proc.nProt(ret.protNFe.nProt);
        proc.digVal(ret.protNFe.digVal);
        proc.xMotivo(ret.protNFe.xMotivo);
        proc.cMsg(ret.protNFe.cMsg);
        proc.xMsg(ret.protNFe.xMsg);
        // The answer's version, or the service's when the answer had none.
        proc.Versao(!versao_.empty() ? versao_ : VersaoServico_);
        proc.XML_prot(ret.XMLprotNFe);
        // the situation is the answer's: a cancelled note keeps its authorisation protocol
        // but is not taken for an authorised one
        proc.cStat(cStat_);
        nota.GerarXML();
    } else {
        // Without an update only the status is stored and the note's XML is not regenerated.
        proc.cStat(cStat_);
    }

    // The note with its events: the nfeProc's elements and the answer's procEventoNFe, each
    // found by namespace and name and taken as written, declaring what it inherited.
    RetNFeDFe_.clear();
    std::string erro;
    const auto resposta = nfe::xml::ParseXmlSafely(RetWS_, erro);
    const xmlNode* raiz = nfe::xml::Raiz(resposta);
    std::string textoEventos;
    // Only procEventoNFe elements directly under the answer's root count, each written with the
    // namespaces it uses.
    for (const xmlNode* n = raiz ? raiz->children : nullptr; n; n = n->next)
        if (nfe::xml::EhElementoNFe(n, "procEventoNFe"))
            textoEventos += nfe::xml::TextoDoElemento(RetWS_, n, nfe::xml::TNamespaces::Usados);
    // No events means RetNFeDFe stays empty, even when the note was updated.
    if (textoEventos.empty()) return;
    // The answer root's versao becomes the procNFe wrapper's version.
    const std::string versaoEventos = nfe::xml::AtributoDe(raiz, "versao");
    std::string textoNota;
    const auto documento = nfe::xml::ParseXmlSafely(nota.XMLOriginal(), erro);
    const xmlNode* envelope = nfe::xml::Raiz(documento);
    // The note's elements are taken only when its original XML is an nfeProc; otherwise procNFe is
    // written empty.
    if (envelope && nfe::xml::EhElementoNFe(envelope, "nfeProc"))
        for (const xmlNode* n = envelope->children; n; n = n->next)
            if (n->type == XML_ELEMENT_NODE)
                textoNota += nfe::xml::TextoDoElemento(nota.XMLOriginal(), n, nfe::xml::TNamespaces::EmEscopo);
    // For example the declaration, then <NFeDFe><procNFe
    // versao="4.00"><NFe…/><protNFe…/></procNFe><procEventoNFe…/></NFeDFe>.
    RetNFeDFe_ = std::string(nfe::xml::kDeclaracaoUTF8) + "<NFeDFe><procNFe versao=\"" + versaoEventos + "\">" +
                 textoNota + "</procNFe>" + textoEventos + "</NFeDFe>";
}

// Empty state and zero time print as blanks; the key appears twice, as Identificador and Chave
// Acesso, and the digest is the one protNFe_ received.
std::string TNFeConsulta::GerarMsgLog() {
    const std::string uf = cUF_ > 0 ? CodUFToUF(cUF_) : std::string();
    const std::string dh = DhRecbto_ == 0 ? std::string() : plat::FormatDateTime("dd/mm/yyyy hh:nn:ss", DhRecbto_);
    return plat::Format(
        "Versão Layout: %s \r\nIdentificador: %s \r\nAmbiente: %s \r\nVersão Aplicativo: %s \r\nStatus Código: %s "
        "\r\nStatus Descrição: %s \r\nUF: %s \r\nChave Acesso: %s \r\nRecebimento: %s \r\nProtocolo: %s \r\nDigest "
        "Value: %s \r\n",
        versao_.c_str(), NFeChave_.c_str(), TpAmbToStr(TpAmb_).c_str(), verAplic_.c_str(),
        std::to_string(cStat_).c_str(), XMotivo_.c_str(), uf.c_str(), NFeChave_.c_str(), dh.c_str(),
        Protocolo_.c_str(), protNFe_->digVal().c_str());
}

// Saved files take the trimmed key as prefix instead of the base's time stamp, so consults of one
// key share names.
std::string TNFeConsulta::GerarPrefixoArquivo() { return plat::Trim(NFeChave_); }
