// The NF-e reader over notes written by other programs: every value of every element
// kept, the roots and the envelope, the version switches, the choice of the ICMS group
// with its re-mapping, unknown codes kept with an alert, and the reader's failures.
#include <iterator>

#include <gtest/gtest.h>

#include "fakes/custo.h"
#include "nfe/exception.h"
#include "nfe/model/layout.h"
#include "nfe/nfce_assinada.h"
#include "nfe/reader/conferencia.h"
#include "nfe/reader/nfe_xml_reader.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

using namespace nfe::nota;

std::string Fixture(const std::string& nome) { return plat::ReadFileBytes(testing_nfe::FixturePath(nome)); }

// Reads the text into `nfe`; the reader's alerts come back.
std::vector<std::string> Ler(const std::string& xml, TNFe& nfe) {
    TNFeXmlReader leitor(&nfe);
    leitor.Arquivo(xml);
    EXPECT_TRUE(leitor.LerXml());
    return leitor.Alertas();
}

std::string Juntar(const std::vector<std::string>& v) {
    std::string t;
    for (const auto& s : v) t += s + "\n";
    return t;
}

TEST(NFeXmlReader, EveryValueOfEveryElementIsKept) {
    struct Caso {
        const char* arquivo;
        int minimo;  // values compared at least
        std::vector<std::string> divergencias;  // what the reader changes on purpose
    } casos[] = {
        {"nfce.xml", 60, {}},
        {"nfce_proc_v400.xml", 100, {}},
        {"nfe_icms_v400.xml", 700, {}},
        {"nfe_simples_proc_v400.xml", 200, {}},
        // a name whose ampersand the file escaped twice is read with it decoded
        {"nfe_servico_reforma_procNFe.xml", 300, {"/NFe/infNFe/dest/xNome: 'JOSE &amp; FILHOS' / 'JOSE & FILHOS'"}},
        {"nfe_v310.xml", 80, {}},
        {"nfe_v200.xml", 80, {}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.arquivo);
        const std::string xml = Fixture(caso.arquivo);
        TNFe nfe;
        EXPECT_TRUE(Ler(xml, nfe).empty());
        const auto r = testing_nfe::ConferirNota(xml, nfe);
        EXPECT_EQ(r.divergencias, caso.divergencias) << Juntar(r.divergencias);
        EXPECT_TRUE(r.semLinha.empty()) << Juntar(r.semLinha);
        for (const auto& s : r.semMembro)
            EXPECT_TRUE(plat::EndsWith(s, "/Signature") || plat::EndsWith(s, "/@versao") || plat::EndsWith(s, "/@Id")) << s;
        EXPECT_GE(r.conferidos, caso.minimo);
    }
}

