// The sales repository: cash closings and reconciliations of rebuilt sales. No service calls
// these; they are meant to be driven one pending item at a time (list, rebuild the first, list
// again) and speak SQL Server only.
#include "platform/format.h"
#include "pos/sql_dialeto.h"
#include "pos/venda_colunas.h"
#include "pos/venda_repository.h"

// Returns at most one pending closing. It takes payment rows reached through the sale keys in
// ImportacaoVenda whose closing number is set and nonzero, and for which [Fechamento de Caixa] has
// no row with that number as Contador for the same register and store. DISTINCT folds the many
// payment rows of one closing into one candidate.
std::vector<TZarpelModeloKovaFechamentoDeCaixaPendente> TZarpelDAOKovaVendaRepository::ListarFechamentosPendentes() {
    SomenteSqlServer("ListarFechamentosPendentes");
    std::vector<TZarpelModeloKovaFechamentoDeCaixaPendente> lista;
    Query()
        .Add("SELECT DISTINCT e.[Data Caixa] DataMovimento, e.[Nº Caixa] NumeroCaixa, e.Período Periodo, e.[Nº Fechamento], e.Loja")
        .Add("FROM ImportacaoVenda i")
        .Add("INNER JOIN caixa e ON e.ChaveVenda = i.ChaveVenda")
        .Add("WHERE e.[Nº Fechamento] IS NOT NULL AND e.[Nº Fechamento] <> 0")
        .Add("  AND NOT EXISTS (SELECT 1 FROM [Fechamento de Caixa] c WHERE c.Contador = e.[Nº Fechamento]")
        .Add("    AND c.[Nº Caixa] = e.[Nº Caixa] AND c.Loja = e.Loja)");
    const auto ds = Query().Open();
    // Only the first row is read. After RecriarFechamentoCaixa has handled it, the caller lists
    // again and gets the next closing, or an empty list once none is left. NumeroFechamento is not
    // filled here.
    if (!ds->Eof()) {
        TZarpelModeloKovaFechamentoDeCaixaPendente f;
        f.DataMovimento = ds->FieldByName("DataMovimento").AsDateTime();
        f.Periodo = ds->FieldByName("Periodo").AsInteger();
        f.Loja = ds->FieldByName("Loja").AsInteger();
        f.NumeroCaixa = ds->FieldByName("NumeroCaixa").AsInteger();
        lista.push_back(f);
    }
    return lista;
}

namespace {

// The closing number given to the sales of the day, period and store, table by table.
std::string RenumerarPorChave(std::string_view tabela) {
    // Builds one UPDATE of the renumbering block. For "PRODUTO" it gives the new number to each
    // PRODUTO row whose sale key is in #TB_CHAVE and whose closing number is one of the old
    // numbers stored there. The text only works inside the batch block that has created #TB_CHAVE
    // and set @numeroFechamento.
    return plat::Format(
        "  UPDATE TB SET [Nº FECHAMENTO] = @numeroFechamento FROM %s TB WHERE CHAVEVENDA IN(SELECT CHAVEVENDA FROM "
        "#TB_CHAVE) AND [Nº Fechamento] IN(SELECT [Nº FECHAMENTO] FROM #TB_CHAVE)",
        std::string(tabela));
}

}  // namespace

