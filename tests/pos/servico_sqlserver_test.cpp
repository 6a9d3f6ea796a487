// The statements the sale rebuild and the contingency-key correction send to SQL Server for one
// note, in order, with the transaction around each sale: recorded by a connection that runs
// nothing, over a SQLite local database holding the note.
#include <gtest/gtest.h>

#include "core/data/local_db.h"
#include "core/data/nota_eletronica.h"
#include "fakes/error_message.h"
#include "pos/importar_vendas.h"
#include "recording_support.h"

using testing_pos::KovaGravado;
using testing_pos::Lines;
using testing_pos::Param;

namespace {

// kChave is the authorized key the note is stored and looked up under, and kContingencia is the
// key the correction test expects CapaVenda to hold in its place.
const std::string kChave = "35240518456392000163650010000012341000012345";
const std::string kContingencia = "35240518456392000163650010000012349000012340";

// A note with two items, 2 × 10.00 = 20.00 and 1 × 31.00 = 31.00, a total of 51.00, and two
// payments of 20.00 and 31.00. The tests expect the 20.00 payment to go out as DINHEIRO and the
// 31.00 one as CREDITO GENERICO, with 51 as the document total.
const std::string kXml =
    "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe Id=\"NFe" + kChave +
    "\" versao=\"4.00\"><ide><serie>1</serie><nNF>1234</nNF><dhEmi>2024-05-10T14:03:07-03:00</dhEmi></ide>"
    "<det nItem=\"1\"><prod><cProd>1001</cProd><qCom>2.0000</qCom><vUnCom>10.00</vUnCom></prod>"
    "<imposto><ICMS><ICMSSN102><CSOSN>102</CSOSN></ICMSSN102></ICMS></imposto></det>"
    "<det nItem=\"2\"><prod><cProd>1002</cProd><qCom>1.0000</qCom><vUnCom>31.00</vUnCom></prod>"
    "<imposto><ICMS><ICMSSN102><CSOSN>102</CSOSN></ICMSSN102></ICMS></imposto></det>"
    "<total><ICMSTot><vICMS>0.00</vICMS><vProd>51.00</vProd><vDesc>0.00</vDesc><vNF>51.00</vNF></ICMSTot></total>"
    "<pag><detPag><tPag>01</tPag><vPag>20.00</vPag></detPag><detPag><tPag>03</tPag><vPag>31.00</vPag></detPag></pag>"
    "<infAdic><infCpl>Pedido 77</infCpl></infAdic></infNFe></NFe>"
    "<protNFe versao=\"4.00\"><infProt><nProt>135240000012345</nProt></infProt></protNFe></nfeProc>";

// Each test gets a fresh SQLite database holding this one note and a service wired to the
// recording connection. Answers to the service's statements must be queued in exactly the order
// the service sends them.
class ServicoSqlServer : public ::testing::Test {
protected:
    // The note row and its content row share idEmpresa 'emp' and kChave, so both can be found from
    // the key. The note's emission on 2024-05-10 falls inside the service's May 2024 range.
    ServicoSqlServer() {
        auto q = local_.Sql();
        q->Add("insert into nfce_notaeletronica (id, idEmpresa, ambiente, serie, numeroNota, dataEmissao, valorTotal,")
            .Add("  situacao, chaveEletronica, chaveContingencia, protocolo, pathXml)")
            .Add("values ('{1}', 'emp', 'PRODUCAO', '1', 1234, :d, 51, 'AUTORIZADA', :k, :c, '135240000012345', '')")
            .ParamDateTime("d", plat::EncodeDateTime(2024, 5, 10, 14, 3, 7, 0))
            .ParamText("k", kChave)
            .ParamText("c", kContingencia);
        q->ExecSQL();
        q->Add("insert into nfce_notaeletronica_content (idEmpresa, chaveEletronica, xmlContent64) values ('emp', :k, :x)")
            .ParamText("k", kChave)
            .ParamMemo("x", app::data::CodificarXmlContent(kXml));
        q->ExecSQL();
        // Points the service's SQL Server side at the recording database, so every statement lands
        // in the transcript and none reaches a server.
        local_.Components()->ConnectionKova(TZarpelComponentsConnectionKova::New(kova_.db));
        // Captures every log line so the tests can read the run's closing summary.
        local_.Components()->Log()->OnLog([this](const std::string& l) { log_.push_back(l); });
        servico_ = NewServiceImportarVendasKova();
        servico_->Components(local_.Components())
            ->DAO(local_.Factory())
            ->Empresa("EMP")
            ->DataInicio(plat::EncodeDate(2024, 5, 1))
            ->DataFim(plat::EncodeDate(2024, 5, 31));
    }

