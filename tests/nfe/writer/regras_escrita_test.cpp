// What the NF-e writer's rules decide: the values it sets in the note, the group of each ICMS
// situation and its blocks, the other taxes, the tax-reform groups and the closing groups.
#include <gtest/gtest.h>

#include <functional>

#include "nfe/nfce_assinada.h"
#include "nfe/writer/escrita_teste.h"
#include "nfe/writer/notas_sinteticas.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

using namespace nfe::nota;
using namespace escrita_teste;
using notas::M;
using notas::UmItem;

// ---------------------------------------------------------------------------------------
// What the writer sets in the note

TEST(RegrasEscrita, TheValuesTheWriterSetsInTheNoteStayThere) {
    // Kept alive until the test ends, as at the start of every test here, so each write below runs
    // under the same fixed setting it establishes.
    const notas::FusoFixo fuso;
    // These are the two texts the writer puts into a homologation note: the first replaces the
    // recipient's name, the second the description of the item it picks. Both are compared against
    // the model after writing, because Escrever changes the note it is given.
    const std::string homologacaoDest = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
    const std::string homologacaoProd = "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";

    // homologation: the recipient of an NF-e, the item numbered 1 of an NFC-e (wherever it
    // stands in the list); an NFC-e without recipient keeps the name it has
    TNFe nfe;
    // UmItem builds a one-item note of the given model, which the writer treats as homologation,
    // as these expectations show. It also returns the note, so later cases set one more field in
    // the same statement.
    UmItem(nfe, 55);
    // Only the changes Escrever leaves in nfe are checked, so its result is not kept.
    Escrever(nfe);
    EXPECT_EQ(nfe.Dest.xNome, homologacaoDest);
    // With model 55 printed in full, only the recipient's name is replaced, and the item keeps
    // "PRODUTO".
    EXPECT_EQ(nfe.Det[0].Prod.xProd, "PRODUTO");  // an NF-e printed in full keeps its items
    TNFe nfce;
    UmItem(nfce, 65);
    // The name is set, yet no dest is written for this note, and the writer does not replace the
    // name of a recipient it leaves out.
    nfce.Dest.xNome = "CONSUMIDOR";
    TDetCollectionItem& segundo = notas::Item(nfce, "SEGUNDO");
    // The first item in the list gets number 2 and the added one number 1. The description checks
    // below therefore show that the item is picked by nItem, not by its position.
    nfce.Det[0].Prod.nItem = 2;
    segundo.Prod.nItem = 1;
    const Escrita e = Escrever(nfce);
    EXPECT_EQ(nfce.Dest.xNome, "CONSUMIDOR");
    EXPECT_FALSE(Tem(e.xml, "<dest>"));
    EXPECT_EQ(nfce.Det[0].Prod.xProd, "PRODUTO");
    // The item numbered 1, second in the list, is the one that gets the homologation text.
    EXPECT_EQ(segundo.Prod.xProd, homologacaoProd);
    // The first det written carries nItem 2 and the first item's code, so the writer neither
    // reorders the items nor renumbers them by position.
    EXPECT_TRUE(Tem(e.xml, "<det nItem=\"2\"><prod><cProd>1</cProd>"));  // numbers as the note holds them
    // an NF-e of simplified print type 2 is treated as an NFC-e; production changes nothing
    TNFe simplificada;
    // Print type tiSimplificadoTipo2 makes a model 55 note follow the NFC-e rule, so its item
    // numbered 1 takes the product text.
    UmItem(simplificada, 55).Ide.tpImp = TIbiraTipoImpressao::tiSimplificadoTipo2;
    Escrever(simplificada);
    EXPECT_EQ(simplificada.Det[0].Prod.xProd, homologacaoProd);
    TNFe producao;
    // Model 65 in production: no text is replaced.
    UmItem(producao, 65).Ide.tpAmb = TIbiraTipoAmbiente::taProducao;
    Escrever(producao);
    EXPECT_EQ(producao.Det[0].Prod.xProd, "PRODUTO");

    // "SEM GTIN" from 4.00 for a note issued after 2018-12-01
    struct Gtin {
        // Each row gives the layout version, the day of December 2018 used for dEmi (always at
        // 23:00), and the cEAN element expected in the output.
        double versao;
        int dia;
        const char* escrito;
    } gtins[] = {{4.00, 2, "<cEAN>SEM GTIN</cEAN>"}, {4.00, 1, "<cEAN></cEAN>"}, {3.10, 2, "<cEAN></cEAN>"}};
    for (const auto& g : gtins) {
        TNFe n;
        UmItem(n, 65);
        n.infNFe.Versao = g.versao;
        n.Ide.dEmi = plat::EncodeDateTime(2018, 12, g.dia, 23, 0, 0, 0);
        EXPECT_TRUE(Tem(Escrever(n).xml, g.escrito)) << g.versao << " " << g.dia;
        // The writer also stores its choice in the model: cEANTrib becomes SEM GTIN exactly in the
        // row where cEAN was written that way, and stays empty in the other two.
        EXPECT_EQ(n.Det[0].Prod.cEANTrib, std::string(g.escrito) == "<cEAN>SEM GTIN</cEAN>" ? "SEM GTIN" : "");
    }

    // below 3.10 the recipient's indicator becomes "contribuinte", and is not written
    TNFe antiga;
    // Version 3.00 is below 3.10, so the writer sets the model's indicator to inContribuinte and
    // leaves the tag out.
    UmItem(antiga, 55).infNFe.Versao = 3.00;
    const std::string xml = Escrever(antiga).xml;
    EXPECT_EQ(antiga.Dest.indIEDest, TindIEDest::inContribuinte);
    EXPECT_FALSE(Tem(xml, "<indIEDest>"));

    // an IPI group written without its legal code gets 999
    TNFe ipi;
    // CST 50 with a base of 100 and no cEnq: the writer puts 999 both in the output, as the first
    // child of IPI, and in the model.
    UmItem(ipi, 55).Det[0].Imposto.IPI.CST = TpcnCstIpi::ipi50;
    ipi.Det[0].Imposto.IPI.vBC = M(100);
    EXPECT_TRUE(Tem(Escrever(ipi).xml, "<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>100.00</vBC>"));
    EXPECT_EQ(ipi.Det[0].Imposto.IPI.cEnq, "999");
}