// The ICMS group present fills the record; CST and CSOSN come from inside it; the partition
// and substitute groups re-map their CSTs. The IPI situation defaults by the note's direction.
TEST(NFeXmlReader, GroupSelectionByItem) {
    TNFe icms, simples, antiga;
    Ler(Fixture("nfe_icms_v400.xml"), icms);
    Ler(Fixture("nfe_simples_proc_v400.xml"), simples);
    Ler(Fixture("nfe_v200.xml"), antiga);
    using T = TCSTIcms;
    const T csts[] = {T::cst00, T::cst02, T::cst10, T::cst15, T::cst20, T::cst30, T::cst41, T::cst51, T::cst53,
                      T::cst60, T::cst61, T::cst70, T::cst90, T::cstPart10, T::cstPart90, T::cstRep41, T::cstRep60};
    ASSERT_EQ(icms.Det.Count(), 17);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(icms.Det[i].Imposto.ICMS.CST, csts[i]) << "item " << i + 1;
        EXPECT_EQ(icms.Det[i].Imposto.ICMS.CSOSN, TCSOSNIcms::csosnVazio) << "item " << i + 1;
        EXPECT_EQ(icms.Det[i].Prod.nItem, i + 1);
    }
    using S = TCSOSNIcms;
    const S csosns[] = {S::csosn101, S::csosn103, S::csosn300, S::csosn400, S::csosn201, S::csosn203, S::csosn500, S::csosn900};
    ASSERT_EQ(simples.Det.Count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(simples.Det[i].Imposto.ICMS.CSOSN, csosns[i]) << "item " << i + 1;
        EXPECT_EQ(simples.Det[i].Imposto.ICMS.CST, T::cstVazio) << "item " << i + 1;
    }
    // IPITrib, IPITrib by unit, IPINT, cEnq alone in an output note, cEnq alone in an input note
    EXPECT_EQ(icms.Det[0].Imposto.IPI.CST, TpcnCstIpi::ipi50);
    EXPECT_EQ(icms.Det[1].Imposto.IPI.CST, TpcnCstIpi::ipi99);
    EXPECT_EQ(icms.Det[2].Imposto.IPI.CST, TpcnCstIpi::ipi53);
    EXPECT_EQ(icms.Det[3].Imposto.IPI.CST, TpcnCstIpi::ipi03);
    EXPECT_EQ(antiga.Det[0].Imposto.IPI.CST, TpcnCstIpi::ipi53);
    // the reduction's reason only with a reduction; indDeduzDeson as written
    EXPECT_EQ(icms.Det[3].Imposto.ICMS.motRedAdRem, TmotRedAdRem::motOutros);
    EXPECT_EQ(icms.Det[4].Imposto.ICMS.indDeduzDeson, TIndicadorEx::tieSim);
    EXPECT_EQ(icms.Det[5].Imposto.ICMS.indDeduzDeson, TIndicadorEx::tieNao);
    EXPECT_EQ(icms.Det[0].Imposto.ICMS.indDeduzDeson, TIndicadorEx::tieNenhum);
    // several groups in one ICMS: the last in reading order wins
    TNFe dois;
    std::string xml = Fixture("nfce.xml");
    xml = plat::ReplaceAll(xml, "<ICMSSN102>", "<ICMS60><orig>1</orig><CST>60</CST><vBCSTRet>5.00</vBCSTRet></ICMS60><ICMSSN102>");
    Ler(xml, dois);
    EXPECT_EQ(dois.Det[0].Imposto.ICMS.CSOSN, TCSOSNIcms::csosn102);
    EXPECT_EQ(dois.Det[0].Imposto.ICMS.CST, TCSTIcms::cstVazio);  // every member read again from ICMSSN102
    EXPECT_EQ(dois.Det[0].Imposto.ICMS.vBCSTRet, plat::Currency());
}