    // The answers up to the sale's first write: the listing, the control row, the inference and
    // the register, closing and shift.
    void AteOsPagamentos() {
        // Linha answers a query with one row, and Nada answers with nothing. The store query
        // returns 2, and empty answers to the CapaVenda and [Ecf Log Local] lookups make the note
        // count as missing.
        kova_.Linha({"codigoLoja"}, {2}).Nada().Nada();                       // listing
        // These answer, in order, the table creation, the store query (2), an empty control-row
        // lookup, the control-row insert and the #VendaLog drop.
        kova_.Nada().Linha({"codigoLoja"}, {2}).Nada().Nada().Nada();         // table, store, control row, inference
        // The control row read back by SELECT * FROM ImportacaoVenda has no ChaveVenda, status 0,
        // store 2 and register 3. The sale is rebuilt from this row.
        kova_.db->Respond(plat::db::ResultSetData{
            {"ChaveSefaz", "NumeroNota", "NumeroSerie", "NumeroCaixa", "NFCe", "DataNota", "ChaveVenda", "StatusIportacaoVenda",
             "NumeroLoja", "NomeMaquinaProcessamento", "Caixa", "Produto", "CapaVenda", "EcfLog", "EcfItemLog", "Descontos",
             "Comissoes"},
            {{kChave, 1234, "1", 3, 1, "2024-05-10 14:03:07.000", nullptr, 0, 2, "", 0, 0, 0, 0, 0, 0, 0}}});
        // Empty answers to the Votos query and the DISTINCT ChaveVenda lookup make the service
        // generate a fresh sale identifier.
        kova_.Nada().Nada();                                                  // no identifiers: new ones
        // Contador 41 becomes numeroFechamento 41 and Periodo 2 becomes periodo 2. Qtde 0 means
        // the sale has no [Caixa] rows yet, so the payments get inserted.
        kova_.Linha({"Contador"}, {41}).Linha({"Periodo"}, {2}).Linha({"Qtde"}, {0});
    }

    // The statements as the transcript has them: their first lines, and the transaction marks.
    Lines Roteiro() const {
        // Bare "Open" and "Close" entries are connection events rather than statements, so they
        // are dropped. Each statement keeps only its first line, so "Open: SELECT x\nFROM y"
        // becomes "Open: SELECT x".
        Lines out;
        for (const auto& t : kova_.db->Transcript()) {
            if (t == "Open" || t == "Close") continue;
            out.push_back(t.substr(0, t.find('\n')));
        }
        return out;
    }

    testing_app::LocalDb local_;
    // Holds the recording connection together with its queue of answers.
    KovaGravado kova_;
    Lines log_;
    std::shared_ptr<IZarpelServiceImportarVendasKova> servico_;
};

// The answer to the per-item model lookup on [Ecf Item Log]. The same row serves both items.
const plat::db::ResultSetData kModelo{{"Unidade", "CSOSN", "Nome Item"}, {{"UN", 102, "X"}}};

}  // namespace

