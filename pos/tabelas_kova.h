#pragma once
// What proves that a database is the point of sale's: it holds every table that the steps on
// it read or write (the contingency-key correction of step 1, the sale rebuild of step 5 and
// the "Relatório 65" of step 6). A login opens any database of its server, the local NFC-e
// database included; a test of the connection alone would confirm it, and every step would
// then fail on its first statement.
#include <string>
#include <vector>

#include "core/connection.h"
#include "platform/db/db.h"

namespace pos {

// The tables, by their point-of-sale names without brackets, in the order they are checked:
// the tables a SQLite point-of-sale file gets (EsquemaKovaSqlite), which are the ones those
// statements name. The control table ImportacaoVenda is not among them: the rebuild makes it.
std::vector<std::string> TabelasKovaDosPassos();

// The tables of that list that the database behind `connection` lacks, in the list's order;
// empty when it holds them all. One statement, the database's own list of tables and views,
// whose names compare without regard to letter case, as SQL Server's do.
std::vector<std::string> TabelasKovaAusentes(plat::db::Connection& connection);

}  // namespace pos

namespace app {

// The connection test of the point-of-sale database: the connection `kova` (which connects
// here) must reach a database named `nome` that holds the point-of-sale tables the steps use
// (pos::TabelasKovaDosPassos). On SQL Server the server is asked ("select count(*) as Achou
// from sys.databases where name = :banco"); a SQLite file is the database itself, which
// reading its schema proves. Raises "Conectou no servidor do Kova, mas o banco \"<nome>\" não
// existe nele." when the server has no such database, and a message naming the first missing
// table ("Conectou no banco \"<nome>\", mas ele não tem a tabela [<tabela>] do Kova, ..." or,
// with more missing, how many) when it is another kind of database.
void ConfirmarBancoKova(IZarpelComponentsConnectionKova& kova, const std::string& nome);

}  // namespace app
