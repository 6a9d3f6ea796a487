#pragma once
// The tables of a SQLite local database, as the data-access objects use them, and the ERP
// sale-custody table of a SQLite ERP file. Company ids (`id` of the companies, `idEmpresa`
// everywhere) compare with the ZQ_ID collation: without regard to letter case and braces,
// as SQL Server compares its GUID columns, so that the same statements find a company
// whatever form its id was written in. Date-times are kept as text
// "yyyy-mm-dd hh:nn:ss.zzz", which compares in time order.
#include "platform/db/db.h"

namespace app::data {

// Creates what the local database lacks (tables and indexes); existing ones are kept as
// they are.
void CriarTabelasLocaisSqlite(plat::db::Connection& connection);

// Creates the table "SaleCustody" of an ERP file when it lacks it.
void CriarTabelaSaleCustodySqlite(plat::db::Connection& connection);

}  // namespace app::data