TEST_F(ServicoSqlServer, UmaVendaNumaTransacao) {
    AteOsPagamentos();
    // These answer the two [Caixa] payment inserts.
    kova_.Nada().Nada();                    // two payments
    // An empty [Ecf Log] lookup makes the service insert the fiscal header.
    kova_.Nada().Nada();                    // no fiscal header; insert it
    // Answers the CUR cursor cleanup.
    kova_.Nada();                           // sale header
    // The sale header read back after the writes. Its ChaveVenda 'CV' is the one the item
    // statements then carry.
    kova_.Linha({"ChaveVenda", "NumeroNota", "ModeloFiscal", "NumeroCaixa", "NumeroCupom", "CodigoLoja", "ChaveSefaz"},
                {"CV", 1234.0, 2, 3, 77.0, 2, kChave});
    // Each item gets the same four answers: an [ECF Item Log] count of 0, the model row, the
    // latest [Caixa] row and its item insert. That gives two rounds for items 1001 and 1002.
    for (int i = 0; i < 2; ++i) {
        kova_.Linha({"Qtde"}, {0});
        kova_.db->Respond(kModelo);
        kova_.Linha({"Data Operação", "Nº Fechamento", "GuidNfe", "GuidVenda"}, {"2024-05-10 14:03:07.000", 41, "GN", "GV"});
        kova_.Nada();
    }
    // These answer the c1 cursor cleanup and the WITH CTE statement.
    kova_.Nada().Nada();                    // duplicates
    const std::vector<std::string> colunasItem = {"ChaveVenda", "StatusVenda", "Desconto", "Valor Liquido", "Código Item",
                                                  "Quantidade", "Numero Item", "Nº Loja", "ObjectID", "GuidVenda",
                                                  "DataCaixaMovimento", "NumeroCupom", "Nº Caixa", "GuidNfe", "Data/Hora Venda"};
    // The item query returns both items with net values 20 and 31, which add up to the note's 51.
    kova_.db->Respond(plat::db::ResultSetData{
        colunasItem,
        {{"CV", 2, 0.0, 20.0, 1001.0, 2.0, 1, 2, "O1", "GV", "2024-05-10 00:00:00.000", 77.0, 3, "GN", "2024-05-10 14:03:07.000"},
         {"CV", 2, 0.0, 31.0, 1002.0, 1.0, 2, 2, "O2", "GV", "2024-05-10 00:00:00.000", 77.0, 3, "GN", "2024-05-10 14:03:07.000"}}});
    // The [Caixa] count of 2 matches the two payments. The service charge is zero, and the sums
    // row is the last queued answer before the UPDATE of [CapaVenda].
    kova_.Linha({"Qtde"}, {2}).Linha({"ValorTotalServico"}, {0.0});
    kova_.Linha({"SomaProduto", "SomaProdutoSemComposicao", "SomaComissoes"}, {3.0, 3.0, 0.0});

    // Exactly one note is missing from both CapaVenda and [Ecf Log Local].
    EXPECT_EQ(servico_->ListarNotasFaltantes(), 1);
    servico_->ReconstruirVendas();
    // No answers left over shows the service sent exactly as many answered statements as were
    // queued.
    EXPECT_EQ(kova_.db->PendingResponses(), 0u);
    const Lines roteiro = Roteiro();
    // StartTransaction comes only after the control row is read, and Commit comes before the temp
    // table drop. Everything between them belongs to the one sale.
    const Lines esperado = {
        "Open: SELECT [Nº Loja] AS codigoLoja FROM [Configurações Geral]",
        "Open: SELECT TOP 1 1 AS Achou FROM CapaVenda",
        "Open: SELECT TOP 1 1 AS Achou FROM [Ecf Log Local] WHERE chave_nfe = :chaveSefaz",
        "ExecSQL: IF NOT EXISTS (SELECT 1 FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = 'ImportacaoVenda')",
        "Open: SELECT [Nº Loja] AS codigoLoja FROM [Configurações Geral]",
        "Open: SELECT TOP 1 1 AS Achou FROM ImportacaoVenda WHERE ChaveSefaz = :chaveSefaz",
        "ExecSQL: INSERT INTO ImportacaoVenda (ChaveSefaz, NumeroNota, NumeroSerie, NFCe, DataNota, NumeroCaixa,",
        "ExecSQL: IF OBJECT_ID('tempdb..#VendaLog') IS NOT NULL DROP TABLE #VendaLog",
        "Open: SELECT * FROM ImportacaoVenda",
        "StartTransaction",
        "Open: SELECT TOP 1 *, COUNT(1) AS Votos FROM (",
        "Open: SELECT DISTINCT TOP 1 ChaveVenda FROM CapaVenda",
        "Open: SELECT TOP 1 Contador FROM [Fechamento de Caixa] WITH (NOLOCK)",
        "Open: DECLARE @dataMovimento DATETIME = :dataMovimento, @numeroCaixa INTEGER = :numeroCaixa,",
        "Open: SELECT COUNT(*) AS Qtde FROM [Caixa] WITH (NOLOCK) WHERE [ChaveVenda] = :chaveVenda",
        "ExecSQL: INSERT INTO [Caixa] (",
        "ExecSQL: INSERT INTO [Caixa] (",
        "Open: SELECT 1 AS Achou FROM [Ecf Log] WHERE ChaveVenda = :chaveVenda",
        "ExecSQL: INSERT INTO [Ecf Log] (",
        "ExecSQL: IF CURSOR_STATUS('global', 'CUR') >= -1 DEALLOCATE CUR",
        "Open: SELECT c.ChaveVenda, c.NumeroNota, c.ModeloFiscal, c.NumeroCaixa, c.NumeroCupom, c.CodigoLoja, c.ChaveSefaz",
        "Open: SELECT COUNT(1) AS Qtde FROM [ECF Item Log]",
        "Open: SELECT TOP 1 * FROM [Ecf Item Log] WHERE [Código Item] = :codigoProduto AND [Nº Loja] = :codigoLoja",
        "Open: SELECT TOP 1 * FROM Caixa WHERE ChaveVenda = :chaveVenda ORDER BY [Data Operação] DESC",
        "ExecSQL: INSERT INTO [Ecf Item Log] (",
        "Open: SELECT COUNT(1) AS Qtde FROM [ECF Item Log]",
        "Open: SELECT TOP 1 * FROM [Ecf Item Log] WHERE [Código Item] = :codigoProduto AND [Nº Loja] = :codigoLoja",
        "Open: SELECT TOP 1 * FROM Caixa WHERE ChaveVenda = :chaveVenda ORDER BY [Data Operação] DESC",
        "ExecSQL: INSERT INTO [Ecf Item Log] (",
        "ExecSQL: IF CURSOR_STATUS('global', 'c1') >= -1 DEALLOCATE c1",
        "ExecSQL: WITH CTE AS (",
        "Open: SELECT ChaveVenda, StatusVenda, Desconto, [Valor Liquido], [Código Item], [Quantidade],",
        "Open: SELECT COUNT(*) AS Qtde FROM [Caixa] WITH (NOLOCK) WHERE [ChaveVenda] = :chaveVenda",
        "Open: SELECT ValorTotalServico FROM [CapaVenda] WHERE CodigoLoja = :codigoLoja AND [ChaveVenda] = :chaveVenda",
        "Open: SELECT",
        "ExecSQL: UPDATE [CapaVenda]",
        "Commit",
        "ExecSQL: IF OBJECT_ID('tempdb..#VendaEfetivadaBase') IS NOT NULL DROP TABLE #VendaEfetivadaBase",
    };
    EXPECT_EQ(roteiro, esperado);

    // Statements() leaves out the transaction marks, so each index is one less than the
    // statement's place in the roteiro. st[14] and st[15] are the [Caixa] inserts, st[16] the [Ecf
    // Log] lookup, st[17] its insert, and st[23] and st[27] the item inserts.
    const auto& st = kova_.db->Statements();
    // the payments: names, values and the sale's identifiers
    const auto& dinheiro = st[14];
    EXPECT_EQ(Param(dinheiro, "tipoPagamento"), "Text Text 'DINHEIRO'");
    EXPECT_EQ(Param(dinheiro, "valorPagamento"), "Float Float 20");
    EXPECT_EQ(Param(st[15], "tipoPagamento"), "Text Text 'CREDITO GENERICO'");
    EXPECT_EQ(Param(dinheiro, "numeroCaixa"), "Integer Integer 3");
    EXPECT_EQ(Param(dinheiro, "numeroLoja"), "Integer Integer 2");
    EXPECT_EQ(Param(dinheiro, "numeroFechamento"), "Integer Integer 41");
    EXPECT_EQ(Param(dinheiro, "periodo"), "Integer Integer 2");
    EXPECT_EQ(Param(dinheiro, "numeroCupom"), "Integer Integer 77");
    EXPECT_EQ(Param(dinheiro, "dataOperacao"), "DateTime DateTime 2024-05-10 14:03:07.000");
    const std::string chaveVenda = dinheiro.ParamNamed("chaveVenda").value.AsString();
    // 36 characters is a GUID's 32 hex digits plus four hyphens, with no braces.
    EXPECT_EQ(chaveVenda.size(), 36u);  // a new identifier without braces
    EXPECT_EQ(chaveVenda.find('{'), std::string::npos);
    // Both payments and the header lookup share one generated key.
    EXPECT_EQ(st[15].ParamNamed("chaveVenda").value.AsString(), chaveVenda);
    EXPECT_EQ(st[16].ParamNamed("chaveVenda").value.AsString(), chaveVenda);  // the header is looked for under it
    // the fiscal header
    const auto& ecf = st[17];
    // The header splits the payments by kind, 20 cash and 31 card, and their sum 20 + 31 = 51 is
    // the document total.
    EXPECT_EQ(Param(ecf, "valorDinheiro"), "Float Float 20");
    EXPECT_EQ(Param(ecf, "valorCartao"), "Float Float 31");
    EXPECT_EQ(Param(ecf, "totalDocumento"), "Float Float 51");
    EXPECT_EQ(Param(ecf, "protocoloSefaz"), "Text Text '135240000012345'");
    EXPECT_EQ(Param(ecf, "chaveSefaz"), "Text Text '" + kChave + "'");
    // the items of the header read back
    EXPECT_EQ(Param(st[23], "chaveVenda"), "Text Text 'CV'");
    EXPECT_EQ(Param(st[23], "codigoItem"), "Float Float 1001");
    EXPECT_EQ(Param(st[23], "statusVenda"), "Integer Integer 2");
    EXPECT_EQ(Param(st[27], "codigoItem"), "Float Float 1002");
    // The summary is the last log line, and the completion notice is the one just before it.
    ASSERT_GE(log_.size(), 2u);
    EXPECT_EQ(log_[log_.size() - 2], "Processamento concluido.");
    EXPECT_EQ(log_.back(), "1 venda(s) reconstruida(s) no Kova, 0 sem caixa identificado, 0 com erro.");
}

