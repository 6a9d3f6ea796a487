// The sale rebuild and the contingency-key correction over the demonstration data: the local
// file's notes and the SQLite point-of-sale file, through the repository's SQLite texts.
#include <gtest/gtest.h>

#include <cmath>

#include "core/data/nota_eletronica.h"
#include "fakes/process.h"
#include "kova_demo.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/guid.h"
#include "platform/text.h"
#include "pos/nota_xml.h"

using testing_pos::KovaDemo;

namespace {

// The parsed XML of a local note.
std::unique_ptr<TZarpelKovaNotaParseada> NotaLocal(const KovaDemo& demo, const std::string& chave) {
    // Parses the note's XML as stored for the demonstration company, fetched by the same DAO path
    // the tests use to read the raw XML. The tests compare what the rebuild wrote against this
    // parsed note.
    return pos::ParsearNota(demo.Dao()->IdEmpresa(demo.IdEmpresa())->NotaEletronica()->XmlContent(chave));
}

// Finds the sale key by the note key through the fiscal header's chave_nfe column. Callers assert
// the result is non-empty before using it.
std::string ChaveVendaDe(const KovaDemo& demo, const std::string& chave) {
    return KovaDemo::Scalar(demo.Kova(), "select ChaveVenda from [Ecf Log] where chave_nfe = :t", chave).AsString();
}

// Replaces the stored XML of a local note.
void TrocarXml(const KovaDemo& demo, const std::string& chave, const std::string& xml) {
    // The content column holds the form made by app::data::CodificarXmlContent, so callers pass
    // plain XML and it is encoded here. Only the row with the given key changes.
    auto q = demo.Local()->NewQuery();
    q->Add("update nfce_notaeletronica_content set xmlContent64 = :x where chaveEletronica = :t")
        .ParamMemo("x", app::data::CodificarXmlContent(xml))
        .ParamText("t", chave);
    q->ExecSQL();
}

}  // namespace