// ---------------------------------------------------------------------------------------
// ICMS

TEST(RegrasEscrita, TheIcmsGroupOfEachSituation) {
    const notas::FusoFixo fuso;
    // Each row sets the issuer's regime, both ICMS codes and the layout version, and names the
    // group expected as the first child of ICMS, from its opening tag on. Rows of the normal
    // regime leave CSOSN at its default.
    struct Caso {
        TpcnCRT crt;
        TCSTIcms cst;
        TCSOSNIcms csosn;
        // The version changes the group. cstRep60 gives ICMSST in 4.00 but ICMS60 with four zeroed
        // fields in 3.10, and 2.00 writes pRedBC with two decimals.
        double versao;
        // As the rows show, a Simples Nacional issuer with CST 61 still gets ICMS61. CSOSN 203
        // under crtMEI goes to ICMSSN202, and crtSimplesExcessoReceita takes the CST group of the
        // normal regime.
        std::string grupo;
    } casos[] = {
        {TpcnCRT::crtRegimeNormal, TCSTIcms::cst41, {}, 4.00, "<ICMS40><orig>0</orig><CST>41</CST></ICMS40>"},
        {TpcnCRT::crtRegimeNormal, TCSTIcms::cst50, {}, 4.00, "<ICMS40><orig>0</orig><CST>50</CST></ICMS40>"},
        {TpcnCRT::crtRegimeNormal, TCSTIcms::cstPart10, {}, 4.00, "<ICMSPart><orig>0</orig><CST>10</CST><modBC>"},
        {TpcnCRT::crtRegimeNormal, TCSTIcms::cstPart90, {}, 4.00, "<ICMSPart><orig>0</orig><CST>90</CST><modBC>"},
        {TpcnCRT::crtRegimeNormal, TCSTIcms::cstRep41, {}, 4.00, "<ICMSST><orig>0</orig><CST>41</CST><vBCSTRet>"},
        {TpcnCRT::crtRegimeNormal, TCSTIcms::cstRep60, {}, 4.00, "<ICMSST><orig>0</orig><CST>60</CST><vBCSTRet>"},
        {TpcnCRT::crtRegimeNormal, TCSTIcms::cstRep60, {}, 3.10,
         "<ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>0.00</vBCSTRet><vICMSSTRet>0.00</vICMSSTRet><vBCSTDest>0.00"
         "</vBCSTDest><vICMSSTDest>0.00</vICMSSTDest></ICMS60>"},
        {TpcnCRT::crtRegimeNormal, TCSTIcms::cst80, {}, 4.00, "<ICMS80><orig>0</orig><CST>80</CST></ICMS80>"},
        {TpcnCRT::crtRegimeNormal, TCSTIcms::cst45, {}, 4.00, "<ICMS><orig>0</orig><CST>45</CST></ICMS></ICMS>"},
        {TpcnCRT::crtRegimeNormal, TCSTIcms::cstPart20, {}, 4.00, "<ICMS><orig>0</orig><CST>20</CST><modBC>"},
        {TpcnCRT::crtSimplesNacional, TCSTIcms::cst61, TCSOSNIcms::csosn102, 4.00, "<ICMS61><orig>0</orig><CST>61"},
        {TpcnCRT::crtSimplesNacional, TCSTIcms::cst00, TCSOSNIcms::csosn300, 4.00,
         "<ICMSSN102><CSOSN>300</CSOSN></ICMSSN102>"},
        {TpcnCRT::crtMEI, TCSTIcms::cst00, TCSOSNIcms::csosn203, 4.00, "<ICMSSN202><orig>0</orig><CSOSN>203</CSOSN>"},
        {TpcnCRT::crtSimplesExcessoReceita, TCSTIcms::cst20, TCSOSNIcms::csosn101, 2.00,
         "<ICMS20><orig>0</orig><CST>20</CST><modBC>0</modBC><pRedBC>18.00</pRedBC>"},
    };
    for (const auto& c : casos) {
        TNFe nfe;
        UmItem(nfe, 55);
        nfe.infNFe.Versao = c.versao;
        nfe.Emit.CRT = c.crt;
        TICMS& icms = nfe.Det[0].Imposto.ICMS;
        icms.CST = c.cst;
        icms.CSOSN = c.csosn;
        // pRedBC of 18 is set in every row but only appears where the expected group reaches it,
        // as in the 2.00 ICMS20 row (18.00).
        icms.pRedBC = M(18);
        // Only the CSOSN 300 row empties the origin, so its expected ICMSSN102 begins directly
        // with CSOSN.
        if (c.csosn == TCSOSNIcms::csosn300) icms.orig = TOrigemMercadoria::oeVazio;
        const std::string xml = Escrever(nfe).xml;
        // Prefixing the ICMS tag pins the group as the element's first child. On failure the whole
        // ICMS element is printed.
        EXPECT_TRUE(Tem(xml, "<ICMS>" + c.grupo)) << c.grupo << "\n" << Elemento(xml, "ICMS");
    }
}

