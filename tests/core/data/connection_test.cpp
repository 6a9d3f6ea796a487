// The local and point-of-sale connections: how they are made from the configuration, their
// progress texts, their messages, and their reopening.
#include <gtest/gtest.h>

#include <glob.h>

#include <functional>

#include "core/configuration.h"
#include "core/components.h"
#include "core/connection.h"
#include "core/data/esquema_sqlite.h"
#include "fakes/loopback_listener.h"
#include "local_db.h"
#include "platform/db/odbc.h"
#include "platform/db/recording.h"
#include "platform/db/sqlite.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "pos/esquema_sqlite.h"
#include "pos/tabelas_kova.h"

using testing_app::LocalDb;
using testing_app::Message;

namespace {

std::vector<std::string> Tables(LocalDb& db) {
    auto q = db.Sql();
    q->Add("select name from sqlite_master where type = 'table' order by name");
    std::vector<std::string> names;
    for (auto ds = q->Open(); !ds->Eof(); ds->Next()) names.push_back(ds->FieldByName("name").AsString());
    return names;
}

constexpr const char* kLocalMissingDriver =
    "Erro ao tentar conectar na base de dados. Verifique as configurações no servidor.";
constexpr const char* kKovaMissingDriver =
    "Erro ao tentar conectar na base de dados do Kova. Verifique as configuracoes no servidor.";
constexpr const char* kKovaBlank =
    "Banco do Kova nao informado. Informe o banco na aba Sincronizacao e teste a conexao.";

// A configuration that reaches SQL Server through an ODBC driver that is not installed.
const char* kNoDriver =
    R"({"DatabaseHost": "127.0.0.1", "DatabaseAliasKova": "KOVA", "DatabaseOdbcDriver": "ZqDriverQueNaoExiste"})";

}  // namespace

TEST(LocalConnection, SqliteFileGetsTheTablesAndTellsItsProgress) {
    LocalDb db;
    std::vector<std::string> progress;
    auto local = db.Components()->Connection();
    local->OnLog([&](const std::string& text) { progress.push_back(text); });
    EXPECT_EQ(plat::ReadFileBytes(db.File("local.sqlite")), "");  // making the object connects nothing

    auto connection = local->Connection();
    EXPECT_EQ(connection->Kind(), plat::db::DriverKind::Sqlite);
    EXPECT_EQ(progress, (std::vector<std::string>{"Conectando", "Conectado"}));
    EXPECT_EQ(Tables(db), (std::vector<std::string>{"nfce_mensagem_morta", "nfce_mensagemcloud",
                                                    "nfce_mensagemcloud_morta", "nfce_notaeletronica",
                                                    "nfce_notaeletronica_content", "velquarine_empresa"}));
    // one connection, a new query at every call
    EXPECT_EQ(local->Connection(), connection);
    EXPECT_NE(local->Query(), local->Query());
    EXPECT_EQ(db.Components()->Connection(), local);
    EXPECT_EQ(progress.size(), 2u);
}

// The local file keeps a write-ahead log: what a transaction commits is in the file for any
// other reader at once, and what another program holds locked keeps its mode until a later opening.
TEST(LocalConnection, TheLocalFileKeepsItsJournalAheadOfItsData) {
    const auto modo = [](const std::string& arquivo) {
        auto q = plat::db::NewSqliteConnection(arquivo)->NewQuery();
        q->Add("pragma journal_mode");
        return q->Open()->FieldByIndex(0).AsString();
    };
    LocalDb db;
    auto local = db.Components()->Connection()->Connection();
    EXPECT_EQ(modo(db.File("local.sqlite")), "wal");
    plat::db::RunInTransaction(*local, [&] {
        local->NewQuery()->Add("insert into velquarine_empresa (id, nome) values ('a1', 'Loja')").ExecSQL();
    });
    auto outro = plat::db::NewSqliteConnection(db.File("local.sqlite"))->NewQuery();
    outro->Add("select nome from velquarine_empresa");
    EXPECT_EQ(outro->Open()->FieldByIndex(0).AsString(), "Loja");

    // a file with its tables, written by another program at the opening
    LocalDb travado;
    auto dono = plat::db::NewSqliteConnection(travado.File("local.sqlite"));
    app::data::CriarTabelasLocaisSqlite(*dono);
    dono->StartTransaction();
    dono->NewQuery()->Add("create table do_outro (x integer)").ExecSQL();
    auto aberta = travado.Components()->Connection()->Connection();
    EXPECT_EQ(modo(travado.File("local.sqlite")), "delete");
    dono->Rollback();
    aberta->Close();
    travado.Components()->Connection()->Connection();
    EXPECT_EQ(modo(travado.File("local.sqlite")), "wal");
}

