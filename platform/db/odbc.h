#pragma once
// ODBC through unixODBC: SQL Server (FreeTDS by default) and any other driver by connection
// string.
//
// Text parameters go as wide characters (UTF-16), so accents survive whatever the server's
// code page; memo parameters and texts over 4000 characters as long wide text. Money goes as
// decimal text with four places, date-times as timestamps with milliseconds, Booleans as bits.
// Every result of a batch is read (row counts included) before the statement is freed.
// Columns: integers and bits come as Integer, float/real as Float, decimal and numeric with up to
// four places (money) as Currency, dates and times as DateTime, binary as Blob, the rest
// (uniqueidentifier included, as the driver writes it) as Text.
//
// A driver that is not registered, or whose library cannot be loaded, gives an EDatabaseError
// with MissingDriver() set and the driver manager's text ("Can't open lib ...").
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/db.h"

namespace plat::db {

// The name under which Debian's tdsodbc package registers FreeTDS in odbcinst.ini.
inline constexpr const char* kDefaultSqlServerDriver = "FreeTDS";

struct SqlServerParams {
    std::string driver = kDefaultSqlServerDriver;  // registered name or library path
    std::string server;
    int port = 0;  // 0: the driver's default (SERVER=host); otherwise SERVER=host,port
    std::string database;
    std::string user;
    std::string password;
    // Further members of the connection string, in order; the server's certificate is accepted
    // without validation, as the stores' servers use their own.
    std::vector<std::pair<std::string, std::string>> extra = {{"TrustServerCertificate", "yes"}};
};

// "DRIVER={FreeTDS};SERVER=host,1433;DATABASE=db;UID=user;PWD=secret;TrustServerCertificate=yes".
// UID and PWD are left out when the user is empty. Holds the password: never log it.
std::string BuildSqlServerConnectionString(const SqlServerParams& params);

// A connection-string value as written: unchanged, or in braces (with '}' doubled) when it holds
// ';', '{', '}', '=' or blanks at either end.
std::string OdbcConnectionValue(std::string_view value);

// SQL Server dialect. The connection does not open until its first use (or Open()).
std::shared_ptr<Connection> NewSqlServerConnection(const SqlServerParams& params, int commandTimeoutMs = 0);

// How the SQL text, the column names and the messages pass to and from the driver: through the
// wide (UTF-16) entry points, or through the narrow ones as UTF-8, for a driver that has no wide
// entry points and reads its text as UTF-8 (the SQLite ODBC driver: through the wide calls the
// driver manager would convert the text to Latin-1 for it). Parameter and column values go as
// wide text either way.
enum class OdbcCalls { Wide, Utf8 };

// Any ODBC driver; `kind` is the dialect of the SQL that callers send. With the SQLite dialect a
// batch is sent statement by statement, as the SQLite ODBC driver takes one per call.
std::shared_ptr<Connection> NewOdbcConnection(std::string connectionString, DriverKind kind,
                                              OdbcCalls calls = OdbcCalls::Wide, int commandTimeoutMs = 0);

// The driver's connection handle (SQLHDBC) of an open ODBC connection, or nullptr; for tests that
// break the link behind the wrapper's back.
void* OdbcNativeHandle(Connection& connection);

}  // namespace plat::db
