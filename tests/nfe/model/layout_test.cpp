// The generic walks over the layout rows: groups written through the typed writer and read
// back through the value parser, with version switches, rules, unknown codes, UTC offsets
// and the rounding of fixed-point amounts.
#include <gtest/gtest.h>

#include "nfe/exception.h"
#include "nfe/fuso_fixo.h"
#include "nfe/model/layout.h"
#include "nfe/model/layout_generated.h"
#include "nfe/nfce_assinada.h"
#include "nfe/xml/xml_writer.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

using namespace nfe::leiaute;
using namespace nfe::nota;

// A writer built with nullptr whose GerarXml only reports success, so the tests can use its
// Document and alert list to serialize single groups produced by the Escrever_ walks.
class Escritor : public TIbiraXmlWriter {
public:
    Escritor() : TIbiraXmlWriter(nullptr) {}
    bool GerarXml() override { return true; }
    // The element as text.
    std::string Texto(std::unique_ptr<TIbiraXmlNode> no) {
        // Each call replaces the document root with the given element, so one Escritor can
        // serialize several groups in turn. ListsValuesAttributesAndCnpjCpfPairs relies on this
        // when it writes emit, infAdic and gPagAntecipado with the same w.
        Document().Root(std::move(no));
        std::string xml = Document().Xml();
        // A trailing newline from the document text is dropped so the result can be compared with
        // literals that end at the closing tag.
        if (!xml.empty() && xml.back() == '\n') xml.pop_back();
        return xml;
    }
};

using Fuso = testing_nfe::FusoFixo;

// The nodes belong to the returned document. Calls such as Parse(...)->Root() inside one
// expression are fine because the temporary lives until the end of that full expression; tests
// that keep using the nodes hold the document in a named variable.
std::unique_ptr<TIbiraXmlDocument> Parse(const std::string& xml) {
    auto doc = std::make_unique<TIbiraXmlDocument>();
    doc->LoadFromXml(xml);
    return doc;
}

// The header every writing test starts from. dEmi carries no offset and dhCont is left at its
// default, so the written dhEmi takes the configured zone and SemContingencia suppresses the
// contingency block. cNF 1234567 comes out padded as 01234567.
TIde IdeDeExemplo() {
    TIde ide;
    ide.cUF = 35;
    ide.cNF = 1234567;
    ide.natOp = "VENDA";
    ide.modelo = 65;
    ide.serie = 1;
    ide.nNF = 123;
    ide.dEmi = plat::EncodeDateTime(2024, 5, 10, 17, 30, 0, 0);
    ide.tpNF = TTipoNFe::tnSaida;
    ide.idDest = TpcnDestinoOperacao::doInterna;
    ide.cMunFG = 3550308;
    ide.tpImp = TIbiraTipoImpressao::tiNFCe;
    ide.cDV = 5;
    ide.tpAmb = TIbiraTipoAmbiente::taHomologacao;
    ide.indFinal = TpcnConsumidorFinal::cfConsumidorFinal;
    ide.indPres = TpcnPresencaComprador::pcPresencial;
    ide.verProc = "1.0";
    return ide;
}

// A rule: the contingency block only with its date (the default would also write it for a
// justification alone).
void SemContingencia(TDecisaoEscrita& d) {
    // The rule is called once per field decision. It overrides d.escrever only for the contingency
    // key and leaves every other field's default decision untouched. A zero dhCont counts as "no
    // date".
    if (d.campo.chave == C::ide_contingencia) d.escrever = static_cast<const TIde*>(d.objeto)->dhCont > 0;
}