// Rebuilds one closing in a single batch. It inserts a [Fechamento de Caixa] row built from the
// payment rows of the register, period, sale date and store. If the row with the new number is
// there afterwards, it moves the related tables of that day onto that number.
void TZarpelDAOKovaVendaRepository::RecriarFechamentoCaixa(int32_t numeroCaixa, int32_t periodo,
                                                           plat::TDateTime dataMovimento, int32_t loja) {
    SomenteSqlServer("RecriarFechamentoCaixa");
    auto& q = Query();
    // @numeroFechamentoNovo is one past the highest closing number in caixa for register 1 of the
    // store, so 41 there gives 42. If there are no such rows, MAX gives NULL and so does the sum.
    // The lookup after the insert then finds nothing, and the renumbering block is skipped.
    q.Add("DECLARE @numeroFechamentoNovo INTEGER, @numeroFechamento INTEGER,")
        .Add("  @dataMovimento DATETIME = :dataMovimento, @periodo INTEGER = :periodo,")
        .Add("  @numeroCaixa INTEGER = :numeroCaixa, @loja INTEGER = :loja")
        .Add("")
        .Add("SELECT @numeroFechamentoNovo = MAX([Nº Fechamento]) + 1 FROM caixa WHERE Loja = @loja AND [Nº Caixa] = 1")
        .Add("")
        .Add(";WITH DadosExtremos AS (")
        .Add("  SELECT [Nº Caixa], Período, [Data Movimento], MIN([Data Operação]) AS [Data/Hora Abertura],")
        .Add("    MAX([Data Operação]) AS [Data/Hora Fechamento]")
        .Add("  FROM caixa WITH(NOLOCK)")
        .Add("  WHERE [Data Movimento] = @dataMovimento AND Período = @periodo AND [Nº Caixa] = @numeroCaixa AND Loja = @loja")
        .Add("  GROUP BY [Nº Caixa], Período, [Data Movimento]")
        .Add("),")
        .Add("Operadores AS (")
        .Add("  SELECT a.[Data Operação], a.Operador, a.CodigoOperador, a.[Nº Caixa], a.Período, a.[Data Movimento],")
        .Add("    ROW_NUMBER() OVER (ORDER BY a.[Data Operação]) AS rn_abertura,")
        .Add("    ROW_NUMBER() OVER (ORDER BY a.[Data Operação] DESC) AS rn_fechamento")
        .Add("  FROM caixa a WITH(NOLOCK)")
        .Add("  WHERE a.[Data Movimento] = @dataMovimento AND a.Período = @periodo AND a.[Nº Caixa] = @numeroCaixa AND Loja = @loja")
        .Add(")");
    // DadosExtremos gives the earliest and latest operation time of the register's rows as opening
    // and closing time. Operadores numbers the same rows by time both ways, so that rn 1 marks the
    // first and the last operation. The leading ";" ends the SELECT before it, which T-SQL
    // requires ahead of WITH.
    pos::sql::InsertSelect(q, "INSERT INTO [Fechamento de Caixa] (", pos::colunas::FechamentoCaixa(), "SELECT TOP 1",
                           Kind());
    // The joins keep only the opening-operator row at the earliest time and the closing-operator
    // row at the latest, and TOP 1 writes one closing. NOT EXISTS skips the insert when a closing
    // with the new number already exists for that period, date, register and store, so a repeated
    // batch adds no second row. Reading that number back into @numeroFechamento is what gates the
    // IF block.
    q.Add("FROM caixa c WITH(NOLOCK)")
        .Add("INNER JOIN DadosExtremos de ON c.[Nº Caixa] = de.[Nº Caixa] AND c.Período = de.Período AND c.[Data Movimento] = de.[Data Movimento]")
        .Add("INNER JOIN Operadores o_abertura ON o_abertura.[Nº Caixa] = de.[Nº Caixa] AND o_abertura.Período = de.Período")
        .Add("  AND o_abertura.[Data Movimento] = de.[Data Movimento] AND o_abertura.[Data Operação] = de.[Data/Hora Abertura] AND o_abertura.rn_abertura = 1")
        .Add("INNER JOIN Operadores o_fechamento ON o_fechamento.[Nº Caixa] = de.[Nº Caixa] AND o_fechamento.Período = de.Período")
        .Add("  AND o_fechamento.[Data Movimento] = de.[Data Movimento] AND o_fechamento.[Data Operação] = de.[Data/Hora Fechamento] AND o_fechamento.rn_fechamento = 1")
        .Add("WHERE c.[Data Movimento] = @dataMovimento AND c.Período = @periodo AND c.[Nº Caixa] = @numeroCaixa AND c.Loja = @loja")
        .Add("  AND NOT EXISTS (SELECT 1 FROM [Fechamento de Caixa] fc WHERE fc.[Período Abertura] = c.Período")
        .Add("    AND fc.Contador = @numeroFechamentoNovo AND fc.[Data Movimento] = @dataMovimento AND fc.[Nº Caixa] = @numeroCaixa AND fc.Loja = @loja)")
        .Add("")
        .Add("SELECT TOP 1 @numeroFechamento = Contador FROM [Fechamento de Caixa] fc")
        .Add("  WHERE fc.[Período Abertura] = @periodo AND fc.Contador = @numeroFechamentoNovo AND fc.[Data Movimento] = @dataMovimento")
        .Add("    AND fc.[Nº Caixa] = @numeroCaixa AND fc.Loja = @loja")
        .Add("IF ISNULL(@numeroFechamento,0) > 0")
        .Add("BEGIN")
        .Add("  UPDATE TB SET [Nº Fechamento] = @numeroFechamento FROM [Conciliação de Caixa] TB WHERE [Nº Caixa] = @numeroCaixa AND Período = @periodo AND DataCaixa = @dataMovimento")
        .Add("  SELECT DISTINCT CHAVEVENDA,[Nº FECHAMENTO] INTO #TB_CHAVE FROM CAIXA WHERE Loja = @loja AND [Data Caixa] = @dataMovimento AND Período = @periodo")
        .Add("  UPDATE TB SET [Nº Fechamento] = @numeroFechamento FROM CAIXA TB WHERE CHAVEVENDA IN(SELECT CHAVEVENDA FROM #TB_CHAVE) AND [Nº Fechamento] IN(SELECT [Nº FECHAMENTO] FROM #TB_CHAVE)");
    // The card payments' table is left out: its name reached us garbled, and a table the
    // database lacks would stop the batch half-way through the renumbering.
    for (const char* tabela : {"PRODUTO", "[ECF LOG]", "[Comissões]", "DESCONTOS"}) q.Add(RenumerarPorChave(tabela));
    // #TB_CHAVE was filled before CAIXA took the new number, so it still holds the old numbers
    // that this and every later update match on. It covers all registers of the store for that
    // date and period. Cancelled bills are taken only when cancelled strictly between the first
    // and last operation of those sales. Composition rows are taken by register and by a parent
    // product that belongs to those sales.
    q.Add("  UPDATE TB SET [Nº FECHAMENTO] = @numeroFechamento FROM [CONTAS CANCELADAS] TB WHERE [Nº CAIXA] = @numeroCaixa AND Período = @periodo AND [Data Caixa] = @dataMovimento")
        .Add("    AND [DATA/HORA CANCELAMENTO] > (SELECT MIN([DATA OPERAÇÃO]) FROM CAIXA WHERE CHAVEVENDA IN(SELECT CHAVEVENDA FROM #TB_CHAVE))")
        .Add("    AND [DATA/HORA CANCELAMENTO] < (SELECT MAX([DATA OPERAÇÃO]) FROM CAIXA WHERE CHAVEVENDA IN(SELECT CHAVEVENDA FROM #TB_CHAVE))")
        .Add("    AND [Nº Fechamento] IN(SELECT [Nº FECHAMENTO] FROM #TB_CHAVE)")
        .Add("  UPDATE TB SET NUMEROFECHAMENTO = @numeroFechamento FROM COMPOSICAOVENDIDA TB WHERE NUMEROFECHAMENTO IN(SELECT [Nº FECHAMENTO] FROM #TB_CHAVE) AND NUMEROCAIXA = @numeroCaixa")
        .Add("    AND IDPRODUTOPAICOMPOSICAO IN(SELECT IDPRODUTOPAICOMPOSICAO FROM PRODUTO WHERE CHAVEVENDA IN(SELECT CHAVEVENDA FROM #TB_CHAVE))");
    // Cancelled orders and table turnover are matched by sale key and old number, like the tables
    // above.
    for (const char* tabela : {"[PEDIDOS CANCELADOS]", "[GIRO DE MESAS]"}) q.Add(RenumerarPorChave(tabela));
    // Table transfers are matched by period, register, date and old number, with no sale-key
    // condition.
    q.Add("  UPDATE TB SET [Nº FECHAMENTO] = @numeroFechamento FROM [TRANSFERENCIA MESA] TB WHERE Período = @periodo AND [Nº CAIXA] = @numeroCaixa AND [Data Caixa] = @dataMovimento AND [Nº Fechamento] IN(SELECT [Nº FECHAMENTO] FROM #TB_CHAVE)");
    q.Add(RenumerarPorChave("TOTALIZADOR"));
    // CapaVenda names the column NUMEROFECHAMENTO. The END closes the block that only runs when
    // the new closing row was found.
    q.Add("  UPDATE TB SET NUMEROFECHAMENTO = @numeroFechamento FROM CAPAVENDA TB WHERE CHAVEVENDA IN(SELECT CHAVEVENDA FROM #TB_CHAVE) AND NUMEROFECHAMENTO IN(SELECT [Nº FECHAMENTO] FROM #TB_CHAVE)")
        .Add("END");
    // Each :parameter appears once, in the DECLARE that seeds the T-SQL variables, so the batch
    // needs exactly these four bindings. The new closing number is found inside the batch and is
    // never passed in.
    q.ParamDateTime("dataMovimento", dataMovimento)
        .ParamInteger("periodo", periodo)
        .ParamInteger("numeroCaixa", numeroCaixa)
        .ParamInteger("loja", loja);
    q.ExecSQL();
}