// A note counts as already sold when a CapaVenda row matches either its key or its number. Notes
// with no match are the ones the service must list as missing and rebuild.
TEST(ReconstrucaoVendas, GravaAVendaDeCadaNotaFaltante) {
    KovaDemo demo;
    // the company's authorised notes without a sale, under their key or their number
    auto notas = demo.Local()->NewQuery();
    // The company id goes through NormalizeCompanyId before it is matched against idEmpresa. Only
    // authorised notes are counted, as the service counts them.
    notas->Add("select chaveEletronica, numeroNota from nfce_notaeletronica where idEmpresa = :t and situacao = 'AUTORIZADA'")
        .ParamText("t", plat::NormalizeCompanyId(demo.IdEmpresa()));
    // The note number is put into the SQL text with %.0f, so a float field of 1234.0 becomes
    // "NumeroNota = 1234". The key is bound as :t.
    const auto n = notas->Open();
    int64_t semVenda = 0, comVenda = 0;
    for (n->First(); !n->Eof(); n->Next()) {
        const int64_t vendas =
            demo.Kova(plat::Format("select count(*) from CapaVenda where ChaveSefaz = :t or NumeroNota = %.0f",
                                   n->FieldByName("numeroNota").AsFloat()),
                      n->FieldByName("chaveEletronica").AsString());
        (vendas == 0 ? semVenda : comVenda)++;
    }
    // Notes that already have sales must exist. The fixed expectations below, such as the register
    // number, are inferred from the register's existing history.
    ASSERT_GT(comVenda, 0);

    auto servico = demo.Servico();
    // The listing must find exactly the notes counted above as having no sale. It must find at
    // least one, so that the front() below has a key.
    const int32_t faltantes = servico->ListarNotasFaltantes();
    EXPECT_EQ(faltantes, semVenda);
    ASSERT_GT(faltantes, 0);
    // A note that fails is logged with "Erro ao" and the run still ends with the completion line.
    // Any such line here fails the test.
    servico->ReconstruirVendas();
    EXPECT_TRUE(demo.Logou("Processamento concluido.")) << testing::PrintToString(demo.Log());
    for (const auto& l : demo.Log()) EXPECT_EQ(l.find("Erro ao"), std::string::npos) << l;

    // The reference dynamic_cast throws std::bad_cast if the service is not this type.
    // ChavesFaltantes holds the keys the listing found, and the first one is checked in detail.
    const std::string chave = dynamic_cast<TZarpelServiceImportarVendasKova&>(*servico).ChavesFaltantes().front();
    const auto nota = NotaLocal(demo, chave);
    const std::string chaveVenda = ChaveVendaDe(demo, chave);
    ASSERT_FALSE(chaveVenda.empty());

    // the fiscal header
    EXPECT_EQ(demo.Kova("select count(*) from [Ecf Log] where ChaveVenda = :t", chaveVenda), 1);
    // The whole [Ecf Log] row is read so that its columns can be compared one by one with the
    // parsed note.
    auto ecf = demo.Kova()->NewQuery();
    ecf->Add("select * from [Ecf Log] where ChaveVenda = :t").ParamText("t", chaveVenda);
    const auto e = ecf->Open();
    EXPECT_DOUBLE_EQ(e->FieldByName("Total Documento").AsFloat(), nota->ValorTotalNota);
    // COO is stored as a float and holds the note number.
    EXPECT_DOUBLE_EQ(e->FieldByName("COO").AsFloat(), static_cast<double>(nota->NumeroNota));
    EXPECT_EQ(e->FieldByName("Num_Serie_NF").AsString(), nota->NumeroSerie);
    EXPECT_EQ(e->FieldByName("ProtocoloSefaz").AsString(), nota->Protocolo);
    EXPECT_EQ(e->FieldByName("StatusNFCe").AsInteger(), 1);
    EXPECT_EQ(e->FieldByName("Nº Caixa").AsInteger(), 1);  // inferred from the register's history
    // The header's sector keeps the accented spelling, while the Caixa rows below expect "BALCAO"
    // without the accent.
    EXPECT_EQ(e->FieldByName("nomeSetorVenda").AsString(), "BALCÃO");

    // the payments
    auto cx = demo.Kova()->NewQuery();
    // Each payment of the note gives one Caixa row, so the row count must equal the number of
    // payments.
    cx->Add("select * from Caixa where ChaveVenda = :t order by [Valor Total]").ParamText("t", chaveVenda);
    const auto c = cx->Open();
    ASSERT_EQ(c->RecordCount(), nota->Pagamentos.size());
    // The payments are added up and compared with a tolerance of 0.001, because float sums of
    // cents need not be exact.
    double pago = 0;
    for (c->First(); !c->Eof(); c->Next()) {
        pago += c->FieldByName("Valor Total").AsFloat();
        // Every rebuilt payment carries the same fixed operator, status, table and sector values,
        // whatever the note.
        EXPECT_EQ(c->FieldByName("Operador").AsString(), "USUARIO MASTER");
        EXPECT_EQ(c->FieldByName("CodigoOperador").AsInteger(), 9999);
        EXPECT_EQ(c->FieldByName("StatusVenda").AsInteger(), 2);
        EXPECT_EQ(c->FieldByName("Mesa").AsInteger(), -32);
        EXPECT_EQ(c->FieldByName("Setor").AsString(), "BALCAO");
        // The operation hour is text made by pos::HoraOperacao from the issue date. Data Caixa
        // keeps only the date part of that date.
        EXPECT_EQ(c->FieldByName("Hora Operação").AsString(), pos::HoraOperacao(nota->DataEmissao));
        EXPECT_EQ(c->FieldByName("Data Caixa").AsDateTime(), plat::DateOf(nota->DataEmissao));
    }
    EXPECT_NEAR(pago, nota->ValorTotalNota, 0.001);

    // the sale header, made by the program (module 9)
    auto cv = demo.Kova()->NewQuery();
    cv->Add("select * from CapaVenda where ChaveVenda = :t").ParamText("t", chaveVenda);
    const auto h = cv->Open();
    // Exactly one sale header is written per rebuilt note. It carries the note key in ChaveSefaz.
    ASSERT_EQ(h->RecordCount(), 1u);
    EXPECT_EQ(h->FieldByName("ChaveSefaz").AsString(), chave);
    EXPECT_EQ(h->FieldByName("ModuloVenda").AsInteger(), 9);
    EXPECT_EQ(h->FieldByName("ModeloFiscal").AsInteger(), 2);
    EXPECT_EQ(h->FieldByName("TelaVenda").AsInteger(), 4);
    EXPECT_DOUBLE_EQ(h->FieldByName("ValorTotal").AsFloat(), nota->ValorTotalNota);

    // the items and their product lines
    EXPECT_EQ(demo.Kova("select count(*) from [Ecf Item Log] where ChaveVenda = :t", chaveVenda),
              static_cast<int64_t>(nota->Itens.size()));
    // Each item of the note gives one [Ecf Item Log] line and one Produto line under the sale key.
    EXPECT_EQ(demo.Kova("select count(*) from Produto where ChaveVenda = :t", chaveVenda),
              static_cast<int64_t>(nota->Itens.size()));
    // The item quantities are added up from the XML and compared with the sum stored in Produto.
    double quantidade = 0;
    for (const auto& i : nota->Itens) quantidade += i.Quantidade;
    EXPECT_DOUBLE_EQ(KovaDemo::Scalar(demo.Kova(), "select sum(Quantidade) from Produto where ChaveVenda = :t", chaveVenda).AsFloat(),
                     quantidade);
    // Each product line written must have a product name filled in.
    EXPECT_EQ(demo.Kova("select count(*) from Produto where ChaveVenda = :t and [Nome Produto] is null", chaveVenda), 0);

    // every note of the listing has its sale, reconciled
    for (const auto& k : dynamic_cast<TZarpelServiceImportarVendasKova&>(*servico).ChavesFaltantes())
        EXPECT_EQ(demo.Kova("select count(*) from CapaVenda where ChaveSefaz = :t", k), 1) << k;
    // The control table gets one row per missing note, and every row must reach status 2.
    EXPECT_EQ(demo.Kova("select count(*) from ImportacaoVenda where StatusIportacaoVenda <> 2"), 0);
    EXPECT_EQ(demo.Kova("select count(*) from ImportacaoVenda"), faltantes);
}