// The round trip write, read, write must give identical bytes. This shows the reader restores
// every field the writer emits, including the offset, which it keeps apart in dEmiFuso.
TEST(Layout, AGroupIsWrittenInLayoutOrderAndReadBackToTheSameBytes) {
    // IdeDeExemplo has no dEmiFuso, so the -03:00 in the expected dhEmi comes from this configured
    // zone.
    const Fuso fuso("-03:00");
    Escritor w;
    // The version 4.00 selects which fields are written; VersionSwitchesOfTheHeader shows the
    // differences.
    TContextoEscrita escrita{w, 4.00, "SP"};
    const std::string xml = w.Texto(Escrever_ide(escrita, IdeDeExemplo(), SemContingencia));
    EXPECT_EQ(xml,
              "<ide><cUF>35</cUF><cNF>01234567</cNF><natOp>VENDA</natOp><mod>65</mod><serie>1</serie><nNF>123</nNF>"
              "<dhEmi>2024-05-10T17:30:00-03:00</dhEmi><tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG>"
              "<tpImp>4</tpImp><tpEmis>1</tpEmis><cDV>5</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal>"
              "<indPres>1</indPres><procEmi>0</procEmi><verProc>1.0</verProc></ide>");
    // No alert means the default decisions found a value for every field they wrote.
    EXPECT_TRUE(w.ListaDeAlertas().empty());

    TIde lido;
    TContextoLeitura leitura;
    const auto doc = Parse(xml);
    Ler_ide(leitura, doc->Root(), lido);
    EXPECT_EQ(lido.cNF, 1234567);
    // dEmi comes back as the wall time 17:30, not shifted by the offset; the offset goes to
    // dEmiFuso instead.
    EXPECT_EQ(lido.dEmi, IdeDeExemplo().dEmi);
    EXPECT_EQ(lido.dEmiFuso, "-03:00");
    EXPECT_EQ(lido.indPag, TpcnIndicadorPagamento::ipNenhum);  // read in every version: absent
    Escritor w2;
    TContextoEscrita escrita2{w2, 4.00, "SP"};
    // This second write gets its offset from the dEmiFuso that was read, not from the configured
    // zone.
    EXPECT_EQ(w2.Texto(Escrever_ide(escrita2, lido, SemContingencia)), xml);
    EXPECT_TRUE(leitura.alertas.empty());
}

// The same header is written at each version and checked for substrings that must appear and must
// not appear. For example, 2.00 writes a date-only dEmi plus indPag, 3.10 switches to dhEmi with
// an offset, and 4.00 drops indPag.
TEST(Layout, VersionSwitchesOfTheHeader) {
    const Fuso fuso("-03:00");
    struct Caso {
        double versao;
        std::vector<std::string> tem, naoTem;
    } casos[] = {
        {2.00, {"<indPag>0</indPag>", "<dEmi>2024-05-10</dEmi>"}, {"<dhEmi>", "<idDest>", "<indFinal>"}},
        {3.10, {"<indPag>0</indPag>", "<dhEmi>2024-05-10T17:30:00-03:00</dhEmi>", "<idDest>"}, {"<dEmi>"}},
        {4.00, {"<dhEmi>", "<indFinal>"}, {"<indPag>"}},
    };
    for (const auto& c : casos) {
        Escritor w;
        TContextoEscrita ctx{w, c.versao, "SP"};
        const std::string xml = w.Texto(Escrever_ide(ctx, IdeDeExemplo(), SemContingencia));
        // The version and the tag are streamed so that a failure names its case.
        for (const auto& t : c.tem) EXPECT_NE(xml.find(t), std::string::npos) << c.versao << " " << t;
        for (const auto& t : c.naoTem) EXPECT_EQ(xml.find(t), std::string::npos) << c.versao << " " << t;
    }
}