TEST(RegrasEscrita, IcmsBlocksFollowValuesVersionStateAndForcing) {
    const notas::FusoFixo fuso;
    using F = TForcarGeracaoTag;
    // Each row has a label, a step that changes the note and its ICMS, the two forcing options
    // passed to the writer, and a piece the output must contain.
    struct Caso {
        const char* nome;
        std::function<void(TNFe&, TICMS&)> preparar;
        // As the rows show, f938 forces the ICMS60 block from vBCSTRet to vICMSSTRet, and f906 the
        // block from pRedBCEfet to vICMSEfet. fgtNunca leaves each block to depend on the values
        // alone.
        F f938, f906;
        std::string grupo;
    } casos[] = {
        {"60 sem valores", [](TNFe&, TICMS& i) { i.CST = TCSTIcms::cst60; }, F::fgtNunca, F::fgtNunca,
         "<ICMS60><orig>0</orig><CST>60</CST></ICMS60>"},
        {"60 forçando 938", [](TNFe&, TICMS& i) { i.CST = TCSTIcms::cst60; }, F::fgtSempre, F::fgtNunca,
         "<ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>0.00</vBCSTRet><pST>0.0000</pST><vICMSSubstituto>0.00"
         "</vICMSSubstituto><vICMSSTRet>0.00</vICMSSTRet></ICMS60>"},
        {"60 forçando 938 só na produção", [](TNFe&, TICMS& i) { i.CST = TCSTIcms::cst60; }, F::fgtSomenteProducao,
         F::fgtNunca, "<ICMS60><orig>0</orig><CST>60</CST></ICMS60>"},
        {"60 forçando 906 ao consumidor final", [](TNFe&, TICMS& i) { i.CST = TCSTIcms::cst60; }, F::fgtNunca,
         F::fgtSomenteHomologacao,
         "<ICMS60><orig>0</orig><CST>60</CST><pRedBCEfet>0.0000</pRedBCEfet><vBCEfet>0.00</vBCEfet><pICMSEfet>0.0000"
         "</pICMSEfet><vICMSEfet>0.00</vICMSEfet></ICMS60>"},
        {"60 forçando 906 a quem não é consumidor final",
         [](TNFe& n, TICMS& i) {
             i.CST = TCSTIcms::cst60;
             // Forcing 906 with fgtSempre writes nothing once indFinal is cfNao, so that block
             // also needs a final consumer.
             n.Ide.indFinal = TpcnConsumidorFinal::cfNao;
         },
         F::fgtNunca, F::fgtSempre, "<ICMS60><orig>0</orig><CST>60</CST></ICMS60>"},
        {"51 em SP sem valores", [](TNFe&, TICMS& i) { i.CST = TCSTIcms::cst51; }, F::fgtNunca, F::fgtNunca,
         "<ICMS51><orig>0</orig><CST>51</CST><modBC>0</modBC><pRedBC>0.0000</pRedBC><vBC>0.00</vBC><pICMS>0.0000"
         "</pICMS><vICMSOp>0.00</vICMSOp><pDif>0.0000</pDif><vICMSDif>0.00</vICMSDif><vICMS>0.00</vICMS></ICMS51>"},
        {"51 em MG", [](TNFe& n, TICMS& i) {
             i.CST = TCSTIcms::cst51;
             i.vBC = M(10);
             // With state code 31, a CST 51 with only a base writes modBC and vBC and no zeroed
             // fields. The row above keeps UmItem's state and writes the whole block with zeros.
             n.Ide.cUF = 31;
         },
         F::fgtNunca, F::fgtNunca, "<ICMS51><orig>0</orig><CST>51</CST><modBC>0</modBC><vBC>10.00</vBC></ICMS51>"},
        {"51 sem modalidade", [](TNFe&, TICMS& i) {
             i.CST = TCSTIcms::cst51;
             // With modBC at dbiNenhum the tag is left out, so pRedBC follows CST directly.
             i.modBC = TpcnDeterminacaoBaseIcms::dbiNenhum;
         },
         F::fgtNunca, F::fgtNunca, "<ICMS51><orig>0</orig><CST>51</CST><pRedBC>"},
        {"53 diferido por inteiro", [](TNFe&, TICMS& i) {
             i.CST = TCSTIcms::cst53;
             // A pDif of 100 is written with two decimals (100.00), while 12.5 in the next row
             // takes four (12.5000).
             i.pDif = M(100);
         },
         F::fgtNunca, F::fgtNunca, "<ICMS53><orig>0</orig><CST>53</CST><qBCMono>0.0000</qBCMono><pDif>100.00</pDif>"},
        {"53 diferido em parte", [](TNFe&, TICMS& i) {
             i.CST = TCSTIcms::cst53;
             i.pDif = M(12.5);
         },
         F::fgtNunca, F::fgtNunca, "<qBCMono>0.0000</qBCMono><pDif>12.5000</pDif></ICMS53>"},
        {"15 sem quantidade não reduz o ad rem", [](TNFe&, TICMS& i) {
             i.CST = TCSTIcms::cst15;
             // With no quantity set, the reduction changes nothing written, and the group ends
             // with vICMSMonoReten 0.00.
             i.pRedAdRem = M(10);
         },
         F::fgtNunca, F::fgtNunca, "<vICMSMonoReten>0.00</vICMSMonoReten></ICMS15>"},
        {"20 desonerado deduzido", [](TNFe&, TICMS& i) {
             i.CST = TCSTIcms::cst20;
             i.vICMSDeson = M(1);
             i.motDesICMS = TpcnMotivoDesoneracaoICMS::mdiOutros;
             // A desoneration with its reason and indDeduzDeson writes the three tags after vICMS,
             // with the indicator as 1.
             i.indDeduzDeson = TIndicadorEx::tieSim;
         },
         F::fgtNunca, F::fgtNunca,
         "<vICMS>0.00</vICMS><vICMSDeson>1.00</vICMSDeson><motDesICMS>9</motDesICMS><indDeduzDeson>1</indDeduzDeson>"
         "</ICMS20>"},
        {"90 só com ST pela alíquota", [](TNFe&, TICMS& i) {
             i.CST = TCSTIcms::cst90;
             i.pICMSST = M(18);
             // Only the ST rate and MVA are set, yet the whole ST part is written with zeroed base
             // and value, and none of the own-ICMS tags appear.
             i.pMVAST = M(40);
         },
         F::fgtNunca, F::fgtNunca,
         "<ICMS90><orig>0</orig><CST>90</CST><modBCST>0</modBCST><pMVAST>40.00</pMVAST><vBCST>0.00</vBCST>"
         "<pICMSST>18.0000</pICMSST><vICMSST>0.00</vICMSST></ICMS90>"},
        {"SN 900 com crédito", [](TNFe& n, TICMS& i) {
             n.Emit.CRT = TpcnCRT::crtSimplesNacional;
             i.CSOSN = TCSOSNIcms::csosn900;
             // The credit pair is written, with vCredICMSSN as 0.00 because it is not set.
             i.pCredSN = M(2);
         },
         F::fgtNunca, F::fgtNunca,
         "<ICMSSN900><orig>0</orig><CSOSN>900</CSOSN><pCredSN>2.0000</pCredSN><vCredICMSSN>0.00</vCredICMSSN>"
         "</ICMSSN900>"},
    };
    for (const auto& c : casos) {
        TNFe nfe;
        UmItem(nfe, 55);
        // This is set before preparar so a row can override it, as the cfNao row does.
        nfe.Ide.indFinal = TpcnConsumidorFinal::cfConsumidorFinal;
        c.preparar(nfe, nfe.Det[0].Imposto.ICMS);
        const std::string xml = Escrever(nfe, [&](TNFeXmlWriter& w) {
                                    // The options are set on the writer through the callback
                                    // before it writes. fgtSomenteProducao writes no block because
                                    // UmItem's note is in homologation, while
                                    // fgtSomenteHomologacao does write one.
                                    w.Opcoes().ForcarGerarTagRejeicao938(c.f938).ForcarGerarTagRejeicao906(c.f906);
                                }).xml;
        EXPECT_TRUE(Tem(xml, c.grupo)) << c.nome << "\n" << Elemento(xml, "ICMS");
    }
}

