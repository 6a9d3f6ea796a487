// What the sales repository sends to SQL Server: every statement's lines, its parameters with
// their types and values, the order of the statements of an operation, and the columns of the
// long inserts.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "fakes/error_message.h"
#include "fakes/locale_virgula.h"
#include "fakes/process.h"
#include "platform/datetime.h"
#include "platform/format.h"
#include "pos/venda_repository.h"
#include "recording_support.h"

using testing_pos::EmOrdem;
using testing_pos::Itens;
using testing_pos::KovaGravado;
using testing_pos::LerInsercao;
using testing_pos::Lines;
using testing_pos::Param;
using testing_pos::Params;

namespace {

// Fixture for every test below. kova_ keeps each statement the repository sends, with its lines,
// its parameters and its open flag, and the tests read them back by index in the order sent. The
// queued answers are used up one per statement in that same order, so each test queues its answers
// in the order the repository will ask for them.
class RepositorioSqlServer : public ::testing::Test {
protected:
    // A new repository is built over the same kova_ components on every call, so the recording and
    // any queued answers carry over from one call to the next. repo_ keeps the object alive after
    // the return; the next call reassigns it, so each test uses the returned reference only within
    // the statement that calls Repo().
    IZarpelDAOKovaVendaRepository& Repo() {
        repo_ = NewDAOKovaVendaRepository(kova_.components);
        return *repo_;
    }
    // at() throws when fewer statements were recorded than the index asks for, so a statement that
    // was never sent fails the test instead of being read past the end.
    const Lines& Linhas(std::size_t i) const { return kova_.db->Statements().at(i).lines; }
    // Gives the whole recorded statement, so a test can read its parameters and open flag as well
    // as its text.
    const plat::db::RecordedStatement& S(std::size_t i) const { return kova_.db->Statements().at(i); }
    // Counts every statement since the last ClearRecording, including queries the repository sends
    // only to decide what to write next.
    std::size_t Quantos() const { return kova_.db->Statements().size(); }

    // Holds the components handed to the repository and the recording connection db; Linha and
    // Nada queue one answer each and return the same object, so calls can be chained.
    KovaGravado kova_;
    // Shares ownership with the caller so the repository outlives the Repo() call that built it.
    std::shared_ptr<IZarpelDAOKovaVendaRepository> repo_;
};

// A fixed moment with milliseconds. Tests expect either "2024-05-10 14:35:07.250", where a method
// keeps the time, or "2024-05-10 00:00:00.000", where it keeps only the day; its time part as text
// is '14:35:07.250'.
const plat::TDateTime kMomento = plat::EncodeDateTime(2024, 5, 10, 14, 35, 7, 250);

}  // namespace

// Statements of one line or a few, with their parameters, table by table.
TEST_F(RepositorioSqlServer, ConsultasSimples) {
    // One table-driven case: linhas is the exact text expected (an empty list checks only the
    // parameters), parametros lists each parameter as name, declared type, value type and value,
    // and abre is compared with the recorded open flag, which is true for the row-reading cases
    // and false for the UPDATE, DELETE and write batches.
    struct Caso {
        const char* nome;
        std::function<void(IZarpelDAOKovaVendaRepository&)> rodar;
        Lines linhas;
        Lines parametros;
        bool abre;
    };
    // One key has a quote and one has CR LF. The expected IN list shows how each is written into
    // the text: "A'1" becomes 'A''1' with the quote doubled, and "B\r\n2" becomes 'B2' with both
    // control characters dropped.
    const std::string chaves[] = {"A'1", "B\r\n2"};
    // The two ExisteVenda cases show that serie is padded to three digits when numeric ("1" gives
    // '001') and becomes '000' when not ("A"). numeroNota and coo are bound as Float, loja and
    // caixa as Integer. BuscarContadorFechamento keeps kMomento's time, while
    // BuscarNumeroFechamento, BuscarPeriodo and ExisteEcfItemLog send midnight of the same day.
    const Caso casos[] = {
        {"NumeroLoja", [](auto& r) { r.NumeroLoja(); }, {"SELECT [Nº Loja] AS codigoLoja FROM [Configurações Geral]"}, {}, true},
        {"ExisteVenda", [](auto& r) { r.ExisteVenda("K", "1", 1234, 2); },
         {"SELECT TOP 1 1 AS Achou FROM CapaVenda", "WHERE ChaveSefaz = :chaveSefaz",
          "   OR (NumeroNota = :numeroNota AND CodigoLoja = :numeroLoja",
          "       AND RIGHT('000' + LTRIM(RTRIM(ISNULL(SerieNota, ''))), 3) = :serie)"},
         {"chaveSefaz Text Text 'K'", "numeroNota Float Float 1234", "serie Text Text '001'", "numeroLoja Integer Integer 2"},
         true},
        {"ExisteVenda serie que nao e numero", [](auto& r) { r.ExisteVenda("K", "A", 1, 2); },
         {}, {"chaveSefaz Text Text 'K'", "numeroNota Float Float 1", "serie Text Text '000'", "numeroLoja Integer Integer 2"},
         true},
        {"ExisteEmCaixaAberto", [](auto& r) { r.ExisteEmCaixaAberto("K"); },
         {"SELECT TOP 1 1 AS Achou FROM [Ecf Log Local] WHERE chave_nfe = :chaveSefaz"}, {"chaveSefaz Text Text 'K'"}, true},
        {"ExisteImportacao", [](auto& r) { r.ExisteImportacao("K"); },
         {"SELECT TOP 1 1 AS Achou FROM ImportacaoVenda WHERE ChaveSefaz = :chaveSefaz"}, {"chaveSefaz Text Text 'K'"}, true},
        {"ListarImportacoes", [](auto& r) { r.ListarImportacoes(); }, {"SELECT * FROM ImportacaoVenda"}, {}, true},
        {"QuantidadeImportadas", [&](auto& r) { r.QuantidadeImportadas(chaves); },
         {"SELECT COUNT(1) AS Qtde FROM [ImportacaoVenda] WITH(NOLOCK) WHERE StatusIportacaoVenda = 2 AND ChaveSefaz IN "
          "('A''1','B2')"},
         {}, true},
        {"AtualizarCaixaImportacoes", [](auto& r) { r.AtualizarCaixaImportacoes(3, "1", 2); },
         {"UPDATE ImportacaoVenda SET NumeroCaixa = :numeroCaixa",
          "WHERE NumeroSerie = :numeroSerie AND NumeroLoja = :numeroLoja AND StatusIportacaoVenda = 0"},
         {"numeroCaixa Integer Integer 3", "numeroSerie Text Text '1'", "numeroLoja Integer Integer 2"}, false},
        {"BuscarChaveVenda", [](auto& r) { r.BuscarChaveVenda("1", 3, 1234, 7); },
         {"SELECT DISTINCT TOP 1 ChaveVenda FROM CapaVenda",
          "WHERE NumeroNota = :coo AND SerieNota = :serie AND NumeroCaixa = :numeroCaixa AND NumeroCupom = :numeroCupom"},
         {"coo Float Float 1234", "serie Text Text '1'", "numeroCaixa Integer Integer 3", "numeroCupom Integer Integer 7"},
         true},
        {"ExisteChaveVenda", [](auto& r) { r.ExisteChaveVenda("[Ecf Log]", "CV"); },
         {"SELECT 1 AS Achou FROM [Ecf Log] WHERE ChaveVenda = :chaveVenda"}, {"chaveVenda Text Text 'CV'"}, true},
        {"ExistePagamento", [](auto& r) { r.ExistePagamento("CV", "DINHEIRO", 10.5); },
         {"SELECT 1 AS Achou FROM [Caixa] WHERE ChaveVenda = :chaveVenda",
          "  AND [Tipo Pagamento] = :tipoPagamento AND [Valor Total] = :valorPagamento"},
         {"chaveVenda Text Text 'CV'", "tipoPagamento Text Text 'DINHEIRO'", "valorPagamento Float Float 10.5"}, true},
        {"BuscarContadorFechamento", [](auto& r) { r.BuscarContadorFechamento(3, 2, kMomento); },
         {"SELECT TOP 1 Contador FROM [Fechamento de Caixa] WITH (NOLOCK)", "WHERE [Nº Caixa] = :caixa AND Loja = :loja",
          "  AND :dataMovimento BETWEEN [Data/Hora Abertura] AND [Data/Hora Fechamento]", "ORDER BY [Data/Hora Abertura] DESC"},
         {"caixa Integer Integer 3", "loja Integer Integer 2", "dataMovimento DateTime DateTime 2024-05-10 14:35:07.250"},
         true},
        {"BuscarNumeroFechamento", [](auto& r) { r.BuscarNumeroFechamento(3, 2, kMomento); },
         {"SELECT DISTINCT TOP 1 [Nº Fechamento] FROM [ECF Log] WITH (NOLOCK)",
          "WHERE [Data Movimento] = :dataMovimento AND [Nº Caixa] = :caixa AND [Nº Loja] = :loja"},
         {"dataMovimento DateTime DateTime 2024-05-10 00:00:00.000", "caixa Integer Integer 3", "loja Integer Integer 2"},
         true},
        {"BuscarPeriodo", [](auto& r) { r.BuscarPeriodo(3, 2, kMomento, 41); },
         {"DECLARE @dataMovimento DATETIME = :dataMovimento, @numeroCaixa INTEGER = :numeroCaixa,",
          "  @loja INTEGER = :loja, @numeroFechamento INTEGER = :numeroFechamento", "SELECT COALESCE(",
          "  (SELECT TOP 1 [Período Abertura] FROM [Fechamento de Caixa] WITH (NOLOCK)",
          "    WHERE Contador = @numeroFechamento AND [Data Movimento] = @dataMovimento",
          "      AND [Nº Caixa] = @numeroCaixa AND Loja = @loja),", "  (SELECT TOP 1 Período FROM [Caixa] WITH (NOLOCK)",
          "    WHERE [Nº Fechamento] = @numeroFechamento AND [Data Caixa] = @dataMovimento",
          "      AND [Nº Caixa] = @numeroCaixa AND Loja = @loja", "    GROUP BY Período ORDER BY COUNT(*) DESC), 0) AS Periodo"},
         {"dataMovimento DateTime DateTime 2024-05-10 00:00:00.000", "numeroCaixa Integer Integer 3", "loja Integer Integer 2",
          "numeroFechamento Integer Integer 41"},
         true},
        {"ExistemPagamentos", [](auto& r) { r.ExistemPagamentos("CV"); },
         {"SELECT COUNT(*) AS Qtde FROM [Caixa] WITH (NOLOCK) WHERE [ChaveVenda] = :chaveVenda"}, {"chaveVenda Text Text 'CV'"},
         true},
        {"ValorTotalServico", [](auto& r) { r.ValorTotalServico(2, "CV"); },
         {"SELECT ValorTotalServico FROM [CapaVenda] WHERE CodigoLoja = :codigoLoja AND [ChaveVenda] = :chaveVenda"},
         {"codigoLoja Integer Integer 2", "chaveVenda Text Text 'CV'"}, true},
        {"DescontarTroco", [](auto& r) { r.DescontarTroco("CV", 5); },
         {"DECLARE @ObjectIDCaixa uniqueidentifier", "SELECT TOP 1 @ObjectIDCaixa = ObjectID FROM [Caixa] WITH (NOLOCK)",
          "WHERE ChaveVenda = :chaveVenda ORDER BY [Valor Total] DESC", "",
          "UPDATE [Caixa] SET [Valor Líquido] = [Valor Líquido] - :valorTroco,", "  [Valor Total] = [Valor Total] - :valorTroco",
          "WHERE ObjectID = @ObjectIDCaixa"},
         {"chaveVenda Text Text 'CV'", "valorTroco Float Float 5"}, false},
        {"AtualizarValorTotalIcms", [](auto& r) { r.AtualizarValorTotalIcms(2, "CV", 3.6); },
         {"UPDATE [CapaVenda] SET [ValorTotalICMS] = :valorTotalIcms WHERE CodigoLoja = :codigoLoja AND [ChaveVenda] = :chaveVenda"},
         {"valorTotalIcms Float Float 3.6", "codigoLoja Integer Integer 2", "chaveVenda Text Text 'CV'"}, false},
        {"ExisteEcfItemLog", [](auto& r) { r.ExisteEcfItemLog(1, 2, 10.5, 3, 2.5, kMomento, 1234); },
         {"SELECT COUNT(1) AS Qtde FROM [ECF Item Log]",
          "WHERE [Numero Item] = :numeroItem AND [Valor Unitario] = :valorUnitario",
          "  AND [Nº Loja] = :numeroLoja AND [Nº Caixa] = :numeroCaixa",
          "  AND Quantidade = :quantidade AND [Data Movimento] = :dataMovimento AND COO = :coo"},
         {"numeroItem Integer Integer 1", "valorUnitario Float Float 10.5", "numeroLoja Integer Integer 2",
          "numeroCaixa Integer Integer 3", "quantidade Float Float 2.5", "dataMovimento DateTime DateTime 2024-05-10 00:00:00.000",
          "coo Float Float 1234"},
         true},
        {"RemoverDuplicidadeEcfItemLog", [](auto& r) { r.RemoverDuplicidadeEcfItemLog("CV"); },
         {"WITH CTE AS (", "  SELECT *, ROW_NUMBER() OVER (PARTITION BY ChaveVenda,[Nº Serie ECF],[Nº ECF],COO,CCF,",
          "    [Numero Item],[Código Item],[Nome Item],Quantidade,Unidade,[Valor Unitario],Desconto,Acrescimo,",
          "    [Valor Liquido],DataCaixaMovimento ORDER BY (SELECT NULL)) AS RowNumber", "  FROM [ECF Item Log]", ")",
          "DELETE FROM CTE WHERE RowNumber > 1 AND ChaveVenda = :chaveVenda"},
         {"chaveVenda Text Text 'CV'"}, false},
        {"BuscarProduto", [](auto& r) { r.BuscarProduto("2.5000", 2, 1001, "CV"); },
         {"SELECT * FROM [Produto] WHERE [Código Produto] = :codigoProduto AND [Quantidade] = :quantidade",
          "  AND [Loja] = :codigoLoja AND [ChaveVenda] = :chaveVenda ORDER BY [Data Movimento] DESC"},
         {"codigoProduto Float Float 1001", "quantidade Text Text '2.5000'", "codigoLoja Integer Integer 2",
          "chaveVenda Text Text 'CV'"},
         true},
        {"AtualizarIcmsProduto", [](auto& r) { r.AtualizarIcmsProduto(2, "CV", 1001, "2.5000", 20, 3.6); },
         {"UPDATE [Produto] SET [BaseCalculoICMS] = :baseCalculoIcms, [ValorICMS] = :valorIcms",
          "WHERE [Código Produto] = :codigoProduto AND Loja = :codigoLoja AND [ChaveVenda] = :chaveVenda AND [Quantidade] = :quantidade"},
         {"baseCalculoIcms Float Float 20", "valorIcms Float Float 3.6", "codigoProduto Float Float 1001",
          "codigoLoja Integer Integer 2", "chaveVenda Text Text 'CV'", "quantidade Text Text '2.5000'"},
         false},
    };
    // Each case runs against a fresh recording and a freshly built repository, so cases share no
    // state.
    for (const auto& c : casos) {
        // Without this clear, S(0) would still be the first case's statement and every later case
        // would compare against it.
        kova_.db->ClearRecording();
        c.rodar(Repo());
        // ASSERT inside the loop returns from the whole test, so the first case that sends other
        // than exactly one statement stops the remaining cases from running at all.
        ASSERT_EQ(Quantos(), 1u) << c.nome;
        // An empty linhas list means the text was already checked by another case; the "serie que
        // nao e numero" case reuses the ExisteVenda text and checks only the padded serie.
        if (!c.linhas.empty()) {
            EXPECT_EQ(S(0).lines, c.linhas) << c.nome;
        }
        // Params yields the parameters in the order they were bound, and vector equality makes
        // that order part of the check.
        EXPECT_EQ(Params(S(0)), c.parametros) << c.nome;
        // The open flag tells row-reading statements apart from executed ones; an UPDATE sent as a
        // query would fail here.
        EXPECT_EQ(S(0).open, c.abre) << c.nome;
    }
}

