// The NF-e writer's alerts: the checks, the list limits and the groups it cannot write,
// each one alert line while the document is still produced.
#include <gtest/gtest.h>

#include <functional>

#include "nfe/writer/escrita_teste.h"
#include "nfe/writer/notas_sinteticas.h"
#include "platform/text.h"

namespace {

using namespace nfe::nota;
using escrita_teste::Linhas;
using notas::M;

// Appends n new items with New and hands each to preencher, so a list can be pushed past its limit
// in one call.
template <class T>
void Varios(nfe::TIbiraObjectList<T>& lista, int n, const std::function<void(T&)>& preencher) {
    for (int i = 0; i < n; ++i) preencher(lista.New());
}

struct Caso {
    const char* nome;
    // 55 or 65, passed to notas::UmItem to build the base note.
    int modelo;
    // Receives the note and the writer's options, since some checks run only when an option is
    // switched on.
    std::function<void(TNFe&, TNFeXmlWriterOptions&)> preparar;
    // "ID:<id>/<tag>(<description>) - <message>": the alert as the default pattern writes it
    std::string alerta;
};

}  // namespace

TEST(AlertasEscrita, EveryCaseRecordsItsAlertAndTheDocumentIsStillWritten) {
    const notas::FusoFixo fuso;
    // Shared text of every list-limit alert; each case appends the maximum, so 1000 references
    // expect "999".
    const std::string limite = "Número de ocorrências maior que o máximo permitido - Máximo ";
    const Caso casos[] = {
        // header
        {"UF inexistente", 55, [](TNFe& n, auto&) { n.Ide.cUF = 99; },
         "ID:B02/cUF(Código IBGE da UF) - Conteúdo inválido"},
        {"município do fato gerador", 55, [](TNFe& n, auto&) { n.Ide.cMunFG = 3550309; },
         "ID:B12/cMunFG(Código do Município de Ocorrência do Fato Gerador) - Conteúdo inválido"},
        {"município do IBS", 55, [](TNFe& n, auto&) { n.Ide.cMunFGIBS = 1234567; },
         "ID:B12/cMunFGIBS(Código do Município de Ocorrência do Fato Gerador do IBS / CBS) - Conteúdo inválido"},
        {"chave referenciada", 55, [](TNFe& n, auto&) { n.Ide.NFref.New().refNFe = std::string(44, '1'); },
         "ID:B13/refNFe(Chave de acesso das NF-e referenciadas) - Conteúdo inválido"},
        {"período da nota modelo 1", 55,
         [](TNFe& n, auto&) {
             TRefNF& r = n.Ide.NFref.New().RefNF;
             r.cUF = 35;
             // Month 13 in "2513" makes the period invalid even though the other fields of the
             // group are filled.
             r.AAMM = "2513";
             r.CNPJ = "11444777000161";
             r.modelo = 1;
             r.nNF = 1;
         },
         "ID:B16/AAMM(Ano e Mês de emissão da NF-e) - Periodo inválido"},
        {"modelo da nota referenciada", 55,
         [](TNFe& n, auto&) {
             TRefNF& r = n.Ide.NFref.New().RefNF;
             r.cUF = 35;
             r.AAMM = "2405";
             r.CNPJ = "11444777000161";
             // Every field of the referenced note is valid except modelo 3, so only the model
             // alert is expected.
             r.modelo = 3;
             r.nNF = 1;
         },
         "ID:B18/mod(Código do modelo do Documento Fiscal) - Modelo de documento inválido"},
        {"mil referências", 55,
         [](TNFe& n, auto&) {
             Varios<TNFrefCollectionItem>(n.Ide.NFref, 1000,
                                          [](auto& r) { r.refNFeSig = notas::kChaveReferida; });
         },
         "ID:B12a/NFref(Quantidade de Documento Fiscal) - " + limite + "999"},
        // participants
        {"inscrição do emitente vazia", 55,
         [](TNFe& n, TNFeXmlWriterOptions& o) {
             n.Emit.IE = "";
             // An empty emitter IE is reported only when ValidarInscricoes is on.
             o.ValidarInscricoes(true);
         },
         "ID:C17/IE(Inscrição Estadual do Emitente) - Nenhum valor informado"},
        {"SUFRAMA do destinatário", 55,
         [](TNFe& n, TNFeXmlWriterOptions& o) {
             n.Dest.ISUF = "123";
             o.ValidarInscricoes(true);
         },
         "ID:E18/ISUF(Inscrição na SUFRAMA) - Conteúdo inválido"},
        {"país do destinatário", 55, [](TNFe& n, auto&) { n.Dest.EnderDest.cPais = 1234; },
         "ID:E14/cPais(Código do País) - Conteúdo inválido"},
        {"UF do fisco emitente", 55,
         [](TNFe& n, auto&) {
             n.Avulsa.CNPJ = "11444777000161";
             n.Avulsa.UF = "SS";
         },
         "ID:D07/UF(Sigla da UF) - Conteúdo inválido"},
        {"UF do emitente", 55, [](TNFe& n, auto&) { n.Emit.EnderEmit.UF = "XX"; },
         "ID:C12/UF(Sigla da UF) - Conteúdo inválido"},
        {"município da entrega, como está na nota", 55,
         [](TNFe& n, auto&) {
             // The rest of the delivery address is filled so the group is written and only cMun 1
             // is rejected.
             n.Entrega.CNPJCPF = "11444777000161";
             n.Entrega.xLgr = "RUA B";
             n.Entrega.nro = "2";
             n.Entrega.xBairro = "CENTRO";
             n.Entrega.cMun = 1;
             n.Entrega.xMun = "SAO PAULO";
             n.Entrega.UF = "SP";
         },
         "ID:F07/cMun(Código do município) - Conteúdo inválido"},
        {"onze autorizados", 55,
         [](TNFe& n, auto&) {
             // Eleven entries against a limit of 10.
             Varios<TautXMLCollectionItem>(n.autXML, 11, [](auto& a) { a.CNPJCPF = "11444777000161"; });
         },
         "ID:G50/autXML() - " + limite + "10"},
        {"21 receitas agrícolas", 55,
         [](TNFe& n, auto&) {
             // 21 prescriptions against a limit of 20; each one carries a receipt and a technical
             // CPF so only the count fails.
             Varios<TdefensivoCollectionItem>(n.agropecuario.defensivo, 21, [](auto& d) {
                 d.nReceituario = "R";
                 d.CPFRespTec = "12345678909";
             });
         },
         "ID:ZF02/defensivo() - " + limite + "20"},
        // items and products
        {"GTIN errado", 55, [](TNFe& n, auto&) { n.Det[0].Prod.cEAN = "7891234567890"; },
         "ID:I03/cEAN(GTIN (Global Trade Item Number) do produto) - GTIN inválido [7891234567890]"},
        {"NVE errada", 55, [](TNFe& n, auto&) { n.Det[0].Prod.NVE.New().NVE = "A12345"; },
         "ID:I05a/NVE(Codificação NVE - Nomenclatura de Valor Aduaneiro e Estatística) - Conteúdo inválido"},
        {"nove NVE", 55,
         [](TNFe& n, auto&) { Varios<TNVECollectionItem>(n.Det[0].Prod.NVE, 9, [](auto& v) { v.NVE = "AA1234"; }); },
         "ID:I05a/NVE(Numero do item) - " + limite + "8"},
        {"cinco créditos presumidos", 55,
         [](TNFe& n, auto&) {
             // Five filled groups against a limit of 4.
             Varios<TCredPresumidoCollectionItem>(n.Det[0].Prod.CredPresumido, 5, [](auto& g) {
                 g.cCredPresumido = "SP123456";
                 g.pCredPresumido = 1;
                 g.vCredPresumido = 1;
             });
         },
         "ID:I05g/gCred(Quantidade de Documento Fiscal) - " + limite + "4"},
        {"dois medicamentos em 4.00", 55,
         [](TNFe& n, auto&) {
             // Only one med group is allowed, so two raise the limit alert with maximum 1.
             Varios<TMedCollectionItem>(n.Det[0].Prod.med, 2, [](auto& m) { m.cProdANVISA = "1234567890123"; });
         },
         "ID:K01/med(Numero do item) - " + limite + "1"},
        {"RECOPI errado", 55, [](TNFe& n, auto&) { n.Det[0].Prod.nRECOPI = "12345678901234567890"; },
         "ID:L109/nRECOPI(Número do RECOPI) - Conteúdo inválido"},
        {"UF de desembaraço", 55,
         [](TNFe& n, auto&) {
             TDICollectionItem& di = n.Det[0].Prod.DI.New();
             di.nDi = "1";
             di.UFDesemb = "ZZ";
         },
         "ID:I22/UFDesemb(UF onde ocorreu o desembaraço aduaneiro) - Conteúdo inválido"},
        {"IPI nas duas formas", 55,
         [](TNFe& n, auto&) {
             // CST 50 with both a rate base vBC and a unit quantity qUnid mixes the two forms of
             // IPI, which the writer reports.
             TIPI& i = n.Det[0].Imposto.IPI;
             i.CST = TpcnCstIpi::ipi50;
             i.vBC = M(10);
             i.qUnid = M(1);
         },
         "ID:O07/IPITrib(IPI Tributável) - As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG "
         "<qUnid> e <vUnid>"},
        {"PIS outras nas duas formas", 55,
         [](TNFe& n, auto&) {
             TPIS& p = n.Det[0].Imposto.PIS;
             p.CST = TCSTPis::pis99;
             p.vBC = M(10);
             p.qBCProd = M(1);
         },
         "ID:Q05/PISOutr(Grupo PIS outras operações) - As TAG <vBC> e <pPIS> não podem ser informadas em conjunto "
         "com as TAG <qBCProd> e <vAliqProd>"},
        {"COFINS outras nas duas formas", 55,
         [](TNFe& n, auto&) {
             TCOFINS& c = n.Det[0].Imposto.COFINS;
             c.CST = TCSTCofins::cof99;
             c.pCOFINS = M(7.6);
             c.vAliqProd = M(1);
         },
         "ID:S05/COFINSOutr(Grupo PIS outras operações) - As TAG <vBC> e <pCOFINS> não podem ser informadas em "
         "conjunto com as TAG <qBCProd> e <vAliqProd>"},
        {"PIS ST nas duas formas", 55,
         [](TNFe& n, auto&) {
             // Setting only the two conflicting fields of PISST is enough to raise the mixed-form
             // alert.
             n.Det[0].Imposto.PISST.vBc = M(10);
             n.Det[0].Imposto.PISST.qBCProd = M(1);
         },
         "ID:R01/PISST(Grupo PIS outras operações) - As TAG <vBC> e <pPIS> não podem ser informadas em conjunto "
         "com as TAG <qBCProd> e <vAliqProd>"},
        {"COFINS ST nas duas formas", 55,
         [](TNFe& n, auto&) {
             n.Det[0].Imposto.COFINSST.vBC = M(10);
             n.Det[0].Imposto.COFINSST.vAliqProd = M(1);
         },
         "ID:T01/COFINSST(Grupo de COFINS Substituição Tributária) - As TAG <vBC> e <pCOFINS> não podem ser "
         "informadas em conjunto com as TAG <qBCProd> e <vAliqProd>"},
        {"município do ISSQN", 55,
         [](TNFe& n, auto&) {
             n.Det[0].Imposto.ISSQN.cSitTrib = TpcnISSQNcSitTrib::ISSQNcSitTribNORMAL;
             n.Det[0].Imposto.ISSQN.cMunFG = 42;
         },
         "ID:U05/cMunFG(Código do Município FG) - Conteúdo inválido"},
        {"item da lista de serviços", 55,
         [](TNFe& n, TNFeXmlWriterOptions& o) {
             // cListServ is checked against the service list only when ValidarListaServicos is on;
             // cMunFG is set so only the list item fails.
             n.Det[0].Imposto.ISSQN.cListServ = "99.99";
             n.Det[0].Imposto.ISSQN.cMunFG = 3550308;
             o.ValidarListaServicos(true);
         },
         "ID:U06/cListServ(Lista Prestação de Serviços) - Conteúdo inválido"},
        {"identificação de observação longa", 55,
         [](TNFe& n, auto&) {
             // 21 characters, one past what xCampo allows.
             n.Det[0].obsCont.xCampo = std::string(21, 'X');
             n.Det[0].obsCont.xTexto = "texto";
         },
         "ID:VA03/xCampo(Identificação do Campo) - Tamanho maior que o máximo permitido"},
        {"chave do documento referido no item", 55,
         [](TNFe& n, auto&) { n.Det[0].DFeReferenciado.chaveAcesso = std::string(44, '9'); },
         "ID:VB02/chaveAcesso(Chave de acesso do DF-e referenciado) - Conteúdo inválido"},
        // the groups the writer cannot write
        {"CST sem grupo", 55, [](TNFe& n, auto&) { n.Det[0].Imposto.ICMS.CST = TCSTIcms::cst45; },
         "ID:N01/ICMS(Informações do ICMS da Operação própria e ST) - Nenhum grupo do leiaute para o CST [45]"},
        {"CST não informado", 55, [](TNFe& n, auto&) { n.Det[0].Imposto.ICMS.CST = TCSTIcms::cstVazio; },
         "ID:N01/ICMS(Informações do ICMS da Operação própria e ST) - CST não informado"},
        {"CSOSN não informado", 65, [](TNFe& n, auto&) { n.Det[0].Imposto.ICMS.CSOSN = TCSOSNIcms::csosnVazio; },
         "ID:N01/ICMS(Informações do ICMS da Operação própria e ST) - CSOSN não informado"},
        {"IBS/CBS sem classificação", 55, [](TNFe& n, auto&) { n.Det[0].Imposto.IBSCBS.CST = TCSTIBSCBS::cst000; },
         "ID:UB12/IBSCBS(Grupo de informações do IBS e CBS) - Grupo não gerado: falta cClassTrib"},
        {"IBS/CBS sem CST", 55, [](TNFe& n, auto&) { n.Det[0].Imposto.IBSCBS.cClassTrib = "000001"; },
         "ID:UB12/IBSCBS(Grupo de informações do IBS e CBS) - Grupo não gerado: falta CST"},
        {"IBS/CBS só com valores", 55, [](TNFe& n, auto&) { n.Det[0].Imposto.IBSCBS.gIBSCBS.vBC = 10; },
         "ID:UB12/IBSCBS(Grupo de informações do IBS e CBS) - Grupo não gerado: faltam CST e cClassTrib"},
        // transport, billing, payment and closing groups
        {"UF do transportador", 55,
         [](TNFe& n, auto&) {
             n.Transp.Transporta.xNome = "T";
             n.Transp.Transporta.UF = "XY";
         },
         "ID:X10/UF(Sigla da UF) - Conteúdo inválido"},
        {"município da retenção do transporte", 55, [](TNFe& n, auto&) { n.Transp.retTransp.cMunFG = 7; },
         "ID:X17/cMunFG(Código do Município FG) - Conteúdo inválido"},
        {"seis reboques", 55,
         [](TNFe& n, auto&) {
             Varios<TReboqueCollectionItem>(n.Transp.Reboque, 6, [](auto& r) { r.placa = "ABC1234"; });
         },
         "ID:X22/reboque(Reboque) - " + limite + "5"},
        {"121 duplicatas", 55,
         [](TNFe& n, auto&) {
             Varios<TDupCollectionItem>(n.Cobr.Dup, 121, [](auto& d) {
                 d.nDup = "1";
                 d.dVenc = plat::EncodeDate(2025, 7, 1);
             });
         },
         "ID:Y07/dup(Numero do item) - " + limite + "120"},
        {"101 pagamentos", 65,
         [](TNFe& n, auto&) {
             // UmItem already gives a model 65 note one payment, used below as pag[0], so 100 more
             // make 101 against a limit of 100.
             Varios<TpagCollectionItem>(n.pag, 100, [](auto& p) { p.vPag = M(1); });
         },
         "ID:YA01/pag() - " + limite + "100"},
        {"CNPJ do pagamento ausente", 65, [](TNFe& n, auto&) { n.pag[0].UFPag = "SP"; },
         "ID:YA03c/CNPJPag(CNPJ transacional do pagamento) - Nenhum valor informado"},
        {"onze observações do contribuinte", 55,
         [](TNFe& n, auto&) {
             Varios<TobsContCollectionItem>(n.InfAdic.obsCont, 11, [](auto& o) {
                 o.xCampo = "C";
                 o.xTexto = "T";
             });
         },
         "ID:Z04/obsCont(Observações de interesse do Contribuite) - " + limite + "10"},
        {"observação do fisco sem identificação", 55,
         [](TNFe& n, auto&) { n.InfAdic.obsFisco.New().xTexto = "T"; },
         "ID:Z08/xCampo(Identificação do Campo) - Nenhum valor informado"},
        {"32 dias de cana", 55,
         [](TNFe& n, auto&) {
             // A harvest is set so the cana group is written, and 32 daily entries go one past the
             // limit of 31.
             n.cana.safra = "2024/2025";
             Varios<TForDiaCollectionItem>(n.cana.fordia, 32, [](auto& f) { f.qtde = 1; });
         },
         "ID:ZC04/forDia(Grupo de Fornecimento diário de cana) - " + limite + "31"},
        {"UF de embarque", 55,
         [](TNFe& n, auto&) {
             n.exporta.UFSaidaPais = "QQ";
             n.exporta.xLocExporta = "PORTO";
         },
         "ID:ZA02/UFSaidaPais(Sigla da UF onde ocorrerá o embarque dos produtos) - Conteúdo inválido"},
    };
    for (const Caso& c : casos) {
        TNFe nfe;
        // Each case starts from its own fresh one-item note, so no case's changes reach another.
        notas::UmItem(nfe, c.modelo);
        TNFeXmlWriter w(nfe);
        // preparar runs after the writer is built because the options are reached through
        // w.Opcoes().
        c.preparar(nfe, w.Opcoes());
        w.GerarXml();
        // Alerts are stored with the "TAG:%TAGNIVEL% " prefix left unexpanded and a final period,
        // so the expected line is built the same way.
        const std::string esperado = "TAG:%TAGNIVEL% " + c.alerta + ".";
        bool achou = false;
        // Other alerts may come with the expected one, so any exact match passes.
        for (const auto& a : w.ListaDeAlertas()) achou = achou || a == esperado;
        EXPECT_TRUE(achou) << c.nome << "\n esperado: " << esperado << "\n alertas:\n" << Linhas(w.ListaDeAlertas());
        // An alert must not stop the writer: the output must still open with the NFe root.
        EXPECT_TRUE(plat::StartsWith(w.Document().Xml(), "<NFe xmlns=")) << c.nome;
    }
}

