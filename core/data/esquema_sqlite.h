#pragma once
// The tables of a SQLite local database, as the data-access objects use them, and the ERP
// sale-custody table of a SQLite ERP file.
//
// Company ids (`id` of the companies, `idEmpresa` everywhere) are kept in one form, lower case
// without braces: triggers bring every id written to that form, and the data-access objects
// bring their id parameters to it (IdParaBanco), so that the same statements find a company
// whatever form its id was given in, as SQL Server compares its GUID columns. The schema uses
// nothing but SQLite's own functions, so that any SQLite tool can check and read the file.
// Date-times are kept as text "yyyy-mm-dd hh:nn:ss.zzz", which compares in time order.
#include <string>
#include <string_view>

#include "platform/db/db.h"

namespace app::data {

// What the opening found that the schema could not bring to its present form.
struct TEsquemaLocalSqlite {
    // Access keys held by more than one note of the same company. While there are any, the
    // notes keep the former index of their key, which does not refuse a note recorded twice,
    // and the program works on as before; the unique one is made at the first opening that
    // finds none.
    int chavesRepetidas = 0;
};

// Creates what the local database lacks (tables, indexes, triggers); existing ones are kept as
// they are, but for the index of the notes' access key, which becomes unique (one note per
// company and key; see TEsquemaLocalSqlite). Tables whose ids still compare through the
// collation ZQ_ID (files written before ids had one stored form) are rebuilt without it, their
// ids brought to that form, their rows kept.
TEsquemaLocalSqlite CriarTabelasLocaisSqlite(plat::db::Connection& connection);

// Keeps the local file's journal ahead of its data (write-ahead log; the mode stays with the
// file): a commit flushes the log alone, where a rollback journal is a file made, flushed and
// removed at every transaction besides a flush of the database. Every transaction stays whole
// and durable. A file that another program holds locked as it is changed over keeps its mode.
void DiarioAntecipadoLocalSqlite(plat::db::Connection& connection);

// Creates the table "SaleCustody" of an ERP file when it lacks it.
void CriarTabelaSaleCustodySqlite(plat::db::Connection& connection);

}  // namespace app::data