// Each queued answer is used by the next statement, and each Repo() call builds a new repository,
// so the answers below line up one to one with the calls that follow them.
TEST_F(RepositorioSqlServer, ResultadosDasConsultas) {
    // A one-row answer with codigoLoja 7 is read back as the store number.
    kova_.Linha({"codigoLoja"}, {7});
    EXPECT_EQ(Repo().NumeroLoja(), 7);
    // An empty answer gives 0, not an error.
    kova_.Nada();
    EXPECT_EQ(Repo().NumeroLoja(), 0);
    // Any row with Achou is read as found.
    kova_.Linha({"Achou"}, {1});
    EXPECT_TRUE(Repo().ExisteVenda("K", "1", 1, 1));
    // No row means not found.
    kova_.Nada();
    EXPECT_FALSE(Repo().ExisteEmCaixaAberto("K"));
    // A count of 0 reads as false, so the method compares the number with zero rather than testing
    // that a row exists.
    kova_.Linha({"Qtde"}, {0});
    EXPECT_FALSE(Repo().ExistemPagamentos("CV"));
    // The stored service value comes back unchanged as a double.
    kova_.Linha({"ValorTotalServico"}, {4.0});
    EXPECT_DOUBLE_EQ(Repo().ValorTotalServico(1, "CV"), 4.0);

    // Clearing first makes the count below reflect only the empty-list call.
    kova_.db->ClearRecording();
    // An empty key list returns 0 without asking the server. An IN () with no elements would not
    // be valid SQL.
    EXPECT_EQ(Repo().QuantidadeImportadas({}), 0);
    EXPECT_EQ(Quantos(), 0u);  // nothing sent

    // Two import rows: the first is fully filled in, and the second has NULL in every nullable
    // column and a status of 7.
    kova_.db->Respond(plat::db::ResultSetData{
        {"ChaveSefaz", "NumeroNota", "NumeroSerie", "NumeroCaixa", "NFCe", "DataNota", "ChaveVenda", "EcfLog", "EcfItemLog",
         "CapaVenda", "Produto", "Caixa", "Comissoes", "Descontos", "StatusIportacaoVenda", "NumeroLoja",
         "NomeMaquinaProcessamento", "ObjectID"},
        {{"K1", 12, "1", 3, 1, "2024-05-10 14:35:07.250", "CV", 0, 0, 0, 0, 0, 0, 0, 2, 1, "PDV", "X"},
         {"K2", nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 7, nullptr, nullptr, "Y"}}});
    // Each result row becomes one import record, in row order.
    const auto lista = Repo().ListarImportacoes();
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[0].ChaveSefaz, "K1");
    EXPECT_EQ(lista[0].NumeroCaixa, 3);
    // A stored status of 2 maps to csiImportado.
    EXPECT_EQ(lista[0].StatusImportacaoVenda, csiImportado);
    EXPECT_EQ(lista[0].NomeMaquinaProcessamento, "PDV");
    // The date text is parsed back into the same moment, milliseconds included.
    EXPECT_EQ(lista[0].DataNota, kMomento);
    // NULL in a numeric column reads as 0, and in a text column as "", so callers never see a
    // missing value.
    EXPECT_EQ(lista[1].NumeroNota, 0);
    EXPECT_EQ(lista[1].ChaveVenda, "");
    // A status outside the known codes falls back to csiErro rather than failing.
    EXPECT_EQ(lista[1].StatusImportacaoVenda, csiErro);  // 7 is no status
}