// The reader's context version decides which elements it looks at. Elements outside that version's
// range are skipped even when they are present in the text.
TEST(Layout, TheReaderFollowsItsOwnVersionRanges) {
    // a 2.00 note: dates without offset and the separate exit time; dhEmi is not looked at
    TIde ide;
    TContextoLeitura v200;
    v200.versao = 2.00;
    // dhEmi and idDest are both present here, but at 2.00 only dEmi, dSaiEnt, hSaiEnt and indPag
    // are taken.
    Ler_ide(v200, Parse("<ide><dEmi>2010-03-04</dEmi><dSaiEnt>2010-03-05</dSaiEnt><hSaiEnt>08:09:10</hSaiEnt>"
                        "<dhEmi>2024-01-01T00:00:00-03:00</dhEmi><indPag>1</indPag><idDest>2</idDest></ide>")
                      ->Root(),
            ide);
    EXPECT_EQ(ide.dEmi, plat::EncodeDate(2010, 3, 4));
    EXPECT_EQ(ide.dSaiEnt, plat::EncodeDate(2010, 3, 5));
    EXPECT_EQ(ide.hSaiEnt, plat::EncodeTime(8, 9, 10, 0));
    EXPECT_EQ(ide.indPag, TpcnIndicadorPagamento::ipPrazo);
    EXPECT_EQ(ide.idDest, TpcnDestinoOperacao::doInterna);  // not read below 3.00: the first value

    // the importer of a 2.00 declaration is read although the block it sits in is of 3.00
    TDICollectionItem di;
    // The CPF goes into di.CNPJ, the one member that holds either document.
    Ler_DI(v200, Parse("<DI><nDI>1</nDI><CPF>12345678909</CPF><tpViaTransp>07</tpViaTransp></DI>")->Root(), di);
    EXPECT_EQ(di.CNPJ, "12345678909");
    EXPECT_EQ(di.tpViaTransp, TpcnTipoViaTransp::tvRodoviaria);
    EXPECT_TRUE(v200.alertas.empty());

    // the item number is the reader's to give, and a payment of 3.10 is a pag of its own
    TNFe nfe;
    TContextoLeitura v310;
    v310.versao = 3.10;
    // The nItem attribute "7" is ignored, and each pag element becomes its own list item.
    Ler_infNFe(v310, Parse("<infNFe><det nItem=\"7\"><prod><cProd>1</cProd></prod></det>"
                           "<pag><tPag>01</tPag><vPag>1.00</vPag></pag><pag><tPag>03</tPag><vPag>2.00</vPag></pag>"
                           "</infNFe>")
                         ->Root(),
               nfe);
    ASSERT_EQ(nfe.Det.Count(), 1);
    EXPECT_EQ(nfe.Det[0].Prod.nItem, 0);
    ASSERT_EQ(nfe.pag.Count(), 2);
    EXPECT_EQ(nfe.pag[1].tPag, TpcnFormaPagamento::fpCartaoCredito);
    // vPag "2.00" is held as raw 20000, so Currency keeps four decimals (2.00 × 10000).
    EXPECT_EQ(nfe.pag[1].vPag, plat::Currency::FromRaw(20000));
}

// Each case reads a dhEmi and asks for the text one field decision would write back. "Z" becomes
// +00:00, an explicit offset is kept, and a missing offset takes the configured -03:00.
TEST(Layout, ADateTimeKeepsTheOffsetItWasReadWith) {
    const Fuso fuso("-03:00");
    const std::pair<const char*, const char*> casos[] = {
        {"2024-05-10T17:30:00Z", "2024-05-10T17:30:00+00:00"},
        {"2024-05-10T14:30:00-02:00", "2024-05-10T14:30:00-02:00"},
        {"2024-05-10T14:30:00+05:30", "2024-05-10T14:30:00+05:30"},
        {"2024-05-10T14:30:00", "2024-05-10T14:30:00-03:00"},  // none read: the configured zone
    };
    for (const auto& [lido, escrito] : casos) {
        TIde ide;
        TContextoLeitura leitura;
        const auto doc = Parse(std::string("<ide><dhEmi>") + lido + "</dhEmi></ide>");
        Ler_ide(leitura, doc->Root(), ide);
        // lido[12] is the second digit of the hour ('7' in 17:30, '4' in 14:30). dEmi therefore
        // always holds the wall time as written, not converted to the configured zone.
        EXPECT_EQ(ide.dEmi, plat::EncodeDateTime(2024, 5, 10, lido[12] == '7' ? 17 : 14, 30, 0, 0)) << lido;
        Escritor w;
        TContextoEscrita ctx{w, 4.00, "SP"};
        // Decisao evaluates a single field of the object, with a fresh ide element as parent,
        // without writing the whole group; d.valor holds the value that would be written.
        TDecisaoEscrita d = Decisao(ctx, *w.Document().CreateElement("ide"), Campo(C::ide_dhEmi), &ide);
        EXPECT_EQ(d.valor.AsString(), escrito) << lido;
    }
    // A date without a time yields no offset, and the colonless form -0300 is normalized to
    // -03:00.
    EXPECT_EQ(FusoDoTexto("2024-05-10"), "");
    EXPECT_EQ(FusoDoTexto("2024-05-10T10:00:00-0300"), "-03:00");
}

