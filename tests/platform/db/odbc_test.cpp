// What is particular to ODBC: the SQL Server connection string, driver names the driver manager
// cannot load, and a transaction whose link is lost.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/db/odbc.h"
#include "tests/platform/db/db_test_support.h"

using namespace plat::db;

namespace {

TEST(SqlServerConnectionString, IsBuiltFromTheSettings) {
    struct Case {
        const char* what;
        SqlServerParams params;
        const char* expected;
    };
    auto params = [](std::string server, int port, std::string user, std::string password) {
        SqlServerParams p;
        p.server = std::move(server);
        p.port = port;
        p.database = "NFCe";
        p.user = std::move(user);
        p.password = std::move(password);
        return p;
    };
    SqlServerParams otherDriver = params("srv", 0, "sa", "x");
    otherDriver.driver = "ODBC Driver 18 for SQL Server";
    otherDriver.extra.push_back({"Encrypt", "no"});
    const Case cases[] = {
        {"no port", params("localhost", 0, "sa", "segredo"),
         "DRIVER={FreeTDS};SERVER=localhost;DATABASE=NFCe;UID=sa;PWD=segredo;TrustServerCertificate=yes"},
        {"port", params("192.168.0.10", 1433, "sa", "segredo"),
         "DRIVER={FreeTDS};SERVER=192.168.0.10,1433;DATABASE=NFCe;UID=sa;PWD=segredo;TrustServerCertificate=yes"},
        {"named instance", params("LOJA\\SQLEXPRESS", 0, "sa", "a"),
         "DRIVER={FreeTDS};SERVER=LOJA\\SQLEXPRESS;DATABASE=NFCe;UID=sa;PWD=a;TrustServerCertificate=yes"},
        {"password that needs braces", params("s", 0, "sa", "a;b}c=d"),
         "DRIVER={FreeTDS};SERVER=s;DATABASE=NFCe;UID=sa;PWD={a;b}}c=d};TrustServerCertificate=yes"},
        {"blanks at the ends", params("s", 0, "sa", " x "),
         "DRIVER={FreeTDS};SERVER=s;DATABASE=NFCe;UID=sa;PWD={ x };TrustServerCertificate=yes"},
        {"no user", params("s", 0, "", "ignored"), "DRIVER={FreeTDS};SERVER=s;DATABASE=NFCe;TrustServerCertificate=yes"},
        {"another driver and member", otherDriver,
         "DRIVER={ODBC Driver 18 for SQL Server};SERVER=srv;DATABASE=NFCe;UID=sa;PWD=x;TrustServerCertificate=yes;"
         "Encrypt=no"},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildSqlServerConnectionString(c.params), c.expected) << c.what;
    EXPECT_EQ(NewSqlServerConnection(params("s", 0, "", ""))->Kind(), DriverKind::SqlServer);
}

void ExpectMissingDriver(Connection& connection) {
    try {
        connection.Open();
        ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.MissingDriver()) << e.Message();
        EXPECT_NE(e.Message().find("Can't open lib"), std::string::npos) << e.Message();
        // The caller may put its own text on it and keep what kind of error it is.
        const EDatabaseError replaced = e.WithMessage("Erro ao tentar conectar na base de dados.");
        EXPECT_TRUE(replaced.MissingDriver());
        EXPECT_EQ(replaced.Message(), "Erro ao tentar conectar na base de dados.");
    }
    EXPECT_FALSE(connection.Connected());
}

TEST(OdbcDriver, UnregisteredDriverNameIsAMissingDriver) {
    SqlServerParams p;
    p.driver = "Driver Que Nao Existe";
    p.server = "127.0.0.1";
    p.database = "NFCe";
    auto connection = NewSqlServerConnection(p);
    ExpectMissingDriver(*connection);
}

// Driver names registered in an odbcinst.ini of the test's own (the system's is not touched).
// unixODBC looks up where odbcinst.ini lives once per process, so the body runs in a new process
// (a death-test child started afresh) that points ODBCSYSINI at the test's folder before any
// ODBC call; its exit code is 0 when the body returns true.
void ExpectInOwnRegistry(bool (*body)(const std::string& folder)) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [body]() -> int {
        const std::string folder = dbtest::NewScratchFolder("odbcinst");
        std::ofstream ini(folder + "odbcinst.ini");
        ini << "[ZqSqlite]\nDriver=" << dbtest::SqliteOdbcDriverPath() << "\n\n"
            << "[ZqQuebrado]\nDriver=" << folder << "libnaoexiste.so\n";
        ini.close();
        setenv("ODBCSYSINI", folder.c_str(), 1);
        return body(folder) ? 0 : 1;
    };
    EXPECT_EXIT(std::exit(child()), ::testing::ExitedWithCode(0), "");
}