// After a full run, nothing more is written. Contagens takes a snapshot of the row counts, and
// each later step must leave it equal.
TEST(ReconstrucaoVendas, SegundaExecucaoNaoGravaNada) {
    KovaDemo demo;
    auto servico = demo.Servico();
    servico->Executar();
    const auto depois = demo.Contagens();

    // The same service keeps its earlier key list. Its control rows are already at status 2, so
    // rebuilding again must change no count.
    servico->ReconstruirVendas();  // the same keys, control rows at status 2
    EXPECT_EQ(demo.Contagens(), depois);
    // A fresh service finds no missing notes, because every note now has a CapaVenda row.
    EXPECT_EQ(demo.Servico()->ListarNotasFaltantes(), 0);
    demo.Servico()->Executar();
    EXPECT_EQ(demo.Contagens(), depois);
}

// A sale whose rows do not add up stays below status 2 and is taken up again: its payments and
// its change are not written a second time.
TEST(ReconstrucaoVendas, RepeticaoNaoDescontaOTrocoDuasVezes) {
    // The first missing note is made to carry change. Say its payment is 20.00: the payment
    // becomes 25.00 with 5.00 of change, and the Caixa rows must still add up to 20.00.
    KovaDemo demo;
    auto servico = demo.Servico();
    ASSERT_GT(servico->ListarNotasFaltantes(), 0);
    const std::string chave = dynamic_cast<TZarpelServiceImportarVendasKova&>(*servico).ChavesFaltantes().front();
    // the customer paid 5.00 more and took it back as change
    std::string xml = demo.Dao()->IdEmpresa(demo.IdEmpresa())->NotaEletronica()->XmlContent(chave);
    const auto nota = NotaLocal(demo, chave);
    // The value is written with %.2f to match the XML's own text. The assert makes sure the
    // replacement below really changes something.
    const std::string vPag = plat::Format("<vPag>%.2f</vPag>", nota->Pagamentos.front().Valor);
    ASSERT_NE(xml.find(vPag), std::string::npos);
    xml = plat::ReplaceAll(xml, vPag, plat::Format("<vPag>%.2f</vPag>", nota->Pagamentos.front().Valor + 5));
    // The change group is added inside the payments group, just before it closes.
    xml = plat::ReplaceAll(xml, "</pag>", "<vTroco>5.00</vTroco></pag>");
    TrocarXml(demo, chave, xml);

    servico->ReconstruirVendas();
    const std::string chaveVenda = ChaveVendaDe(demo, chave);
    const std::string soma = "select sum([Valor Total]) from Caixa where ChaveVenda = :t";
    // The sum and row count after the first rebuild are the baseline for the repeat.
    EXPECT_NEAR(KovaDemo::Scalar(demo.Kova(), soma, chaveVenda).AsFloat(), nota->ValorTotalNota, 0.001);
    const int64_t linhas = demo.Kova("select count(*) from Caixa where ChaveVenda = :t", chaveVenda);
    const auto contagens = demo.Contagens();

    // Every control row is set back to 1, so the next rebuild takes up every sale as unfinished.
    KovaDemo::Exec(demo.Kova(), "update ImportacaoVenda set StatusIportacaoVenda = 1");
    servico->ReconstruirVendas();
    EXPECT_NEAR(KovaDemo::Scalar(demo.Kova(), soma, chaveVenda).AsFloat(), nota->ValorTotalNota, 0.001);
    // The payments and the change are not written again. Both the sum and the number of Caixa rows
    // stay the same.
    EXPECT_EQ(demo.Kova("select count(*) from Caixa where ChaveVenda = :t", chaveVenda), linhas);
    // every sale taken up again: its item lines written again are removed as duplicates, and
    // nothing else is written twice
    EXPECT_EQ(demo.Contagens(), contagens);
    EXPECT_EQ(demo.Kova("select count(*) from ImportacaoVenda where StatusIportacaoVenda <> 2"), 0);
}

