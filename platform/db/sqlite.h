#pragma once
// Embedded SQLite: a database file opened in place. Opening never creates a missing file
// unless the caller asks for it: a mistyped path must not turn into a new, empty database.
//
// Stored forms: date-times as text "yyyy-mm-dd hh:nn:ss.zzz" (the form the SQLite ODBC driver
// writes too, so that both compare alike), money and floating values as REAL, Booleans as 0/1.
// Every opening registers, for company ids that must compare without regard to letter case and
// braces as they do on SQL Server:
//   - the function zq_id(x): x lower-cased (ASCII) with every '{' and '}' removed; NULL stays NULL;
//   - the collation ZQ_ID, which compares two texts as zq_id of each.
// A file whose schema names the collation needs it registered to be checked or queried on that
// column, which other SQLite tools cannot do: a schema meant to be read elsewhere keeps its ids
// in one stored form instead, and the collation serves to read files that still name it.
#include <memory>
#include <string>

#include "platform/db/db.h"

namespace plat::db {

inline constexpr const char* kSqliteIdFunction = "zq_id";
inline constexpr const char* kSqliteIdCollation = "ZQ_ID";

// What opening does with a missing file: fail ("unable to open database file"), or create an
// empty database there (for the tools and tests that make databases).
enum class SqliteOpenMode { ExistingFile, CreateIfMissing };

// The connection does not open until its first use (or Open()).
std::shared_ptr<Connection> NewSqliteConnection(const std::string& path, int commandTimeoutMs = 0,
                                                SqliteOpenMode mode = SqliteOpenMode::ExistingFile);

}  // namespace plat::db