TEST(LocalConnection, ClosedConnectionIsReopenedByTheNextUse) {
    LocalDb db;
    auto local = db.Components()->Connection();
    auto q = local->Query();
    q->Add("insert into velquarine_empresa (id, nome) values ('a', 'Loja A')");
    q->ExecSQL();

    local->Connection()->Close();  // as a dropped link leaves it
    EXPECT_TRUE(local->Connection()->Connected());
    local->Connection()->Close();
    EXPECT_EQ(db.Scalar("select nome from velquarine_empresa").AsString(), "Loja A");  // through Query
}

TEST(LocalConnection, ExistingTablesAreKept) {
    LocalDb db;
    db.Sql()->Add("insert into velquarine_empresa (id, nome) values ('a', 'Loja A')").ExecSQL();
    db.Components()->Connection()->Connection()->Close();
    TZarpelComponents::New()->Connection()->Connection();  // a second opening of the same file
    EXPECT_EQ(db.Scalar("select count(*) from velquarine_empresa").AsInteger(), 1);
}

TEST(LocalConnection, AMissingSqliteFileIsNeverCreated) {
    testing_app::ProgramFolder folder;
    folder.Config(R"({"DatabaseSQLiteFile": "Velquarine_NFCe_Lantero.sqlit"})");  // misspelt
    const std::string file = folder / "Velquarine_NFCe_Lantero.sqlit";
    auto components = TZarpelComponents::New();
    for (int i = 0; i < 2; ++i)  // nothing is kept, nothing is made by the second try either
        EXPECT_EQ(Message([&] { components->Connection()->Connection(); }),
                  "Banco de dados local não encontrado: o arquivo " + file +
                      " não existe (\"DatabaseSQLiteFile\" em Velquarine_NFCe_Lantero.json). O programa não cria um "
                      "banco vazio; para um banco de demonstração, rode make_demo_db --out " +
                      plat::ExtractFileDir(file) + ", que grava Velquarine_NFCe_Lantero.sqlite nessa pasta.");
    EXPECT_FALSE(plat::FileExists(file));
}

TEST(LocalConnection, AnOpeningThatFailsNamesTheDatabaseBeforeTheDriversText) {
    LocalDb db;
    plat::WriteFileAtomic(db.File("local.sqlite"), std::string(2048, 'x'));
    EXPECT_EQ(Message([&] { db.Components()->Connection()->Connection(); }),
              "Não foi possível abrir o banco de dados local (arquivo " + db.File("local.sqlite") +
                  "): file is not a database");

    // the point-of-sale database the same way, with its name
    plat::WriteFileAtomic(db.File("KOVA_T.sqlite"), std::string(2048, 'x'));
    EXPECT_EQ(Message([&] { db.Components()->ConnectionKova()->Connection(); }),
              "Não foi possível abrir o banco do Kova \"KOVA_T\" (arquivo " + db.File("KOVA_T.sqlite") +
                  "): file is not a database");

    // a connection given from outside, reopened after its link was lost
    auto recording = plat::db::RecordingConnection::New();
    auto local = TZarpelComponentsConnection::New(recording);
    local->Connection();
    recording->SimulateDrop();
    recording->FailNextOpen(plat::db::EDatabaseError("Login failed for user 'sa'."));
    EXPECT_EQ(Message([&] { local->Query(); }), "Não foi possível abrir o banco de dados local: Login failed for user 'sa'.");
}