// An unknown code keeps the first row of its table as the value and stores the raw text, then
// raises one alert. Writing the group afterwards puts the raw text back.
TEST(Layout, AnUnknownCodeIsReadWithAnAlertAndWrittenBackUnchanged) {
    TIde ide;
    TContextoLeitura leitura;
    const auto doc = Parse("<ide><tpEmis>X</tpEmis><tpAmb>2</tpAmb><tpImp></tpImp></ide>");
    Ler_ide(leitura, doc->Root(), ide);
    EXPECT_EQ(ide.tpEmis, TIbiraTipoEmissao::teNormal);  // the reading's first row, as the tables give it
    EXPECT_EQ(ide.tpEmis.Desconhecido(), "X");
    EXPECT_FALSE(ide.tpImp.TemDesconhecido());  // empty is not an unknown code
    // The count of exactly one also shows that the empty tpImp raised no alert.
    ASSERT_EQ(leitura.alertas.size(), 1u);
    EXPECT_EQ(leitura.alertas[0],
              "TAG:%TAGNIVEL% ID:B22/tpEmis(Forma de Emissão da NF-e) - Código desconhecido, mantido como lido [X].");
    Escritor w;
    TContextoEscrita ctx{w, 4.00, "SP"};
    const std::string xml = w.Texto(Escrever_ide(ctx, ide, SemContingencia));
    EXPECT_NE(xml.find("<tpEmis>X</tpEmis>"), std::string::npos);

    // an exact reading raises, as its table does
    TIde outra;
    const auto doc2 = Parse("<ide><tpNFDebito>77</tpNFDebito></ide>");
    try {
        Ler_ide(leitura, doc2->Root(), outra);
        FAIL();
    } catch (const EIbiraException& e) {
        EXPECT_STREQ(e.what(), "Valor string inválido para TtpNFDebito: 77");
    }
}