TEST(NFeXmlReader, VersionSwitches) {
    struct Caso {
        const char* arquivo;
        double versao;
        plat::TDateTime dEmi;
        std::string fuso;
        int pagamentos;
        TpcnIndicadorPagamento indPag;
        TindIEDest indIEDest;
    } casos[] = {
        {"nfe_v200.xml", 2.00, plat::EncodeDate(2010, 3, 4), "", 0, TpcnIndicadorPagamento::ipPrazo, TindIEDest::inNaoContribuinte},
        {"nfe_v310.xml", 3.10, plat::EncodeDateTime(2015, 5, 4, 13, 14, 15, 0), "-05:00", 3, TpcnIndicadorPagamento::ipVista,
         TindIEDest::inNaoContribuinte},
        {"nfe_icms_v400.xml", 4.00, plat::EncodeDateTime(2024, 6, 10, 9, 15, 0, 0), "-04:00", 1,
         TpcnIndicadorPagamento::ipNenhum, TindIEDest::inContribuinte},
        {"nfce_proc_v400.xml", 4.00, plat::EncodeDateTime(2024, 6, 1, 11, 59, 58, 0), "-04:00", 2,
         TpcnIndicadorPagamento::ipNenhum, TindIEDest::inNaoContribuinte},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.arquivo);
        TNFe nfe;
        Ler(Fixture(c.arquivo), nfe);
        EXPECT_DOUBLE_EQ(nfe.infNFe.Versao, c.versao);
        EXPECT_EQ(nfe.Ide.dEmi, c.dEmi);
        EXPECT_EQ(nfe.Ide.dEmiFuso, c.fuso);
        EXPECT_EQ(nfe.pag.Count(), c.pagamentos);
        EXPECT_EQ(nfe.Ide.indPag, c.indPag);
        EXPECT_EQ(nfe.Dest.indIEDest, c.indIEDest);
    }
    TNFe v200, v310, v400, reforma;
    Ler(Fixture("nfe_v200.xml"), v200);
    Ler(Fixture("nfe_v310.xml"), v310);
    Ler(Fixture("nfe_icms_v400.xml"), v400);
    Ler(Fixture("nfe_servico_reforma_procNFe.xml"), reforma);
    EXPECT_EQ(v200.Ide.hSaiEnt, plat::EncodeTime(8, 9, 10, 0));
    EXPECT_EQ(v200.Ide.NFref.Count(), 1);
    EXPECT_EQ(v200.Det[1].Imposto.ISSQN.cSitTrib, TpcnISSQNcSitTrib::ISSQNcSitTribNORMAL);
    TNFe v200Servicos;  // below 3.00 the services' totals have no regime, not even the substitute
    Ler(plat::ReplaceAll(Fixture("nfe_v200.xml"), "</ICMSTot>", "</ICMSTot><ISSQNtot><vServ>10.00</vServ></ISSQNtot>"), v200Servicos);
    EXPECT_EQ(v200Servicos.Total.ISSQNtot.vServ, plat::Currency::FromRaw(100000));
    EXPECT_EQ(v200Servicos.Total.ISSQNtot.cRegTrib, TISSQNtot().cRegTrib);
    EXPECT_EQ(v310.pag[2].tPag, TpcnFormaPagamento::fpOutro);
    EXPECT_EQ(v310.Total.ISSQNtot.cRegTrib, TRegTribISSQN::RTISSNenhum);  // none given: the regime of "0"
    EXPECT_EQ(v310.Det[0].Prod.med[0].nLote, "LOTE9");
    EXPECT_EQ(v310.Dest.EnderDest.cPais, 2496);
    EXPECT_EQ(v400.Ide.dSaiEnt, plat::EncodeDateTime(2024, 6, 10, 16, 0, 0, 0));
    EXPECT_EQ(v400.Ide.dSaiEntFuso, "+00:00");  // "Z"
    EXPECT_EQ(v400.Dest.EnderDest.cPais, 1058);
    EXPECT_EQ(reforma.Ide.dhCont, plat::EncodeDateTime(2026, 10, 5, 9, 59, 0, 0));
    EXPECT_EQ(reforma.Ide.dhContFuso, "+01:00");
    EXPECT_EQ(reforma.Det[3].Imposto.IBSCBS.gAjusteCompet.competApur, plat::EncodeDate(2026, 3, 1));
    EXPECT_EQ(reforma.Det[0].Prod.tpCredPresIBSZFM, TTpCredPresIBSZFM::tcpBensConsumoFinal);
    EXPECT_EQ(reforma.infPAA.Modulus, "bW9kdWx1cw==");
}

