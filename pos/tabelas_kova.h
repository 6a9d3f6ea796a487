#pragma once
// What proves that a database is the point of sale's: it holds every table that the steps on
// it read or write (the contingency-key correction of step 1, the sale rebuild of step 5 and
// the "Relatório 65" of step 6). A login opens any database of its server, the local NFC-e
// database included; a test of the connection alone would confirm it, and every step would
// then fail on its first statement.
#include <string>
#include <vector>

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
