// The rewriting of T-SQL value expressions and statements into SQLite, and the parameter names
// of columns.
#include <gtest/gtest.h>

#include "platform/db/sqlite.h"
#include "pos/sql_dialeto.h"

using pos::sql::ParaSqlite;

// Each case must match the SQLite text exactly: `TOP 1` leaves the `SELECT` and returns as `LIMIT
// 1` at the end of its own query, so in a subquery it lands just before the closing parenthesis.
TEST(ParaSqlite, Reescritas) {
    struct Caso {
        const char* tsql;
        const char* sqlite;
    };
    // Table hints such as `WITH (NOLOCK)` and `dbo.` schema prefixes are dropped. An `N` before a
    // quote is removed only outside strings and bracketed names.
    const Caso casos[] = {
        {"SELECT TOP 1 1 AS Achou FROM ImportacaoVenda WHERE ChaveSefaz = :chaveSefaz",
         "SELECT 1 AS Achou FROM ImportacaoVenda WHERE ChaveSefaz = :chaveSefaz LIMIT 1"},
        {"SELECT DISTINCT TOP 1 [Nº Fechamento] FROM [ECF Log] WITH (NOLOCK)\nWHERE a = 1",
         "SELECT DISTINCT [Nº Fechamento] FROM [ECF Log]\nWHERE a = 1 LIMIT 1"},
        {"x = (SELECT TOP 1 Imposto FROM Estoque WHERE b = 2) AND y", "x = (SELECT Imposto FROM Estoque WHERE b = 2 LIMIT 1) AND y"},
        {"ISNULL(a, 0)", "ifnull(a, 0)"},
        {"N'UN'", "'UN'"},
        {"'N''x' + [N'y]", "'N''x' + [N'y]"},  // strings and names are kept
        {"INSERT [Comissões] (", "INSERT INTO [Comissões] ("},
        {"INSERT INTO [dbo].[Descontos] (", "INSERT INTO [Descontos] ("},
        {"EXEC dbo.x", "EXEC x"},
        {"FROM caixa WITH(NOLOCK) WHERE", "FROM caixa WHERE"},
        {"ROUND(a * b, 2)", "round(a * b, 2)"},
    };
    // Streaming the T-SQL text into the failure message names the case that failed.
    for (const auto& c : casos) EXPECT_EQ(ParaSqlite(c.tsql), c.sqlite) << c.tsql;
    // Only a fragment is checked here, because the full rewritten text of these two is not pinned
    // down.
    EXPECT_NE(ParaSqlite("NEWID()").find("randomblob"), std::string::npos);
    EXPECT_NE(ParaSqlite("DATEPART(HOUR, CX.[Data Operação])").find("strftime('%H',"), std::string::npos);
}

TEST(ParaSqlite, TruncamentoEDatasNoSqlite) {
    // what the rewritten expressions give on SQLite itself
    auto db = plat::db::NewSqliteConnection(":memory:");
    // Runs the rewritten expression as a one-column `SELECT` on an in-memory SQLite, so each check
    // sees what SQLite itself computes.
    auto valor = [&](const std::string& tsql) {
        auto q = db->NewQuery();
        q->Add("SELECT " + ParaSqlite(tsql) + " AS v");
        return q->Open()->FieldByName("v").AsValue();
    };
    // A third `ROUND` argument means truncation. 0.29 * 1 lies just below 0.29 in binary, so a
    // plain cut would give 0.28.
    EXPECT_DOUBLE_EQ(valor("ROUND(0.29 * 1, 2, 1)").AsFloat(), 0.29);  // 28.999... does not lose a cent
    EXPECT_DOUBLE_EQ(valor("ROUND(2.675, 2, 1)").AsFloat(), 2.67);
    EXPECT_DOUBLE_EQ(valor("ROUND(-1.239, 2, 1)").AsFloat(), -1.23);  // toward zero
    // The hour is read from a text datetime that carries milliseconds.
    EXPECT_EQ(valor("DATEPART(HOUR, '2024-05-10 14:03:07.250')").AsInteger(), 14);
    const std::string guid = valor("NEWID()").AsString();
    EXPECT_EQ(guid.size(), 36u);
    // In the 8-4-4-4-12 layout, index 14 is the UUID version digit, and version 4 means random.
    EXPECT_EQ(guid[14], '4');
    EXPECT_NE(guid, valor("NEWID()").AsString());
}

// Words split at brackets, spaces, slashes, underscores and case changes. "Nº" becomes "numero",
// and each capital run is lowered: FCPUf gives Fcp then Uf.
TEST(NomeParametro, ComoAsColunasDoItem) {
    EXPECT_EQ(pos::sql::NomeParametro("[Nº Serie ECF]"), "numeroSerieEcf");
    EXPECT_EQ(pos::sql::NomeParametro("[Nº ECF]"), "numeroEcf");
    EXPECT_EQ(pos::sql::NomeParametro("COO"), "coo");
    EXPECT_EQ(pos::sql::NomeParametro("CCF"), "ccf");
    EXPECT_EQ(pos::sql::NomeParametro("CodigoBeneficioFiscal"), "codigoBeneficioFiscal");
    EXPECT_EQ(pos::sql::NomeParametro("[Código Item]"), "codigoItem");
    EXPECT_EQ(pos::sql::NomeParametro("[Data/Hora Venda]"), "dataHoraVenda");
    EXPECT_EQ(pos::sql::NomeParametro("BaseCalculoICMS"), "baseCalculoIcms");
    EXPECT_EQ(pos::sql::NomeParametro("PercentualIcmsFCPUfDestino"), "percentualIcmsFcpUfDestino");
    EXPECT_EQ(pos::sql::NomeParametro("Cod_CEST"), "codCest");
    EXPECT_EQ(pos::sql::NomeParametro("PIS_TIPO_CALCULO"), "pisTipoCalculo");
    EXPECT_EQ(pos::sql::NomeParametro("IDTabelaPreco"), "idTabelaPreco");
}