// A failure among the items of a sale takes back everything written for that sale.
TEST(ReconstrucaoVendas, FalhaNosItensDesfazAVendaInteira) {
    // The product of the note's last item is left with nothing to model its line on. The rebuild
    // must then fail for that note alone.
    KovaDemo demo;
    auto servico = demo.Servico();
    ASSERT_GT(servico->ListarNotasFaltantes(), 0);
    const std::string chave = dynamic_cast<TZarpelServiceImportarVendasKova&>(*servico).ChavesFaltantes().front();
    const auto nota = NotaLocal(demo, chave);
    const int64_t produto = nota->Itens.back().CodigoProduto;
    // no earlier line of the product, and no catalogue row to find a similar one by
    KovaDemo::Exec(demo.Kova(), plat::Format("delete from [Ecf Item Log] where [Código Item] = %lld", static_cast<long long>(produto)));
    KovaDemo::Exec(demo.Kova(), plat::Format("delete from Estoque where [Código Produto] = %lld", static_cast<long long>(produto)));

    servico->ReconstruirVendas();
    // The log line names the note key, the product code and store 1.
    EXPECT_TRUE(demo.Logou("Erro ao processar nota " + chave + ": Nenhum registro em [Ecf Item Log] com caracteristicas "
                           "semelhantes para o produto " + std::to_string(produto) + " (loja 1)"))
        << testing::PrintToString(demo.Log());
    // Nothing of the failed sale may remain. There must be no payments or item lines under its
    // number, no header under its key, and its control row must be left at status 0.
    const std::string numero = std::to_string(nota->NumeroNota);
    EXPECT_EQ(demo.Kova("select count(*) from Caixa where COO = " + numero), 0);
    EXPECT_EQ(demo.Kova("select count(*) from [Ecf Log] where chave_nfe = :t", chave), 0);
    EXPECT_EQ(demo.Kova("select count(*) from CapaVenda where ChaveSefaz = :t", chave), 0);
    EXPECT_EQ(demo.Kova("select count(*) from [Ecf Item Log] where COO = " + numero), 0);
    EXPECT_EQ(demo.Kova("select StatusIportacaoVenda from ImportacaoVenda where ChaveSefaz = :t", chave), 0);
    // One failing note does not stop the run. The completion line is still logged.
    EXPECT_TRUE(demo.Logou("Processamento concluido."));
}