// The protocol of the envelope: read into procNFe with the offset of its receipt time,
// and kept as the authority sent it.
TEST(NFeXmlReader, EnvelopeRootsAndTheProtocolAsReceived) {
    struct Caso {
        const char* arquivo;
        std::string nProt, fuso, xMsg;
        int cMsg;
    } casos[] = {
        {"nfe_simples_proc_v400.xml", "126240000012345", "-02:00", "Contribuinte com pendencia cadastral", 200},
        {"nfce_proc_v400.xml", "113240000098765", "+00:00", "", 0},
        {"nfe_servico_reforma_procNFe.xml", "141260000000078", "-03:00", "", 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.arquivo);
        const std::string xml = Fixture(c.arquivo);
        TNFe nfe;
        Ler(xml, nfe);
        EXPECT_EQ(nfe.procNFe.nProt(), c.nProt);
        EXPECT_EQ(nfe.procNFe.cStat(), 100);
        EXPECT_EQ(nfe.procNFe.dhRecbtoFuso(), c.fuso);
        EXPECT_EQ(nfe.procNFe.cMsg(), c.cMsg);
        EXPECT_EQ(nfe.procNFe.xMsg(), c.xMsg);
        EXPECT_EQ(nfe.procNFe.chNFe(), nfe.infNFe.ID.substr(3));
        const auto ini = xml.find("<protNFe");
        EXPECT_EQ(nfe.procNFe.XML_prot(), xml.substr(ini, xml.find("</protNFe>") + 10 - ini));
        EXPECT_EQ(nfe.Det.Count() > 0, true);
    }
    // the envelope alone; a prefixed infProt; any other root is the note itself
    const std::string prot =
        "<protNFe versao=\"4.00\"><n:infProt xmlns:n=\"http://www.portalfiscal.inf.br/nfe\" Id=\"ID1\"><n:tpAmb>2</n:tpAmb>"
        "<n:nProt>135240000000001</n:nProt><n:cStat>100</n:cStat></n:infProt></protNFe>";
    TNFe soProtocolo;
    Ler("<nfeProc versao=\"4.00\">" + prot + "</nfeProc>", soProtocolo);
    EXPECT_EQ(soProtocolo.procNFe.nProt(), "135240000000001");
    EXPECT_EQ(soProtocolo.procNFe.tpAmb(), TIbiraTipoAmbiente::taHomologacao);
    EXPECT_EQ(soProtocolo.procNFe.XML_prot(), prot);
    EXPECT_EQ(soProtocolo.Det.Count(), 0);
    const std::string nota = Fixture("nfce.xml");
    TNFe outraRaiz;
    Ler(plat::ReplaceAll(plat::ReplaceAll(nota, "<NFe ", "<Documento "), "</NFe>", "</Documento>"), outraRaiz);
    EXPECT_EQ(outraRaiz.Det.Count(), 1);
    EXPECT_TRUE(outraRaiz.procNFe.XML_prot().empty());
}

// A code the tables do not hold is kept as read, with an alert naming the tag and the code;
// an empty element is no unknown code; an exact reading still raises.
TEST(NFeXmlReader, UnknownCodesAreKeptWithAnAlert) {
    std::string xml = Fixture("nfce.xml");
    xml = plat::ReplaceAll(xml, "<tPag>01</tPag>", "<tPag>77</tPag>");
    xml = plat::ReplaceAll(xml, "<tpEmis>1</tpEmis>", "<tpEmis>X</tpEmis>");
    xml = plat::ReplaceAll(xml, "<CSOSN>102</CSOSN>", "<CSOSN>999</CSOSN>");
    xml = plat::ReplaceAll(xml, "<PISNT><CST>07</CST>", "<PISNT><CST>47</CST>");
    xml = plat::ReplaceAll(xml, "<tpImp>4</tpImp>", "<tpImp></tpImp>");
    TNFe nfe;
    const auto alertas = Ler(xml, nfe);
    ASSERT_EQ(alertas.size(), 4u) << Juntar(alertas);
    for (const char* t : {"/tpEmis(", "/CSOSN(", "/CST(", "/tPag("}) {
        bool achou = false;
        for (const auto& a : alertas) achou = achou || a.find(t) != std::string::npos;
        EXPECT_TRUE(achou) << t;
    }
    EXPECT_NE(alertas[0].find("[X]"), std::string::npos) << alertas[0];
    EXPECT_EQ(nfe.Ide.tpEmis.Desconhecido(), "X");
    EXPECT_EQ(nfe.Det[0].Imposto.ICMS.CSOSN.Desconhecido(), "999");
    EXPECT_EQ(nfe.Det[0].Imposto.PIS.CST.Desconhecido(), "47");
    EXPECT_EQ(nfe.pag[0].tPag.Desconhecido(), "77");
    EXPECT_FALSE(nfe.Ide.tpImp.TemDesconhecido());
    // every value still as the document has it, but the empty code, which reads as the table's first row
    const auto r = testing_nfe::ConferirNota(xml, nfe);
    EXPECT_EQ(r.divergencias, std::vector<std::string>{"/NFe/infNFe/ide/tpImp: '' / 0"}) << Juntar(r.divergencias);

    TNFe exata;
    try {
        Ler(plat::ReplaceAll(Fixture("nfce.xml"), "<natOp>", "<indPag>7</indPag><natOp>"), exata);
        FAIL();
    } catch (const EIbiraException& e) {
        EXPECT_STREQ(e.what(), "Valor string inválido para TpcnIndicadorPagamento: 7");
    }
}

