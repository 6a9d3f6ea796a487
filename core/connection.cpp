/*
 * Builds and opens the two database connections that the components hand out: the local one and
 * the point-of-sale (Kova) one. Each connection object wraps a factory. ManagedConnection::Get
 * calls that factory on first use, rewrites database errors with a description of the target,
 * opens the connection, and on later calls reopens it when it has dropped. When DatabaseSQLiteFile
 * is set, the local connection is that file and the Kova connection is a file named after its
 * database in the same folder. Otherwise both go to SQL Server through ODBC with the configured
 * host, port and credentials. Opening the local SQLite file also creates its tables and reports
 * repeated access keys through the warning callback.
 */
#include "core/connection.h"

#include "core/configuration.h"
#include "core/data/esquema_sqlite.h"
#include "platform/db/odbc.h"
#include "platform/db/sqlite.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

namespace app {

// Settings shared by both SQL Server connections, where only the database name differs; a blank
// driver keeps the SqlServerParams default.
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

// Reads GetInstance on each call, so a configuration reloaded after ReleaseInstance is seen.
bool UsesSqlite() { return !TZarpelResources::GetInstance().DatabaseSQLitePath().empty(); }

// "\"NFCE\" (servidor 10.0.0.5, porta 1433)"; "porta padrão" for port 0.
std::string ServerDescription(const plat::db::SqlServerParams& params) {
    const std::string port = params.port > 0 ? std::to_string(params.port) : std::string("padrão");
    return plat::Format("\"%s\" (servidor %s, porta %s)", params.database, params.server, port);
}

}  // namespace

// Only ASCII letters, digits and underscore are allowed, because the name becomes a file name:
// "nfce_2" passes, while "../x", "a b" and "" fail.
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
    // Kova files sit beside the local SQLite file; with no local file configured, they are looked
    // for in the program folder.
    const std::string folder = local.empty() ? TZarpelResources::AppPath() : plat::ExtractFileDir(local);
    const std::string file = std::string(name) + ".sqlite";
    const std::string exact = plat::JoinPath(folder, file);
    // For name "Kova", "Kova.sqlite" is tried first, then any file whose name matches
    // case-insensitively, such as "KOVA.sqlite"; with neither, the exact path is returned even
    // though it does not exist.
    if (plat::FileExists(exact)) return exact;
    // database names do not depend on letter case on a server: neither do their files here
    for (const std::string& found : plat::ListFiles(folder))
        if (plat::SameText(plat::ExtractFileName(found), file)) return plat::JoinPath(folder, plat::ExtractFileName(found));
    return exact;
}

std::string ExistingSqliteDatabaseFile(std::string_view name) {
    const std::string file = SqliteDatabaseFile(name);
    // Called from inside a factory, which Get runs with an empty description, so this message
    // reaches the caller unchanged.
    if (!plat::FileExists(file))
        throw plat::db::EDatabaseError(
            plat::Format("Não foi possível abrir o banco de dados \"%s\": o arquivo %s não existe.", std::string(name), file));
    return file;
}

ManagedConnection::Target NewLocalDatabaseConnection(TZarpelLogCallback aviso) {
    const TZarpelResources& config = TZarpelResources::GetInstance();
    const std::string sqlite = config.DatabaseSQLitePath();
    if (!sqlite.empty()) {
        // A missing file is refused rather than opened, so no empty database is made in its place.
        if (!plat::FileExists(sqlite))
            throw plat::db::EDatabaseError(plat::Format(
                "Banco de dados local não encontrado: o arquivo %s não existe (\"DatabaseSQLiteFile\" em "
                "Velquarine_NFCe_Lantero.json). O programa não cria um banco vazio; para um banco de demonstração, "
                "rode make_demo_db --out %s, que grava Velquarine_NFCe_Lantero.sqlite nessa pasta.",
                sqlite, plat::ExtractFileDir(sqlite)));
        const std::string description = plat::Format("o banco de dados local (arquivo %s)", sqlite);
        auto connection = plat::db::NewSqliteConnection(sqlite);
        // The callback owns copies of the description and the warning sink, so it outlives this
        // function.
        connection->OnOpened([description, aviso = std::move(aviso)](plat::db::Connection& c) {
            data::DiarioAntecipadoLocalSqlite(c);
            const data::TEsquemaLocalSqlite esquema = data::CriarTabelasLocaisSqlite(c);
            // With no callback, the repeated keys are counted but not reported.
            if (esquema.chavesRepetidas > 0 && aviso)
                aviso(plat::Format("Atenção: %s tem %d chave(s) de acesso repetida(s) na mesma empresa em "
                                   "nfce_notaeletronica; o índice antigo, que aceita uma nota gravada duas vezes, "
                                   "continua em uso. Remova as linhas repetidas: o índice único é criado na próxima "
                                   "abertura.",
                                   description, esquema.chavesRepetidas));
        });
        return {connection, description};
    }
    // On SQL Server, the local database is the one named by DatabaseAlias.
    const plat::db::SqlServerParams params = SqlServerParamsFromConfiguration(config.DatabaseAlias());
    return {plat::db::NewSqlServerConnection(params), "o banco de dados local " + ServerDescription(params)};
}