// ---------------------------------------------------------------------------------------
// Other item taxes

TEST(RegrasEscrita, WhichTaxesAnItemCarries) {
    const notas::FusoFixo fuso;
    struct Caso {
        const char* nome;
        int modelo;
        std::function<void(TNFe&, TDetCollectionItem&)> preparar;
        // tem lists pieces the output must contain and naoTem pieces it must not. Each row also
        // picks model 55 or 65.
        std::vector<std::string> tem, naoTem;
    } casos[] = {
        {"NFC-e: PIS 01 zerado não vai, 07 vai", 65,
         [](TNFe&, TDetCollectionItem& d) { d.Imposto.PIS.CST = TCSTPis::pis01; },
         {"<COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS>"}, {"<PIS>", "<IPI>"}},
        {"NF-e: PIS 01 zerado vai", 55, [](TNFe&, TDetCollectionItem& d) { d.Imposto.PIS.CST = TCSTPis::pis01; },
         {"<PIS><PISAliq><CST>01</CST><vBC>0.00</vBC><pPIS>0.0000</pPIS><vPIS>0.00</vPIS></PISAliq></PIS>"}, {}},
        {"PIS outras: a quantidade prevalece", 55,
         [](TNFe&, TDetCollectionItem& d) {
             d.Imposto.PIS.CST = TCSTPis::pis99;
             d.Imposto.PIS.vBC = M(100);
             d.Imposto.PIS.pPIS = M(1.65);
             // Both the rate form and the quantity form are filled, and the quantity form wins.
             // vBC and pPIS are therefore not written, and vPIS, never set, is written as 0.00.
             d.Imposto.PIS.qBCProd = M(10);
             d.Imposto.PIS.vAliqProd = M(0.5);
         },
         {"<PISOutr><CST>99</CST><qBCProd>10.0000</qBCProd><vAliqProd>0.5000</vAliqProd><vPIS>0.00</vPIS></PISOutr>"},
         {}},
        {"PIS ST só com o valor não vai", 55, [](TNFe&, TDetCollectionItem& d) { d.Imposto.PISST.vPIS = M(1); }, {},
         {"<PISST>"}},
        {"IPI 00 zerado e sem enquadramento não vai", 55,
         [](TNFe&, TDetCollectionItem& d) { d.Imposto.IPI.CST = TpcnCstIpi::ipi00; }, {}, {"<IPI>"}},
        {"IPI não tributado", 55, [](TNFe&, TDetCollectionItem& d) { d.Imposto.IPI.CST = TpcnCstIpi::ipi53; },
         {"<IPI><cEnq>999</cEnq><IPINT><CST>53</CST></IPINT></IPI>"}, {}},
        {"IPI em NFC-e nunca", 65,
         [](TNFe&, TDetCollectionItem& d) {
             d.Imposto.IPI.CST = TpcnCstIpi::ipi50;
             // Even a CST 50 with a base is left out of an NFC-e, while an NF-e row with CST 53
             // writes the group with cEnq 999.
             d.Imposto.IPI.vBC = M(1);
         },
         {}, {"<IPI>"}},
        {"II de importação zerado", 55, [](TNFe&, TDetCollectionItem& d) { d.Prod.CFOP = "3102"; },
         {"<II><vBC>0.00</vBC><vDespAdu>0.00</vDespAdu><vII>0.00</vII><vIOF>0.00</vIOF></II>"}, {}},
        {"serviço: IPI e ISSQN, sem ICMS", 55,
         [](TNFe&, TDetCollectionItem& d) {
             // A situation, a service list code and a municipality code make the item a service.
             // ISSQN then follows IPI, and no ICMS is written.
             d.Imposto.ISSQN.cSitTrib = TpcnISSQNcSitTrib::ISSQNcSitTribNORMAL;
             d.Imposto.ISSQN.cListServ = "14.01";
             d.Imposto.ISSQN.cMunFG = 3550308;
             d.Imposto.IPI.CST = TpcnCstIpi::ipi53;
         },
         {"<imposto><IPI><cEnq>999</cEnq><IPINT><CST>53</CST></IPINT></IPI><ISSQN><vBC>0.00</vBC>"}, {"<ICMS>"}},
        {"3.00: só a lista de serviço não faz serviço", 55,
         [](TNFe& n, TDetCollectionItem& d) {
             n.infNFe.Versao = 3.00;
             // In 3.00 a service list code alone does not make a service, so ICMS stays and ISSQN
             // is not written.
             d.Imposto.ISSQN.cListServ = "1401";
         },
         {"<ICMS>"}, {"<ISSQN>"}},
        {"partilha de 3.10 sem a base do FCP", 55,
         [](TNFe& n, TDetCollectionItem& d) {
             n.infNFe.Versao = 3.10;
             // In 3.10 the partition group starts with vBCUFDest and has no vBCFCPUFDest.
             d.Imposto.ICMSUFDest.pICMSInterPart = M(100);
         },
         {"<ICMSUFDest><vBCUFDest>0.00</vBCUFDest><pFCPUFDest>"}, {"<vBCFCPUFDest>"}},
        {"nota de crédito por multa: só as da reforma", 55,
         [](TNFe& n, TDetCollectionItem& d) {
             n.Ide.finNFe = TpcnFinalidadeNFe::fnCredito;
             // A credit note for fines and interest carries only vTotTrib and the reform group,
             // with no ICMS or PIS. The return type in the next row keeps the common taxes.
             n.Ide.tpNFCredito = TtpNFCredito::tcMultaJuros;
             d.Imposto.vTotTrib = M(1);
             notas::IbsCbsComum(d.Imposto.IBSCBS, TCSTIBSCBS::cst000);
         },
         {"<imposto><vTotTrib>1.00</vTotTrib><IBSCBS>", "<tpNFCredito>01</tpNFCredito>"}, {"<ICMS>", "<PIS>"}},
        {"nota de crédito de retorno: também as comuns", 55,
         [](TNFe& n, TDetCollectionItem&) {
             n.Ide.finNFe = TpcnFinalidadeNFe::fnCredito;
             n.Ide.tpNFCredito = TtpNFCredito::tcRetorno;
         },
         {"<ICMS>", "<PIS>"}, {}},
        {"produto: CEST com pontos, escala e benefício", 55,
         [](TNFe&, TDetCollectionItem& d) {
             // The CEST is written without its dots and indEscala as S. indBemMovelUsado set to
             // tieNao is not written.
             d.Prod.CEST = "03.002.00";
             d.Prod.indEscala = TpcnIndEscala::ieRelevante;
             d.Prod.cBenef = "SP123456";
             d.Prod.indBemMovelUsado = TIndicadorEx::tieNao;
         },
         {"<NCM>22021000</NCM><CEST>0300200</CEST><indEscala>S</indEscala><cBenef>SP123456</cBenef><CFOP>"},
         {"<indBemMovelUsado>"}},
        {"GLP: 100 com duas casas", 55,
         [](TNFe&, TDetCollectionItem& d) {
             d.Prod.comb.cProdANP = 210203001;
             d.Prod.comb.descANP = "GLP";
             // A pGLP of 100 is written with two decimals, pGNn with four, and the unset pGNi as
             // 0.0000.
             d.Prod.comb.pGLP = M(100);
             d.Prod.comb.pGNn = M(60.5);
             d.Prod.comb.UFcons = "SP";
         },
         {"<comb><cProdANP>210203001</cProdANP><descANP>GLP</descANP><pGLP>100.00</pGLP><pGNn>60.5000</pGNn>"
          "<pGNi>0.0000</pGNi><UFCons>SP</UFCons></comb>"},
         {}},
    };
    for (const auto& c : casos) {
        TNFe nfe;
        UmItem(nfe, c.modelo);
        // preparar gets the note and its only item, so a row can change both.
        c.preparar(nfe, nfe.Det[0]);
        const std::string xml = Escrever(nfe).xml;
        // When a piece is missing, the whole det element is printed.
        for (const auto& t : c.tem) EXPECT_TRUE(Tem(xml, t)) << c.nome << ": " << t << "\n" << Elemento(xml, "det");
        for (const auto& t : c.naoTem) EXPECT_FALSE(Tem(xml, t)) << c.nome << ": " << t;
    }
}