// Once open, an error about the database rather than the statement (a write that waited for
// another program's lock past the time-out, a full database) names the database before the
// driver's text, as an opening does; an error of the statement keeps the driver's text alone.
TEST(LocalConnection, AnErrorAboutTheDatabaseNamesItBeforeTheDriversText) {
    LocalDb db;
    plat::WriteFileAtomic(db.File("KOVA_T.sqlite"), "");
    struct Caso {
        std::function<std::shared_ptr<plat::db::Connection>()> conexao;
        std::string arquivo, head;
    };
    const Caso casos[] = {
        {[&] { return db.Components()->Connection()->Connection(); }, db.File("local.sqlite"),
         "Erro ao acessar o banco de dados local (arquivo " + db.File("local.sqlite") + "): "},
        {[&] { return db.Components()->ConnectionKova()->Connection(); }, db.File("KOVA_T.sqlite"),
         "Erro ao acessar o banco do Kova \"KOVA_T\" (arquivo " + db.File("KOVA_T.sqlite") + "): "},
    };
    for (const Caso& c : casos) {
        auto conexao = c.conexao();
        conexao->CommandTimeoutMs(200);  // the wait for a lock, short for the test
        // another program holds the file's write lock
        auto outro = plat::db::NewSqliteConnection(c.arquivo);
        outro->StartTransaction();
        outro->NewQuery()->Add("create table trava (x integer)").ExecSQL();
        EXPECT_EQ(Message([&] { conexao->NewQuery()->Add("create table nova (x integer)").ExecSQL(); }),
                  c.head + "database is locked");
        // a transaction takes the write lock as it starts: it waits as long, then says the same
        EXPECT_EQ(Message([&] { conexao->StartTransaction(); }), c.head + "database is locked");
        EXPECT_FALSE(conexao->InTransaction());
        outro->Rollback();
        conexao->NewQuery()->Add("create table nova (x integer)").ExecSQL();  // free again

        // full: no page may be added
        auto paginas = conexao->NewQuery();
        paginas->Add("pragma page_count");
        const int64_t atual = paginas->Open()->FieldByIndex(0).AsInt64();
        conexao->NewQuery()->Add("pragma max_page_count = " + std::to_string(atual)).ExecSQL();
        EXPECT_EQ(Message([&] {
                      auto q = conexao->NewQuery();
                      q->Add("insert into nova (x) values (:x)").ParamText("x", std::string(200000, 'x'));
                      q->ExecSQL();
                  }),
                  c.head + "database or disk is full");

        // an error of the statement itself: the driver's text alone
        EXPECT_EQ(Message([&] { conexao->NewQuery()->Add("select * from nao_existe").Open(); }),
                  "no such table: nao_existe");
    }
}

TEST(LocalConnection, AFileWithoutTheTablesGetsThem) {
    LocalDb db;  // an empty file: a database without tables
    EXPECT_EQ(db.Scalar("select count(*) from velquarine_empresa").AsInteger(), 0);
}

TEST(LocalConnection, MissingDriverGivesTheConnectionMessageAndKeepsNothing) {
    testing_app::ProgramFolder folder;
    folder.Config(kNoDriver);
    auto components = TZarpelComponents::New();
    std::vector<std::string> progress;
    components->Connection()->OnLog([&](const std::string& text) { progress.push_back(text); });

    try {
        components->Connection()->Connection();
        FAIL() << "connected without a driver";
    } catch (const plat::db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), kLocalMissingDriver);
        EXPECT_TRUE(e.MissingDriver());
    }
    // nothing was kept: the next call starts over
    EXPECT_EQ(Message([&] { components->Connection()->Query(); }), kLocalMissingDriver);
    EXPECT_EQ(progress, (std::vector<std::string>{"Conectando", "Conectando"}));
}

TEST(KovaConnection, MissingDriverGivesItsOwnMessage) {
    testing_app::ProgramFolder folder;
    folder.Config(kNoDriver);
    auto components = TZarpelComponents::New();
    std::vector<std::string> progress;
    components->ConnectionKova()->OnLog([&](const std::string& text) { progress.push_back(text); });
    EXPECT_EQ(Message([&] { components->ConnectionKova()->Connection(); }), kKovaMissingDriver);
    EXPECT_EQ(progress, (std::vector<std::string>{"Conectando na base do Kova"}));
}