// A failure in a sale takes back what the sale wrote, and the next control row follows.
TEST_F(ServicoSqlServer, FalhaDesfazAVenda) {
    // Everything before the sale's first write is answered as in the successful run.
    AteOsPagamentos();
    kova_.Nada().Nada().Nada();  // two payments; no fiscal header
    // The [Ecf Log] insert, the next statement after the two payments and the lookup, fails.
    kova_.db->RespondError(plat::db::EDatabaseError("Falha simulada no [Ecf Log]."));
    servico_->ListarNotasFaltantes();
    servico_->ReconstruirVendas();
    const Lines roteiro = Roteiro();
    // Only the part after StartTransaction is checked, so the control-row insert made before it
    // doesn't count.
    const auto inicio = std::find(roteiro.begin(), roteiro.end(), "StartTransaction");
    ASSERT_NE(inicio, roteiro.end());
    const Lines depois(inicio, roteiro.end());
    // Both payments were written before the failure, so the Rollback that follows has them to
    // undo.
    EXPECT_EQ(std::count(depois.begin(), depois.end(), "ExecSQL: INSERT INTO [Caixa] ("), 2);
    // The temp table is still dropped after the Rollback, so cleanup runs even on failure.
    EXPECT_TRUE(testing_pos::EmOrdem(depois, {"ExecSQL: INSERT INTO [Ecf Log] (", "Rollback",
                                              "ExecSQL: IF OBJECT_ID('tempdb..#VendaEfetivadaBase') IS NOT NULL DROP TABLE #VendaEfetivadaBase"}));
    EXPECT_EQ(std::count(roteiro.begin(), roteiro.end(), "Commit"), 0);
    // The error is logged with the note's key and the database message, and the run carries on
    // instead of throwing.
    EXPECT_NE(std::find(log_.begin(), log_.end(), "Erro ao processar nota " + kChave + ": Falha simulada no [Ecf Log]."),
              log_.end());
    // the run's last line counts the failure
    EXPECT_EQ(log_.back(), "0 venda(s) reconstruida(s) no Kova, 0 sem caixa identificado, 1 com erro.");
}