// ---------------------------------------------------------------------------------------
// Tax reform

TEST(RegrasEscrita, TaxReformGroups) {
    const notas::FusoFixo fuso;
    struct Caso {
        const char* nome;
        int modelo;
        std::function<void(TNFe&, TDetCollectionItem&)> preparar;
        std::vector<std::string> tem, naoTem;
    } casos[] = {
        {"550 numa NFC-e: só os códigos", 65,
         [](TNFe&, TDetCollectionItem& d) { notas::IbsCbsComum(d.Imposto.IBSCBS, TCSTIBSCBS::cst550); },
         {"<IBSCBS><CST>550</CST><cClassTrib>000001</cClassTrib></IBSCBS>"}, {"<gIBSCBS>"}},
        {"550 numa NF-e: com o grupo", 55,
         [](TNFe&, TDetCollectionItem& d) { notas::IbsCbsComum(d.Imposto.IBSCBS, TCSTIBSCBS::cst550); },
         {"<cClassTrib>000001</cClassTrib><gIBSCBS><vBC>10.00</vBC>"}, {}},
        {"800 numa NFC-e: sem a transferência", 65,
         [](TNFe&, TDetCollectionItem& d) {
             d.Imposto.IBSCBS.CST = TCSTIBSCBS::cst800;
             d.Imposto.IBSCBS.cClassTrib = "800001";
             // Even with a transfer value set, an NFC-e with CST 800 writes only the two codes.
             d.Imposto.IBSCBS.gTransfCred.vIBS = 1;
         },
         {"<IBSCBS><CST>800</CST><cClassTrib>800001</cClassTrib></IBSCBS>"}, {"<gTransfCred>"}},
        {"compra governamental: redução mesmo a zero", 55,
         [](TNFe& n, TDetCollectionItem& d) {
             n.Ide.gCompraGov.tpEnteGov = TtpEnteGov::tcgUniao;
             n.Ide.gCompraGov.tpOperGov = TtpOperGov::togFornecimento;
             // With both the entity type and the operation type set, the reduction groups are
             // written even with zero values, and gCompraGov gets a pRedutor of 0.0000.
             notas::IbsCbsComum(d.Imposto.IBSCBS, TCSTIBSCBS::cst000);
         },
         {"<gRed><pRedAliq>0.0000</pRedAliq><pAliqEfet>0.0000</pAliqEfet></gRed><vIBSUF>", "<gTribCompraGov>",
          "<gCompraGov><tpEnteGov>1</tpEnteGov><pRedutor>0.0000</pRedutor><tpOperGov>1</tpOperGov></gCompraGov>"},
         {}},
        {"compra governamental sem a operação: nada dela", 55,
         [](TNFe& n, TDetCollectionItem& d) {
             n.Ide.gCompraGov.tpEnteGov = TtpEnteGov::tcgUniao;
             // Without tpOperGov, no government-purchase group, reduction or gTribCompraGov is
             // written.
             notas::IbsCbsComum(d.Imposto.IBSCBS, TCSTIBSCBS::cst000);
         },
         {}, {"<gCompraGov>", "<gRed>", "<gTribCompraGov>"}},
        {"débito por perda em estoque: estorno a zero", 55,
         [](TNFe& n, TDetCollectionItem& d) {
             n.Ide.finNFe = TpcnFinalidadeNFe::fnDebito;
             n.Ide.tpNFDebito = TtpNFDebito::tdPerdaEmEstoque;
             // A debit for loss in stock adds gEstornoCred with zeros at the end of IBSCBS and
             // keeps ICMS, and tpNFDebito is written as 07.
             notas::IbsCbsComum(d.Imposto.IBSCBS, TCSTIBSCBS::cst000);
         },
         {"<gEstornoCred><vIBSEstCred>0.00</vIBSEstCred><vCBSEstCred>0.00</vCBSEstCred></gEstornoCred></IBSCBS>",
          "<tpNFDebito>07</tpNFDebito>", "<ICMS>"},
         {}},
        {"crédito presumido: o suspenso prevalece", 55,
         [](TNFe&, TDetCollectionItem& d) {
             TIBSCBS& g = d.Imposto.IBSCBS;
             notas::IbsCbsComum(g, TCSTIBSCBS::cst000);
             g.gCredPresOper.cCredPres = TcCredPres::cp02;
             g.gCredPresOper.gIBSCredPres.pCredPres = 1;
             g.gCredPresOper.gIBSCredPres.vCredPres = 0.1;
             // Both vCredPres and vCredPresCondSus are set. Only the suspended value is written,
             // next to pCredPres.
             g.gCredPresOper.gIBSCredPres.vCredPresCondSus = 0.2;
         },
         {"<gIBSCredPres><pCredPres>1.0000</pCredPres><vCredPresCondSus>0.20</vCredPresCondSus></gIBSCredPres>"
          "</gCredPresOper>"},
         {"<vCredPres>"}},
        {"totais zerados: só a base", 55,
         [](TNFe&, TDetCollectionItem& d) {
             d.Imposto.IBSCBS.CST = TCSTIBSCBS::cst410;
             // CST 410 with no amounts: the totals group holds only the zero base.
             d.Imposto.IBSCBS.cClassTrib = "410001";
         },
         {"<IBSCBSTot><vBCIBSCBS>0.00</vBCIBSCBS></IBSCBSTot>"}, {}},
        {"IS só com os códigos", 55,
         [](TNFe&, TDetCollectionItem& d) {
             d.Imposto.ISel.CSTIS = "000";
             // The IS group, with just its two codes, comes after COFINS as the last child of
             // imposto.
             d.Imposto.ISel.cClassTribIS = "000001";
         },
         {"</COFINS><IS><CSTIS>000</CSTIS><cClassTribIS>000001</cClassTribIS></IS></imposto>"}, {}},
        {"nota anterior à reforma: nada", 55, [](TNFe&, TDetCollectionItem&) {}, {}, {"<IBSCBS>", "<IBSCBSTot>", "<IS>"}},
    };
    for (const auto& c : casos) {
        TNFe nfe;
        UmItem(nfe, c.modelo);
        // The pre-reform row leaves the item as UmItem builds it, so no reform group appears.
        c.preparar(nfe, nfe.Det[0]);
        const Escrita e = Escrever(nfe);
        for (const auto& t : c.tem) EXPECT_TRUE(Tem(e.xml, t)) << c.nome << ": " << t << "\n" << Elemento(e.xml, "det");
        for (const auto& t : c.naoTem) EXPECT_FALSE(Tem(e.xml, t)) << c.nome << ": " << t;
        // gtest streams the message only when the expectation fails, so front() is reached only
        // with a non-empty list.
        EXPECT_TRUE(e.alertas.empty()) << c.nome << ": " << e.alertas.front();
    }
}

