/*
 * Chooses and opens the database connections: a SQLite file when the configuration names one,
 * otherwise SQL Server through ODBC with parameters taken from the configuration.
 * ManagedConnection opens its connection on the first Get, reopens it when closed and turns
 * driver-load failures into a readable message; the local and point-of-sale classes only pair it
 * with a factory and their progress texts.
 */
#include "app/core/connection.h"

#include "app/configuration.h"
#include "app/data/esquema_sqlite.h"
#include "platform/db/odbc.h"
#include "platform/db/sqlite.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

namespace app {

// The trimmed driver replaces the parameters' default only when it is not blank; server, port and
// credentials come from the configuration, the database name from the caller.
plat::db::SqlServerParams SqlServerParamsFromConfiguration(const std::string& database) {
    const TZarpelResources& config = TZarpelResources::GetInstance();
    plat::db::SqlServerParams params;
    const std::string driver = plat::Trim(config.DatabaseOdbcDriver());
    if (!driver.empty()) params.driver = driver;
    params.server = config.DatabaseHost();
    // FreeTDS takes the port after the host ("host,port"), which the wrapper writes for any
    // port other than 0; 0 leaves the driver's default.
    params.port = config.DatabasePort() > 0 ? config.DatabasePort() : 0;
    params.database = database;
    params.user = config.DatabaseUsername();
    params.password = config.DatabasePassword();
    params.extra = {{"TrustServerCertificate", "yes"}};
    return params;
}

namespace {

bool UsesSqlite() { return !TZarpelResources::GetInstance().DatabaseSQLitePath().empty(); }

}  // namespace

// Accepts only ASCII letters, digits and underscore, and rejects an empty name: "KOVA_01" passes,
// while "kova-01" and "..\x" fail, so the name can only become a plain file name below.
bool NomeDeBancoValido(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string SqliteDatabaseFile(std::string_view name) {
    if (!NomeDeBancoValido(name)) throw plat::Exception(plat::Format("Nome de banco inválido: %s", std::string(name)));
    const std::string local = TZarpelResources::GetInstance().DatabaseSQLitePath();
    const std::string folder = local.empty() ? TZarpelResources::AppPath() : plat::ExtractFileDir(local);
    // For "Kova": Kova.sqlite in the folder if it exists, else a file such as KOVA.SQLITE found by
    // the scan that ignores letter case, else the exact path even though no file exists.
    const std::string file = std::string(name) + ".sqlite";
    const std::string exact = plat::JoinPath(folder, file);
    if (plat::FileExists(exact)) return exact;
    // database names do not depend on letter case on a server: neither do their files here
    for (const std::string& found : plat::ListFiles(folder))
        if (plat::SameText(plat::ExtractFileName(found), file)) return plat::JoinPath(folder, plat::ExtractFileName(found));
    return exact;
}

std::shared_ptr<plat::db::Connection> NewLocalDatabaseConnection() {
    const TZarpelResources& config = TZarpelResources::GetInstance();
    const std::string sqlite = config.DatabaseSQLitePath();
    if (!sqlite.empty()) {
        auto connection = plat::db::NewSqliteConnection(sqlite);
        // The hook runs at every opening; the schema statements only add what is missing, so
        // reopening keeps the existing tables.
        connection->OnOpened([](plat::db::Connection& c) { data::CriarTabelasLocaisSqlite(c); });
        return connection;
    }
    return plat::db::NewSqlServerConnection(SqlServerParamsFromConfiguration(config.DatabaseAlias()));
}

std::shared_ptr<plat::db::Connection> NewKovaDatabaseConnection(const std::string& name) {
    if (UsesSqlite()) {
        const std::string file = SqliteDatabaseFile(name);
        // A server refuses a database that does not exist; an empty file made here would only
        // hide the mistake.
        if (!plat::FileExists(file))
            throw plat::db::EDatabaseError(
                plat::Format("Não foi possível abrir o banco de dados \"%s\": o arquivo %s não existe.", name, file));
        // Only point-of-sale connections get kKovaCommandTimeoutMs; the local connection keeps the
        // wrapper's default.
        return plat::db::NewSqliteConnection(file, kKovaCommandTimeoutMs);
    }
    return plat::db::NewSqlServerConnection(SqlServerParamsFromConfiguration(name), kKovaCommandTimeoutMs);
}

template <typename F>
auto ManagedConnection::Translated(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const plat::db::EDatabaseError& e) {
        if (e.MissingDriver() || plat::ContainsText(e.Message(), "cannot load vendor library"))
            throw e.WithMessage(texts_.missingDriver);
        throw;
    }
}

void ManagedConnection::Progress(const std::string& text) const {
    if (callback_) callback_(text);
}

// First call: reports connecting, makes and opens the connection, stores it and reports connected.
// If making or opening throws, nothing is stored and no connected text is sent, so the next call
// starts again from the factory.
std::shared_ptr<plat::db::Connection> ManagedConnection::Get() {
    if (!connection_) {
        Progress(texts_.connecting);
        auto connection = Translated([&] {
            auto made = factory_();
            made->Open();
            return made;
        });
        connection_ = std::move(connection);
        Progress(texts_.connected);
        return connection_;
    }
    // A stored but closed connection is reopened without progress messages; if that fails, the
    // stored object stays for the next try.
    if (!connection_->Connected()) Translated([&] { connection_->Open(); });
    return connection_;
}

}  // namespace app

