#pragma once
// The two drivers the wrapper's suite runs on: SQLite itself, and SQLite behind unixODBC
// through Debian's SQLite ODBC driver (named by its library path, so nothing is registered in
// the system's odbcinst.ini).
#include <sql.h>
#include <sqlext.h>

#include <glob.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/db/db.h"
#include "platform/db/odbc.h"
#include "platform/db/sqlite.h"
#include "platform/files.h"

namespace dbtest {

// The SQLite ODBC driver's library (package libsqliteodbc), wherever the architecture puts it.
inline std::string SqliteOdbcDriverPath() {
    glob_t found{};
    std::string path;
    if (glob("/usr/lib/*/odbc/libsqlite3odbc.so", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
        path = found.gl_pathv[0];
    globfree(&found);
    if (path.empty()) throw std::runtime_error("libsqlite3odbc.so not found: install libsqliteodbc");
    return path;
}

inline std::string OdbcSqliteConnectionString(const std::string& file) {
    return "DRIVER=" + plat::db::OdbcConnectionValue(SqliteOdbcDriverPath()) +
           ";Database=" + plat::db::OdbcConnectionValue(file);
}

// A folder of this test process under the temporary folder, removed when the process ends.
inline const std::string& ScratchRoot() {
    struct Root {
        std::string path;
        Root() {
            std::string pattern = plat::TempFolder() + "zq-db-XXXXXX";
            if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
            path = pattern + "/";
        }
        ~Root() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static Root root;
    return root.path;
}

// A new, empty folder in ScratchRoot().
inline std::string NewScratchFolder(const std::string& hint) {
    static int counter = 0;
    const std::string path = ScratchRoot() + hint + "-" + std::to_string(++counter) + "/";
    std::filesystem::create_directories(path);
    return path;
}

// An empty file in a new folder, which SQLite opens as an empty database (opening never creates one).
inline std::string NewDatabaseFile(const std::string& hint) {
    const std::string file = NewScratchFolder(hint) + "test.db";
    std::ofstream{file};
    return file;
}

struct NativeSqlite {
    static constexpr bool kOdbc = false;
    static std::shared_ptr<plat::db::Connection> Connect(const std::string& file) {
        return plat::db::NewSqliteConnection(file);
    }
    // An embedded database has no link that a server could drop; closing its handle is the
    // nearest thing.
    static void BreakLink(plat::db::Connection& connection) { connection.Close(); }
};

struct OdbcSqlite {
    static constexpr bool kOdbc = true;
    static std::shared_ptr<plat::db::Connection> Connect(const std::string& file) {
        return plat::db::NewOdbcConnection(OdbcSqliteConnectionString(file), plat::db::DriverKind::Sqlite,
                                           plat::db::OdbcCalls::Utf8);
    }
    // Disconnects the driver's handle behind the wrapper's back, as a server going away would
    // (which takes an open transaction with it).
    static void BreakLink(plat::db::Connection& connection) {
        const auto dbc = static_cast<SQLHDBC>(plat::db::OdbcNativeHandle(connection));
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
        if (!SQL_SUCCEEDED(SQLDisconnect(dbc))) throw std::runtime_error("SQLDisconnect failed");
    }
};

}  // namespace dbtest
