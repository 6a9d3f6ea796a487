#pragma once
// The two database connections of the program: the local NFC-e database and the
// point-of-sale (Kova) database. Each connects on the first `Connection` (or `Query`),
// reopens on demand when the link was lost, and passes its progress texts to an optional
// callback.
//
// The local database is SQL Server through ODBC (server, port, database, login,
// "TrustServerCertificate=yes", the configured ODBC driver), or, when the configuration
// names `DatabaseSQLiteFile`, that SQLite file, whose missing tables are created at every
// opening. The file itself is never created: a missing or misspelt name is an error that
// tells how to make one. With a SQLite local database every other database named by the
// operator (the point-of-sale database, the ERP database) is the SQLite file "<name>.sqlite"
// in the local file's folder (SqliteDatabaseFile), which must exist as well.
//
// An opening that fails says which database could not be opened (the file, or the server,
// port and database name) before the driver's own text; so does, once open, an error about the
// database rather than the statement ("Erro ao acessar <the database>: database is locked", a
// full disk, a command time-out).
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/log.h"
#include "core/encadeavel.h"
#include "platform/db/db.h"
#include "platform/db/odbc.h"

class IZarpelComponentsConnection {
public:
    virtual ~IZarpelComponentsConnection() = default;
    // The callback that receives the progress texts ("Conectando", "Conectado").
    virtual std::shared_ptr<IZarpelComponentsConnection> OnLog(TZarpelLogCallback callback) = 0;
    // The open connection: made and opened on the first call, opened again on a later call
    // that finds it closed. A missing ODBC driver raises "Erro ao tentar conectar na base de
    // dados. Verifique as configurações no servidor."; another failure to open raises
    // "Não foi possível abrir <the database>: <the driver's text>". A failed first call keeps
    // nothing.
    virtual std::shared_ptr<plat::db::Connection> Connection() = 0;
    // A new query on `Connection()` (which connects when needed).
    virtual std::shared_ptr<plat::db::Query> Query() = 0;
    // Copies what the local file's write-ahead log holds into the file itself
    // (plat::db::Connection::Checkpoint), on the connection as it stands: nothing when it was
    // never made or is not open (it does not connect for this), nothing on SQL Server. Never
    // raises: what was committed is kept whole in the log whether this runs or not, and SQLite
    // copies it later by itself.
    virtual void Checkpoint() noexcept = 0;
};

class IZarpelComponentsConnectionKova {
public:
    virtual ~IZarpelComponentsConnectionKova() = default;
    virtual std::shared_ptr<IZarpelComponentsConnectionKova> OnLog(TZarpelLogCallback callback) = 0;
    // As the local connection, to the database named by `DatabaseAliasKova` (read at the
    // first call), with a command time-out of five minutes. A blank name raises "Banco do
    // Kova nao informado. Informe o banco na aba Sincronizacao e teste a conexao.".
    virtual std::shared_ptr<plat::db::Connection> Connection() = 0;
    virtual std::shared_ptr<plat::db::Query> Query() = 0;
};

namespace app {

// The opening of one database connection, shared by both connection objects: progress texts,
// the error translation, and the reopening.
class ManagedConnection {
public:
    struct Texts {
        std::string connecting;
        std::string connected;
        std::string missingDriver;  // replaces the message of an error for a missing driver
    };
    // A connection not yet opened, and what it reaches, as the messages name it
    // ("o banco de dados local (arquivo /dados/local.sqlite)").
    struct Target {
        std::shared_ptr<plat::db::Connection> connection;
        std::string description;
    };
    // Makes the target; the errors it raises itself (a name refused, a file missing) pass on as
    // they are.
    using Factory = std::function<Target()>;

    ManagedConnection(Texts texts, Factory factory) : texts_(std::move(texts)), factory_(std::move(factory)) {}

    void OnLog(TZarpelLogCallback callback) { callback_ = std::move(callback); }
    std::shared_ptr<plat::db::Connection> Get();
    // The connection as it stands, made or not, open or not: nothing before the first Get.
    const std::shared_ptr<plat::db::Connection>& Current() const { return target_.connection; }

private:
    void Progress(const std::string& text) const;
    // Runs f; a database error it raises gets the program's message: the missing-driver text,
    // or, with a description, the database that could not be opened before the driver's text.
    template <typename F>
    auto Translated(const std::string& description, F&& f) -> decltype(f());

