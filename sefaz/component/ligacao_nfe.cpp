/*
 * Reads note texts and event documents into the component's records through the document layer.
 * The shared child lookups give empty text, 0 or the zero date for a missing element, so most
 * reads need no null checks. LerNota parses the text and, for an nfeProc or procNFe envelope,
 * reads the protocol first and then moves into its NFe. It then reads infNFe's required
 * attributes, the header, parties, totals, the supplementary QR block and the signature.
 * TRetEventoNFe::LerXml picks a reader by the root's local name: LerInfEvento fills InfEvento, and
 * LerRetInfEvento appends one retEvento item per answer.
 */
#include "sefaz/component/ligacao_nfe.h"

#include "nfe/model/layout.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_writer.h"
#include "platform/text.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/component/leitura_xml.h"

namespace sefaz::nfexml {

namespace {

using nfe::nota::TNFe;
using namespace sefaz::xml;

// The protocol of an envelope: the children of infProt.
void LerProtocolo(const TIbiraXmlNode* protNFe, TNFe& nfe) {
    // A null protNFe also ends here, because Filho of null is null, and procNFe is then left
    // untouched.
    const TIbiraXmlNode* inf = Filho(protNFe, "infProt");
    if (!inf) return;
    TProcNFe& p = nfe.procNFe;
    p.tpAmb(Ambiente(inf));
    p.verAplic(Texto(inf, "verAplic"));
    p.chNFe(Texto(inf, "chNFe"));
    // DataHora drops the offset, so the same text is read a second time for the time zone.
    p.dhRecbto(DataHora(inf, "dhRecbto"));
    p.dhRecbtoFuso(nfe::leiaute::FusoDoTexto(Texto(inf, "dhRecbto")));
    p.nProt(Texto(inf, "nProt"));
    p.digVal(Texto(inf, "digVal"));
    // A missing cStat reads as 0, the same as no status at all.
    p.cStat(Inteiro(inf, "cStat"));
    p.xMotivo(Texto(inf, "xMotivo"));
    p.cMsg(Inteiro(inf, "cMsg"));
    p.xMsg(Texto(inf, "xMsg"));
}

}  // namespace

void LerNota(const std::string& xml, TNFe& nfe) {
    TIbiraXmlDocument doc;
    doc.LoadFromXml(xml);
    const TIbiraXmlNode* nota = doc.Root();
    const std::string raiz = nota->Name();
    // The root and protNFe/NFe are matched with Name() and Find(), not the any-prefix lookup used
    // for the inner children.
    if (raiz == "nfeProc" || raiz == "procNFe") {
        LerProtocolo(nota->Childrens().Find("protNFe"), nfe);
        nota = nota->Childrens().Find("NFe");
        // An envelope without NFe keeps the protocol already read and fills nothing else.
        if (!nota) return;
    }
    const TIbiraXmlNode* inf = nota->Childrens().Find("infNFe");
    // Only infNFe and its Id and versao attributes are required; every later read accepts absence.
    if (!inf) throw EIbiraNFeException("Arquivo xml incorreto.");
    const TIbiraXmlAttribute* id = inf->Attributes().Items("Id");
    if (!id) throw EIbiraNFeException("Não encontrei o atributo: Id");
    nfe.infNFe.ID = id->Content();
    const TIbiraXmlAttribute* versao = inf->Attributes().Items("versao");
    if (!versao) throw EIbiraNFeException("Não encontrei o atributo: versao");
    // The attribute is trimmed before conversion, so " 4.00" becomes 4.0.
    nfe.infNFe.Versao = TIbiraVariant(plat::Trim(versao->Content())).AsDouble();

    // A missing ide makes every header field below 0 or empty, because the helpers take null as
    // absent.
    const TIbiraXmlNode* ide = Filho(inf, "ide");
    nfe.Ide.cUF = Inteiro(ide, "cUF");
    nfe.Ide.cNF = Inteiro(ide, "cNF");
    nfe.Ide.natOp = Texto(ide, "natOp");
    nfe.Ide.modelo = Inteiro(ide, "mod");
    nfe.Ide.serie = Inteiro(ide, "serie");
    nfe.Ide.nNF = Inteiro(ide, "nNF");
    // The emission element depends on the version: for versao 2.00 it is dEmi, and for 3.10 or
    // 4.00 it is dhEmi.
    const char* emissao = nfe.infNFe.Versao < 3.00 ? "dEmi" : "dhEmi";
    nfe.Ide.dEmi = DataHora(ide, emissao);
    nfe.Ide.dEmiFuso = nfe::leiaute::FusoDoTexto(Texto(ide, emissao));
    nfe.Ide.tpImp = Codigo(StrToTpImp, Texto(ide, "tpImp"), TIbiraTipoImpressao::tiSemGeracao);
    nfe.Ide.tpEmis = Codigo(StrToTpEmis, Texto(ide, "tpEmis"), TIbiraTipoEmissao::teNormal);
    nfe.Ide.cDV = Inteiro(ide, "cDV");
    nfe.Ide.tpAmb = Ambiente(ide);

    nfe.Emit.CNPJCPF = LerCNPJCPF(Filho(inf, "emit"));
    const TIbiraXmlNode* dest = Filho(inf, "dest");
    nfe.Dest.CNPJCPF = LerCNPJCPF(dest);
    nfe.Dest.idEstrangeiro = Texto(dest, "idEstrangeiro");
    // Filho of a null total gives a null ICMSTot, so a missing total raises nothing.
    const TIbiraXmlNode* tot = Filho(Filho(inf, "total"), "ICMSTot");
    nfe.Total.ICMSTot.vICMS = Dinheiro(tot, "vICMS");
    nfe.Total.ICMSTot.vNF = Dinheiro(tot, "vNF");

    // infNFeSupl and Signature are siblings of infNFe, so they are looked up under the note, not
    // under inf.
    if (const TIbiraXmlNode* supl = Filho(nota, "infNFeSupl")) {
        nfe.infNFeSupl.qrCode = Texto(supl, "qrCode");
        nfe.infNFeSupl.urlChave = Texto(supl, "urlChave");
    }
    LerSignature(Filho(nota, "Signature"), nfe.signature);
}

// A single function-local writer is created on the first call and starts empty; assigning to the
// returned reference installs a writer for every caller.
TEscritor& Escritor() {
    static TEscritor escritor;
    return escritor;
}

// ---------------------------------------------------------------- events

namespace {

using namespace sefaz::xml;

void LerInfEvento(const TIbiraXmlNode* no, TInfEvento& e) {
    if (!no) return;
    e.id = Atributo(no, "Id");
    e.cOrgao = Inteiro(no, "cOrgao");
    e.tpAmb = Ambiente(no);
    e.CNPJ = LerCNPJCPF(no);
    e.chNFe = Texto(no, "chNFe");
    e.dhEvento = DataHora(no, "dhEvento");
    e.tpEvento = Codigo(StrToTpEventoNFe, Texto(no, "tpEvento"), TIbiraTipoEvento::teNaoMapeado);
    e.nSeqEvento = Inteiro(no, "nSeqEvento");
    e.versaoEvento = Texto(no, "verEvento");
    if (const TIbiraXmlNode* det = Filho(no, "detEvento")) {
        e.detEvento.versao = Atributo(det, "versao");
        e.detEvento.descEvento = Texto(det, "descEvento");
        e.detEvento.xCorrecao = Texto(det, "xCorrecao");
        e.detEvento.xCondUso = Texto(det, "xCondUso");
        e.detEvento.nProt = Texto(det, "nProt");
        e.detEvento.xJust = Texto(det, "xJust");
    }
}

// Each call appends a new item, so a document with three retEvento elements yields three items.
void LerRetInfEvento(const TIbiraXmlNode* no, TRetEventoNFe& ret) {
    if (!no) return;
    TRetInfEvento& r = ret.retEvento.New().RetInfEvento;
    // XML keeps the answer element's full text as received.
    r.XML = no->OuterXml();
    r.Id = Atributo(no, "Id");
    r.tpAmb = Ambiente(no);
    r.verAplic = Texto(no, "verAplic");
    r.cOrgao = Inteiro(no, "cOrgao");
    r.cStat = Inteiro(no, "cStat");
    r.xMotivo = Texto(no, "xMotivo");
    r.chNFe = Texto(no, "chNFe");
    r.tpEvento = Codigo(StrToTpEventoNFe, Texto(no, "tpEvento"), TIbiraTipoEvento::teNaoMapeado);
    r.xEvento = Texto(no, "xEvento");
    r.nSeqEvento = Inteiro(no, "nSeqEvento");
    r.CNPJDest = Texto(no, "CNPJDest");
    // CPFDest is used only when CNPJDest is absent or empty.
    if (r.CNPJDest.empty()) r.CNPJDest = Texto(no, "CPFDest");
    r.emailDest = Texto(no, "emailDest");
    r.cOrgaoAutor = Inteiro(no, "cOrgaoAutor");
    r.dhRegEvento = DataHora(no, "dhRegEvento");
    r.nProt = Texto(no, "nProt");
}

void LerRetEnvEvento(const TIbiraXmlNode* no, TRetEventoNFe& ret) {
    ret.versao = Atributo(no, "versao");
    // idLote is read as 64 bits, because Inteiro would cut it to int.
    ret.idLote = Valor(no, "idLote", TIbiraTipoCampo::tcInt).AsInt64();
    // tpAmb is written only when present, since Ambiente would otherwise put production over a
    // value already set.
    if (!Texto(no, "tpAmb").empty()) ret.tpAmb = Ambiente(no);
    ret.verAplic = Texto(no, "verAplic");
    ret.cOrgao = Inteiro(no, "cOrgao");
    ret.cStat = Inteiro(no, "cStat");
    ret.xMotivo = Texto(no, "xMotivo");
    // Only direct retEvento children of the given node are read, each through its infEvento.
    for (const TIbiraXmlNode* r : no->Childrens().FindAll("retEvento")) LerRetInfEvento(Filho(r, "infEvento"), ret);
}

}  // namespace

bool TRetEventoNFe::LerXml() {
    // An empty text returns false before any member is touched.
    if (XmlRetorno.empty()) return false;
    try {
        TIbiraXmlDocument doc;
        doc.LoadFromXml(XmlRetorno);
        const TIbiraXmlNode* raiz = doc.Root();
        const std::string nome = raiz->LocalName();
        if (nome == "procEventoNFe" || nome == "envEvento") {
            versao = Atributo(raiz, "versao");
            const TIbiraXmlNode* evento = Filho(raiz, "evento");
            // versao has already been set when a missing evento makes this return false.
            if (!evento) return false;
            LerInfEvento(Filho(evento, "infEvento"), InfEvento);
            // The answer fields and any retEvento items are read from the same root as the event.
            LerRetEnvEvento(raiz, *this);
        } else if (nome == "retEnvEvento") {
            LerRetEnvEvento(raiz, *this);
        } else if (nome == "evento") {
            LerInfEvento(Filho(raiz, "infEvento"), InfEvento);
        }
        // Any other root name also returns true, with nothing read.
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace sefaz::nfexml
