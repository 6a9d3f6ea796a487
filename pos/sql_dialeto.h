#pragma once
// What the point-of-sale statements share across the two database kinds: the column tables
// of the long inserts, the lines an insert is written in, and the rewriting of T-SQL value
// expressions into SQLite ones.
//
// The point-of-sale database is SQL Server; its texts are the reference. The SQLite file that
// stands for it on a demonstration or test machine gets, for the statements that SQLite can
// run after a few mechanical rewrites, the rewritten SQL Server text (ParaSqlite), and, for
// the others, a text of its own written beside the SQL Server one.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db.h"

namespace pos::sql {

// One column of an insert and the value it receives: a ":parameter" or a T-SQL expression.
struct ColunaValor {
    std::string_view coluna;
    std::string_view valor;
};

// Appends the lines of "INSERT INTO <tabela> (" with the columns, then "VALUES (" with the
// values, to the query; on SQLite the values are rewritten with ParaSqlite.
void InsertValues(plat::db::Query& query, std::string_view cabecalho, std::span<const ColunaValor> colunas,
                  plat::db::DriverKind kind);
// The same with the values after `select` ("  SELECT TOP 1") instead of VALUES; the source
// clauses follow, added by the caller.
void InsertSelect(plat::db::Query& query, std::string_view cabecalho, std::span<const ColunaValor> colunas,
                  std::string_view select, plat::db::DriverKind kind);
// The lines of a comma-separated list (columns or values), about 110 characters each,
// indented by `recuo`, the last item followed by `fim`.
std::vector<std::string> Lista(const std::vector<std::string>& itens, std::string_view recuo, std::string_view fim);

// A T-SQL text rewritten for SQLite:
//   NEWID()                      a new upper-case GUID text
//   N'...'                       '...'
//   ISNULL(a, b)                 ifnull(a, b)
//   ROUND(x, 2, 1)               x truncated to the cent (toward zero)
//   DATEPART(HOUR, x)            the hour of the stored date-time text
//   SELECT [DISTINCT] TOP n ...  SELECT [DISTINCT] ... LIMIT n, at the end of its parenthesis
//                                (or of the whole text)
//   WITH (NOLOCK), WITH(NOLOCK)  removed
//   dbo. and [dbo].              removed before a name
//   INSERT [t]                   INSERT INTO [t]
// Strings, [names] and comments are kept as they are.
std::string ParaSqlite(std::string_view tsql);

// A number as SQL Server reads it from text: a point as decimal separator, no exponent and no
// grouping, whatever the process's locale (3.5 -> "3.5", 0.03 -> "0.03", 2 -> "2").
std::string NumeroComPonto(double valor);

// The SQLite expression of a new GUID, upper case, 36 characters.
extern const std::string_view kNovoGuidSqlite;

// The parameter name of a column: lower camel case of its words, without brackets, accents,
// blanks or underscores, "Nº" read as "Numero" ([Nº Serie ECF] -> numeroSerieEcf,
// BaseCalculoICMS -> baseCalculoIcms, Cod_CEST -> codCest).
std::string NomeParametro(std::string_view coluna);

}  // namespace pos::sql
