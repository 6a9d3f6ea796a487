// The document model: initial values, deep copies of every member of every class (walked
// through the generated member table) and the owning lists' bounds.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "nfe/model/layout.h"
#include "nfe/model/nota.h"

namespace {

using namespace nfe::nota;
using nfe::leiaute::Classe;
using nfe::leiaute::TMembro;
using nfe::leiaute::TValor;

// Every member of `obj` gets a value drawn from `n`, every list at least two items.
void Preencher(void* obj, std::string_view classe, int& n) {
    // ASSERT_NE returns only from this call, so a class missing from the table stops filling that
    // branch while the test still records the failure.
    const auto* k = Classe(classe);
    ASSERT_NE(k, nullptr) << classe;
    for (const TMembro& m : k->membros) {
        if (m.tipo == "group") {
            Preencher(m.objeto(obj), m.classe, n);
        } else if (m.tipo == "list") {
            while (m.contar(obj) < 2) m.novo(obj);
            for (int i = 0; i < m.contar(obj); ++i) Preencher(m.item(obj, i), m.classe, n);
        } else {
            TValor v;
            // n advances once per scalar, so every value differs and n ends as the number of
            // scalars reached; the test requires more than 900.
            ++n;
            if (m.tipo == "text") {
                v = nfe::leiaute::ValorDe("t" + std::to_string(n));
            } else if (m.tipo == "int") {
                v = nfe::leiaute::ValorDe(n);
            } else if (m.tipo == "fixed") {
                // For example, n = 3 gives raw 31234, which is 3.1234.
                v = nfe::leiaute::ValorDe(plat::Currency::FromRaw(n * 10000LL + 1234));
            } else if (m.tipo == "float" || m.tipo == "date") {
                v = nfe::leiaute::ValorDe(n + 0.25);
            } else {
                // Any other tipo is treated as a code: the value 1 plus a text unique to the
                // member. A copy therefore has to carry the text as well as the number.
                v.tipo = TValor::Codigo;
                v.inteiro = 1;
                v.texto = "c" + std::to_string(n);
            }
            m.gravar(obj, v);
        }
    }
}

// Every value of `obj`, one line per member, lists with their counts.
std::string Listar(void* obj, std::string_view classe, const std::string& caminho = {}) {
    // Every field of every TValor is printed, so two listings are equal only when all values match
    // exactly. Each list prints its count, and its items follow under the path plus their index
    // (for example "/Det0").
    std::string s;
    for (const TMembro& m : Classe(classe)->membros) {
        const std::string aqui = caminho + "/" + std::string(m.nome);
        if (m.tipo == "group") {
            s += Listar(m.objeto(obj), m.classe, aqui);
        } else if (m.tipo == "list") {
            s += aqui + "#" + std::to_string(m.contar(obj)) + "\n";
            for (int i = 0; i < m.contar(obj); ++i) s += Listar(m.item(obj, i), m.classe, aqui + std::to_string(i));
        } else {
            const TValor v = m.obter(obj);
            s += aqui + "=" + std::to_string(v.tipo) + ":" + v.texto + ":" + std::to_string(v.inteiro) + ":" +
                 std::to_string(v.real) + ":" + std::to_string(v.fixo.Raw()) + "\n";
        }
    }
    return s;
}

// Calls `f` with every list of `obj` and the object that holds it.
void CadaLista(void* obj, std::string_view classe, const std::function<void(const TMembro&, void*)>& f) {
    // f sees each list before the items are walked, so lists nested inside list items are reached
    // as well.
    for (const TMembro& m : Classe(classe)->membros) {
        if (m.tipo == "group") CadaLista(m.objeto(obj), m.classe, f);
        if (m.tipo != "list") continue;
        f(m, obj);
        for (int i = 0; i < m.contar(obj); ++i) CadaLista(m.item(obj, i), m.classe, f);
    }
}

// Each expectation is a labelled case, so a failure names which initial value is wrong.
TEST(Nota, InitialValuesOfTheDocumentAndItsGroups) {
    const TNFe nfe;
    const TDetCollectionItem item;
    const TpagCollectionItem pagamento;
    const TenderEmit enderecoSozinho;
    const TguiaTransito guia;
    struct Caso {
        const char* o_que;
        bool vale;
    } casos[] = {
        {"emitente no Brasil", nfe.Emit.EnderEmit.xPais == "BRASIL" && nfe.Emit.EnderEmit.cPais == 1058},
        {"destinatário no Brasil", nfe.Dest.EnderDest.xPais == "BRASIL" && nfe.Dest.EnderDest.cPais == 1058},
        {"regime normal", nfe.Emit.CRT == TpcnCRT::crtRegimeNormal},
        {"retirada e entrega vazias", nfe.Retirada.cPais == 0 && nfe.Entrega.cPais == 0 && nfe.Entrega.xPais.empty()},
        {"endereço criado sozinho", enderecoSozinho.cPais == 0 && enderecoSozinho.xPais.empty()},
        {"primeiros valores do ide",
         nfe.Ide.tpAmb == TIbiraTipoAmbiente::taProducao && nfe.Ide.tpEmis == TIbiraTipoEmissao::teNormal &&
             nfe.Ide.tpNF == TTipoNFe::tnEntrada && nfe.Ide.tpImp == TIbiraTipoImpressao::tiSemGeracao &&
             nfe.Ide.indPag == TpcnIndicadorPagamento::ipVista && nfe.Ide.finNFe == TpcnFinalidadeNFe::fnNormal &&
             nfe.Ide.procEmi == TIbiraProcessoEmissao::peAplicativoContribuinte},
        {"datas sem fuso", nfe.Ide.dEmi == 0 && nfe.Ide.dEmiFuso.empty() && nfe.procNFe.dhRecbtoFuso().empty()},
        {"versão zero", nfe.infNFe.Versao == 0},
        {"produto sem escala", item.Prod.indEscala == TpcnIndEscala::ieNenhum},
        {"ICMS vazio", item.Imposto.ICMS.CST == TCSTIcms::cstVazio &&
                           item.Imposto.ICMS.CSOSN == TCSOSNIcms::csosnVazio &&
                           item.Imposto.ICMS.indDeduzDeson == TIndicadorEx::tieNenhum},
        {"IBS/CBS sem CST", item.Imposto.IBSCBS.CST == TCSTIBSCBS::cstNenhum &&
                                item.Imposto.IBSCBS.indDoacao == TIndicadorEx::tieNenhum},
        {"pagamento sem indicador e sem bandeira",
         pagamento.indPag == TpcnIndicadorPagamento::ipNenhum && static_cast<int>(pagamento.tBand.Valor()) == 255},
        {"guia sem tipo", guia.tpGuia == TtpGuia::tpgNenhum},
        {"listas vazias", nfe.Det.Count() == 0 && nfe.pag.Count() == 0 && nfe.pag.vTroco == plat::Currency()},
    };
    for (const auto& c : casos) EXPECT_TRUE(c.vale) << c.o_que;
}

TEST(Nota, AssignCopiesEveryMemberOfEveryClassIntoAnIndependentObject) {
    TNFe origem;
    int n = 0;
    Preencher(&origem, "TNFe", n);
    ASSERT_GT(n, 900);  // every member of the table reached
    const std::string antes = Listar(&origem, "TNFe");

    // The three Det items already in copia check that Assign replaces the destination's items
    // instead of appending to them.
    TNFe copia;
    copia.Det.New();
    copia.Det.New();
    copia.Det.New();
    copia.Assign(origem);
    EXPECT_EQ(Listar(&copia, "TNFe"), antes);
    const TNFe construida(origem);
    // The const_cast is needed because Listar takes void*; Listar only reads through it.
    EXPECT_EQ(Listar(const_cast<TNFe*>(&construida), "TNFe"), antes);

    int m = 100000;
    // Refilling from 100000 changes every value of the copy. The unchanged listing of origem then
    // shows that the two objects share no storage.
    Preencher(&copia, "TNFe", m);  // every value of the copy changes
    EXPECT_NE(Listar(&copia, "TNFe"), antes);
    EXPECT_EQ(Listar(&origem, "TNFe"), antes);
}

TEST(Nota, AssignLeavesExactlyTheSourceItems) {
    TNFe origem, destino;
    origem.Det.New().Prod.xProd = "A";
    origem.pag.New().vPag = plat::Currency::FromRaw(10000);
    for (int i = 0; i < 3; ++i) destino.Det.New().Prod.xProd = "velho";
    for (int i = 0; i < 2; ++i) destino.pag.New();
    // Assign leaves exactly the source's counts, 1 and 1, even though the destination had more
    // items before.
    destino.Assign(origem);
    ASSERT_EQ(destino.Det.Count(), 1);
    ASSERT_EQ(destino.pag.Count(), 1);
    destino.Det[0].Prod.xProd = "B";
    EXPECT_EQ(origem.Det[0].Prod.xProd, "A");

    TpagCollection vazia;
    vazia.vTroco = plat::Currency::FromRaw(50000);
    // Assigning an empty list also copies its vTroco.
    destino.pag = vazia;
    EXPECT_EQ(destino.pag.Count(), 0);
    EXPECT_EQ(destino.pag.vTroco, plat::Currency::FromRaw(50000));
}

TEST(Nota, WritingAListCopiesItsItemsIntoTheSameListObject) {
    TNFe nfe;
    const TautXMLCollection* lista = &nfe.autXML;
    TautXMLCollection dada;
    dada.New().CNPJCPF = "11111111111";
    // Assignment copies the items into the existing list object: its address stays the same, and
    // later changes to dada do not reach it.
    nfe.autXML = dada;
    dada[0].CNPJCPF = "22222222222";
    EXPECT_EQ(&nfe.autXML, lista);
    ASSERT_EQ(nfe.autXML.Count(), 1);
    EXPECT_EQ(nfe.autXML[0].CNPJCPF, "11111111111");
}

TEST(Nota, EveryListRaisesOutOfRangeOutsideItsItemsAndStaysAsItWas) {
    TNFe nfe;
    int n = 0;
    Preencher(&nfe, "TNFe", n);
    int listas = 0;
    CadaLista(&nfe, "TNFe", [&](const TMembro& m, void* dono) {
        ++listas;
        const int antes = m.contar(dono);
        // For every list, both count and -1 are outside [0, count) and must throw, with the count
        // left unchanged.
        EXPECT_THROW(m.item(dono, antes), std::out_of_range) << m.nome;
        EXPECT_THROW(m.item(dono, -1), std::out_of_range) << m.nome;
        EXPECT_EQ(m.contar(dono), antes) << m.nome;
    });
    EXPECT_GT(listas, 30);
    try {
        nfe.Det.Items(nfe.Det.Count());
        FAIL();
    } catch (const std::out_of_range& e) {
        // The message carries the index that was asked for, which is 2 because Preencher left Det
        // with two items.
        EXPECT_STREQ(e.what(), "Índice da lista fora dos limites (2)");
    }
}

TEST(Nota, ACodedMemberKeepsAnUnknownCodeUntilItIsGivenAValue) {
    TIde ide;
    // Definir stores a value together with the unknown text. Assign copies both, while assigning
    // an enumerator clears the text in the copy only.
    ide.tpEmis.Definir(static_cast<int>(TIbiraTipoEmissao::teNormal), "X");
    TIde copia;
    copia.Assign(ide);
    EXPECT_EQ(copia.tpEmis.Desconhecido(), "X");
    copia.tpEmis = TIbiraTipoEmissao::teOffLine;
    EXPECT_FALSE(copia.tpEmis.TemDesconhecido());
    EXPECT_EQ(copia.tpEmis, TIbiraTipoEmissao::teOffLine);
    EXPECT_EQ(ide.tpEmis.Desconhecido(), "X");
}

TEST(Nota, FuelDescriptionOfTheVehicle) {
    const std::pair<const char*, const char*> casos[] = {
        {"02", "02 - GASOLINA"}, {"2", "02 - GASOLINA"}, {"18", "18 - GASOLINA/ELETRICO"},
        {"19", "19"}, {"0", "0"}, {"GNV", "GNV"},
    };
    // "2" is padded to "02" before the lookup. Codes with no description, such as "19", "0" and
    // "GNV", come back as given.
    for (const auto& [tpComb, descricao] : casos) {
        TveicProd v;
        v.tpComb = tpComb;
        EXPECT_EQ(v.CombDescricao(), descricao) << tpComb;
    }
}

}  // namespace
