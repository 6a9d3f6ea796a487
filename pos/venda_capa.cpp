// The sales repository: sale header, fiscal header, payments, discount and change, and the
// contingency-key correction.
#include "platform/format.h"
#include "platform/text.h"
#include "pos/sql_dialeto.h"
#include "pos/venda_colunas.h"
#include "pos/venda_repository.h"

// Returns the number of CapaVenda rows that held the contingency key before the update, not the
// number of [ECF Log] rows changed.
int32_t TZarpelDAOKovaVendaRepository::CorrigirChaveContingencia(std::string_view chaveContingencia,
                                                                std::string_view chaveAutorizada,
                                                                std::string_view protocolo) {
    Texto({"SELECT COUNT(*) AS Qtde FROM CapaVenda WHERE ChaveSefaz = :chaveContingencia"})
        .ParamText("chaveContingencia", chaveContingencia);
    const int32_t quantidade = Inteiro("Qtde");
    // When no sale header holds the key, neither table is touched, so [ECF Log] rows with that key
    // alone stay as they are.
    if (quantidade == 0) return 0;
    // Both updates take the same three parameters, so they are bound to each query just before it
    // runs.
    const auto executar = [&](plat::db::Query& q) {
        q.ParamText("chaveAutorizada", chaveAutorizada)
            .ParamText("protocolo", protocolo)
            .ParamText("chaveContingencia", chaveContingencia);
        q.ExecSQL();
    };
    // The sale header is updated first; its status 1 and the new key replace the contingency
    // values together with the protocol.
    executar(Texto({"UPDATE CapaVenda", "   SET ChaveSefaz = :chaveAutorizada,", "       StatusNotaNFCe = 1,",
                    "       ProtocoloAutorizacaoSefaz = :protocolo", " WHERE ChaveSefaz = :chaveContingencia"}));
    // The log row gets the same key and protocol under its own column names, with the same status
    // value 1.
    executar(Texto({"UPDATE [ECF Log]", "   SET chave_nfe = :chaveAutorizada,", "       StatusNFCe = 1,",
                    "       ProtocoloSefaz = :protocolo", " WHERE chave_nfe = :chaveContingencia"}));
    return quantidade;
}

void TZarpelDAOKovaVendaRepository::InserirCaixa(const TZarpelModeloKovaInputCaixa& e) {
    pos::sql::InsertValues(Query(), "INSERT INTO [Caixa] (", pos::colunas::Caixa(), Kind());
    // The parameter names must match the parameters in the value column of pos::colunas::Caixa();
    // dataCaixa is the day without time, and horaOperacao is the time as text.
    Query()
        .ParamDateTime("dataOperacao", e.DataOperacao)
        .ParamDateTime("dataCaixa", plat::DateOf(e.DataOperacao))
        .ParamText("horaOperacao", pos::HoraOperacao(e.DataOperacao))
        .ParamText("tipoPagamento", e.DescricaoPagamento)
        .ParamFloat("valorPagamento", e.ValorPagamento)
        .ParamInteger("numeroCupom", plat::StrToIntDef(e.NumeroCupom, 0))
        .ParamInteger("periodo", e.Periodo)
        .ParamInteger("mesa", pos::NumeroMesa(e.NumeroCaixa))
        .ParamInteger("numeroCaixa", e.NumeroCaixa)
        .ParamInteger("numeroLoja", e.NumeroLoja)
        .ParamInteger("numeroFechamento", e.NumeroFechamento)
        .ParamText("guidNfe", e.GuidNfe, true)
        .ParamText("guidVenda", e.GuidVenda)
        .ParamText("chaveVenda", e.ChaveVenda)
        .ParamFloat("numeroNota", static_cast<double>(e.NumeroNota));
    Query().ExecSQL();
}