// Notes of the homologation environment are no sales.
TEST(ReconstrucaoVendas, NotaDeHomologacaoNaoViraVenda) {
    KovaDemo demo;
    // The count is taken from one service. A second service lists again to fill its own
    // ChavesFaltantes.
    const int32_t antes = demo.Servico()->ListarNotasFaltantes();
    auto servico = demo.Servico();
    servico->ListarNotasFaltantes();
    const std::string chave = dynamic_cast<TZarpelServiceImportarVendasKova&>(*servico).ChavesFaltantes().front();
    // The first missing note is moved to the homologation environment in the local file.
    KovaDemo::Exec(demo.Local(), "update nfce_notaeletronica set ambiente = 'HOMOLOGACAO' where chaveEletronica = :t", chave);

    // The log is cleared so that Logou sees only the lines of the next listing.
    demo.Log().clear();
    servico = demo.Servico();
    // The note leaves the listing, and the log counts it as ignored.
    EXPECT_EQ(servico->ListarNotasFaltantes(), antes - 1);
    EXPECT_TRUE(demo.Logou("1 nota(s) de homologacao ignorada(s)")) << testing::PrintToString(demo.Log());
    servico->ReconstruirVendas();
    // The rebuild writes no fiscal header for it.
    EXPECT_EQ(demo.Kova("select count(*) from [Ecf Log] where chave_nfe = :t", chave), 0);
}

// The period changes at 12:00 and at 18:00. For example, 11:59 gives 1, 12:00 gives 2, 17:59 gives
// 2 and 18:00 gives 3. Only the time of day varies here.
TEST(ReconstrucaoVendas, TurnoPeloHorario) {
    const auto t = [](int h, int m) { return plat::EncodeDateTime(2024, 5, 10, h, m, 0, 0); };
    EXPECT_EQ(TZarpelServiceImportarVendasKova::PeriodoPorHorario(t(11, 59)), 1);
    EXPECT_EQ(TZarpelServiceImportarVendasKova::PeriodoPorHorario(t(12, 0)), 2);
    EXPECT_EQ(TZarpelServiceImportarVendasKova::PeriodoPorHorario(t(17, 59)), 2);
    EXPECT_EQ(TZarpelServiceImportarVendasKova::PeriodoPorHorario(t(18, 0)), 3);
}