TEST(NFeXmlReader, SubstitutesOfTheReader) {
    std::string xml = Fixture("nfce.xml");
    xml = plat::ReplaceAll(xml, "<cNF>12345678</cNF>", "<cNF>00000000</cNF>");
    xml = plat::ReplaceAll(xml, "<cPais>1058</cPais><xPais>BRASIL</xPais>", "<xPais></xPais>");
    const auto det = xml.substr(xml.find("<det "), xml.find("</det>") + 6 - xml.find("<det "));
    xml = plat::ReplaceAll(xml, det, plat::ReplaceAll(det, "nItem=\"1\"", "nItem=\"5\"") +
                                         plat::ReplaceAll(det, "nItem=\"1\"", "nItem=\"7\"") +
                                         plat::ReplaceAll(det, "nItem=\"1\"", "nItem=\"9\""));
    xml = plat::ReplaceAll(xml, "<qrCode><![CDATA[", "<qrCode>&lt;![CDATA[&lt;![CDATA[");
    xml = plat::ReplaceAll(xml, "]]></qrCode>", "]]&gt;</qrCode>");
    TNFe nfe;
    Ler(xml, nfe);
    EXPECT_EQ(nfe.Ide.cNF, -2);
    EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(nfe.Emit.EnderEmit.xPais, "BRASIL");
    ASSERT_EQ(nfe.Det.Count(), 3);
    EXPECT_EQ(nfe.Det[2].Prod.nItem, 3);
    EXPECT_EQ(nfe.Dest.indIEDest, TindIEDest::inNaoContribuinte);  // no dest
    EXPECT_EQ(nfe.infNFeSupl.qrCode.rfind("<![CDATA[https://", 0), 0u) << nfe.infNFeSupl.qrCode;

    // infPAA beside infNFe, as some writers put it
    TNFe paa;
    Ler(plat::ReplaceAll(Fixture("nfce.xml"), "</infNFe>", "</infNFe><infPAA><CNPJPAA>55444333000122</CNPJPAA></infPAA>"), paa);
    EXPECT_EQ(paa.infPAA.CNPJPAA, "55444333000122");
}