// The control table and the insert of one import row.
TEST_F(RepositorioSqlServer, TabelaDeControle) {
    // The creation is guarded by IF NOT EXISTS on INFORMATION_SCHEMA, so it can be sent on every
    // start without failing once the table is there.
    Repo().CriarTabelaImportacao();
    EXPECT_EQ(S(0).lines,
              (Lines{"IF NOT EXISTS (SELECT 1 FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = 'ImportacaoVenda')", "BEGIN",
                     "  CREATE TABLE ImportacaoVenda (",
                     "    ChaveSefaz VARCHAR(50), NumeroNota INT, NumeroSerie VARCHAR(20), NumeroCaixa INT, NFCe BIT,",
                     "    DataNota DATETIME, ChaveVenda UNIQUEIDENTIFIER, EcfLog INT, EcfItemLog INT, CapaVenda INT,",
                     "    Produto INT, Caixa INT, Comissoes INT, Descontos INT, StatusIportacaoVenda INT, NumeroLoja INT,",
                     "    NomeMaquinaProcessamento VARCHAR(500), ObjectID UNIQUEIDENTIFIER DEFAULT NEWID()", "  );", "END"}));

    // NumeroCaixa is not set here; the insert below binds it as 0.
    TZarpelModeloKovaImportacaoVenda i;
    i.ChaveSefaz = "K";
    i.NumeroNota = 12;
    i.NumeroSerie = "1";
    i.NFCe = true;
    i.DataNota = kMomento;
    i.NomeMaquinaProcessamento = "PDV";
    i.NumeroLoja = 2;
    // The insert writes a literal 0 for StatusIportacaoVenda, so the status set here never reaches
    // the server.
    i.StatusImportacaoVenda = csiImportado;  // not read
    // There is no ClearRecording between the two calls, so the insert is statement 1 after the
    // CREATE at 0.
    Repo().InserirImportacao(i);
    // Only six columns and the machine name and store are bound. Every counter and the status go
    // in as the literal 0.
    EXPECT_EQ(S(1).lines, (Lines{"INSERT INTO ImportacaoVenda (ChaveSefaz, NumeroNota, NumeroSerie, NFCe, DataNota, NumeroCaixa,",
                                 "  Caixa, Produto, CapaVenda, EcfLog, EcfItemLog, Descontos, Comissoes, StatusIportacaoVenda,",
                                 "  NomeMaquinaProcessamento, NumeroLoja)",
                                 "VALUES (:chaveSefaz, :numeroNota, :numeroSerie, :nfce, :dataNota, :numeroCaixa,",
                                 "  0, 0, 0, 0, 0, 0, 0, 0, :nomeMaquina, :numeroLoja)"}));
    // nfce is declared Boolean but bound as the integer 1. numeroCaixa shows up as 0 because the
    // record's field was never set.
    EXPECT_EQ(Params(S(1)), (Lines{"chaveSefaz Text Text 'K'", "numeroNota Integer Integer 12", "numeroSerie Text Text '1'",
                                   "nfce Boolean Integer 1", "dataNota DateTime DateTime 2024-05-10 14:35:07.250",
                                   "numeroCaixa Integer Integer 0", "nomeMaquina Text Text 'PDV'", "numeroLoja Integer Integer 2"}));
}

// The work table of the inference is dropped before (a failed run's) and after the batch.
TEST_F(RepositorioSqlServer, InferenciaDoCaixa) {
    // The whole inference is one statement: it drops any work table a failed run left behind,
    // builds #VendaLog from six months of NFC-e headers, runs two updates, and drops the table
    // again.
    Repo().InferirCaixaImportacoes();
    // The first update matches a note number inside a series range; the second fills only the rows
    // still at 0, matching by series and store alone. Swapping the two would let the broad match
    // overwrite the precise one.
    const Lines esperadas = {
        "IF OBJECT_ID('tempdb..#VendaLog') IS NOT NULL DROP TABLE #VendaLog",
        "SELECT CASE WHEN ISNULL(Num_Serie_NF,'')='' THEN [Nº Serie ECF] ELSE Num_Serie_NF END NumeroSerie,",
        "  [Nº Caixa] NumeroCaixa, MIN(COO) NumeroNotaInicial, MAX(COO) NumeroNotaFinal, [Nº Loja] NumeroLoja",
        "INTO #VendaLog", "FROM [ECF Log]",
        "WHERE DataCaixaMovimento BETWEEN DATEADD(MONTH,-6,GETDATE()) AND GETDATE() AND NFCe = 1",
        "GROUP BY Num_Serie_NF, [Nº Serie ECF], [Nº Caixa], [Nº Loja]", "", "UPDATE i SET i.NumeroCaixa = c.NumeroCaixa",
        "FROM ImportacaoVenda i", "INNER JOIN #VendaLog c ON (i.NumeroNota BETWEEN c.NumeroNotaInicial AND c.NumeroNotaFinal",
        "  AND i.NumeroSerie = c.NumeroSerie AND i.NumeroLoja = c.NumeroLoja)", "", "UPDATE i SET i.NumeroCaixa = c.NumeroCaixa",
        "FROM ImportacaoVenda i", "INNER JOIN #VendaLog c ON (i.NumeroSerie = c.NumeroSerie AND i.NumeroLoja = c.NumeroLoja)",
        "WHERE ISNULL(i.NumeroCaixa,0) = 0", "", "DROP TABLE #VendaLog"};
    // The guarded drop must come first, or the SELECT INTO would fail when a table survived an
    // earlier failure.
    EXPECT_EQ(Linhas(0).front(), esperadas.front());
    // The unconditional drop at the end removes the table on success, so the next call finds none.
    EXPECT_EQ(Linhas(0).back(), "DROP TABLE #VendaLog");
    EXPECT_TRUE(EmOrdem(Linhas(0), esperadas));
    // The one extra line is the blank line after the first guarded drop.
    EXPECT_EQ(Linhas(0).size(), esperadas.size() + 1);  // and an empty line after the first drop
}

// Two guarded drops come before the batch, for both work tables, so a run that failed midway does
// not block the next.
TEST_F(RepositorioSqlServer, SituacaoDasImportacoes) {
    Repo().AtualizarSituacaoImportacoes();
    const Lines& l = Linhas(0);
    EXPECT_EQ(l[0], "IF OBJECT_ID('tempdb..#VendaEfetivadaBase') IS NOT NULL DROP TABLE #VendaEfetivadaBase");
    EXPECT_EQ(l[1], "IF OBJECT_ID('tempdb..#VendaPendente') IS NOT NULL DROP TABLE #VendaPendente");
    // A sample of the 39-line batch in order: the inline tolerance, the pending sales, the
    // per-sale item and commission sums compared against the tolerance, and the final drops.
    const Lines parte = {
        "DECLARE @tolerancia MONEY = 0.03", "", "SELECT DISTINCT E.ChaveVenda, E.chave_nfe", "INTO #VendaPendente",
        "FROM ImportacaoVenda I", "INNER JOIN [ECF Log] E ON E.chave_nfe = I.ChaveSefaz",
        "WHERE ISNULL(I.StatusIportacaoVenda, 0) <> 2", "",
        "OUTER APPLY (SELECT SUM((FLOOR(Quantidade*[Valor Unitario]*100)/100) - Desconto + Acrescimo) AS ITEM FROM [ECF Item Log] WHERE ChaveVenda = Base.ChaveVenda AND Cancelado = 'N') Item",
        "OUTER APPLY (SELECT SUM(Valor + Acrescimo - Desconto) AS Comissoes FROM Comissões WHERE ChaveVenda = Base.ChaveVenda) Cm",
        "HAVING (SUM(ISNULL(ECF,0)) - SUM(ISNULL(ITEM,0))) BETWEEN -@tolerancia AND @tolerancia",
        "      AND (V.ECF - V.produto) BETWEEN -@tolerancia AND @tolerancia", "INNER JOIN #VendaEfetivadaBase V ON I.ChaveSefaz = V.chave_nfe",
        "", "DROP TABLE #VendaEfetivadaBase", "DROP TABLE #VendaPendente"};
    EXPECT_TRUE(EmOrdem(l, parte));
    // 39 batch lines plus the two drops, so adding or removing any line of the batch fails here.
    EXPECT_EQ(l.size(), 41u);  // the 39 lines of the batch and the two drops before it
    // The batch binds nothing, because the tolerance is written into the text; that is why the
    // locale test checks that it keeps a point.
    EXPECT_TRUE(S(0).params.empty());
}

// Finding the ids of a sale by vote: the inner query's rows are grouped and counted as Votos, and
// TOP 1 ordered by COUNT(1) DESC keeps the most frequent combination.
TEST_F(RepositorioSqlServer, BuscarIdChaves) {
    // With an empty answer the method returns an empty optional instead of a record of zeros.
    kova_.Nada();
    EXPECT_FALSE(Repo().BuscarIdChaves("1", 3, 1234, 7).has_value());
    EXPECT_EQ(Linhas(0).size(), 15u);
    EXPECT_EQ(Linhas(0)[0], "SELECT TOP 1 *, COUNT(1) AS Votos FROM (");
    EXPECT_EQ(Linhas(0)[2], "    WHERE COO = :coo AND [Serie Nota Fiscal] = :serie AND [Nº Caixa] = :caixa AND [Nº Cupom] = :cupom");
    EXPECT_EQ(Linhas(0)[14], "ORDER BY COUNT(1) DESC");
    // Here coo is bound as Integer, while BuscarChaveVenda binds its coo as Float; each method's
    // own type is pinned.
    EXPECT_EQ(Params(S(0)), (Lines{"coo Integer Integer 1234", "serie Text Text '1'", "caixa Integer Integer 3",
                                   "cupom Integer Integer 7"}));
    // The columns are read by name, and Votos is returned without being mapped onto the record.
    kova_.Linha({"GuidNfe", "GuidVenda", "ChaveVenda", "Nº Caixa", "Nº Fechamento", "Votos"}, {"GN", "GV", "CV", 3, 41, 2});
    const auto ids = Repo().BuscarIdChaves("1", 3, 1234, 7);
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(ids->ChaveVenda, "CV");
    EXPECT_EQ(ids->GuidNfe, "GN");
    EXPECT_EQ(ids->NumeroFechamento, 41);
    EXPECT_EQ(ids->NumeroCaixa, 3);
}