// Works like ListarFechamentosPendentes, but tests [Conciliação de Caixa] by closing number,
// register and store. It also reads NumeroFechamento, which RecriarConciliacaoCaixa needs.
std::vector<TZarpelModeloKovaConciliacaoPendente> TZarpelDAOKovaVendaRepository::ListarConciliacoesPendentes() {
    SomenteSqlServer("ListarConciliacoesPendentes");
    std::vector<TZarpelModeloKovaConciliacaoPendente> lista;
    Query()
        .Add("SELECT DISTINCT e.[Data Caixa] DataMovimento, e.[Nº Caixa] NumeroCaixa, e.Período Periodo, e.[Nº Fechamento] NumeroFechamento, e.Loja")
        .Add("FROM ImportacaoVenda i")
        .Add("INNER JOIN caixa e ON e.ChaveVenda = i.ChaveVenda")
        .Add("WHERE e.[Nº Fechamento] IS NOT NULL AND e.[Nº Fechamento] <> 0")
        .Add("  AND NOT EXISTS (SELECT 1 FROM [Conciliação de Caixa] c WHERE c.[Nº Fechamento] = e.[Nº Fechamento]")
        .Add("    AND c.[Nº Caixa] = e.[Nº Caixa] AND c.Loja = e.Loja)");
    const auto ds = Query().Open();
    // At most one entry is returned. The caller rebuilds it and lists again.
    if (!ds->Eof()) {
        TZarpelModeloKovaConciliacaoPendente c;
        c.DataMovimento = ds->FieldByName("DataMovimento").AsDateTime();
        c.Periodo = ds->FieldByName("Periodo").AsInteger();
        c.Loja = ds->FieldByName("Loja").AsInteger();
        c.NumeroCaixa = ds->FieldByName("NumeroCaixa").AsInteger();
        c.NumeroFechamento = ds->FieldByName("NumeroFechamento").AsInteger();
        lista.push_back(c);
    }
    return lista;
}