TEST(NFeXmlReader, Failures) {
    const std::string nota = Fixture("nfce.xml");
    const auto comId = [&](const std::string& de, const std::string& para) { return plat::ReplaceAll(nota, de, para); };
    struct Caso {
        std::string xml, mensagem;
    } casos[] = {
        {"", "Arquivo xml da Nfe não carregado."},
        {"<NFe><ide/></NFe>", "Arquivo xml incorreto."},
        {comId(" Id=\"NFe", " Chave=\"NFe"), "Não encontrei o atributo: Id"},
        {comId("versao=\"4.00\"", "ver=\"4.00\""), "Não encontrei o atributo: versao"},
        {comId("versao=\"4.00\"", "versao=\"quatro\""), "'quatro' não é um valor de ponto flutuante válido"},
        {comId("<dhEmi>2024-05-01T10:20:30-03:00</dhEmi>", "<dhEmi>ontem</dhEmi>"), ""},
        {comId("</infAdic>", "</infAdic>"), ""},
        {comId("</pag>", "</pag><cana><safra>2024</safra><forDia><qtde>1</qtde></forDia></cana>"), "Não encontrei o atributo: dia"},
        {comId("</infNFeSupl>",
               "</infNFeSupl><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo/></Signature>"),
         "Assinatura incompleta: SignedInfo ou KeyInfo não encontrado."},
    };
    for (const auto& c : casos) {
        TNFe nfe;
        TNFeXmlReader leitor(&nfe);
        leitor.Arquivo(c.xml);
        if (c.xml == nota) continue;  // a replacement that found nothing: no case
        try {
            leitor.LerXml();
            ADD_FAILURE() << c.mensagem;
        } catch (const plat::Exception& e) {
            if (!c.mensagem.empty()) { EXPECT_EQ(e.what(), c.mensagem); }
        }
    }
    TNFeXmlReader semDestino;
    semDestino.Arquivo(nota);
    EXPECT_THROW(semDestino.LerXml(), plat::Exception);
    TNFe nfe;
    TNFeXmlReader naoXml(&nfe);
    naoXml.Arquivo("isto não é xml");
    EXPECT_THROW(naoXml.LerXml(), EIbiraXmlException);

    EXPECT_DOUBLE_EQ(nfe::leitura::VersaoDoTexto(" 4,00 "), 4.00);
    EXPECT_DOUBLE_EQ(nfe::leitura::VersaoDoTexto("1.2.3"), 12.3);
}

}  // namespace