// The limits of the lists that are written whole: the alert comes after the items, or
// before them, as each list has it, and the items are all there.
TEST(AlertasEscrita, ListsBeyondTheirLimitAreWrittenWhole) {
    const notas::FusoFixo fuso;
    TNFe nfe;
    notas::UmItem(nfe, 55);
    // UmItem's item plus 990 more gives 991 items, one past the limit of 990.
    for (int i = 1; i < 991; ++i) {
        TDetCollectionItem& det = notas::Item(nfe, "ITEM");
        det.Imposto.ICMS.CST = TCSTIcms::cst00;
        notas::PisCofinsNaoTributados(det);
    }
    Varios<TReboqueCollectionItem>(nfe.Transp.Reboque, 6, [](auto& r) { r.placa = "ABC1234"; });
    TNFeXmlWriter w(nfe);
    w.GerarXml();
    const std::string xml = w.Document().Xml();
    std::size_t dets = 0, reboques = 0;
    // Searching "<det " with the space counts only det elements, not other tags that begin with
    // "det".
    for (auto p = xml.find("<det "); p != std::string::npos; p = xml.find("<det ", p + 1)) ++dets;
    for (auto p = xml.find("<reboque>"); p != std::string::npos; p = xml.find("<reboque>", p + 1)) ++reboques;
    EXPECT_EQ(dets, 991u);
    EXPECT_EQ(reboques, 6u);
    // The items past the limit keep their numbering, up to 991.
    EXPECT_TRUE(xml.find("<det nItem=\"991\">") != std::string::npos);
    // Exactly two alerts: the item limit listed first, then the trailer limit.
    ASSERT_EQ(w.ListaDeAlertas().size(), 2u) << Linhas(w.ListaDeAlertas());
    EXPECT_EQ(w.ListaDeAlertas()[0],
              "TAG:%TAGNIVEL% ID:H02/nItem(Numero do item) - Número de ocorrências maior que o máximo permitido - "
              "Máximo 990.");
    EXPECT_EQ(w.ListaDeAlertas()[1],
              "TAG:%TAGNIVEL% ID:X22/reboque(Reboque) - Número de ocorrências maior que o máximo permitido - "
              "Máximo 5.");
}