// The two updates of a correction change together or not at all.
TEST_F(ServicoSqlServer, CorrecaoDeContingenciaNumaTransacao) {
    // A count of 1 says one CapaVenda row still carries the contingency key. The two empty answers
    // go to the two updates.
    kova_.Linha({"Qtde"}, {1}).Nada().Nada();
    // One note was corrected.
    EXPECT_EQ(servico_->CorrigirChavesContingencia(), 1);
    // The count runs inside the transaction, ahead of both updates.
    EXPECT_EQ(Roteiro(), (Lines{"StartTransaction", "Open: SELECT COUNT(*) AS Qtde FROM CapaVenda WHERE ChaveSefaz = :chaveContingencia",
                                "ExecSQL: UPDATE CapaVenda", "ExecSQL: UPDATE [ECF Log]", "Commit"}));
    // Statements()[1] is the UPDATE of CapaVenda, since index 0 is the count.
    EXPECT_EQ(Param(kova_.db->Statements()[1], "chaveContingencia"), "Text Text '" + kContingencia + "'");
    EXPECT_EQ(Param(kova_.db->Statements()[1], "chaveAutorizada"), "Text Text '" + kChave + "'");
    EXPECT_EQ(Param(kova_.db->Statements()[1], "protocolo"), "Text Text '135240000012345'");
    EXPECT_EQ(log_.back(), "  Nota 1234: chave de contingência " + kContingencia + " trocada pela autorizada " + kChave + ".");

    // The recording is cleared, and the second run shows the note is picked up again the same way.
    kova_.db->ClearRecording();
    kova_.Linha({"Qtde"}, {1}).Nada();
    // The failure hits the second update, after the first one has already run, and it leads to the
    // Rollback.
    kova_.db->RespondError(plat::db::EDatabaseError("Falha simulada."));
    // Unlike the sale rebuild, the correction lets the error escape to the caller, and MessageOf
    // captures its message.
    EXPECT_EQ(fakes::MessageOf([&] { servico_->CorrigirChavesContingencia(); }), "Falha simulada.");
    EXPECT_EQ(Roteiro(), (Lines{"StartTransaction", "Open: SELECT COUNT(*) AS Qtde FROM CapaVenda WHERE ChaveSefaz = :chaveContingencia",
                                "ExecSQL: UPDATE CapaVenda", "ExecSQL: UPDATE [ECF Log]", "Rollback"}));
}