// What infNFe holds beyond what the reader reads is named in its alerts, by its path and
// with its text: a value of another layout version, a repeated single element, an element or
// a group the layout does not have. The notes of every fixture give none.
TEST(NFeXmlReader, ElementsItDoesNotReadAreNamedInItsAlerts) {
    struct Caso {
        const char* nome;
        std::string de, para;
        std::vector<std::string> caminhos;
    } casos[] = {
        {"an element of layout 2.00 in a 4.00 note", "<dhEmi>", "<dEmi>2024-05-20</dEmi><dhEmi>",
         {"/infNFe/ide/dEmi(Elemento não lido) - Não lido: uma nota gerada de novo não o terá [2024-05-20]."}},
        {"a single element written twice", "<xNome>", "<xNome>OUTRA</xNome><xNome>",
         {"/infNFe/emit/xNome[2](Elemento não lido) - Não lido: uma nota gerada de novo não o terá"}},
        {"a group the layout lacks, named once", "</prod>", "<gNovo><a>1</a><b>2</b></gNovo></prod>",
         {"/infNFe/det/prod/gNovo(Elemento não lido) - Não lido: uma nota gerada de novo não o terá."}},
        {"an element of another namespace", "</pag>", "</pag><x:obs xmlns:x=\"urn:emissor\">livre</x:obs>",
         {"/infNFe/obs(Elemento não lido) - Não lido: uma nota gerada de novo não o terá [livre]."}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::string xml = Fixture("nfce.xml");
        ASSERT_NE(xml.find(c.de), std::string::npos);
        xml.replace(xml.find(c.de), c.de.size(), c.para);
        TNFe nfe;
        const auto alertas = Ler(xml, nfe);
        ASSERT_EQ(alertas.size(), c.caminhos.size()) << Juntar(alertas);
        for (std::size_t i = 0; i < alertas.size(); ++i)
            EXPECT_NE(alertas[i].find("ID:" + c.caminhos[i]), std::string::npos) << alertas[i];
    }
    for (const char* arquivo : {"nfce.xml", "nfce_proc_v400.xml", "nfe_simples_proc_v400.xml", "nfe_icms_v400.xml",
                                "nfe_servico_reforma_procNFe.xml", "nfe_v310.xml", "nfe_v200.xml"}) {
        TNFe nfe;
        EXPECT_EQ(Juntar(Ler(Fixture(arquivo), nfe)), "") << arquivo;
    }
}

namespace {

// An infNFe of 16,000 unread namesakes, `porGrupo` to a parent: all side by side under
// infNFe, or in groups that the reader read (each group element marked read, as the walk
// marks those it went into). The walk for unread elements, run over it: every one named with
// its place among its namesakes.
struct NaoLidos {
    static constexpr int kTotal = 16000;
    TIbiraXmlDocument doc;
    std::vector<const xmlNode*> grupos;

    explicit NaoLidos(int porGrupo) {
        std::string xml = "<infNFe>";
        for (int g = 0; g < kTotal / porGrupo; ++g) {
            if (porGrupo < kTotal) xml += "<gGrupo>";
            for (int i = 0; i < porGrupo; ++i) xml += "<gNovo>1</gNovo>";
            if (porGrupo < kTotal) xml += "</gGrupo>";
        }
        doc.LoadFromXml(xml + "</infNFe>");
        if (porGrupo < kTotal)
            for (const TIbiraXmlNode* g : doc.Root()->Childrens()) grupos.push_back(g->XmlNode());
    }
    void Alertar() {
        nfe::leiaute::TContextoLeitura ctx;
        ctx.lidos = grupos;
        nfe::leiaute::AlertarNaoLidos(ctx, *doc.Root());
        EXPECT_EQ(ctx.alertas.size(), static_cast<std::size_t>(kTotal));
        EXPECT_NE(ctx.alertas.back().find("/gNovo[" + std::to_string(kTotal / (grupos.empty() ? 1 : grupos.size())) +
                                          "]("),
                  std::string::npos)
            << ctx.alertas.back();
    }
};

}  // namespace

// An unread element is numbered among its namesakes by one pass over its siblings, counts
// per name: the walk costs in proportion to the elements under infNFe, however many items
// the note has, and names each element where it stands (the 300th item of 500, namesakes
// apart from the names between them).
TEST(NFeXmlReader, UnreadElementsAreNumberedInOnePassOverTheirSiblings) {
    const std::string nota = Fixture("nfce.xml");
    const auto ini = nota.find("<det nItem=\"1\">");
    const auto fim = nota.find("</det>", ini) + 6;
    const std::string det = nota.substr(ini, fim - ini);
    std::string itens;
    for (int i = 1; i <= 500; ++i) {
        std::string d = plat::ReplaceAll(det, "nItem=\"1\"", "nItem=\"" + std::to_string(i) + "\"");
        if (i == 300) d = plat::ReplaceAll(d, "</prod>", "<gNovo>1</gNovo><gOutro>2</gOutro><gNovo>3</gNovo></prod>");
        itens += d;
    }
    const std::string xml = nota.substr(0, ini) + itens + nota.substr(fim);

    TNFe nfe;
    const auto alertas = Ler(xml, nfe);
    EXPECT_EQ(nfe.Det.Count(), 500);
    const char* caminhos[] = {"/infNFe/det[300]/prod/gNovo[1](", "/infNFe/det[300]/prod/gOutro(",
                              "/infNFe/det[300]/prod/gNovo[2]("};
    ASSERT_EQ(alertas.size(), std::size(caminhos)) << Juntar(alertas);
    for (std::size_t i = 0; i < alertas.size(); ++i)
        EXPECT_NE(alertas[i].find(std::string("ID:") + caminhos[i]), std::string::npos) << alertas[i];

    // The same elements and the same alerts cost about the same whether the 16,000 namesakes
    // stand side by side or in a thousand groups of sixteen: the walk costs in proportion to
    // the elements. A scan of the siblings for each one costs in proportion to the square of
    // each group, a thousand times as much side by side as in the groups. Same sizes, same
    // memory: what the caches hold weighs on both alike.
    NaoLidos juntos(NaoLidos::kTotal), emGrupos(16);
    const double razao =
        fakes::RazaoDeCustos("16.000 homônimos juntos / em grupos de 16", 3, [&] { juntos.Alertar(); },
                             [&] { emGrupos.Alertar(); });
    EXPECT_LT(razao, 4) << "16,000 namesakes side by side against a thousand groups of sixteen";
}