    Texts texts_;
    Factory factory_;
    TZarpelLogCallback callback_;
    Target target_;
};

// The command time-out of the point-of-sale connection, in milliseconds.
inline constexpr int kKovaCommandTimeoutMs = 300000;

// True for a database name that may go into SQL text or a file name: not empty, only the
// letters A to Z and a to z, the digits and the underscore.
bool NomeDeBancoValido(std::string_view name);

// The SQLite file that stands for the database `name` beside a SQLite local database:
// "<name>.sqlite" in the folder of `DatabaseSQLiteFile` (the program folder when that is not
// set), or the file of that name in other letter case that is there. Raises "Nome de banco
// inválido: %s" for a name that is not a valid database name.
std::string SqliteDatabaseFile(std::string_view name);
// The same file, which must exist: a server refuses a database that does not exist, and an
// empty file made here would only hide the mistake. Raises "Não foi possível abrir o banco de
// dados \"<name>\": o arquivo <file> não existe." otherwise.
std::string ExistingSqliteDatabaseFile(std::string_view name);

// The SQL Server connection the configuration describes, to `database`: `DatabaseHost`,
// `DatabasePort` (0: the driver's default), the login, "TrustServerCertificate=yes" and the
// ODBC driver `DatabaseOdbcDriver`. Holds the password: never log it.
plat::db::SqlServerParams SqlServerParamsFromConfiguration(const std::string& database);

// Makes the platform connection the configuration describes (not opened). A SQLite file that
// does not exist raises a message naming it and how to build a demonstration database. A SQLite
// file whose notes still hold an access key twice for one company (TEsquemaLocalSqlite) works on
// as before, and every opening hands `aviso` a warning that names the file.
ManagedConnection::Target NewLocalDatabaseConnection(TZarpelLogCallback aviso = nullptr);
// The same for the point-of-sale database `name`; on SQLite its file must exist.
ManagedConnection::Target NewKovaDatabaseConnection(const std::string& name);

}  // namespace app

namespace app {

// One connection object behind either interface.
template <typename Interface>
class ConnectionObject : public TZarpelEncadeavel<Interface, ConnectionObject<Interface>> {
public:
    ConnectionObject(ManagedConnection::Texts texts, ManagedConnection::Factory factory)
        : managed_(std::move(texts), std::move(factory)) {}

    std::shared_ptr<Interface> OnLog(TZarpelLogCallback callback) override {
        managed_.OnLog(std::move(callback));
        return this->Encadear();
    }
    std::shared_ptr<plat::db::Connection> Connection() override { return managed_.Get(); }
    std::shared_ptr<plat::db::Query> Query() override { return managed_.Get()->NewQuery(); }

protected:
    const ManagedConnection& Managed() const { return managed_; }

private:
    ManagedConnection managed_;
};

}  // namespace app

class TZarpelComponentsConnection : public app::ConnectionObject<IZarpelComponentsConnection> {
public:
    // Connects as the configuration says; the warnings of an opening (NewLocalDatabaseConnection)
    // go to `aviso`.
    static std::shared_ptr<IZarpelComponentsConnection> New(TZarpelLogCallback aviso = nullptr);
    // Uses `connection` instead (tests, tools); it is still opened and reopened here.
    static std::shared_ptr<IZarpelComponentsConnection> New(std::shared_ptr<plat::db::Connection> connection);

    explicit TZarpelComponentsConnection(app::ManagedConnection::Factory factory);

    void Checkpoint() noexcept override;
};

class TZarpelComponentsConnectionKova : public app::ConnectionObject<IZarpelComponentsConnectionKova> {
public:
    static std::shared_ptr<IZarpelComponentsConnectionKova> New();
    static std::shared_ptr<IZarpelComponentsConnectionKova> New(std::shared_ptr<plat::db::Connection> connection);

    explicit TZarpelComponentsConnectionKova(app::ManagedConnection::Factory factory);
};