// Moving a contingency key to its authorized key: a count first, then the two updates only when
// some header carries the key.
TEST_F(RepositorioSqlServer, CorrecaoDaChaveDeContingencia) {
    // A count of 0 makes the method return 0 after sending only the SELECT.
    kova_.Linha({"Qtde"}, {0});
    EXPECT_EQ(Repo().CorrigirChaveContingencia("C", "A", "P"), 0);
    ASSERT_EQ(Quantos(), 1u);  // no header carried the key: nothing written
    EXPECT_EQ(Linhas(0), Lines{"SELECT COUNT(*) AS Qtde FROM CapaVenda WHERE ChaveSefaz = :chaveContingencia"});

    // Cleared so the indexes below start from the count of the second call.
    kova_.db->ClearRecording();
    kova_.Linha({"Qtde"}, {2});
    // The returned value is the header count from the SELECT, 2 here, not a number of rows the
    // updates changed.
    EXPECT_EQ(Repo().CorrigirChaveContingencia("C", "A", "P"), 2);
    ASSERT_EQ(Quantos(), 3u);
    // Both the sales header and the fiscal log get the new key, the authorized status 1 and the
    // protocol; the header is always statement 1 and the log statement 2.
    EXPECT_EQ(Linhas(1), (Lines{"UPDATE CapaVenda", "   SET ChaveSefaz = :chaveAutorizada,", "       StatusNotaNFCe = 1,",
                                "       ProtocoloAutorizacaoSefaz = :protocolo", " WHERE ChaveSefaz = :chaveContingencia"}));
    EXPECT_EQ(Linhas(2), (Lines{"UPDATE [ECF Log]", "   SET chave_nfe = :chaveAutorizada,", "       StatusNFCe = 1,",
                                "       ProtocoloSefaz = :protocolo", " WHERE chave_nfe = :chaveContingencia"}));
    // Both updates bind the same three parameters in the same order.
    const Lines params = {"chaveAutorizada Text Text 'A'", "protocolo Text Text 'P'", "chaveContingencia Text Text 'C'"};
    EXPECT_EQ(Params(S(1)), params);
    EXPECT_EQ(Params(S(2)), params);
}

// The payment insert: a long INSERT whose 117 columns and 117 values are read in pairs, so a value
// in the wrong place shows up as a wrong column.
TEST_F(RepositorioSqlServer, PagamentoDaVenda) {
    TZarpelModeloKovaInputCaixa e;
    // A time other than kMomento's, so the time-of-day parameter below can be told apart.
    e.DataOperacao = plat::EncodeDateTime(2024, 5, 10, 14, 3, 7, 250);
    e.DescricaoPagamento = "DINHEIRO";
    e.ValorPagamento = 30;
    // "A12" is not a number; the bound cupom comes out as 0.
    e.NumeroCupom = "A12";
    e.Periodo = 2;
    e.NumeroNota = 1234;
    e.NumeroLoja = 1;
    e.NumeroCaixa = 3;
    e.NumeroFechamento = 41;
    e.GuidVenda = "GV";
    e.ChaveVenda = "CV";
    e.ChaveSefaz = "K";
    Repo().InserirCaixa(e);
    // LerInsercao splits the text between the INSERT line and the VALUES line into columns and
    // values, and valorDe maps each column to its value text.
    const auto ins = LerInsercao(Linhas(0), "INSERT INTO [Caixa] (", "VALUES (");
    // Equal counts are asserted first, so the pairing into valorDe cannot shift.
    ASSERT_EQ(ins.colunas.size(), 117u);
    ASSERT_EQ(ins.valores.size(), 117u);
    EXPECT_EQ(ins.colunas.front(), "[Data Operação]");
    EXPECT_EQ(ins.colunas.back(), "[IdProcessamentoIntegracao]");
    // Several columns reuse one parameter: valorPagamento twice, dataOperacao twice and dataCaixa
    // three times. With the literals (operator, sector, status, NEWID()), that gives 15 parameters
    // for 117 columns.
    const std::pair<const char*, const char*> esperados[] = {
        {"[Data Operação]", ":dataOperacao"}, {"[Valor Líquido]", ":valorPagamento"}, {"[Tipo Pagamento]", ":tipoPagamento"},
        {"[Nº Cupom]", ":numeroCupom"}, {"[Data Vencimento]", ":dataCaixa"}, {"[Valor Total]", ":valorPagamento"},
        {"[Período]", ":periodo"}, {"[Mesa]", ":mesa"}, {"[Loja]", ":numeroLoja"}, {"[Nº Caixa]", ":numeroCaixa"},
        {"[Data Caixa]", ":dataCaixa"}, {"[COO]", ":numeroNota"}, {"[Nº Fechamento]", ":numeroFechamento"},
        {"[Hora Operação]", ":horaOperacao"}, {"[Data Movimento]", ":dataCaixa"}, {"[GuidNfe]", ":guidNfe"},
        {"[DataInicioConta]", ":dataOperacao"}, {"[GuidVenda]", ":guidVenda"}, {"[ChaveVenda]", ":chaveVenda"},
        {"[Operador]", "'USUARIO MASTER'"}, {"[CodigoOperador]", "9999"}, {"[StatusVenda]", "2"}, {"[NFCe]", "1"},
        {"[Setor]", "'BALCAO'"}, {"[ObjectID]", "NEWID()"}, {"[Valor Original]", "CAST(0.00 AS DECIMAL(18,2))"},
    };
    for (const auto& [coluna, valor] : esperados) EXPECT_EQ(ins.valorDe.at(coluna), valor) << coluna;
    // mesa is a bound integer, not a literal; the discount insert below expects the same value for
    // the same caixa 3.
    EXPECT_EQ(Param(S(0), "mesa"), "Integer Integer -34");
    // The time of DataOperacao is sent as text with milliseconds, '14:03:07.250'.
    EXPECT_EQ(Param(S(0), "horaOperacao"), "Text Text '14:03:07.250'");
    // dataCaixa is the day of DataOperacao at midnight, and it feeds Data Vencimento, Data Caixa
    // and Data Movimento.
    EXPECT_EQ(Param(S(0), "dataCaixa"), "DateTime DateTime 2024-05-10 00:00:00.000");
    EXPECT_EQ(Param(S(0), "dataOperacao"), "DateTime DateTime 2024-05-10 14:03:07.250");
    EXPECT_EQ(Param(S(0), "numeroCupom"), "Integer Integer 0");  // "A12" is no number
    // GuidNfe was never set; an empty string is bound as NULL rather than ''.
    EXPECT_EQ(Param(S(0), "guidNfe"), "Text NULL");               // empty is NULL
    EXPECT_EQ(Param(S(0), "numeroNota"), "Float Float 1234");
    EXPECT_EQ(Param(S(0), "valorPagamento"), "Float Float 30");
    // 15 distinct parameters, matching the reuse described above.
    EXPECT_EQ(S(0).params.size(), 15u);
}

// The fiscal log insert and the discount insert, sent as statements 0 and 1 with no clear in
// between.
TEST_F(RepositorioSqlServer, CabecalhoFiscalEDesconto) {
    TZarpelModeloKovaInputEcfLog e;
    e.DataOperacao = kMomento;
    e.TotalDocumento = 51;
    e.ValorCartao = 51;
    e.ChaveSefaz = "K";
    e.NumeroCupom = "12";
    e.NumeroNota = 1234;
    e.SerieNota = "1";
    e.GuidNfe = "GN";
    Repo().InserirEcfLog(e);
    const auto ins = LerInsercao(Linhas(0), "INSERT INTO [Ecf Log] (", "VALUES (");
    ASSERT_EQ(ins.colunas.size(), 97u);
    // CCF and COO both take the note number, so there is a single numeroNota parameter for the two
    // columns.
    EXPECT_EQ(ins.valorDe.at("[CCF]"), ":numeroNota");
    EXPECT_EQ(ins.valorDe.at("[COO]"), ":numeroNota");
    EXPECT_EQ(ins.valorDe.at("[chave_nfe]"), ":chaveSefaz");
    // Num_Cupom and NumeroCupom share numeroCupom, bound as the integer 12 parsed from "12".
    EXPECT_EQ(ins.valorDe.at("[Num_Cupom]"), ":numeroCupom");
    EXPECT_EQ(ins.valorDe.at("[NumeroCupom]"), ":numeroCupom");
    EXPECT_EQ(ins.valorDe.at("[DataCaixaMovimento]"), ":dataCaixa");
    // Every literal is pinned byte for byte, the accented sector name included.
    EXPECT_EQ(ins.valorDe.at("[nomeSetorVenda]"), "'BALCÃO'");
    EXPECT_EQ(ins.valorDe.at("[TaxaServico]"), "0.000");
    EXPECT_EQ(ins.valorDe.at("[StatusNFCe]"), "1");
    EXPECT_EQ(ins.colunas.back(), "[ValorIPI]");
    // The protocol was never set, so it is bound as a NULL of type Text.
    EXPECT_EQ(Param(S(0), "protocoloSefaz"), "Text NULL");
    EXPECT_EQ(Param(S(0), "guidNfe"), "Text Text 'GN'");
    EXPECT_EQ(Param(S(0), "numeroCupom"), "Integer Integer 12");
    // 20 parameters for 97 columns; the rest are literals.
    EXPECT_EQ(S(0).params.size(), 20u);

    // The discount insert for caixa 3, store 2 and closing 41 at kMomento with value 1.5.
    Repo().InserirDesconto("CV", "12", 3, 2, 41, 1, kMomento, 1.5, "GV");
    const auto d = LerInsercao(Linhas(1), "INSERT INTO [dbo].[Descontos] (", "VALUES (");
    ASSERT_EQ(d.colunas.size(), 40u);
    // Mesa takes numeroCaixaNeg and Loja Cliente takes numeroLoja; both are bound parameters.
    EXPECT_EQ(d.valorDe.at("[Mesa]"), ":numeroCaixaNeg");
    EXPECT_EQ(d.valorDe.at("[Loja Cliente]"), ":numeroLoja");
    EXPECT_EQ(d.valorDe.at("[Setor]"), "'BALCÃO'");
    EXPECT_EQ(d.valorDe.at("[Motivo]"), "'DESCONTO'");
    // guidNfe is always bound as NULL in this insert, whatever arguments are passed.
    EXPECT_EQ(Param(S(1), "guidNfe"), "Text NULL");  // always NULL
    EXPECT_EQ(Param(S(1), "numeroCaixaNeg"), "Integer Integer -34");
    // The time of kMomento as text.
    EXPECT_EQ(Param(S(1), "horaOperacao"), "Text Text '14:35:07.250'");
    EXPECT_EQ(Param(S(1), "valorDesconto"), "Float Float 1.5");
    // 13 parameters for 40 columns.
    EXPECT_EQ(S(1).params.size(), 13u);
}