void TZarpelDAOKovaVendaRepository::InserirEcfLog(const TZarpelModeloKovaInputEcfLog& e) {
    // Same pattern as InserirCaixa: the column list of pos::colunas::EcfLog() names the parameters
    // that are bound below before the single ExecSQL.
    pos::sql::InsertValues(Query(), "INSERT INTO [Ecf Log] (", pos::colunas::EcfLog(), Kind());
    Query()
        .ParamDateTime("dataOperacao", e.DataOperacao)
        .ParamDateTime("dataCaixa", plat::DateOf(e.DataOperacao))
        .ParamFloat("subTotalDocumento", e.SubTotalDocumento)
        .ParamFloat("descontoSubTotal", e.DescontoSubTotal)
        .ParamFloat("totalDocumento", e.TotalDocumento)
        .ParamFloat("valorDinheiro", e.ValorDinheiro)
        .ParamFloat("valorCheque", e.ValorCheque)
        .ParamFloat("valorCartao", e.ValorCartao)
        .ParamInteger("numeroCupom", plat::StrToIntDef(e.NumeroCupom, 0))
        .ParamInteger("periodo", e.Periodo)
        .ParamInteger("numeroCaixa", e.NumeroCaixa)
        .ParamInteger("numeroLoja", e.NumeroLoja)
        .ParamInteger("numeroFechamento", e.NumeroFechamento)
        .ParamText("guidNfe", e.GuidNfe, true)
        .ParamText("guidVenda", e.GuidVenda)
        .ParamText("chaveVenda", e.ChaveVenda)
        .ParamText("chaveSefaz", e.ChaveSefaz)
        .ParamText("protocoloSefaz", e.ProtocoloSefaz, true)
        .ParamText("serieNota", e.SerieNota)
        .ParamFloat("numeroNota", static_cast<double>(e.NumeroNota));
    Query().ExecSQL();
}

void TZarpelDAOKovaVendaRepository::InserirDesconto(std::string_view chaveVenda, std::string_view numeroCupom,
                                                    int32_t numeroCaixa, int32_t numeroLoja, int32_t numeroFechamento,
                                                    int32_t periodo, plat::TDateTime dataOperacao, double valorDesconto,
                                                    std::string_view guidVenda) {
    // Every discount row comes from these arguments alone, with no sale record, and the NFC-e GUID
    // is bound as an empty text.
    pos::sql::InsertValues(Query(), "INSERT INTO [dbo].[Descontos] (", pos::colunas::Descontos(), Kind());
    Query()
        .ParamDateTime("dataOperacao", dataOperacao)
        .ParamFloat("valorDesconto", valorDesconto)
        .ParamInteger("numeroCupom", plat::StrToIntDef(numeroCupom, 0))
        .ParamInteger("periodo", periodo)
        .ParamInteger("numeroCaixaNeg", pos::NumeroMesa(numeroCaixa))
        .ParamText("horaOperacao", pos::HoraOperacao(dataOperacao))
        .ParamInteger("numeroLoja", numeroLoja)
        .ParamDateTime("dataCaixa", plat::DateOf(dataOperacao))
        .ParamInteger("numeroCaixa", numeroCaixa)
        .ParamInteger("numeroFechamento", numeroFechamento)
        .ParamText("guidNfe", "", true)
        .ParamText("guidVenda", guidVenda)
        .ParamText("chaveVenda", chaveVenda);
    Query().ExecSQL();
}

