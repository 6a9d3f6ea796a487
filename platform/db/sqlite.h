#pragma once
// Embedded SQLite: a database file opened in place (created when missing).
//
// Stored forms: date-times as text "yyyy-mm-dd hh:nn:ss.zzz" (the form the SQLite ODBC driver
// writes too, so that both compare alike), money and floating values as REAL, Booleans as 0/1.
// Every opening registers, for company ids that must compare without regard to letter case and
// braces as they do on SQL Server:
//   - the function zq_id(x): x lower-cased (ASCII) with every '{' and '}' removed; NULL stays NULL;
//   - the collation ZQ_ID, which compares two texts as zq_id of each.
// A file whose schema names the collation needs it registered to be queried on that column, so
// other tools may prefer the function (where zq_id(idEmpresa) = zq_id(:idEmpresa)).
#include <memory>
#include <string>

#include "platform/db/db.h"

namespace plat::db {

inline constexpr const char* kSqliteIdFunction = "zq_id";
inline constexpr const char* kSqliteIdCollation = "ZQ_ID";

// The connection does not open until its first use (or Open()).
std::shared_ptr<Connection> NewSqliteConnection(const std::string& path, int commandTimeoutMs = 0);

}  // namespace plat::db