// The header of the day's sales: the cursor loop of the batch, guarded so that a cursor or work
// table left by a failure never stops a later call, and closed on the failure path too.
TEST_F(RepositorioSqlServer, CapaDaVendaFaltante) {
    // The missing headers for one day, caixa and store: a cursor over the sales that have payments
    // but no header, inserting one header per sale.
    Repo().CriarCapaVendaFaltante(kMomento, 3, 2);
    const Lines& l = Linhas(0);
    // The cursor and the work table are dropped before BEGIN TRY, so leftovers from a failed run
    // in the same session do not stop a new one. In CATCH, XACT_STATE() <> -1 keeps the DROP out
    // of a transaction that can only be rolled back, and the leading semicolon ends the previous
    // statement before THROW passes the error on.
    EXPECT_TRUE(EmOrdem(l, {"IF CURSOR_STATUS('global', 'CUR') >= -1 DEALLOCATE CUR",
                            "IF OBJECT_ID('tempdb..#TbChaves') IS NOT NULL DROP TABLE #TbChaves", "BEGIN TRY",
                            "DECLARE @chave uniqueidentifier", "SELECT DISTINCT c.ChaveVenda INTO #TbChaves",
                            "FROM [Caixa] c LEFT JOIN [CapaVenda] v ON c.ChaveVenda = v.ChaveVenda",
                            "WHERE CONVERT(varchar, [Data Operação], 23) = CONVERT(varchar, :dataNota, 23)",
                            "  AND [Nº Caixa] = :numeroCaixa AND Loja = :numeroLoja AND v.ChaveVenda IS NULL", "",
                            "DECLARE CUR CURSOR FAST_FORWARD READ_ONLY FOR SELECT ChaveVenda FROM #TbChaves", "OPEN CUR",
                            "FETCH NEXT FROM CUR INTO @chave", "WHILE @@FETCH_STATUS = 0", "BEGIN",
                            "  INSERT INTO [CapaVenda] (", "  SELECT TOP 1", "   FROM [Ecf Log] E",
                            "   WHERE E.ccf <> 0 AND E.Cancelado = 'N' AND E.[Simbolo Referente] = '' AND E.ChaveVenda = @chave",
                            "     AND E.ChaveVenda NOT IN (SELECT ChaveVenda FROM [CapaVenda] WHERE ChaveVenda = @chave)",
                            "   ORDER BY E.[Data/Hora Emissao] DESC", "  FETCH NEXT FROM CUR INTO @chave", "END",
                            "CLOSE CUR", "DEALLOCATE CUR", "DROP TABLE #TbChaves", "END TRY", "BEGIN CATCH",
                            "  IF CURSOR_STATUS('global', 'CUR') >= -1 DEALLOCATE CUR",
                            "  IF XACT_STATE() <> -1 AND OBJECT_ID('tempdb..#TbChaves') IS NOT NULL DROP TABLE #TbChaves",
                            "  ;THROW", "END CATCH"}));
    // Here the values are the column list of the SELECT TOP 1, read up to the FROM of the fiscal
    // log line.
    const auto ins = LerInsercao(l, "  INSERT INTO [CapaVenda] (", "  SELECT TOP 1", "FROM [Ecf Log] E");
    // 57 columns against 57 SELECT expressions; a mismatch would make the server reject the
    // insert.
    ASSERT_EQ(ins.colunas.size(), 57u);
    ASSERT_EQ(ins.valores.size(), 57u);
    // The key comes from the NFC-e key or the CF-e key, depending on the log's NFCe flag.
    EXPECT_EQ(ins.valorDe.at("ChaveSefaz"), "CASE WHEN E.NFCe = 1 THEN E.chave_nfe ELSE E.ChaveCFe END");
    EXPECT_EQ(ins.valorDe.at("ModuloVenda"), "9");
    EXPECT_EQ(ins.valorDe.at("TelaVenda"),
              "(CASE C.Setor WHEN 'BALCAO' THEN 4 WHEN 'MESA' THEN 1 WHEN 'ENTREGA' THEN 3 WHEN 'CARTÃO' THEN 2 ELSE 0 END)");
    EXPECT_EQ(ins.colunas.back(), "TipoPessoa");
    // dataNota keeps its time, but the batch compares CONVERT(..., 23) on both sides, which keeps
    // only yyyy-mm-dd, so the time does not change the match.
    EXPECT_EQ(Params(S(0)), (Lines{"dataNota DateTime DateTime 2024-05-10 14:35:07.250", "numeroCaixa Integer Integer 3",
                                   "numeroLoja Integer Integer 2"}));
}

// Sales of a caixa and store for one day, limited to the given keys.
TEST_F(RepositorioSqlServer, VendasDaImportacao) {
    kova_.db->Respond(plat::db::ResultSetData{
        {"ChaveVenda", "NumeroNota", "ModeloFiscal", "NumeroCaixa", "NumeroCupom", "CodigoLoja", "ChaveSefaz"},
        {{"CV", 1234.0, 2, 3, 12.0, 2, "K"}}});
    // "O'X" checks that quotes are doubled inside the IN list: 'O''X'.
    const std::vector<std::string> chaves = {"CV", "O'X"};
    const auto vendas = Repo().ListarVendas(3, 2, chaves, kMomento);
    // Both ends of the BETWEEN take the same dataNota parameter.
    EXPECT_EQ(Linhas(0), (Lines{"SELECT c.ChaveVenda, c.NumeroNota, c.ModeloFiscal, c.NumeroCaixa, c.NumeroCupom, c.CodigoLoja, c.ChaveSefaz",
                                "FROM [CapaVenda] c WITH (NOLOCK)", "INNER JOIN ImportacaoVenda i ON (c.ChaveSefaz = i.ChaveSefaz)",
                                "WHERE c.DataMovimento BETWEEN :dataNota AND :dataNota", "  AND c.ModuloVenda <> 8",
                                "  AND c.NumeroCaixa = :numeroCaixa", "  AND c.CodigoLoja = :numeroLoja",
                                " AND c.ChaveVenda IN ('CV','O''X') ", "  AND c.StatusVenda IN (1,2,4)", "ORDER BY c.DataMovimento"}));
    // The date is bound at midnight of kMomento's day.
    EXPECT_EQ(Param(S(0), "dataNota"), "DateTime DateTime 2024-05-10 00:00:00.000");
    ASSERT_EQ(vendas.size(), 1u);
    // NumeroNota 1234.0 is read as Coo, and ModeloFiscal as ModoSistema.
    EXPECT_EQ(vendas[0].Coo, 1234);
    EXPECT_EQ(vendas[0].ModoSistema, 2);
    EXPECT_EQ(vendas[0].NumeroCupom, 12);
    EXPECT_EQ(vendas[0].NumeroLoja, 2);
    // No column feeds NumeroSerieCentral, so it stays 0.
    EXPECT_EQ(vendas[0].NumeroSerieCentral, 0);

    // With an empty key list the IN clause is replaced by IS NOT NULL, so the query stays valid
    // and no sale is filtered out by key.
    Repo().ListarVendas(3, 2, {}, kMomento);
    EXPECT_EQ(Linhas(1)[7], " AND c.ChaveVenda IS NOT NULL ");
}

// One 22-line UPDATE of the header taxes, including the delivery tax read from stock for store
// numeroLoja, limited to ModuloVenda 9 and the given sale.
TEST_F(RepositorioSqlServer, ImpostosDaCapa) {
    Repo().AtualizarImpostosCapaVenda("CV", 2);
    EXPECT_EQ(Linhas(0).size(), 22u);
    EXPECT_EQ(Linhas(0)[0], "UPDATE [CapaVenda]");
    EXPECT_EQ(Linhas(0)[16],
              "    (SELECT ISNULL(Imposto*SUM(ISNULL([Valor Entrega],0))/100,0) FROM Estoque WHERE [Código Produto] = 997 AND Loja = :numeroLoja GROUP BY Imposto) AS ValorIcmsEntrega,");
    EXPECT_EQ(Linhas(0)[21], "WHERE CV.ModuloVenda = 9 AND CV.ChaveVenda = :chaveVenda");
    EXPECT_EQ(Params(S(0)), (Lines{"numeroLoja Integer Integer 2", "chaveVenda Text Text 'CV'"}));
}