namespace {

app::ManagedConnection::Texts LocalTexts() {
    return {"Conectando", "Conectado", "Erro ao tentar conectar na base de dados. Verifique as configurações no servidor."};
}

app::ManagedConnection::Texts KovaTexts() {
    return {"Conectando na base do Kova", "Conectado na base do Kova",
            "Erro ao tentar conectar na base de dados do Kova. Verifique as configuracoes no servidor."};
}

}  // namespace

// ---- local connection ----

TZarpelComponentsConnection::TZarpelComponentsConnection(app::ManagedConnection::Factory factory)
    : ConnectionObject(LocalTexts(), std::move(factory)) {}

std::shared_ptr<IZarpelComponentsConnection> TZarpelComponentsConnection::New() {
    // The configuration is read by the factory, so at the first Get rather than here.
    return std::make_shared<TZarpelComponentsConnection>(&app::NewLocalDatabaseConnection);
}

std::shared_ptr<IZarpelComponentsConnection> TZarpelComponentsConnection::New(
    std::shared_ptr<plat::db::Connection> connection) {
    // Wraps a given connection: the factory returns that same object every time, and Get opens it
    // when it is not connected.
    return std::make_shared<TZarpelComponentsConnection>([connection] { return connection; });
}

// ---- point-of-sale connection ----

TZarpelComponentsConnectionKova::TZarpelComponentsConnectionKova(app::ManagedConnection::Factory factory)
    : ConnectionObject(KovaTexts(), std::move(factory)) {}

std::shared_ptr<IZarpelComponentsConnectionKova> TZarpelComponentsConnectionKova::New() {
    // The alias is read when the factory runs, so each new object follows the alias in force at
    // its first Get; a blank alias raises a plain exception, which Translated leaves as it is.
    return std::make_shared<TZarpelComponentsConnectionKova>([] {
        const std::string name = plat::Trim(TZarpelResources::GetInstance().DatabaseAliasKova());
        if (name.empty())
            throw plat::Exception("Banco do Kova nao informado. Informe o banco na aba Sincronizacao e teste a conexao.");
        return app::NewKovaDatabaseConnection(name);
    });
}

std::shared_ptr<IZarpelComponentsConnectionKova> TZarpelComponentsConnectionKova::New(
    std::shared_ptr<plat::db::Connection> connection) {
    return std::make_shared<TZarpelComponentsConnectionKova>([connection] { return connection; });
}