TEST(CorrecaoContingencia, TrocaAChaveDaVendaPelaAutorizada) {
    KovaDemo demo;
    // a sale recorded under the key the note had in contingency; the note was authorised under another
    const std::string contingencia =
        KovaDemo::Scalar(demo.Kova(), "select ChaveSefaz from CapaVenda order by NumeroNota limit 1").AsString();
    std::string autorizada = contingencia;
    // One character is flipped between '9' and '1'. The authorised key then always differs from
    // the contingency key.
    autorizada[34] = autorizada[34] == '9' ? '1' : '9';
    // The old key is copied into chaveContingencia first. After the rename below, no row would
    // match the contingency key any longer.
    KovaDemo::Exec(demo.Local(), "update nfce_notaeletronica set chaveContingencia = chaveEletronica where chaveEletronica = :t",
                   contingencia);
    auto q = demo.Local()->NewQuery();
    q->Add("update nfce_notaeletronica set chaveEletronica = :a where chaveEletronica = :t")
        .ParamText("a", autorizada)
        .ParamText("t", contingencia);
    q->ExecSQL();
    // The protocol of the renamed note is what the sale header must receive.
    const std::string protocolo =
        KovaDemo::Scalar(demo.Local(), "select protocolo from nfce_notaeletronica where chaveEletronica = :t", autorizada).AsString();

    // The demonstration data may hold other sales under contingency keys, so at least one
    // correction is expected.
    EXPECT_GE(demo.Servico()->CorrigirChavesContingencia(), 1);
    // Neither the header nor the fiscal log may keep the contingency key. Both move to the
    // authorised key, with status 1 and the note's protocol.
    EXPECT_EQ(demo.Kova("select count(*) from CapaVenda where ChaveSefaz = :t", contingencia), 0);
    EXPECT_EQ(demo.Kova("select count(*) from [Ecf Log] where chave_nfe = :t", contingencia), 0);
    EXPECT_EQ(demo.Kova("select StatusNotaNFCe from CapaVenda where ChaveSefaz = :t", autorizada), 1);
    EXPECT_EQ(KovaDemo::Scalar(demo.Kova(), "select ProtocoloAutorizacaoSefaz from CapaVenda where ChaveSefaz = :t", autorizada)
                  .AsString(),
              protocolo);
    EXPECT_EQ(demo.Kova("select StatusNFCe from [Ecf Log] where chave_nfe = :t", autorizada), 1);
    EXPECT_TRUE(demo.Logou(" trocada pela autorizada " + autorizada + "."));
    // A second call finds nothing left to correct.
    EXPECT_EQ(demo.Servico()->CorrigirChavesContingencia(), 0);
}

// The demonstration file has work for the steps: sales for part of the month, a contingency
// note's sale under its contingency key, and rows of the report's own.
TEST(DemonstracaoKova, PontoDeVendaDoMes) {
    KovaDemo demo;
    const int64_t vendas = demo.Kova("select count(*) from CapaVenda");
    EXPECT_GT(vendas, 0);
    // Each sale has one fiscal header row.
    EXPECT_EQ(demo.Kova("select count(*) from [Ecf Log]"), vendas);
    // The check is written as "greater than sales minus one", which means at least one item line
    // per sale.
    EXPECT_GT(demo.Kova("select count(*) from [Ecf Item Log]"), vendas - 1);
    EXPECT_EQ(demo.Kova("select count(*) from Estoque"), 8);
    EXPECT_EQ(demo.Kova("select [Nº Loja] from [Configurações Geral]"), 1);
    // each sale carries the key its note had at the sale: the contingency key when it has one
    auto notas = demo.Local()->NewQuery();
    // The two Add calls build one query over two lines.
    notas->Add("select chaveEletronica, chaveContingencia from nfce_notaeletronica")
        .Add("where chaveContingencia is not null and chaveContingencia <> ''");
    const auto n = notas->Open();
    int contingencias = 0;
    for (n->First(); !n->Eof(); n->Next()) {
        const std::string chave = n->FieldByName("chaveEletronica").AsString();
        const std::string chaveContingencia = n->FieldByName("chaveContingencia").AsString();
        // Notes with no sale under either key are skipped. The authorised key is put into the SQL
        // text, and the contingency key is bound.
        if (demo.Kova("select count(*) from CapaVenda where ChaveSefaz in (:t, '" + chave + "')", chaveContingencia) == 0)
            continue;
        ++contingencias;
        // A note that has a sale must have it under its contingency key, exactly once.
        EXPECT_EQ(demo.Kova("select count(*) from CapaVenda where ChaveSefaz = :t", chaveContingencia), 1) << chave;
    }
    EXPECT_GT(contingencias, 0);
    // The data must also leave notes without sales for the rebuild tests.
    EXPECT_GT(demo.Servico()->ListarNotasFaltantes(), 0);
}