// Finding a template item line: first by product code, then a broader fallback.
TEST_F(RepositorioSqlServer, ModeloEItemDaVenda) {
    // Two empty answers, one for each query, make the method send both.
    kova_.Nada().Nada();
    Repo().BuscarEcfItemLogModelo(2, 1001);
    // The exact-product query found nothing, so the second query runs with the same two
    // parameters.
    ASSERT_EQ(Quantos(), 2u);  // no line of the product: a similar one
    EXPECT_EQ(Linhas(0), (Lines{"SELECT TOP 1 * FROM [Ecf Item Log] WHERE [Código Item] = :codigoProduto AND [Nº Loja] = :codigoLoja",
                                "  AND Cancelado = 'N' ORDER BY [Data Movimento] DESC"}));
    EXPECT_EQ(Linhas(1)[0], "SELECT TOP 1 i.* FROM [Ecf Item Log] i");
    EXPECT_EQ(Linhas(1)[4], "ORDER BY i.[Data Movimento] DESC");
    EXPECT_EQ(Params(S(1)), (Lines{"codigoProduto Float Float 1001", "codigoLoja Integer Integer 2"}));

    kova_.db->ClearRecording();
    // A row on the first query ends the search after one statement.
    kova_.Linha({"COO"}, {1.0});
    Repo().BuscarEcfItemLogModelo(2, 1001);
    EXPECT_EQ(Quantos(), 1u);

    // the template: a line with its fiscal columns
    const plat::db::DataSet modelo({plat::db::ResultSetData{
        {"Nº Serie ECF", "Nome Item", "Unidade", "Tributo", "CFOP", "Nº ECF", "Decimal Quantidade", "Cupom Fiscal", "CSOSN",
         "Tipo_Emissao", "Aliquota", "ValorICMS", "Cod_CEST"},
        {{"", "PAO", "UN", "F", "5102", 0, 3, 1, 102, nullptr, 18.0, 1.2, nullptr}}}});
    // An item of 2.5 units at 10 with a discount of 1 and no surcharge.
    TZarpelModeloKovaEcfItemLog item;
    item.DataMovimento = kMomento;
    item.CodigoItem = 1001;
    item.NumeroItem = 1;
    item.Quantidade = 2.5;
    item.ValorUnitario = 10;
    item.ValorDesconto = 1;
    item.ChaveVenda = "CV";
    item.StatusVenda = 2;
    TZarpelModeloKovaVendaBase venda;
    venda.Coo = 1234;
    venda.NumeroCupom = 12;
    venda.NumeroCaixa = 3;
    venda.NumeroLoja = 2;

    kova_.db->ClearRecording();
    // No payment row for the sale.
    kova_.Nada();
    Repo().InserirEcfItemLog(item, modelo, venda);
    // Without a Caixa row the method sends only the lookup and writes no item.
    ASSERT_EQ(Quantos(), 1u);  // the sale has no payment row: nothing written
    EXPECT_EQ(Linhas(0), Lines{"SELECT TOP 1 * FROM Caixa WHERE ChaveVenda = :chaveVenda ORDER BY [Data Operação] DESC"});

    kova_.db->ClearRecording();
    // The payment row supplies the sale's time, the closing number and the guids; GuidNfe is
    // empty.
    kova_.Linha({"Data Operação", "Nº Fechamento", "GuidNfe", "GuidVenda"}, {"2024-05-10 14:36:00.000", 41, "", "GV"});
    Repo().InserirEcfItemLog(item, modelo, venda);
    ASSERT_EQ(Quantos(), 2u);
    // Statement 1 is the insert that follows the Caixa lookup at 0.
    const auto ins = LerInsercao(Linhas(1), "INSERT INTO [Ecf Item Log] (", "VALUES (");
    // 102 columns.
    ASSERT_EQ(ins.colunas.size(), 102u);
    EXPECT_EQ(ins.colunas.front(), "[Nº Serie ECF]");
    EXPECT_EQ(ins.colunas.back(), "CodigoBeneficioFiscal");
    EXPECT_EQ(ins.valorDe.at("[Nº Serie ECF]"), ":numeroSerieEcf");
    EXPECT_EQ(ins.valorDe.at("[Nº ECF]"), ":numeroEcf");
    EXPECT_EQ(ins.valorDe.at("CodigoBeneficioFiscal"), ":codigoBeneficioFiscal");
    EXPECT_EQ(ins.valorDe.at("Cancelado"), "'N'");
    EXPECT_EQ(ins.valorDe.at("NFCe"), "1");
    EXPECT_EQ(ins.valorDe.at("ObjectID"), "NEWID()");
    const auto& s = S(1);
    // 99 parameters; three columns are literals: Cancelado 'N', NFCe 1 and NEWID().
    EXPECT_EQ(s.params.size(), 99u);
    EXPECT_EQ(Param(s, "coo"), "Float Float 1234");
    // CCF repeats the sale's Coo.
    EXPECT_EQ(Param(s, "ccf"), "Float Float 1234");
    // 2.5 × 10 − 1 = 24, so the net value is quantity times unit price minus discount, with no
    // surcharge here.
    EXPECT_EQ(Param(s, "valorLiquido"), "Float Float 24");
    // dataMovimento keeps the item's full time, while dataHoraVenda below comes from the payment
    // row's Data Operação.
    EXPECT_EQ(Param(s, "dataMovimento"), "DateTime DateTime 2024-05-10 14:35:07.250");
    EXPECT_EQ(Param(s, "dataHoraVenda"), "DateTime DateTime 2024-05-10 14:36:00.000");
    // The closing number is taken from the payment row, not from the sale.
    EXPECT_EQ(Param(s, "numeroFechamento"), "Integer Integer 41");
    // The empty GuidNfe of the payment row is bound as NULL.
    EXPECT_EQ(Param(s, "guidNfe"), "Text NULL");
    EXPECT_EQ(Param(s, "numeroCupom"), "Float Float 12");
    // An empty template text is bound as NULL, just like an empty argument.
    EXPECT_EQ(Param(s, "numeroSerieEcf"), "Text NULL");  // empty template text
    EXPECT_EQ(Param(s, "nomeItem"), "Text Text 'PAO'");
    EXPECT_EQ(Param(s, "decimalQuantidade"), "Integer Integer 3");
    // A template value of 1 in Cupom Fiscal becomes a Boolean bound as integer 1.
    EXPECT_EQ(Param(s, "cupomFiscal"), "Boolean Integer 1");
    EXPECT_EQ(Param(s, "aliquota"), "Float Float 18");
    EXPECT_EQ(Param(s, "codCest"), "Text NULL");
    EXPECT_EQ(Param(s, "csosn"), "Integer Integer 102");  // the code as stored, not a Boolean
    // A NULL template column stays NULL but keeps its declared type.
    EXPECT_EQ(Param(s, "tipoEmissao"), "Integer NULL");
    // A column the template does not have is bound as 0.
    EXPECT_EQ(Param(s, "quantidadeCancelada"), "Float Float 0");  // absent from the template
}

// Removing duplicate fiscal log rows, then the exempted ICMS on product and item lines.
TEST_F(RepositorioSqlServer, DuplicidadesEDesonerado) {
    Repo().RemoverDuplicidadeEcfLog("CV");
    const Lines& l = Linhas(0);
    // Dropping the cursor and resetting ROWCOUNT before TRY keeps a failed earlier run from
    // limiting this batch.
    EXPECT_EQ(l[0], "IF CURSOR_STATUS('global', 'c1') >= -1 DEALLOCATE c1");
    EXPECT_EQ(l[1], "SET ROWCOUNT 0");
    EXPECT_EQ(l[2], "BEGIN TRY");
    // a failure lifts the session's row limit and drops the cursor before the error goes on
    EXPECT_EQ(Lines(l.end() - 6, l.end()), (Lines{"END TRY", "BEGIN CATCH", "  SET ROWCOUNT 0",
                                                  "  IF CURSOR_STATUS('global', 'c1') >= -1 DEALLOCATE c1",
                                                  "  ;THROW", "END CATCH"}));
    // For each ObjectID seen n times, ROWCOUNT is set to n − 1 before the DELETE, so one row
    // stays. For example, 3 copies give @rowcnt 3, then 2, and the DELETE removes 2. The final SET
    // ROWCOUNT 0 lifts the limit so later statements of the session are not cut short.
    EXPECT_EQ(Lines(l.begin() + 3, l.end() - 6),
              (Lines{"DECLARE @objectId uniqueidentifier, @rowcnt int", "DECLARE c1 CURSOR FOR",
                     "  SELECT ObjectID, COUNT(*) FROM [ECF Log] WHERE ChaveVenda = :chaveVenda GROUP BY ObjectID HAVING COUNT(*) > 1",
                     "OPEN c1", "FETCH NEXT FROM c1 INTO @objectId, @rowcnt", "WHILE @@FETCH_STATUS = 0", "BEGIN",
                     "  SET @rowcnt = @rowcnt - 1", "  SET ROWCOUNT @rowcnt",
                     "  DELETE FROM [ECF Log] WHERE ObjectID = @objectId AND ChaveVenda = :chaveVenda",
                     "  FETCH NEXT FROM c1 INTO @objectId, @rowcnt", "END", "CLOSE c1", "DEALLOCATE c1", "SET ROWCOUNT 0"}));

    // Exempted ICMS is written to two tables: Produto as statement 1 and Ecf Item Log as statement
    // 2.
    Repo().AtualizarIcmsDesonerado(2, "CV", 1001, "2.5000", 0.4, "9");
    // Three statements in all, since there was no clear after the duplicate removal.
    ASSERT_EQ(Quantos(), 3u);
    EXPECT_EQ(Linhas(1)[0], "UPDATE [Produto] SET [ValorIcmsDesonerado] = :valor, MotivoIcmsDesonerado = :motivo");
    EXPECT_EQ(Linhas(2), (Lines{"UPDATE [Ecf Item Log] SET [ValorIcmsDesonerado] = :valor, MotivoIcmsDesonerado = :motivo",
                                "WHERE [Código Item] = :codigoProduto AND [Nº Loja] = :codigoLoja AND [ChaveVenda] = :chaveVenda AND [Quantidade] = :quantidade"}));
    // The quantity is matched as text ('2.5000') and the product code as Float, in the same
    // parameter order as the product update.
    EXPECT_EQ(Params(S(2)), (Lines{"valor Float Float 0.4", "motivo Text Text '9'", "codigoProduto Float Float 1001",
                                   "codigoLoja Integer Integer 2", "chaveVenda Text Text 'CV'", "quantidade Text Text '2.5000'"}));
}