// Subtracts the change from both the net and the total of one Caixa row of the sale: the one with
// the largest [Valor Total]. For example, rows of 30.00 and 20.00 with change 5.00 leave 25.00 and
// 20.00.
void TZarpelDAOKovaVendaRepository::DescontarTroco(std::string_view chaveVenda, double valorTroco) {
    // SQLite has no variables, so the row is chosen by a subquery with LIMIT 1. When the sale has
    // no Caixa row, that subquery gives NULL and nothing is updated.
    if (Sqlite()) {
        Query()
            .Add("UPDATE [Caixa] SET [Valor Líquido] = [Valor Líquido] - :valorTroco,")
            .Add("  [Valor Total] = [Valor Total] - :valorTroco")
            .Add("WHERE ObjectID = (SELECT ObjectID FROM [Caixa]")
            .Add("  WHERE ChaveVenda = :chaveVenda ORDER BY [Valor Total] DESC LIMIT 1)");
    } else {
        // On SQL Server the chosen ObjectID is kept in a variable. With no matching row it stays
        // NULL, and the UPDATE then matches nothing.
        Query()
            .Add("DECLARE @ObjectIDCaixa uniqueidentifier")
            .Add("SELECT TOP 1 @ObjectIDCaixa = ObjectID FROM [Caixa] WITH (NOLOCK)")
            .Add("WHERE ChaveVenda = :chaveVenda ORDER BY [Valor Total] DESC")
            .Add("")
            .Add("UPDATE [Caixa] SET [Valor Líquido] = [Valor Líquido] - :valorTroco,")
            .Add("  [Valor Total] = [Valor Total] - :valorTroco")
            .Add("WHERE ObjectID = @ObjectIDCaixa");
    }
    // Parameters are bound after the text of either branch; :valorTroco appears twice and takes
    // the same value in both places.
    Query().ParamText("chaveVenda", chaveVenda).ParamFloat("valorTroco", valorTroco);
    Query().ExecSQL();
}

namespace {

// The delivery fee's taxes by the rates of catalogue item 997 of the store, as the sale header
// insert and the tax update read them on SQLite (the SQL Server texts hold their own form).
constexpr const char* kEntregaSqlite[] = {
    "(SELECT CE0.ChaveVenda, CE0.[Nº Caixa], CE0.Loja, CE0.ValorTotalEntrega,",
    "    (SELECT ifnull(Imposto * CE0.ValorTotalEntrega / 100, 0) FROM Estoque",
    "      WHERE [Código Produto] = 997 AND Loja = :numeroLoja GROUP BY Imposto) AS ValorIcmsEntrega,",
    "    (SELECT PIS * CE0.ValorTotalEntrega / 100 FROM Estoque",
    "      WHERE [Código Produto] = 997 AND Loja = :numeroLoja GROUP BY PIS) AS ValorPisEntrega,",
    "    (SELECT COFINS * CE0.ValorTotalEntrega / 100 FROM Estoque",
    "      WHERE [Código Produto] = 997 AND Loja = :numeroLoja GROUP BY COFINS) AS ValorCofinsEntrega",
    "  FROM (SELECT ChaveVenda, [Nº Caixa], Loja, SUM(ifnull([Valor Entrega],0)) AS ValorTotalEntrega",
    "    FROM [Comissões] WHERE IsAcrescimo = 0 AND Entrega = 1 GROUP BY ChaveVenda, [Nº Caixa], Loja) CE0)",
};

}  // namespace