// The ICMS of the note goes to the product lines the rebuild made, and into the header's total.
TEST(ReconstrucaoVendas, IcmsDaNotaNosProdutos) {
    KovaDemo demo;
    auto servico = demo.Servico();
    ASSERT_GT(servico->ListarNotasFaltantes(), 0);
    const std::string chave = dynamic_cast<TZarpelServiceImportarVendasKova&>(*servico).ChavesFaltantes().front();
    std::string xml = demo.Dao()->IdEmpresa(demo.IdEmpresa())->NotaEletronica()->XmlContent(chave);
    const auto original = NotaLocal(demo, chave);
    // the first item taxed in ICMS90 with an exempted part; the total follows
    const std::string simples = "<ICMS><ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102></ICMS>";
    const auto primeiro = xml.find(simples);
    ASSERT_NE(primeiro, std::string::npos);
    xml.replace(primeiro, simples.size(),
                "<ICMS><ICMS90><orig>0</orig><CST>90</CST><modBC>3</modBC><vBC>10.00</vBC><pICMS>18.00</pICMS>"
                "<vICMS>1.80</vICMS><vICMSDeson>0.40</vICMSDeson><motDesICMS>9</motDesICMS></ICMS90></ICMS>");
    // Every vICMS of 0.00 in the XML becomes 1.80, so the note's ICMS total matches the changed
    // item.
    xml = plat::ReplaceAll(xml, "<vICMS>0.00</vICMS>", "<vICMS>1.80</vICMS>");
    TrocarXml(demo, chave, xml);

    servico->ReconstruirVendas();
    const std::string chaveVenda = ChaveVendaDe(demo, chave);
    const std::string codigo = std::to_string(original->Itens.front().CodigoProduto);
    // The product code is put into the SQL text, and the sale key is bound.
    auto produto = [&](const std::string& coluna) {
        return KovaDemo::Scalar(demo.Kova(), "select " + coluna + " from Produto where ChaveVenda = :t and [Código Produto] = " + codigo,
                                chaveVenda);
    };
    // The item's base, value, exempted amount and reason reach its Produto line. The exempted
    // amount also reaches its [Ecf Item Log] line.
    EXPECT_DOUBLE_EQ(produto("ValorICMS").AsFloat(), 1.8);
    EXPECT_DOUBLE_EQ(produto("BaseCalculoICMS").AsFloat(), 10.0);
    EXPECT_DOUBLE_EQ(produto("ValorIcmsDesonerado").AsFloat(), 0.4);
    EXPECT_EQ(produto("MotivoIcmsDesonerado").AsString(), "9");
    EXPECT_DOUBLE_EQ(KovaDemo::Scalar(demo.Kova(),
                                      "select ValorIcmsDesonerado from [Ecf Item Log] where ChaveVenda = :t and [Código Item] = " + codigo,
                                      chaveVenda).AsFloat(),
                     0.4);
    // The header's ICMS total is the 1.80 of the one taxed item.
    EXPECT_DOUBLE_EQ(KovaDemo::Scalar(demo.Kova(), "select ValorTotalICMS from CapaVenda where ChaveVenda = :t", chaveVenda).AsFloat(),
                     1.8);
}