namespace {

// The first line of each recorded statement, or "" for a statement with no lines. The tests use it
// to show that a run sent no INSERT.
std::vector<std::string> Primeiras(const plat::db::RecordingConnection& db) {
    std::vector<std::string> out;
    for (const auto& s : db.Statements()) out.push_back(s.lines.empty() ? "" : s.lines.front());
    return out;
}

}  // namespace

// A sale whose items, payments and sums already agree.
TEST_F(RepositorioSqlServer, ProdutosDeVendaCompleta) {
    // The item lines of the sale.
    kova_.db->Respond(Itens({{10, 2}}));
    // One payment row and no service value.
    kova_.Linha({"Qtde"}, {1}).Linha({"ValorTotalServico"}, {0.0});
    // Equal product sums and no commissions, so nothing has to be written.
    kova_.Linha({"SomaProduto", "SomaProdutoSemComposicao", "SomaComissoes"}, {2.0, 2.0, 0.0});
    Repo().GarantirProdutos("CV", 2);
    // Items, payment count, service value and sums: four reads and no write.
    ASSERT_EQ(Quantos(), 4u);  // nothing to write
    EXPECT_EQ(Linhas(0)[2], "  GuidNfe, [Data/Hora Venda] FROM [Ecf Item Log] WITH (NOLOCK) WHERE [ChaveVenda] = :chaveVenda");
    // The sums query is five lines long.
    EXPECT_EQ(Linhas(3).size(), 5u);

    kova_.db->ClearRecording();
    kova_.db->Respond(Itens({{10, 2}}));
    // No payment row.
    kova_.Linha({"Qtde"}, {0});
    Repo().GarantirProdutos("CV", 2);
    // The run ends after three statements; the sums are never asked for.
    EXPECT_EQ(Quantos(), 3u);  // no payment row: stops
}

// A delivery line becomes a fee row, the goods a product line; the fee row is not written again
// when the sale has one.
TEST_F(RepositorioSqlServer, ProdutosComTaxaDeEntrega) {
    // Item lines of a product and a delivery line.
    kova_.db->Respond(Itens({{10, 2}, {997, 5}}));
    // One payment row, no service value, and an empty third answer.
    kova_.Linha({"Qtde"}, {1}).Linha({"ValorTotalServico"}, {0.0}).Nada();
    kova_.Nada();                                        // no delivery row yet
    kova_.db->RespondRowsAffected(1);                    // the delivery row
    kova_.Nada();                                        // no product line of 10
    Repo().GarantirProdutos("CV", 2);
    // Eight statements: the four reads, the fee lookup, the fee insert, the product lookup and the
    // product insert.
    ASSERT_EQ(Quantos(), 8u);
    EXPECT_EQ(Linhas(4)[0], "SELECT TOP 1 1 AS Achou FROM [Comissões]");
    // The fee lookup asks for a delivery row (entrega 1) that is not a surcharge (isAcrescimo 0).
    EXPECT_EQ(Params(S(4)), (Lines{"chaveVenda Text Text 'CV'", "entrega Boolean Integer 1", "isAcrescimo Boolean Integer 0"}));
    // The fee is inserted from a SELECT over header, item, payment and log, read up to its FROM
    // line.
    const auto entrega = LerInsercao(Linhas(5), "INSERT INTO [Comissões] (", "SELECT", "FROM [CapaVenda] CV");
    ASSERT_EQ(entrega.colunas.size(), 69u);
    EXPECT_EQ(entrega.valorDe.at("[Valor]"), "EIL.Quantidade");
    EXPECT_EQ(entrega.valorDe.at("[Quantidade]"), "EIL.[Valor Unitario]");
    EXPECT_EQ(entrega.valorDe.at("[Entrega]"), "1");
    // ROUND with a nonzero third argument truncates instead of rounding: 12.349 gives 12.34, not
    // 12.35.
    EXPECT_EQ(entrega.valorDe.at("[ValorLiquido]"),
              "ROUND(EIL.[Valor Unitario] * EIL.Quantidade - EIL.Desconto + EIL.Acrescimo, 2, 1)");
    EXPECT_TRUE(EmOrdem(Linhas(5), {"FROM [CapaVenda] CV",
                                    "INNER JOIN [Ecf Item Log] EIL ON EIL.ChaveVenda = CV.ChaveVenda AND EIL.Cancelado = 'N'",
                                    "INNER JOIN (SELECT TOP 1 * FROM [Caixa] WHERE ChaveVenda = :chaveVenda) CX ON CX.ChaveVenda = CV.ChaveVenda",
                                    "INNER JOIN [Ecf Log] EL ON EL.ChaveVenda = CV.ChaveVenda",
                                    "WHERE CV.ChaveVenda = :chaveVenda AND EIL.[Numero Item] = :numeroItem AND EIL.[Nº Loja] = :numeroLoja",
                                    "ORDER BY EIL.[Código Item]"}));
    // Only the delivery line's item number and the store are bound; the rest comes from the joined
    // rows.
    EXPECT_EQ(Params(S(5)), (Lines{"chaveVenda Text Text 'CV'", "numeroItem Integer Integer 2", "numeroLoja Integer Integer 2"}));
    // Before a product line is inserted, the method checks for an existing one.
    EXPECT_EQ(Linhas(6)[0], "SELECT ObjectID, ISNULL(Quantidade,0) AS Quantidade FROM [Produto] WITH (NOLOCK)");
    // The product insert has 146 columns, with its quantity taken from @QUANTIDADE.
    const auto produto = LerInsercao(Linhas(7), "INSERT INTO [Produto] (", "SELECT", "FROM [CapaVenda] CV");
    ASSERT_EQ(produto.colunas.size(), 146u);
    EXPECT_EQ(produto.valorDe.at("Quantidade"), "@QUANTIDADE");
    EXPECT_EQ(produto.valorDe.at("[Nº Terminal]"), "CX.[Nº Caixa] + 31");
    EXPECT_EQ(produto.valorDe.at("GuidKit"), "'00000000-0000-0000-0000-000000000000'");
    // @QUANTIDADE is declared first so that both branches can set it before the insert reads it.
    EXPECT_EQ(Linhas(7)[0], "DECLARE @QUANTIDADE MONEY");
    // When no quantity is given, the item line's own quantity is read by its ObjectID.
    EXPECT_EQ(Linhas(7)[4],
              "  SET @QUANTIDADE = (SELECT [Quantidade] FROM [Ecf Item Log] WHERE ChaveVenda = :chaveVenda AND ObjectID = :objectIdEcfItemLog)");
    EXPECT_EQ(Linhas(7).back(), "ORDER BY ECFI.[Código Item]");
    // For an ordinary line, quantidadeInformada is 0 and quantidade is '0', so the server reads
    // the quantity from the item line.
    EXPECT_EQ(Params(S(7)), (Lines{"quantidadeInformada Boolean Integer 0", "quantidade Text Text '0'",
                                   "chaveVenda Text Text 'CV'", "objectIdEcfItemLog Text Text 'OBJ1'", "codigoLoja Integer Integer 2"}));

    // run again: the delivery row is there
    kova_.db->ClearRecording();
    // The same sale again, now with the fee row present.
    kova_.db->Respond(Itens({{10, 2}, {997, 5}}));
    kova_.Linha({"Qtde"}, {1}).Linha({"ValorTotalServico"}, {0.0}).Nada();
    // The fee lookup finds a row, so no fee is inserted.
    kova_.Linha({"Achou"}, {1});
    // A product line already exists, so no product is inserted.
    kova_.Linha({"ObjectID", "Quantidade"}, {"P1", 2.0});
    Repo().GarantirProdutos("CV", 2);
    // Six statements, none of them an insert, as the loop below checks.
    EXPECT_EQ(Quantos(), 6u);
    for (const auto& primeira : Primeiras(*kova_.db)) EXPECT_EQ(primeira.find("INSERT"), std::string::npos) << primeira;
}