TEST(RegisteredDrivers, ConnectsByRegisteredName) {
    ExpectInOwnRegistry([](const std::string& folder) {
        auto connection =
            NewOdbcConnection("DRIVER={ZqSqlite};Database=" + folder + "por-nome.db", DriverKind::Sqlite, OdbcCalls::Utf8);
        auto q = connection->NewQuery();
        q->Add("select 1 as x");
        return q->Open()->FieldByName("x").AsInteger() == 1;
    });
}

TEST(RegisteredDrivers, RegisteredDriverWithoutItsLibraryIsAMissingDriver) {
    ExpectInOwnRegistry([](const std::string&) {
        SqlServerParams p;
        p.driver = "ZqQuebrado";
        p.server = "127.0.0.1";
        try {
            NewSqlServerConnection(p)->Open();
        } catch (const EDatabaseError& e) {
            std::fprintf(stderr, "%s\n", e.Message().c_str());
            // The library named in the registry, not the driver's name, is what could not be loaded.
            return e.MissingDriver() && e.Message().find("libnaoexiste.so") != std::string::npos;
        }
        return false;
    });
}

TEST(OdbcDriver, UnreachableServerIsNotAMissingDriver) {
    // FreeTDS itself answers: the server on a loopback port where nothing listens is not there.
    SqlServerParams p;
    p.server = "127.0.0.1";
    p.port = 1;
    p.database = "NFCe";
    p.user = "sa";
    p.password = "x";
    auto connection = NewSqlServerConnection(p);
    try {
        connection->Open();
        ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& e) {
        EXPECT_FALSE(e.MissingDriver()) << e.Message();
        EXPECT_NE(e.Message().find("FreeTDS"), std::string::npos) << e.Message();
    }
}

// SQL Server is reached through the wide (UTF-16) entry points: connection string, SQL text,
// column names and messages. The SQLite ODBC driver has none, so the driver manager converts
// for it, faithfully only for ASCII text: the accents travel in the parameters here.
TEST(OdbcDriver, WideEntryPointsCarryTextNamesAndMessages) {
    auto db = NewOdbcConnection(dbtest::OdbcSqliteConnectionString(dbtest::NewDatabaseFile("wide")),
                                DriverKind::Sqlite, OdbcCalls::Wide);
    auto q = db->NewQuery();
    q->Add("create table t (txt varchar(60), n integer)").ExecSQL();
    const std::string accented = "São João — € 5 𝄞";
    q->Add("insert into t values (:txt, :n)").ParamText("txt", accented).ParamInteger("n", 7);
    EXPECT_EQ(q->ExecSQL(), 1);
    q->Add("select txt as NomeDoCliente, n from t where txt = :txt").ParamText("txt", accented);
    auto ds = q->Open();
    ASSERT_EQ(ds->RecordCount(), 1u);
    EXPECT_EQ(ds->FieldName(0), "NomeDoCliente");
    EXPECT_EQ(ds->FieldByName("nomedocliente").AsString(), accented);
    EXPECT_EQ(ds->FieldByName("N").AsInteger(), 7);
    q->Add("select * from tabela_que_nao_existe");
    try {
        q->Open();
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find("no such table: tabela_que_nao_existe"), std::string::npos) << e.Message();
    }
}

TEST(OdbcDriver, TransactionLostWithTheLinkIsNotCarriedOnInAutomaticCommit) {
    auto db = dbtest::OdbcSqlite::Connect(dbtest::NewDatabaseFile("lost-tx"));
    auto q = db->NewQuery();
    q->Add("create table t (x integer)").ExecSQL();
    db->StartTransaction();
    q->Add("insert into t values (1)").ExecSQL();
    dbtest::OdbcSqlite::BreakLink(*db);
    q->Add("insert into t values (2)");
    try {
        q->ExecSQL();
        ADD_FAILURE() << "ran after the transaction was lost";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.ConnectionLost()) << e.Message();
    }
    EXPECT_FALSE(db->InTransaction());
    db->Rollback();  // what a caller's handler does: nothing left to undo
    q->Add("select count(*) as n from t");
    EXPECT_EQ(q->Open()->FieldByName("n").AsInteger(), 0);
}

}  // namespace