// ---------------------------------------------------------------------------------------
// Header and closing groups

TEST(RegrasEscrita, HeaderParticipantsAndClosingGroups) {
    const notas::FusoFixo fuso;
    struct Caso {
        const char* nome;
        int modelo;
        std::function<void(TNFe&)> preparar;
        // tem and naoTem are pieces the whole output must and must not contain. Here preparar gets
        // only the note.
        std::vector<std::string> tem, naoTem;
    } casos[] = {
        {"NFC-e ao estrangeiro", 65,
         [](TNFe& n) {
             n.Dest.EnderDest.UF = "EX";
             n.Dest.EnderDest.cPais = 1600;
             // UF EX with a foreign country: dest gets an empty idEstrangeiro instead of UmItem's
             // CNPJ, the homologation name, and cMun 9999999 with xMun EXTERIOR.
             n.Dest.EnderDest.xLgr = "MAIN STREET";
         },
         {"<dest><idEstrangeiro></idEstrangeiro><xNome>NF-E EMITIDA", "<cMun>9999999</cMun><xMun>EXTERIOR</xMun>"
                                                                     "<UF>EX</UF>"},
         {"<CNPJ>11444777000161"}},
        {"NF-e: pagamentos de 4.00 num só grupo, vazio também", 55, [](TNFe& n) { n.pag.Clear(); },
         {"</transp><pag></pag></infNFe>"}, {}},
        {"NF-e de 3.10 sem pagamento", 55, [](TNFe& n) { n.infNFe.Versao = 3.10; }, {}, {"<pag>"}},
        {"NFC-e de 3.10: um pag por pagamento", 65,
         [](TNFe& n) {
             n.infNFe.Versao = 3.10;
             // In 3.10 an NFC-e writes one pag per payment and no detPag. First comes UmItem's
             // payment (01, 100.00), then this card payment with no value (03, 0.00).
             n.pag.New().tPag = TpcnFormaPagamento::fpCartaoCredito;
         },
         {"<pag><tPag>01</tPag><vPag>100.00</vPag></pag><pag><tPag>03</tPag><vPag>0.00</vPag></pag>"}, {"<detPag>"}},
        {"cartão só com a integração", 65,
         [](TNFe& n) {
             n.pag[0].tpIntegra = TtpIntegra::tiPagNaoIntegrado;
             // The existing payment gets only tpIntegra, so its card holds just that.
             n.pag.New().cAut = "123";  // without integration, no card
         },
         {"<vPag>100.00</vPag><card><tpIntegra>2</tpIntegra></card></detPag>"}, {"<cAut>"}},
        {"transportador isento e com pontuação", 55,
         [](TNFe& n) {
             n.Transp.Transporta.xNome = "TRANSPORTES";
             // ISENTO is kept as the carrier's IE, while the issuer's IE in a later row loses its
             // dots.
             n.Transp.Transporta.IE = "ISENTO";
             n.Transp.veicTransp.placa = "ABC1D23";
             n.Transp.vagao = "VAGAO 1";
         },
         {"<transporta><xNome>TRANSPORTES</xNome><IE>ISENTO</IE></transporta><veicTransp><placa>ABC1D23</placa>"
          "</veicTransp><vagao>VAGAO 1</vagao>"},
         {}},
        {"emitente com inscrição pontuada", 55, [](TNFe& n) { n.Emit.IE = "110.042.490.114"; },
         {"<IE>110042490114</IE><CRT>3</CRT>"}, {}},
        {"cobrança só com duplicatas", 55,
         [](TNFe& n) {
             TDupCollectionItem& d = n.Cobr.Dup.New();
             d.nDup = "001";
             d.dVenc = plat::EncodeDate(2025, 7, 10);
             // With duplicates but no nFat, cobr holds only dup right after transp, and the date
             // is written as year-month-day.
             d.vDup = M(100);
         },
         {"</transp><cobr><dup><nDup>001</nDup><dVenc>2025-07-10</dVenc><vDup>100.00</vDup></dup></cobr>"}, {"<fat>"}},
        {"fatura com os campos obrigatórios", 55, [](TNFe& n) { n.Cobr.Fat.nFat = "1"; },
         {"<fat><nFat>1</nFat><vOrig>0.00</vOrig><vDesc>0.00</vDesc><vLiq>0.00</vLiq></fat>"}, {}},
        {"responsável técnico com o código de segurança", 55,
         [](TNFe& n) {
             n.infRespTec.CNPJ = "11222333000181";
             n.infRespTec.xContato = "FULANO";
             n.infRespTec.email = "a@b.com.br";
             n.infRespTec.fone = "1133334444";
             // The writer's IdCSRT of 5, set below, is the one written, as 05.
             n.infRespTec.idCSRT = 9;  // the writer's, not the note's
         },
         {"<fone>1133334444</fone><idCSRT>05</idCSRT><hashCSRT>"}, {"<idCSRT>09"}},
        {"referências: chave e conhecimento juntos", 55,
         [](TNFe& n) {
             TNFrefCollectionItem& r = n.Ide.NFref.New();
             r.refNFe = std::string("NFe") + notas::kChaveReferida;
             // refNFe is given with the NFe prefix and written without it. Both keys share one
             // NFref at the end of ide.
             r.refCTe = notas::kChaveReferida;
         },
         {std::string("</verProc><NFref><refNFe>") + notas::kChaveReferida + "</refNFe><refCTe>" +
          notas::kChaveReferida + "</refCTe></NFref></ide>"},
         {}},
        {"produtos agropecuários: a receita prevalece sobre a guia", 55,
         [](TNFe& n) {
             TdefensivoCollectionItem& d = n.agropecuario.defensivo.New();
             d.nReceituario = "R1";
             d.CPFRespTec = "12345678909";
             // Because a defensivo item is present, guiaTransito is left out.
             n.agropecuario.guiaTransito.tpGuia = TtpGuia::tpgGTA;
         },
         {"<agropecuario><defensivo><nReceituario>R1</nReceituario><CPFRespTec>12345678909</CPFRespTec></defensivo>"
          "</agropecuario></infNFe>"},
         {"<guiaTransito>"}},
        {"o grupo do provedor de assinatura, quando a nota o tem", 55,
         [](TNFe& n) {
             n.infPAA.CNPJPAA = "11222333000181";
             n.infPAA.SignatureValue = "c2ln";
             n.infPAA.Modulus = "bW9k";
             // infPAA is written at the end of infNFe, with the key parts nested under
             // PAASignature.
             n.infPAA.Exponent = "AQAB";
         },
         {"<infPAA><CNPJPAA>11222333000181</CNPJPAA><PAASignature><SignatureValue>c2ln</SignatureValue><RSAKeyValue>"
          "<Modulus>bW9k</Modulus><Exponent>AQAB</Exponent></RSAKeyValue></PAASignature></infPAA></infNFe>"},
         {}},
    };
    for (const auto& c : casos) {
        TNFe nfe;
        UmItem(nfe, c.modelo);
        c.preparar(nfe);
        const Escrita e = Escrever(nfe, [](TNFeXmlWriter& w) {
            // Every row gets the same writer settings, but only the technical-person row writes
            // idCSRT and hashCSRT from them.
            w.IdCSRT = 5;
            w.CSRT = "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO";
        });
        // When a piece is missing, the whole output is printed.
        for (const auto& t : c.tem) EXPECT_TRUE(Tem(e.xml, t)) << c.nome << ": " << t << "\n" << e.xml;
        for (const auto& t : c.naoTem) EXPECT_FALSE(Tem(e.xml, t)) << c.nome << ": " << t;
    }
}