// Creates the missing CapaVenda rows for the sales of one day, register and store that have Caixa
// rows but no header. Each header is built from one Caixa row and the most recent qualifying [Ecf
// Log] row, plus product and delivery tax totals.
void TZarpelDAOKovaVendaRepository::CriarCapaVendaFaltante(plat::TDateTime dataNota, int32_t numeroCaixa,
                                                           int32_t numeroLoja) {
    auto& q = Query();
    // The CTE is passed as the select text, so it sits inside the INSERT before the SELECT that
    // InsertSelect writes. date() on both sides compares only the day, as CONVERT style 23 does on
    // the server.
    if (Sqlite()) {
        // One statement for every sale of the day: the latest qualifying fiscal header and one
        // payment row of each, as the server's loop takes them one sale at a time.
        pos::sql::InsertSelect(q, "INSERT INTO [CapaVenda] (", pos::colunas::CapaVenda(),
                               "  WITH TbChaves AS (\n"
                               "    SELECT DISTINCT c.ChaveVenda FROM [Caixa] c LEFT JOIN [CapaVenda] v ON c.ChaveVenda = v.ChaveVenda\n"
                               "    WHERE date(c.[Data Operação]) = date(:dataNota)\n"
                               "      AND c.[Nº Caixa] = :numeroCaixa AND c.Loja = :numeroLoja AND v.ChaveVenda IS NULL)\n"
                               "  SELECT",
                               Kind());
        q.Add("   FROM TbChaves K")
            .Add("   INNER JOIN [Ecf Log] E ON E.rowid = (SELECT E2.rowid FROM [Ecf Log] E2")
            .Add("     WHERE E2.ChaveVenda = K.ChaveVenda AND E2.ccf <> 0 AND E2.Cancelado = 'N' AND E2.[Simbolo Referente] = ''")
            .Add("     ORDER BY E2.[Data/Hora Emissao] DESC LIMIT 1)")
            .Add("   INNER JOIN Caixa C ON C.rowid = (SELECT C2.rowid FROM Caixa C2")
            .Add("     WHERE C2.ChaveVenda = K.ChaveVenda AND C2.[Nº Caixa] = :numeroCaixa AND C2.Loja = :numeroLoja LIMIT 1)")
            .Add("     AND C.ChaveVenda = E.ChaveVenda AND C.[Nº Caixa] = E.[Nº Caixa] AND C.Loja = E.[Nº Loja]")
            .Add("   LEFT JOIN (SELECT P.ChaveVenda, P.[Nº Caixa], P.Loja,")
            .Add("       SUM(P.ValorPIS) + ifnull(CE.ValorPisEntrega,0) ValorTotalPis,")
            .Add("       SUM(P.ValorCOFINS) + ifnull(CE.ValorCofinsEntrega,0) ValorTotalCofins,")
            .Add("       SUM(P.BaseCalculoPIS) + ifnull(CE.ValorTotalEntrega,0) ValorTotalBaseCalculoPIS,")
            .Add("       SUM(P.BaseCalculoCOFINS) + ifnull(CE.ValorTotalEntrega,0) ValorTotalBaseCalculoCOFINS,")
            .Add("       SUM(P.ValorICMS) + ifnull(CE.ValorIcmsEntrega,0) ValorTotalICMS,")
            .Add("       SUM(P.BaseCalculoICMS) + ifnull(CE.ValorTotalEntrega,0) ValorTotalBaseCalculoICMS")
            .Add("     FROM [Produto] P")
            .Add("     LEFT JOIN");
        // Delivery taxes per sale. For example, with deliveries of 10.00 and item 997 rates of 18,
        // 1.65 and 7.6, this gives ICMS 1.80, PIS 0.165 and COFINS 0.76, added to the sums of the
        // products.
        for (const char* l : kEntregaSqlite) q.Add(std::string("       ") + l);
        // The inner join with Estoque keeps only products that have a catalogue row in their
        // store.
        q.Add("       CE ON CE.ChaveVenda = P.ChaveVenda")
            .Add("     INNER JOIN Estoque EST ON EST.[Código Produto] = P.[Código Produto] AND EST.Loja = P.Loja")
            .Add("     WHERE P.ChaveVenda IN (SELECT ChaveVenda FROM TbChaves) AND P.[Nº Caixa] = :numeroCaixa AND P.[Loja] = :numeroLoja")
            .Add("     GROUP BY P.ChaveVenda, P.[Nº Caixa], P.Loja, CE.ValorTotalEntrega, CE.ValorIcmsEntrega,")
            .Add("       CE.ValorPisEntrega, CE.ValorCofinsEntrega) P")
            .Add("     ON P.ChaveVenda = E.ChaveVenda AND P.[Nº Caixa] = E.[Nº Caixa] AND P.Loja = E.[Nº Loja]")
            .Add("   WHERE E.ChaveVenda NOT IN (SELECT ChaveVenda FROM [CapaVenda] WHERE ChaveVenda IS NOT NULL)");
    } else {
        // A cursor or work table left by a failed run on this session goes first; a failure
        // inside the loop closes the cursor and drops the table before the error goes on (in a
        // transaction that the error doomed, the rollback drops the table).
        q.Add("IF CURSOR_STATUS('global', 'CUR') >= -1 DEALLOCATE CUR")
            .Add("IF OBJECT_ID('tempdb..#TbChaves') IS NOT NULL DROP TABLE #TbChaves")
            .Add("BEGIN TRY")
            .Add("DECLARE @chave uniqueidentifier")
            .Add("SELECT DISTINCT c.ChaveVenda INTO #TbChaves")
            .Add("FROM [Caixa] c LEFT JOIN [CapaVenda] v ON c.ChaveVenda = v.ChaveVenda")
            .Add("WHERE CONVERT(varchar, [Data Operação], 23) = CONVERT(varchar, :dataNota, 23)")
            .Add("  AND [Nº Caixa] = :numeroCaixa AND Loja = :numeroLoja AND v.ChaveVenda IS NULL")
            .Add("")
            .Add("DECLARE CUR CURSOR FAST_FORWARD READ_ONLY FOR SELECT ChaveVenda FROM #TbChaves")
            .Add("OPEN CUR")
            .Add("FETCH NEXT FROM CUR INTO @chave")
            .Add("WHILE @@FETCH_STATUS = 0")
            .Add("BEGIN");
        // Inside the loop only one header is inserted per key, through TOP 1 together with the
        // ORDER BY on emission time below, which is the same row the SQLite text picks by rowid.
        pos::sql::InsertSelect(q, "  INSERT INTO [CapaVenda] (", pos::colunas::CapaVenda(), "  SELECT TOP 1", Kind());
        // On SQL Server the Kind passed here leaves the values as T-SQL, and the text runs as a
        // single batch with the cursor.
        q.Add("   FROM [Ecf Log] E")
            .Add("   INNER JOIN (SELECT TOP 1 * FROM Caixa WHERE ChaveVenda = @chave AND [Nº Caixa] = :numeroCaixa AND Loja = :numeroLoja) C")
            .Add("     ON C.ChaveVenda = E.ChaveVenda AND C.[Nº Caixa] = E.[Nº Caixa] AND C.Loja = E.[Nº Loja]")
            .Add("   LEFT JOIN (SELECT P.ChaveVenda, P.[Nº Caixa], P.Loja,")
            .Add("       SUM(P.ValorPIS) + ISNULL(CE.ValorPisEntrega,0) ValorTotalPis,")
            .Add("       SUM(P.ValorCOFINS) + ISNULL(CE.ValorCofinsEntrega,0) ValorTotalCofins,")
            .Add("       SUM(P.BaseCalculoPIS) + ISNULL(CE.ValorTotalEntrega,0) ValorTotalBaseCalculoPIS,")
            .Add("       SUM(P.BaseCalculoCOFINS) + ISNULL(CE.ValorTotalEntrega,0) ValorTotalBaseCalculoCOFINS,")
            .Add("       SUM(P.ValorICMS) + ISNULL(CE.ValorIcmsEntrega,0) ValorTotalICMS,")
            .Add("       SUM(P.BaseCalculoICMS) + ISNULL(CE.ValorTotalEntrega,0) ValorTotalBaseCalculoICMS")
            .Add("     FROM [Produto] P")
            .Add("     LEFT JOIN (SELECT ChaveVenda, SUM(ISNULL([Valor Entrega],0)) AS ValorTotalEntrega,")
            .Add("         (SELECT ISNULL(Imposto * SUM(ISNULL([Valor Entrega],0)) / 100, 0) FROM Estoque")
            .Add("           WHERE [Código Produto] = 997 AND [Loja] = :numeroLoja GROUP BY Imposto) AS ValorIcmsEntrega,")
            .Add("         (SELECT PIS * SUM(ISNULL([Valor Entrega],0)) / 100 FROM Estoque")
            .Add("           WHERE [Código Produto] = 997 AND [Loja] = :numeroLoja GROUP BY PIS) AS ValorPisEntrega,")
            .Add("         (SELECT COFINS * SUM(ISNULL([Valor Entrega],0)) / 100 FROM Estoque")
            .Add("           WHERE [Código Produto] = 997 AND [Loja] = :numeroLoja GROUP BY COFINS) AS ValorCofinsEntrega")
            .Add("       FROM [Comissões] WHERE IsAcrescimo = 0 AND Entrega = 1 AND ChaveVenda = @chave")
            .Add("       GROUP BY ChaveVenda) CE ON CE.ChaveVenda = P.ChaveVenda")
            .Add("     INNER JOIN Estoque EST ON EST.[Código Produto] = P.[Código Produto] AND EST.Loja = P.Loja")
            .Add("     WHERE P.ChaveVenda = @chave AND P.[Nº Caixa] = :numeroCaixa AND P.[Loja] = :numeroLoja")
            .Add("     GROUP BY P.ChaveVenda, P.[Nº Caixa], P.Loja, CE.ValorTotalEntrega, CE.ValorIcmsEntrega,")
            .Add("       CE.ValorPisEntrega, CE.ValorCofinsEntrega) P")
            .Add("     ON P.ChaveVenda = E.ChaveVenda AND P.[Nº Caixa] = E.[Nº Caixa] AND P.Loja = E.[Nº Loja]")
            .Add("   WHERE E.ccf <> 0 AND E.Cancelado = 'N' AND E.[Simbolo Referente] = '' AND E.ChaveVenda = @chave")
            .Add("     AND E.ChaveVenda NOT IN (SELECT ChaveVenda FROM [CapaVenda] WHERE ChaveVenda = @chave)")
            .Add("   ORDER BY E.[Data/Hora Emissao] DESC")
            .Add("  FETCH NEXT FROM CUR INTO @chave")
            .Add("END")
            .Add("CLOSE CUR")
            .Add("DEALLOCATE CUR")
            .Add("DROP TABLE #TbChaves")
            .Add("END TRY")
            .Add("BEGIN CATCH")
            .Add("  IF CURSOR_STATUS('global', 'CUR') >= -1 DEALLOCATE CUR")
            .Add("  IF XACT_STATE() <> -1 AND OBJECT_ID('tempdb..#TbChaves') IS NOT NULL DROP TABLE #TbChaves")
            .Add("  ;THROW")
            .Add("END CATCH");
    }
    // Each named parameter is bound once and applies to every place it appears in either branch's
    // text.
    q.ParamDateTime("dataNota", dataNota).ParamInteger("numeroCaixa", numeroCaixa).ParamInteger("numeroLoja", numeroLoja);
    q.ExecSQL();
}