TEST(KovaConnection, BlankNameIsRefusedBeforeConnecting) {
    for (const char* name : {"", "   "}) {
        testing_app::ProgramFolder folder;
        folder.Config(std::string(R"({"DatabaseSQLiteFile": "local.sqlite", "DatabaseAliasKova": ")") + name + "\"}");
        auto components = TZarpelComponents::New();
        std::vector<std::string> progress;
        components->ConnectionKova()->OnLog([&](const std::string& text) { progress.push_back(text); });
        EXPECT_EQ(Message([&] { components->ConnectionKova()->Query(); }), kKovaBlank) << '"' << name << '"';
        EXPECT_EQ(progress, (std::vector<std::string>{"Conectando na base do Kova"}));
    }
}

TEST(KovaConnection, DroppedObjectConnectsToTheNameOfTheMoment) {
    LocalDb db;
    // on SQLite the point-of-sale database is "<name>.sqlite" beside the local file
    for (const char* name : {"KOVA_A", "KOVA_B"}) {
        auto file = plat::db::NewSqliteConnection(db.File(std::string(name) + ".sqlite"), 0,
                                                 plat::db::SqliteOpenMode::CreateIfMissing);
        file->NewQuery()->Add("create table origem (nome text)").ExecSQL();
        file->NewQuery()->Add("insert into origem values (:nome)").ParamText("nome", name).ExecSQL();
    }
    auto& config = TZarpelResources::GetInstance();
    auto read = [&] {
        auto q = db.Components()->ConnectionKova()->Query();
        q->Add("select nome from origem");
        return q->Open()->FieldByName("nome").AsString();
    };
    config.DatabaseAliasKova("KOVA_A");
    std::vector<std::string> progress;
    db.Components()->ConnectionKova()->OnLog([&](const std::string& text) { progress.push_back(text); });
    EXPECT_EQ(read(), "KOVA_A");
    EXPECT_EQ(progress, (std::vector<std::string>{"Conectando na base do Kova", "Conectado na base do Kova"}));
    EXPECT_EQ(db.Components()->ConnectionKova()->Connection()->CommandTimeoutMs(), 300000);

    config.DatabaseAliasKova("KOVA_B");
    EXPECT_EQ(read(), "KOVA_A");  // the object keeps its connection
    db.Components()->ConnectionKova(nullptr);
    EXPECT_EQ(read(), "KOVA_B");
}

TEST(KovaConnection, SqliteDatabaseThatDoesNotExistIsNotCreated) {
    LocalDb db;
    TZarpelResources::GetInstance().DatabaseAliasKova("KOVA_AUSENTE");
    const std::string message = Message([&] { db.Components()->ConnectionKova()->Connection(); });
    EXPECT_NE(message.find("KOVA_AUSENTE"), std::string::npos) << message;
    EXPECT_FALSE(plat::FileExists(db.File("KOVA_AUSENTE.sqlite")));
    // a name that is no plain name never becomes a path
    TZarpelResources::GetInstance().DatabaseAliasKova("../fora");
    EXPECT_EQ(Message([&] { db.Components()->ConnectionKova()->Connection(); }), "Nome de banco inválido: ../fora");
}