// ---------------------------------------------------------------------------------------
// Options

TEST(RegrasEscrita, WriterOptions) {
    const notas::FusoFixo fuso;
    // A temporary folder that holds the municipality file the writer reads.
    const testing_nfe::ScratchDir pasta;
    // Each line is code;state;name, and the second one gives 3550308 for SP.
    plat::WriteFileAtomic(pasta.File("IbiraIBGE.txt"), "3304557;RJ;Rio de Janeiro\n3550308;SP;São Paulo\n");
    TNFe nfe;
    UmItem(nfe, 55);
    // With AjustarTagNro the number is padded to three digits in the output: 7 becomes 007, and 42
    // below becomes 042.
    nfe.Emit.EnderEmit.nro = "7";
    nfe.Emit.EnderEmit.cMun = 0;  // found by name and state
    nfe.Dest.EnderDest.nro = "42";
    nfe.Dest.EnderDest.xMun = "";  // found by code
    // By default CST 53 writes IPINT with cEnq 999, as the tax test shows.
    // GerarTagIPIparaNaoTributado(false) leaves IPI out.
    nfe.Det[0].Imposto.IPI.CST = TpcnCstIpi::ipi53;
    // With CamposFatObrigatorios off, fat holds only nFat instead of also the zeroed vOrig, vDesc
    // and vLiq.
    nfe.Cobr.Fat.nFat = "1";
    const Escrita e = Escrever(nfe, [&](TNFeXmlWriter& w) {
        w.Opcoes()
            .AjustarTagNro(true)
            .NormatizarMunicipios(true)
            .PathArquivoMunicipios(pasta.Path())
            .GerarTagIPIparaNaoTributado(false)
            .CamposFatObrigatorios(false);
    });
    // The issuer gets 3550308 from the file, and its name is written in capitals.
    EXPECT_TRUE(Tem(e.xml, "<nro>007</nro><xBairro>CENTRO</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun>"))
        << e.xml;
    // The recipient's name comes from the file's line for the code, written with the accent
    // removed.
    EXPECT_TRUE(Tem(e.xml, "<nro>042</nro><xBairro>CENTRO</xBairro><cMun>3550308</cMun><xMun>Sao Paulo</xMun>"))
        << e.xml;
    EXPECT_FALSE(Tem(e.xml, "<IPI>"));
    EXPECT_TRUE(Tem(e.xml, "<cobr><fat><nFat>1</nFat></fat></cobr>"));
    EXPECT_TRUE(e.alertas.empty()) << e.alertas.front();
    // the note keeps its own address: the writer adjusts what it writes
    EXPECT_EQ(nfe.Emit.EnderEmit.cMun, 0);
    EXPECT_EQ(nfe.Emit.EnderEmit.nro, "7");
}

}  // namespace