std::vector<TZarpelModeloKovaVendaBase> TZarpelDAOKovaVendaRepository::ListarVendas(
    int32_t numeroCaixa, int32_t numeroLoja, std::span<const std::string> chavesVenda, plat::TDateTime dataNota) {
    // With no keys, every sale with a non-null key is listed; otherwise the keys are written into
    // the text as an IN list by pos::ListaTextos, not bound as parameters.
    const std::string filtro = chavesVenda.empty()
                                   ? std::string(" AND c.ChaveVenda IS NOT NULL ")
                                   : plat::Format(" AND c.ChaveVenda IN (%s) ", pos::ListaTextos(chavesVenda, false));
    // Only headers that have an ImportacaoVenda row with the same ChaveSefaz are returned.
    // ModuloVenda 8 is excluded and only StatusVenda 1, 2 and 4 are kept, in DataMovimento order.
    Texto({"SELECT c.ChaveVenda, c.NumeroNota, c.ModeloFiscal, c.NumeroCaixa, c.NumeroCupom, c.CodigoLoja, c.ChaveSefaz",
           "FROM [CapaVenda] c WITH (NOLOCK)", "INNER JOIN ImportacaoVenda i ON (c.ChaveSefaz = i.ChaveSefaz)",
           "WHERE c.DataMovimento BETWEEN :dataNota AND :dataNota", "  AND c.ModuloVenda <> 8",
           "  AND c.NumeroCaixa = :numeroCaixa", "  AND c.CodigoLoja = :numeroLoja", filtro,
           "  AND c.StatusVenda IN (1,2,4)", "ORDER BY c.DataMovimento"})
        .ParamDateTime("dataNota", plat::DateOf(dataNota))
        .ParamInteger("numeroCaixa", numeroCaixa)
        .ParamInteger("numeroLoja", numeroLoja);
    const auto ds = Query().Open();
    std::vector<TZarpelModeloKovaVendaBase> vendas;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        TZarpelModeloKovaVendaBase v;
        v.ChaveVenda = ds->FieldByName("ChaveVenda").AsString();
        v.ChaveSefaz = ds->FieldByName("ChaveSefaz").AsString();
        // NumeroNota and NumeroCupom are read as floats and truncated toward zero into 64-bit
        // integers, so 1234.0 gives 1234.
        v.Coo = static_cast<int64_t>(ds->FieldByName("NumeroNota").AsFloat());
        v.ModoSistema = ds->FieldByName("ModeloFiscal").AsInteger();
        v.NumeroCaixa = ds->FieldByName("NumeroCaixa").AsInteger();
        v.NumeroCupom = static_cast<int64_t>(ds->FieldByName("NumeroCupom").AsFloat());
        v.NumeroLoja = ds->FieldByName("CodigoLoja").AsInteger();
        vendas.push_back(std::move(v));
    }
    return vendas;
}