// pICMS gets four decimals at 4.00 and two at 3.00, while vBC and vICMS get two in both versions.
// Halves round away from zero: raw 123450 (12.345) is written as 12.35, and -123450 as -12.35.
TEST(Layout, DecimalsByFormatAndVersionAndFixedPointRounding) {
    TICMS icms;
    icms.CST = TCSTIcms::cst00;
    icms.vBC = plat::Currency::FromRaw(123450);  // 12.345
    icms.pICMS = plat::Currency::FromRaw(180000);
    icms.vICMS = plat::Currency::FromRaw(-123450);
    for (const auto& [versao, esperado] : {std::pair{4.00, "<pICMS>18.0000</pICMS>"}, std::pair{3.00, "<pICMS>18.00</pICMS>"}}) {
        Escritor w;
        TContextoEscrita ctx{w, versao, "SP"};
        const std::string xml = w.Texto(Escrever_ICMS00(ctx, icms));
        EXPECT_NE(xml.find(esperado), std::string::npos) << xml;
        EXPECT_NE(xml.find("<vBC>12.35</vBC>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("<vICMS>-12.35</vICMS>"), std::string::npos) << xml;
    }
    // FixoParaCampo rounds the four-decimal raw value to casas places. For example, raw 50 is
    // 0.005 and becomes 0.01, while raw 49 is 0.0049 and becomes 0.0.
    const std::tuple<int64_t, int, double> casos[] = {
        {123450, 2, 12.35}, {123449, 2, 12.34}, {-123450, 2, -12.35}, {50, 2, 0.01}, {49, 2, 0.0}, {123456, 3, 12.346},
        {123456, 4, 12.3456},
    };
    for (const auto& [raw, casas, esperado] : casos)
        EXPECT_DOUBLE_EQ(FixoParaCampo(plat::Currency::FromRaw(raw), casas), esperado) << raw;
}

TEST(Layout, ListsValuesAttributesAndCnpjCpfPairs) {
    TNFe nfe;
    // An eleven-digit CNPJCPF is written as a CPF element.
    nfe.Emit.CNPJCPF = "12345678909";  // a CPF
    // The lambda is called at once to build the item, which is assigned into the slot that New()
    // appends and returns.
    nfe.InfAdic.obsCont.New() = [] {
        TobsContCollectionItem o;
        o.xCampo = "Pedido";
        o.xTexto = "123";
        return o;
    }();
    nfe.Ide.gPagAntecipado.refNFe.New().refDFEChave = std::string(44, '1');
    nfe.Ide.gPagAntecipado.refNFe.New().refDFEChave = std::string(44, '2');

    Escritor w;
    TContextoEscrita ctx{w, 4.00, "SP"};
    const std::string emit = w.Texto(Escrever_emit(ctx, nfe.Emit, [](TDecisaoEscrita& d) {
        // The default decision is kept only for keys up to xNome, so everything after it is cut.
        // The empty xNome is still written, as <xNome></xNome>.
        d.escrever = d.escrever && d.campo.chave <= C::emit_xNome;
    }));
    EXPECT_EQ(emit, "<emit><CPF>12345678909</CPF><xNome></xNome></emit>");
    const std::string infAdic = w.Texto(Escrever_infAdic(ctx, nfe.InfAdic));
    // xCampo is written as an attribute of obsCont; xTexto is a child element.
    EXPECT_EQ(infAdic, "<infAdic><obsCont xCampo=\"Pedido\"><xTexto>123</xTexto></obsCont></infAdic>");
    const std::string antecipado = w.Texto(Escrever_gPagAntecipado(ctx, nfe.Ide.gPagAntecipado));
    EXPECT_EQ(antecipado, "<gPagAntecipado><refNFe>" + std::string(44, '1') + "</refNFe><refNFe>" +
                              std::string(44, '2') + "</refNFe></gPagAntecipado>");

    TNFe lida;
    TContextoLeitura leitura;
    // Each written group is read into a fresh note; the CPF element comes back into CNPJCPF.
    Ler_emit(leitura, Parse(emit)->Root(), lida.Emit);
    Ler_infAdic(leitura, Parse(infAdic)->Root(), lida.InfAdic);
    Ler_gPagAntecipado(leitura, Parse(antecipado)->Root(), lida.Ide.gPagAntecipado);
    EXPECT_EQ(lida.Emit.CNPJCPF, "12345678909");
    ASSERT_EQ(lida.InfAdic.obsCont.Count(), 1);
    EXPECT_EQ(lida.InfAdic.obsCont[0].xCampo, "Pedido");
    EXPECT_EQ(lida.InfAdic.obsCont[0].xTexto, "123");
    ASSERT_EQ(lida.Ide.gPagAntecipado.refNFe.Count(), 2);
    EXPECT_EQ(lida.Ide.gPagAntecipado.refNFe[1].refDFEChave, std::string(44, '2'));
}

// The generic reading of a whole NFC-e from its NFe element.
TEST(Layout, ANoteIsReadWholeByTheGenericWalk) {
    const auto doc = Parse(plat::ReadFileBytes(testing_nfe::FixturePath("nfce.xml")));
    TNFe nfe;
    TContextoLeitura leitura;
    Ler_NFe(leitura, doc->Root(), nfe);
    EXPECT_TRUE(leitura.alertas.empty());
    EXPECT_EQ(nfe.infNFe.ID, "NFe35240512345678000195650010000001231123456789");
    EXPECT_DOUBLE_EQ(nfe.infNFe.Versao, 4.00);
    EXPECT_EQ(nfe.Ide.dEmi, plat::EncodeDateTime(2024, 5, 1, 10, 20, 30, 0));
    EXPECT_EQ(nfe.Ide.dEmiFuso, "-03:00");
    EXPECT_EQ(nfe.Emit.CRT, TpcnCRT::crtSimplesNacional);
    EXPECT_EQ(nfe.Emit.EnderEmit.CEP, 1001000);
    ASSERT_EQ(nfe.Det.Count(), 1);
    EXPECT_EQ(nfe.Det[0].Prod.nItem, 0);  // the reader numbers the items by position
    // Raw 100000 is 10.00 at four decimals.
    EXPECT_EQ(nfe.Det[0].Prod.vProd, plat::Currency::FromRaw(100000));
    EXPECT_DOUBLE_EQ(nfe.Det[0].Prod.vUnCom, 10.0);
    EXPECT_EQ(nfe.Det[0].Imposto.ICMS.CSOSN, TCSOSNIcms::csosn102);
    EXPECT_EQ(nfe.Det[0].Imposto.PIS.CST, TCSTPis::pis07);
    EXPECT_EQ(nfe.Total.ICMSTot.vNF, plat::Currency::FromRaw(100000));
    EXPECT_EQ(nfe.Transp.modFrete, TpcnModalidadeFrete::mfSemFrete);
    ASSERT_EQ(nfe.pag.Count(), 1);
    EXPECT_EQ(nfe.pag[0].tPag, TpcnFormaPagamento::fpDinheiro);
    EXPECT_EQ(nfe.infNFeSupl.urlChave, "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta");
}

// Reading the note and writing it back through the walks needs only the rules the layout
// leaves to the writer: here which ICMS, PIS and COFINS group the codes call for.
TEST(Layout, ANoteReadWholeIsWrittenBackWithTheRulesOfItsChoicesOnly) {
    const std::string arquivo = plat::ReadFileBytes(testing_nfe::FixturePath("nfce.xml"));
    const auto doc = Parse(arquivo);
    TNFe nfe;
    TContextoLeitura leitura;
    Ler_NFe(leitura, doc->Root(), nfe);
    // The reader leaves nItem at 0, so the items are renumbered from 1 before writing, to match
    // the numbering in the note's own bytes.
    for (int i = 0; i < nfe.Det.Count(); ++i) nfe.Det[i].Prod.nItem = i + 1;
    // d.escolha picks the child group. ICMSSN102 is picked only for CSOSN 102, while PIS and
    // COFINS always get their NT groups.
    const auto regra = [](TDecisaoEscrita& d) {
        if (d.campo.chave == C::ICMS_grupo && static_cast<const TICMS*>(d.objeto)->CSOSN == TCSOSNIcms::csosn102)
            d.escolha = C::ICMS_ICMSSN102;
        if (d.campo.chave == C::PIS_situacao) d.escolha = C::PIS_PISNT;
        if (d.campo.chave == C::COFINS_situacao) d.escolha = C::COFINS_COFINSNT;
    };
    Escritor w;
    TContextoEscrita ctx{w, nfe.infNFe.Versao, "SP"};
    const std::string escrito = w.Texto(Escrever_infNFe(ctx, nfe, regra));
    EXPECT_TRUE(w.ListaDeAlertas().empty());

    // the note's own bytes, but for the unit values, which the layout writes with ten decimals
    std::string original = doc->Root()->Childrens().Find("infNFe")->OuterXml();
    original = plat::ReplaceAll(original, "<vUnCom>10.00<", "<vUnCom>10.0000000000<");
    original = plat::ReplaceAll(original, "<vUnTrib>10.00<", "<vUnTrib>10.0000000000<");
    EXPECT_EQ(escrito, original);

    TNFe relida;
    const auto doc2 = Parse(escrito);
    // The same reading context is reused. Reading what was written and writing it again must
    // reproduce it byte for byte.
    Ler_infNFe(leitura, doc2->Root(), relida);
    for (int i = 0; i < relida.Det.Count(); ++i) relida.Det[i].Prod.nItem = i + 1;
    Escritor w2;
    TContextoEscrita ctx2{w2, nfe.infNFe.Versao, "SP"};
    EXPECT_EQ(w2.Texto(Escrever_infNFe(ctx2, relida, regra)), escrito);
}

}  // namespace