// A missing note whose XML is only in its file, and that cannot be read: its line in the log
// names the file with the reason, the XML layer's refusal and the reader's alike. The same XML
// stored in the database names no file: it has none.
TEST(ReconstrucaoVendas, NotaLidaDoArquivoQueNaoSeLeNomeiaOArquivo) {
    KovaDemo demo;
    auto servico = demo.Servico();
    ASSERT_GT(servico->ListarNotasFaltantes(), 0);
    const std::string chave = dynamic_cast<TZarpelServiceImportarVendasKova&>(*servico).ChavesFaltantes().front();
    const std::string envelope = demo.Dao()->IdEmpresa(demo.IdEmpresa())->NotaEletronica()->XmlContent(chave);
    // Only the NFe element is kept. The "+ 6" is the length of "</NFe>", so the closing tag is
    // included.
    const std::size_t inicio = envelope.find("<NFe");
    const std::string nfe = envelope.substr(inicio, envelope.rfind("</NFe>") + 6 - inicio);
    // The note's path is pointed at a file in a new scratch folder. The file is rewritten for each
    // case below.
    const std::string arquivo = fakes::NewScratchFolder("nota_kova") + "nota.xml";
    KovaDemo::Exec(demo.Local(), "update nfce_notaeletronica set pathXml = '" + arquivo + "' where chaveEletronica = :t",
                   chave);
    // Refusals from the XML layer and from the note reader get different prefixes. Both name the
    // file.
    const auto comoXml = [&](const std::string& motivo) {
        return "O arquivo \"" + arquivo + "\" não pôde ser lido como XML: " + motivo;
    };
    const auto nota = [&](const std::string& motivo) {
        return "A nota do arquivo \"" + arquivo + "\" não pôde ser lida: " + motivo;
    };
    // The "+ 7" is the length of "<dhEmi>", so the issue date's text starts there.
    const std::size_t dhEmi = nfe.find("<dhEmi>") + 7;
    const struct {
        const char* oque;
        std::string xml;
        std::string motivo;
        std::string recusa;  // from the file
    } casos[] = {
        {"a character XML forbids", plat::ReplaceAll(nfe, "<infCpl>", "<infCpl>\x01"),
         "O XML contém um caractere que o XML não permite", comoXml("O XML contém um caractere que o XML não permite")},
        {"an NFe without infNFe", "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><x/></NFe>",
         "XML da NFC-e sem o grupo infNFe.", nota("XML da NFC-e sem o grupo infNFe.")},
        {"an issue date that does not read", std::string(nfe).replace(dhEmi, nfe.find("</dhEmi>") - dhEmi, "ontem"),
         "Data de emissão inválida no XML da NFC-e: ontem", nota("Data de emissão inválida no XML da NFC-e: ontem")},
    };
    // Each attempt clears the log, takes a new service and lists again before rebuilding. This way
    // each case is judged only on its own log lines.
    const auto reconstruir = [&] {
        demo.Log().clear();
        servico = demo.Servico();
        servico->ListarNotasFaltantes();
        servico->ReconstruirVendas();
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.oque);
        // only its file holds it
        plat::WriteFileAtomic(arquivo, c.xml);
        // The stored content is blanked, so only the file holds the XML.
        TrocarXml(demo, chave, "   ");
        reconstruir();
        EXPECT_TRUE(demo.Logou("Erro ao ler/parsear nota " + chave + ": " + c.recusa))
            << testing::PrintToString(demo.Log());

        // stored
        TrocarXml(demo, chave, c.xml);
        reconstruir();
        EXPECT_TRUE(demo.Logou("Erro ao ler/parsear nota " + chave + ": " + c.motivo))
            << testing::PrintToString(demo.Log());
        EXPECT_FALSE(demo.Logou(arquivo)) << testing::PrintToString(demo.Log());
    }
    // None of the cases writes a fiscal header for the note.
    EXPECT_EQ(demo.Kova("select count(*) from [Ecf Log] where chave_nfe = :t", chave), 0);
}