ManagedConnection::Target NewKovaDatabaseConnection(const std::string& name) {
    if (UsesSqlite()) {
        // Unlike the local case, a missing Kova file fails with a message that names both the
        // database and the path looked for.
        const std::string file = ExistingSqliteDatabaseFile(name);
        return {plat::db::NewSqliteConnection(file, kKovaCommandTimeoutMs),
                plat::Format("o banco do Kova \"%s\" (arquivo %s)", name, file)};
    }
    const plat::db::SqlServerParams params = SqlServerParamsFromConfiguration(name);
    return {plat::db::NewSqlServerConnection(params, kKovaCommandTimeoutMs), "o banco do Kova " + ServerDescription(params)};
}

// A missing driver or an unloadable vendor library becomes texts_.missingDriver whatever the
// description. Otherwise an empty description rethrows the original error, and a non-empty one
// prefixes "Não foi possível abrir <description>: ". Exceptions of other types pass through
// untouched.
template <typename F>
auto ManagedConnection::Translated(const std::string& description, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const plat::db::EDatabaseError& e) {
        if (e.MissingDriver() || plat::ContainsText(e.Message(), "cannot load vendor library"))
            throw e.WithMessage(texts_.missingDriver);
        if (description.empty()) throw;
        throw e.WithMessage("Não foi possível abrir " + description + ": " + e.Message());
    }
}

void ManagedConnection::Progress(const std::string& text) const {
    // Progress messages are optional: with no callback, nothing happens.
    if (callback_) callback_(text);
}

std::shared_ptr<plat::db::Connection> ManagedConnection::Get() {
    // First use: build the target, hook the error rewriting and open it, and only then keep it; a
    // factory or open failure leaves target_ empty, so the next Get starts over.
    if (!target_.connection) {
        Progress(texts_.connecting);
        Target target = Translated(std::string(), factory_);
        // Later errors through this connection get the prefix "Erro ao acessar <description>: "; a
        // target with no description keeps the raw messages.
        if (!target.description.empty())
            target.connection->OnDatabaseError([description = target.description](const plat::db::EDatabaseError& e) {
                return e.WithMessage("Erro ao acessar " + description + ": " + e.Message());
            });
        Translated(target.description, [&] { target.connection->Open(); });
        target_ = std::move(target);
        Progress(texts_.connected);
        return target_.connection;
    }
    // Later calls reopen a dropped connection on the same object, keeping the error hook set at
    // first use.
    if (!target_.connection->Connected()) Translated(target_.description, [&] { target_.connection->Open(); });
    return target_.connection;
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

// The factory runs only when Get first needs a connection, so the configuration is read then, not
// at construction.
std::shared_ptr<IZarpelComponentsConnection> TZarpelComponentsConnection::New(TZarpelLogCallback aviso) {
    return std::make_shared<TZarpelComponentsConnection>(
        [aviso = std::move(aviso)] { return app::NewLocalDatabaseConnection(aviso); });
}

std::shared_ptr<IZarpelComponentsConnection> TZarpelComponentsConnection::New(
    std::shared_ptr<plat::db::Connection> connection) {
    // Wraps a connection made elsewhere; Get still opens it and puts the generic description in
    // its errors.
    return std::make_shared<TZarpelComponentsConnection>(
        [connection] { return app::ManagedConnection::Target{connection, "o banco de dados local"}; });
}

// Any failure is swallowed by the catch below, so callers never get an error from here.
void TZarpelComponentsConnection::Checkpoint() noexcept {
    try {
        if (const auto& connection = Managed().Current()) connection->Checkpoint();
    } catch (...) {
        // the notes are committed: the log holds them until SQLite copies it by itself
    }
}

// ---- point-of-sale connection ----

TZarpelComponentsConnectionKova::TZarpelComponentsConnectionKova(app::ManagedConnection::Factory factory)
    : ConnectionObject(KovaTexts(), std::move(factory)) {}

std::shared_ptr<IZarpelComponentsConnectionKova> TZarpelComponentsConnectionKova::New() {
    return std::make_shared<TZarpelComponentsConnectionKova>([] {
        // Read only when the connection is first needed, so the alias of that moment is used, with
        // blanks around it dropped.
        const std::string name = plat::Trim(TZarpelResources::GetInstance().DatabaseAliasKova());
        // A blank alias raises plat::Exception, not EDatabaseError, so Translated lets it through
        // unchanged.
        if (name.empty())
            throw plat::Exception("Banco do Kova nao informado. Informe o banco na aba Sincronizacao e teste a conexao.");
        return app::NewKovaDatabaseConnection(name);
    });
}

std::shared_ptr<IZarpelComponentsConnectionKova> TZarpelComponentsConnectionKova::New(
    std::shared_ptr<plat::db::Connection> connection) {
    return std::make_shared<TZarpelComponentsConnectionKova>(
        [connection] { return app::ManagedConnection::Target{connection, "o banco do Kova"}; });
}