// The service charge of the header: a service row when no service line matches it, and the
// service line that does not match becomes a product line, its quantity written with a point.
TEST_F(RepositorioSqlServer, ProdutosComTaxaDeServico) {
    // Item lines of a product and a service line of 3.5 units; the header has a service value of
    // 4.
    kova_.db->Respond(Itens({{10, 2}, {999, 3.5}}));
    // One payment row, a service value of 4.0, and an empty third answer.
    kova_.Linha({"Qtde"}, {1}).Linha({"ValorTotalServico"}, {4.0}).Nada();
    kova_.Nada();                      // no service row yet
    kova_.db->RespondRowsAffected(1);  // the service row
    kova_.Nada();                      // no product line of 999
    kova_.db->RespondRowsAffected(1);  // its product line
    kova_.Linha({"ObjectID", "Quantidade"}, {"P1", 2.0});
    Repo().GarantirProdutos("CV", 2);
    const auto primeiras = Primeiras(*kova_.db);
    // On failure the message lists the first line of every statement sent.
    ASSERT_EQ(Quantos(), 9u) << testing::PrintToString(primeiras);
    // The service row is looked up as not delivery (entrega 0) and as a surcharge (isAcrescimo 1).
    EXPECT_EQ(Params(S(4)), (Lines{"chaveVenda Text Text 'CV'", "entrega Boolean Integer 0", "isAcrescimo Boolean Integer 1"}));
    EXPECT_EQ(Linhas(5)[0], "INSERT [Comissões] (");
    // This insert uses VALUES and bound parameters, unlike the delivery fee, which is built from a
    // SELECT.
    const auto servico = LerInsercao(Linhas(5), "INSERT [Comissões] (", "VALUES (");
    ASSERT_EQ(servico.colunas.size(), 42u);
    EXPECT_EQ(servico.valorDe.at("[Operador]"), "N'USUARIO MASTER'");
    EXPECT_EQ(servico.valorDe.at("[IsAcrescimo]"), "1");
    // The header's service value is bound as the fee value.
    EXPECT_EQ(Param(S(5), "valorTaxaServico"), "Float Float 4");
    EXPECT_EQ(Param(S(5), "guidNfe"), "Text NULL");
    // 9 parameters for 42 columns.
    EXPECT_EQ(S(5).params.size(), 9u);
    // The product lookup for the service line binds its code and the store.
    EXPECT_EQ(Params(S(6)), (Lines{"chaveVenda Text Text 'CV'", "codigoProduto Float Float 999", "codigoLoja Integer Integer 2"}));
    // The service line's own quantity is sent as text with a point, and quantidadeInformada 1
    // tells the server to use it instead of reading the item line.
    EXPECT_EQ(Param(S(7), "quantidade"), "Text Text '3.5'");
    EXPECT_EQ(Param(S(7), "quantidadeInformada"), "Boolean Integer 1");
    EXPECT_EQ(Param(S(7), "objectIdEcfItemLog"), "Text Text 'OBJ2'");

    // run again: the service row and the service line's product line are there
    kova_.db->ClearRecording();
    // Rerun with the service row and both product lines present.
    kova_.db->Respond(Itens({{10, 2}, {999, 3.5}}));
    kova_.Linha({"Qtde"}, {1}).Linha({"ValorTotalServico"}, {4.0}).Nada();
    kova_.Linha({"Achou"}, {1});
    kova_.Linha({"ObjectID", "Quantidade"}, {"P9", 3.5});
    kova_.Linha({"ObjectID", "Quantidade"}, {"P1", 2.0});
    Repo().GarantirProdutos("CV", 2);
    // Seven statements: the four reads, the service lookup and two product lookups, with no
    // inserts.
    EXPECT_EQ(Quantos(), 7u);
    for (const auto& primeira : Primeiras(*kova_.db)) EXPECT_EQ(primeira.find("INSERT"), std::string::npos) << primeira;
}

// Pending closings and reconciliations, and rebuilding them.
TEST_F(RepositorioSqlServer, FechamentosEConciliacoes) {
    // Two pending closing rows are queued.
    kova_.db->Respond(plat::db::ResultSetData{{"DataMovimento", "NumeroCaixa", "Periodo", "Nº Fechamento", "Loja"},
                                              {{"2024-05-10 00:00:00.000", 3, 2, 41, 2}, {"2024-05-11 00:00:00.000", 1, 1, 9, 2}}});
    const auto fechamentos = Repo().ListarFechamentosPendentes();
    // Only the first row is returned.
    ASSERT_EQ(fechamentos.size(), 1u);  // the first row only
    EXPECT_EQ(fechamentos[0].NumeroCaixa, 3);
    EXPECT_EQ(fechamentos[0].Periodo, 2);
    EXPECT_EQ(Linhas(0).front(),
              "SELECT DISTINCT e.[Data Caixa] DataMovimento, e.[Nº Caixa] NumeroCaixa, e.Período Periodo, e.[Nº Fechamento], e.Loja");

    // A closing is rebuilt for caixa 3, store 2 and period 2 at kMomento.
    Repo().RecriarFechamentoCaixa(3, 2, kMomento, 2);
    const Lines& f = Linhas(1);
    // The new counter is MAX([Nº Fechamento]) + 1 for the store, and it is written to products,
    // discounts and totals only when @numeroFechamento is above 0.
    EXPECT_TRUE(EmOrdem(f, {"SELECT @numeroFechamentoNovo = MAX([Nº Fechamento]) + 1 FROM caixa WHERE Loja = @loja AND [Nº Caixa] = 1",
                            ";WITH DadosExtremos AS (", "INSERT INTO [Fechamento de Caixa] (", "SELECT TOP 1",
                            "FROM caixa c WITH(NOLOCK)", "IF ISNULL(@numeroFechamento,0) > 0", "BEGIN",
                            "  UPDATE TB SET [Nº FECHAMENTO] = @numeroFechamento FROM PRODUTO TB WHERE CHAVEVENDA IN(SELECT CHAVEVENDA FROM #TB_CHAVE) AND [Nº Fechamento] IN(SELECT [Nº FECHAMENTO] FROM #TB_CHAVE)",
                            "  UPDATE TB SET [Nº FECHAMENTO] = @numeroFechamento FROM DESCONTOS TB WHERE CHAVEVENDA IN(SELECT CHAVEVENDA FROM #TB_CHAVE) AND [Nº Fechamento] IN(SELECT [Nº FECHAMENTO] FROM #TB_CHAVE)",
                            "  UPDATE TB SET [Nº FECHAMENTO] = @numeroFechamento FROM TOTALIZADOR TB WHERE CHAVEVENDA IN(SELECT CHAVEVENDA FROM #TB_CHAVE) AND [Nº Fechamento] IN(SELECT [Nº FECHAMENTO] FROM #TB_CHAVE)",
                            "END"}));
    // No line of the batch mentions the card table.
    for (const auto& linha : f) EXPECT_EQ(linha.find("CART"), std::string::npos) << linha;  // the card table is left out
    const auto fechamento = LerInsercao(f, "INSERT INTO [Fechamento de Caixa] (", "SELECT TOP 1", "FROM caixa c");
    // 24 columns, with Contador taken from the new counter.
    ASSERT_EQ(fechamento.colunas.size(), 24u);
    EXPECT_EQ(fechamento.valorDe.at("[Contador]"), "@numeroFechamentoNovo");
    // The parameters are bound in this order: date, period, caixa, store.
    EXPECT_EQ(Params(S(1)), (Lines{"dataMovimento DateTime DateTime 2024-05-10 14:35:07.250", "periodo Integer Integer 2",
                                   "numeroCaixa Integer Integer 3", "loja Integer Integer 2"}));

    // An empty answer for the pending reconciliations.
    kova_.Nada();
    // No rows gives an empty list.
    EXPECT_TRUE(Repo().ListarConciliacoesPendentes().empty());
    Repo().RecriarConciliacaoCaixa(3, 2, kMomento, 2, 41);
    // Statement 3, since the list query is statement 2.
    const Lines& c = Linhas(3);
    // LerInsercao reads the first INSERT of the IF branch.
    const auto com = LerInsercao(c, "  INSERT INTO [Conciliação de Caixa] (", "  SELECT", "FROM CAIXA c");
    ASSERT_EQ(com.colunas.size(), 31u);
    EXPECT_EQ(com.valorDe.at("[Valor Apurado]"), "SUM(c.[Valor Total])");
    EXPECT_EQ(com.valorDe.at("[Código Conta]"), "0");
    // the second branch keeps its values as they are: [Valor Apurado] 0 and [Código Conta] the sum
    const Lines depoisDoElse(std::find(c.begin(), c.end(), "ELSE"), c.end());
    const auto sem = LerInsercao(depoisDoElse, "  INSERT INTO [Conciliação de Caixa] (", "  SELECT", "FROM CAIXA c");
    ASSERT_EQ(sem.colunas.size(), 31u);
    EXPECT_EQ(sem.valorDe.at("[Valor Apurado]"), "0");
    EXPECT_EQ(sem.valorDe.at("[Código Conta]"), "SUM(c.[Valor Total])");
    // The closing number is bound first here, ahead of the date, period, caixa and store.
    EXPECT_EQ(Params(S(3)), (Lines{"numeroFechamento Integer Integer 41", "dataMovimento DateTime DateTime 2024-05-10 14:35:07.250",
                                   "periodo Integer Integer 2", "numeroCaixa Integer Integer 3", "loja Integer Integer 2"}));
}


// The amounts the server reads from text keep a point as decimal separator under a locale
// whose numbers take a comma: the service line's quantity of a product line and the tolerance
// of the reconciliation.
TEST_F(RepositorioSqlServer, NumerosComPontoEmLocaleComVirgula) {
    // Puts a locale in force whose numbers use a comma as decimal separator.
    const fakes::LocaleComVirgula locale;
    // Skips instead of failing where the machine has no such locale.
    if (!locale.Active()) GTEST_SKIP() << "no pt_BR locale definition on this machine";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 3.5);
    // Checks that the C formatting functions really produce a comma before testing that the
    // repository does not.
    ASSERT_STREQ(probe, "3,5");  // the locale is in force

    // Values without exponent or trailing zeros: 2 gives "2", 0.00001 stays decimal, and 1234.125
    // keeps every digit.
    for (const auto& [valor, texto] : std::vector<std::pair<double, std::string>>{
             {3.5, "3.5"}, {0.03, "0.03"}, {2, "2"}, {1234.125, "1234.125"}, {0.00001, "0.00001"}, {-1.5, "-1.5"}})
        EXPECT_EQ(pos::sql::NumeroComPonto(valor), texto) << valor;

    // Only a service line of 3.5 units, with a header service value of 4.0.
    kova_.db->Respond(Itens({{999, 3.5}}));
    kova_.Linha({"Qtde"}, {1}).Linha({"ValorTotalServico"}, {4.0}).Nada();
    // Nada returns the fixture, so its db can be reached in the same expression.
    kova_.Nada().db->RespondRowsAffected(1);  // the service row
    kova_.Nada();                             // no product line of 999
    Repo().GarantirProdutos("CV", 2);
    // Eight statements: the service row is inserted and so is the product line of the service
    // line.
    ASSERT_EQ(Quantos(), 8u);
    EXPECT_EQ(Linhas(7)[0], "DECLARE @QUANTIDADE MONEY");
    // The quantity is sent with a point, '3.5', even under the comma locale.
    EXPECT_EQ(Param(S(7), "quantidade"), "Text Text '3.5'");

    kova_.db->ClearRecording();
    // The tolerance is written into the batch text, so it has to keep its point under this locale
    // too.
    Repo().AtualizarSituacaoImportacoes();
    EXPECT_TRUE(EmOrdem(Linhas(0), {"DECLARE @tolerancia MONEY = 0.03"}));
}