// The connection test confirms a point-of-sale database, not any database the login opens: the
// local database typed as the point-of-sale name, or a file that lacks one of the tables the
// steps use, is refused with the missing table named.
TEST(KovaConnection, TheConnectionTestConfirmsOnlyADatabaseWithThePointOfSaleTables) {
    LocalDb db;
    db.Sql()->Add("select 1").Open();  // the local file gets its tables
    for (const char* name : {"KOVA_OK", "KOVA_SEM"}) {
        auto file = plat::db::NewSqliteConnection(db.File(std::string(name) + ".sqlite"), 0,
                                                 plat::db::SqliteOpenMode::CreateIfMissing);
        pos::CriarTabelasKovaSqlite(*file);
    }
    plat::db::NewSqliteConnection(db.File("KOVA_SEM.sqlite"))->NewQuery()->Add("drop table NotasInutilizadas").ExecSQL();

    struct Case {
        const char* name;
        std::string message;  // "no error": confirmed
    } cases[] = {
        {"KOVA_OK", "no error"},
        {"KOVA_SEM",
         "Conectou no banco \"KOVA_SEM\", mas ele não tem a tabela [NotasInutilizadas] do Kova, que os passos 1, 5 e 6 "
         "usam."},
        {"local", plat::Format("Conectou no banco \"local\", mas ele não é um banco do Kova: faltam %d das %d tabelas que "
                               "os passos 1, 5 e 6 usam, a começar por [Configurações Geral].",
                               static_cast<int>(pos::TabelasKovaDosPassos().size()),
                               static_cast<int>(pos::TabelasKovaDosPassos().size()))},
    };
    for (const Case& c : cases) {
        TZarpelResources::GetInstance().DatabaseAliasKova(c.name);
        db.Components()->ConnectionKova(nullptr);
        EXPECT_EQ(Message([&] { app::ConfirmarBancoKova(*db.Components()->ConnectionKova(), c.name); }), c.message)
            << c.name;
    }
    // the list is what the steps' statements name, the store's settings first
    const std::vector<std::string> tabelas = pos::TabelasKovaDosPassos();
    ASSERT_FALSE(tabelas.empty());
    EXPECT_EQ(tabelas.front(), "Configurações Geral");
    for (const char* t : {"Ecf Log", "CapaVenda", "Caixa", "Produto", "Estoque", "NotasInutilizadas"})
        EXPECT_NE(std::find(tabelas.begin(), tabelas.end(), t), tabelas.end()) << t;
}

TEST(SqlServerConnection, ParametersComeFromTheConfiguration) {
    testing_app::ProgramFolder folder;
    folder.Config(R"({"DatabaseHost": "srv-sql", "DatabasePort": 1433, "DatabaseAlias": "NFCE",
                      "DatabaseUsername": "operador", "DatabaseAliasKova": "KOVA",
                      "DatabaseOdbcDriver": "ODBC Driver 18 for SQL Server"})");
    TZarpelResources::GetInstance().DatabasePassword("s;enha");
    EXPECT_EQ(plat::db::BuildSqlServerConnectionString(app::SqlServerParamsFromConfiguration("NFCE")),
              "DRIVER={ODBC Driver 18 for SQL Server};SERVER=srv-sql,1433;DATABASE=NFCE;UID=operador;"
              "PWD={s;enha};TrustServerCertificate=yes");

    TZarpelResources::GetInstance().DatabasePort(0).DatabaseOdbcDriver("");
    EXPECT_EQ(plat::db::BuildSqlServerConnectionString(app::SqlServerParamsFromConfiguration("KOVA")),
              "DRIVER={FreeTDS};SERVER=srv-sql;DATABASE=KOVA;UID=operador;PWD={s;enha};TrustServerCertificate=yes");
}

namespace {

std::string FreeTdsDriverPath() {
    glob_t found{};
    std::string path;
    if (glob("/usr/lib/*/odbc/libtdsodbc.so", 0, nullptr, &found) == 0 && found.gl_pathc > 0) path = found.gl_pathv[0];
    globfree(&found);
    return path;
}

}  // namespace

// FreeTDS reads the port from "host,port"; the connection must knock on the configured port.
TEST(SqlServerConnection, FreeTdsGoesToTheConfiguredPort) {
    const std::string driver = FreeTdsDriverPath();
    if (driver.empty()) GTEST_SKIP() << "FreeTDS (tdsodbc) is not installed";
    fakes::LoopbackListener listener;
    testing_app::ProgramFolder folder;
    folder.Config(plat::Format(R"({"DatabaseHost": "127.0.0.1", "DatabasePort": %d, "DatabaseOdbcDriver": "%s"})",
                               listener.Port(), driver));
    auto components = TZarpelComponents::New();
    const std::string message = Message([&] { components->Connection()->Connection(); });
    // which database could not be opened, then the driver's own text
    const std::string head = plat::Format(
        "Não foi possível abrir o banco de dados local \"VELQUARINE_KOVAF\" (servidor 127.0.0.1, porta %d): [",
        listener.Port());
    EXPECT_TRUE(plat::StartsWith(message, head)) << message;
    EXPECT_GE(listener.Accepted(), 1);
}