// Writes the reconciliation rows of one closing in a single batch. It makes one row per group of
// payment type, due date, card, ticket, customer-fee and slip flags, together with the opening and
// closing data.
void TZarpelDAOKovaVendaRepository::RecriarConciliacaoCaixa(int32_t numeroCaixa, int32_t periodo,
                                                            plat::TDateTime dataMovimento, int32_t loja,
                                                            int32_t numeroFechamento) {
    SomenteSqlServer("RecriarConciliacaoCaixa");
    // The column table is split into three vectors of the same order, so index i of each belongs
    // to the same column. One column list then serves both branches.
    std::vector<std::string> colunas, comFechamento, semFechamento;
    for (const auto& c : pos::colunas::Conciliacao()) {
        colunas.emplace_back(c.coluna);
        comFechamento.emplace_back(c.comFechamento);
        semFechamento.emplace_back(c.semFechamento);
    }
    // Appends the INSERT column list, closed with ")", and the SELECT value list, left open. The
    // FROM added after each call completes the statement. The two calls differ only in the values.
    auto insert = [&](const std::vector<std::string>& valores) {
        Query().Add("  INSERT INTO [Conciliação de Caixa] (");
        for (const auto& l : pos::sql::Lista(colunas, "    ", ")")) Query().Add(l);
        Query().Add("  SELECT");
        for (const auto& l : pos::sql::Lista(valores, "    ", "")) Query().Add(l);
    };
    auto& q = Query();
    // IF EXISTS picks the branch. When a closing row exists for that date, number, period and
    // store, the operators and times come from it (alias f). Otherwise they come from the earliest
    // and latest caixa rows of the closing (aliases da and df).
    q.Add("DECLARE @numeroFechamento INTEGER = :numeroFechamento, @dataMovimento DATETIME = :dataMovimento,")
        .Add("  @periodo INTEGER = :periodo, @numeroCaixa INTEGER = :numeroCaixa, @loja INTEGER = :loja")
        .Add("")
        .Add("IF EXISTS(SELECT * FROM [Fechamento de Caixa] c WHERE c.[Data Movimento] = @dataMovimento AND c.Contador = @numeroFechamento AND c.[Período Abertura] = @periodo AND Loja = @loja)")
        .Add("BEGIN")
        .Add("  ;WITH FechamentoCaixa AS (")
        .Add("    SELECT TOP 1 [CodigoOperadorAbertura], [CodigoOperadorFechamento], [Data/Hora Abertura],")
        .Add("      [Operador Abertura], [Operador Fechamento], [Data/Hora Fechamento], [Nº Caixa], [Período Abertura] Período")
        .Add("    FROM [Fechamento de Caixa] f")
        .Add("    WHERE f.Contador = @numeroFechamento AND f.[Data Movimento] = @dataMovimento AND f.[Período Abertura] = @periodo AND f.[Nº Caixa] = @numeroCaixa AND Loja = @loja")
        .Add("  )");
    insert(comFechamento);
    // The NOT EXISTS on [Conciliação de Caixa], present in both branches, makes a repeated run add
    // nothing. The inner join to the single-row CTE drops every payment row if the closing row has
    // another register or period.
    q.Add("  FROM CAIXA c")
        .Add("  INNER JOIN FechamentoCaixa f ON c.[Nº Caixa] = f.[Nº Caixa] AND c.Período = f.Período")
        .Add("  WHERE c.[Nº Fechamento] = @numeroFechamento AND c.[Data Caixa] = @dataMovimento AND c.Período = @periodo AND c.[Nº Caixa] = @numeroCaixa AND Loja = @loja")
        .Add("    AND NOT EXISTS (SELECT TOP 1 * FROM [Conciliação de Caixa] c WHERE c.DataCaixa = @dataMovimento AND c.[Nº Fechamento] = @numeroFechamento AND c.Período = @periodo AND c.[Nº Caixa] = @numeroCaixa AND Loja = @loja)")
        .Add("  GROUP BY [Tipo Pagamento], c.[Nº Caixa], c.Loja, [Nº Fechamento], [Data Vencimento], Cartão, Ticket, c.Período,")
        .Add("    [Data Caixa], CobraTaxaCliente, Boleto, f.[Data/Hora Abertura], f.[Operador Abertura], f.[Operador Fechamento],")
        .Add("    f.[Data/Hora Fechamento], [CodigoOperadorAbertura], [CodigoOperadorFechamento]")
        .Add("END")
        .Add("ELSE")
        .Add("BEGIN")
        .Add("  ;WITH DadosAbertura AS (")
        .Add("    SELECT TOP 1 c.[Data Operação] AS [Data/Hora Abertura], c.[Data Movimento], c.Operador AS [Operador Abertura],")
        .Add("      c.CodigoOperador AS [CodigoOperadorAbertura], c.[Nº Caixa], c.Período")
        .Add("    FROM caixa c WITH(NOLOCK)")
        .Add("    WHERE [Nº Fechamento] = @numeroFechamento")
        .Add("      AND c.[Data Operação] = (SELECT MIN([Data Operação]) FROM caixa WITH(NOLOCK) WHERE [Nº Fechamento] = c.[Nº Fechamento] AND [Data Movimento] = @dataMovimento AND Período = @periodo AND c.[Nº Caixa] = @numeroCaixa AND Loja = @loja)")
        .Add("      AND Período = @periodo AND c.[Nº Caixa] = @numeroCaixa AND Loja = @loja")
        .Add("  ),")
        .Add("  DadosFechamento AS (")
        .Add("    SELECT TOP 1 c.[Data Operação] AS [Data/Hora Fechamento], c.Operador AS [Operador Fechamento], c.CodigoOperador AS [CodigoOperadorFechamento]")
        .Add("    FROM caixa c WITH(NOLOCK)")
        .Add("    WHERE [Nº Fechamento] = @numeroFechamento")
        .Add("      AND c.[Data Operação] = (SELECT MAX([Data Operação]) FROM caixa WITH(NOLOCK) WHERE [Nº Fechamento] = c.[Nº Fechamento] AND [Data Movimento] = @dataMovimento AND Período = @periodo AND c.[Nº Caixa] = @numeroCaixa AND Loja = @loja)")
        .Add("      AND Período = @periodo AND c.[Nº Caixa] = @numeroCaixa AND Loja = @loja")
        .Add("  )");
    insert(semFechamento);
    // DadosAbertura is the caixa row at the closing's earliest operation time, and DadosFechamento
    // the row at its latest. TOP 1 keeps one row when two rows share that time. If either CTE is
    // empty, the inner or cross join yields no rows, and no reconciliation is written.
    q.Add("  FROM CAIXA c")
        .Add("  INNER JOIN DadosAbertura da ON c.[Nº Caixa] = da.[Nº Caixa] AND c.Período = da.Período")
        .Add("  CROSS JOIN DadosFechamento df")
        .Add("  WHERE c.[Nº Fechamento] = @numeroFechamento AND c.[Data Caixa] = @dataMovimento AND c.Período = @periodo AND c.[Nº Caixa] = @numeroCaixa AND Loja = @loja")
        .Add("    AND NOT EXISTS (SELECT TOP 1 * FROM [Conciliação de Caixa] c WHERE c.DataCaixa = @dataMovimento AND c.[Nº Fechamento] = @numeroFechamento AND c.Período = @periodo AND Loja = @loja)")
        .Add("  GROUP BY [Tipo Pagamento], c.[Nº Caixa], c.Loja, [Nº Fechamento], [Data Vencimento], Cartão, Ticket, c.Período,")
        .Add("    [Data Caixa], CobraTaxaCliente, Boleto, da.[Data/Hora Abertura], da.[Operador Abertura], df.[Operador Fechamento],")
        .Add("    df.[Data/Hora Fechamento], [CodigoOperadorAbertura], [CodigoOperadorFechamento]")
        .Add("END");
    // As in RecriarFechamentoCaixa, the parameters only seed the DECLAREd variables, so each is
    // bound once.
    q.ParamInteger("numeroFechamento", numeroFechamento)
        .ParamDateTime("dataMovimento", dataMovimento)
        .ParamInteger("periodo", periodo)
        .ParamInteger("numeroCaixa", numeroCaixa)
        .ParamInteger("loja", loja);
    q.ExecSQL();
}