void TZarpelDAOKovaVendaRepository::AtualizarValorTotalIcms(int32_t codigoLoja, std::string_view chaveVenda,
                                                            double valor) {
    // Updates only the header with both this store and this sale key; if there is no such row,
    // nothing changes and no error is raised.
    Texto({"UPDATE [CapaVenda] SET [ValorTotalICMS] = :valorTotalIcms WHERE CodigoLoja = :codigoLoja AND [ChaveVenda] = :chaveVenda"})
        .ParamFloat("valorTotalIcms", valor)
        .ParamInteger("codigoLoja", codigoLoja)
        .ParamText("chaveVenda", chaveVenda);
    Query().ExecSQL();
}

// Recomputes the six tax totals of one sale header, ModuloVenda 9 only, from the summed product
// rows plus the delivery taxes. For example, product ICMS of 12.60 with 1.80 from delivery gives
// 14.40.
void TZarpelDAOKovaVendaRepository::AtualizarImpostosCapaVenda(std::string_view chaveVenda, int32_t numeroLoja) {
    auto& q = Query();
    // SQLite's UPDATE ... FROM cannot join the target table under an alias, so the header is
    // matched to the product sums in the WHERE clause. A header without products is left
    // unchanged.
    if (Sqlite()) {
        q.Add("UPDATE [CapaVenda]")
            .Add("SET ValorTotalCOFINS = P.ValorCOFINS + ifnull(C.ValorCofinsEntrega,0),")
            .Add("    ValorTotalBaseCalculoCOFINS = P.BaseCalculoCOFINS + ifnull(C.ValorTotalEntrega,0),")
            .Add("    ValorTotalPIS = P.ValorPIS + ifnull(C.ValorPisEntrega,0),")
            .Add("    ValorTotalBaseCalculoPIS = P.BaseCalculoPIS + ifnull(C.ValorTotalEntrega,0),")
            .Add("    ValorTotalICMS = P.ValorICMS + ifnull(C.ValorIcmsEntrega,0),")
            .Add("    ValorTotalBaseCalculoICMS = P.BaseCalculoICMS + ifnull(C.ValorTotalEntrega,0)")
            .Add("FROM (")
            .Add("  SELECT SUM(ValorCOFINS) ValorCOFINS, SUM(BaseCalculoCOFINS) BaseCalculoCOFINS, SUM(ValorPIS) ValorPIS,")
            .Add("    SUM(BaseCalculoPIS) BaseCalculoPIS, SUM(ValorICMS) ValorICMS, SUM(BaseCalculoICMS) BaseCalculoICMS,")
            .Add("    ChaveVenda, [Nº Caixa], Loja")
            .Add("  FROM [Produto] GROUP BY ChaveVenda, [Nº Caixa], Loja) P")
            .Add("LEFT JOIN");
        // The delivery subquery is the same one used for the header insert; ifnull turns a sale
        // without deliveries, or a store without item 997, into an addition of 0.
        for (const char* l : kEntregaSqlite) q.Add(std::string("  ") + l);
        q.Add("  C ON C.ChaveVenda = P.ChaveVenda AND C.Loja = P.Loja AND C.[Nº Caixa] = P.[Nº Caixa]")
            .Add("WHERE [CapaVenda].ChaveVenda = P.ChaveVenda AND [CapaVenda].CodigoLoja = P.Loja")
            .Add("  AND [CapaVenda].NumeroCaixa = P.[Nº Caixa]")
            .Add("  AND [CapaVenda].ModuloVenda = 9 AND [CapaVenda].ChaveVenda = :chaveVenda");
    } else {
        // On SQL Server the target is aliased and joined directly; the inner join with the product
        // sums likewise leaves a header without products unchanged.
        q.Add("UPDATE [CapaVenda]")
            .Add("SET ValorTotalCOFINS = P.ValorCOFINS + ISNULL(C.ValorCofinsEntrega,0),")
            .Add("    ValorTotalBaseCalculoCOFINS = P.BaseCalculoCOFINS + ISNULL(C.ValorTotalEntrega,0),")
            .Add("    ValorTotalPIS = P.ValorPIS + ISNULL(C.ValorPisEntrega,0),")
            .Add("    ValorTotalBaseCalculoPIS = P.BaseCalculoPIS + ISNULL(C.ValorTotalEntrega,0),")
            .Add("    ValorTotalICMS = P.ValorICMS + ISNULL(C.ValorIcmsEntrega,0),")
            .Add("    ValorTotalBaseCalculoICMS = P.BaseCalculoICMS + ISNULL(C.ValorTotalEntrega,0)")
            .Add("FROM [CapaVenda] AS CV")
            .Add("INNER JOIN (")
            .Add("  SELECT SUM(ValorCOFINS) ValorCOFINS, SUM(BaseCalculoCOFINS) BaseCalculoCOFINS, SUM(ValorPIS) ValorPIS,")
            .Add("    SUM(BaseCalculoPIS) BaseCalculoPIS, SUM(ValorICMS) ValorICMS, SUM(BaseCalculoICMS) BaseCalculoICMS,")
            .Add("    ChaveVenda, [Nº Caixa], Loja")
            .Add("  FROM [Produto] WITH (NOLOCK) GROUP BY ChaveVenda, [Nº Caixa], Loja) P")
            .Add("  ON CV.ChaveVenda = P.ChaveVenda AND CV.CodigoLoja = P.Loja AND CV.NumeroCaixa = P.[Nº Caixa]")
            .Add("LEFT JOIN (")
            .Add("  SELECT [Nº Caixa], Loja, SUM(ISNULL([Valor Entrega],0)) AS ValorTotalEntrega, ChaveVenda,")
            .Add("    (SELECT ISNULL(Imposto*SUM(ISNULL([Valor Entrega],0))/100,0) FROM Estoque WHERE [Código Produto] = 997 AND Loja = :numeroLoja GROUP BY Imposto) AS ValorIcmsEntrega,")
            .Add("    (SELECT PIS*SUM(ISNULL([Valor Entrega],0))/100 FROM Estoque WHERE [Código Produto] = 997 AND Loja = :numeroLoja GROUP BY PIS) AS ValorPisEntrega,")
            .Add("    (SELECT COFINS*SUM(ISNULL([Valor Entrega],0))/100 FROM Estoque WHERE [Código Produto] = 997 AND Loja = :numeroLoja GROUP BY COFINS) AS ValorCofinsEntrega")
            .Add("  FROM [Comissões] WITH (NOLOCK) WHERE IsAcrescimo = 0 AND Entrega = 1 GROUP BY ChaveVenda, [Nº Caixa], Loja) C")
            .Add("  ON C.ChaveVenda = CV.ChaveVenda AND C.Loja = CV.CodigoLoja AND C.[Nº Caixa] = CV.NumeroCaixa")
            .Add("WHERE CV.ModuloVenda = 9 AND CV.ChaveVenda = :chaveVenda");
    }
    // numeroLoja only selects the item 997 rates; which header is updated is decided by the sale
    // key and the join on store and register.
    q.ParamInteger("numeroLoja", numeroLoja).ParamText("chaveVenda", chaveVenda);
    q.ExecSQL();
}
