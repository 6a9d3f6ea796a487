// The SQLite local database as other tools see it: the stock sqlite3 program checks and reads
// the file the program writes, and a file written with a former schema (ids compared through
// the program's own collation, an access key's index that is not unique) is brought to the
// present one with its rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/data/esquema_sqlite.h"
#include "fakes/process.h"
#include "local_db.h"
#include "platform/db/sqlite.h"

using testing_app::LocalDb;

namespace {

constexpr const char* kBraced = "{6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B}";
constexpr const char* kId = "6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b";

// The stock sqlite3 program's output for one statement on the file.
std::string Sqlite3(const std::string& file, const std::string& sql) {
    return fakes::RunChecked({"sqlite3", "-batch", file, sql});
}

}  // namespace

TEST(SqliteSchema, TheStockSqliteToolChecksAndReadsTheFile) {
    LocalDb db;
    auto empresas = db.Factory()->Empresa();
    db.Sql()->Add("insert into velquarine_empresa (id, nome) values (:id, 'Padaria')").ParamText("id", kBraced).ExecSQL();
    TZarpelModeloNotaEletronica nota;
    nota.IdEmpresa(kBraced).ChaveEletronica("K1").Serie("1").NumeroNota(1);
    db.Factory()->IdEmpresa(kBraced)->NotaEletronica()->Inserir(nota);
    db.Factory()->NotaEletronicaContent()->Salvar(nota, "K1", "<NFe/>");
    db.Components()->Connection()->Connection()->Close();

    const std::string file = db.File("local.sqlite");
    EXPECT_EQ(Sqlite3(file, "pragma integrity_check"), "ok\n");
    EXPECT_EQ(Sqlite3(file, "select count(*) from sqlite_master where sql like '%collate%'"), "0\n");
    // one stored form of the ids, whatever form they were written in
    EXPECT_EQ(Sqlite3(file, "select id from velquarine_empresa"), std::string(kId) + "\n");
    EXPECT_EQ(Sqlite3(file, "select idEmpresa from nfce_notaeletronica"), std::string(kId) + "\n");
    EXPECT_EQ(Sqlite3(file, "select idEmpresa || ' ' || chaveEletronica from nfce_notaeletronica_content"),
              std::string(kId) + " K1\n");
    // written by another tool, braced and in upper case, and changed later: still one form
    Sqlite3(file, std::string("insert into nfce_mensagem_morta (Id, IdEmpresa) values ('M1', '") + kBraced + "')");
    EXPECT_EQ(Sqlite3(file, "select IdEmpresa from nfce_mensagem_morta"), std::string(kId) + "\n");
    Sqlite3(file, "update nfce_mensagem_morta set IdEmpresa = '{ABC}'");
    EXPECT_EQ(Sqlite3(file, "select IdEmpresa from nfce_mensagem_morta"), "abc\n");

    // and the program finds the company whatever form it asks with
    for (const std::string& id : {std::string(kId), std::string(kBraced)}) {
        ASSERT_TRUE(empresas->Buscar(id)) << id;
        EXPECT_EQ(db.Factory()->IdEmpresa(id)->NotaEletronica()->XmlContent("K1"), "<NFe/>");
    }
}

TEST(SqliteSchema, AFileWithTheFormerCollationIsRebuiltWithItsRows) {
    LocalDb db;
    const std::string file = db.File("local.sqlite");
    {
        // the former schema of two tables, as files of earlier versions hold it
        auto old = plat::db::NewSqliteConnection(file);
        auto q = old->NewQuery();
        q->Add("create table velquarine_empresa (id text not null primary key collate ZQ_ID,")
            .Add("  nome text, nomeFantasia text, numDocumento text, inscricaoEstadual text, UF text,")
            .Add("  CscHomId text, CscHomCodigo text, CscProdId text, CscProdCodigo text, CertificadoSenha text);")
            .Add("create table nfce_notaeletronica_content (idEmpresa text not null collate ZQ_ID,")
            .Add("  chaveEletronica text not null, serie text, numeroNota real, rp text, xmlContent64 text,")
            .Add("  primary key (idEmpresa, chaveEletronica));")
            .Add("insert into velquarine_empresa (id, nome, CertificadoSenha) values (:a, 'Padaria', 'senha');")
            .Add("insert into nfce_notaeletronica_content (idEmpresa, chaveEletronica, xmlContent64) values (:a, 'K1', 'PE5GZS8+');")
            .ParamText("a", kBraced)
            .ExecSQL();
    }
    // the stock tool cannot check it
    EXPECT_NE(fakes::RunCommand({"sqlite3", "-batch", file, "pragma integrity_check"}).exitCode, 0);

    // the program's first opening rebuilds it
    const auto empresa = db.Factory()->Empresa()->Buscar(kBraced);
    ASSERT_TRUE(empresa);
    EXPECT_EQ(empresa->CertificadoSenha(), "senha");
    EXPECT_EQ(db.Factory()->IdEmpresa(kId)->NotaEletronica()->XmlContent("K1"), "<NFe/>");
    db.Components()->Connection()->Connection()->Close();

    EXPECT_EQ(Sqlite3(file, "pragma integrity_check"), "ok\n");
    EXPECT_EQ(Sqlite3(file, "select id || ' ' || nome from velquarine_empresa"), std::string(kId) + " Padaria\n");
    EXPECT_EQ(Sqlite3(file, "select count(*) from sqlite_master where sql like '%ZQ_ID%' or name like '%antiga%'"),
              "0\n");
    // every table and index of the present schema is there
    EXPECT_EQ(Sqlite3(file, "select count(*) from sqlite_master where type = 'index' and name like 'ix_%'"), "4\n");
}

namespace {

std::vector<std::string> IndicesDasNotas(LocalDb& db) {
    auto q = db.Sql();
    q->Add("select name from sqlite_master where type = 'index' and tbl_name = 'nfce_notaeletronica'")
        .Add("and name not like 'sqlite_%' order by name");
    std::vector<std::string> nomes;
    for (auto ds = q->Open(); !ds->Eof(); ds->Next()) nomes.push_back(ds->FieldByName("name").AsString());
    return nomes;
}

}  // namespace

// One note per company and access key: the table itself refuses a second one, whatever form the
// company id comes in; another company may hold the same key.
TEST(SqliteSchema, TheAccessKeyIsUniquePerCompany) {
    LocalDb db;
    auto notas = db.Factory()->IdEmpresa(kId)->NotaEletronica();
    TZarpelModeloNotaEletronica nota;
    nota.IdEmpresa(kId).ChaveEletronica("K1").Serie("1").NumeroNota(1);
    notas->Inserir(nota);
    nota.IdEmpresa(kBraced);
    EXPECT_EQ(testing_app::Message([&] { notas->Inserir(nota); }),
              "UNIQUE constraint failed: nfce_notaeletronica.idEmpresa, nfce_notaeletronica.chaveEletronica");
    nota.IdEmpresa("outra-empresa");
    notas->Inserir(nota);
    EXPECT_EQ(db.Scalar("select count(*) from nfce_notaeletronica").AsInteger(), 2);
    EXPECT_EQ(IndicesDasNotas(db),
              (std::vector<std::string>{"ix_nfce_notaeletronica_chave_unica", "ix_nfce_notaeletronica_periodo"}));
}

// A file of earlier versions that already holds a key twice for one company keeps working on its
// former index, and the log says so once per run; once the repeated row is gone, the next run's
// opening makes the key unique.
TEST(SqliteSchema, AFileWithARepeatedKeyKeepsItsFormerIndexAndTheLogSaysSoOnce) {
    LocalDb db;
    std::vector<std::string> log;
    db.Components()->Log()->OnLog([&](const std::string& t) { log.push_back(t); });
    db.ChaveSemIndiceUnico();
    db.Sql()
        ->Add("insert into nfce_notaeletronica (id, idEmpresa, chaveEletronica) values")
        .Add("  ('A', :id, 'K1'), ('B', :id, 'K1'), ('C', :id, 'K2'), ('D', 'outra', 'K1'), ('E', :id, null),")
        .Add("  ('F', :id, null)")
        .ParamText("id", kId)
        .ExecSQL();
    db.Components()->Connection()->Connection()->Close();
    const std::string aviso = "Atenção: o banco de dados local (arquivo " + db.File("local.sqlite") +
                              ") tem 1 chave(s) de acesso repetida(s) na mesma empresa em nfce_notaeletronica; o "
                              "índice antigo, que aceita uma nota gravada duas vezes, continua em uso. Remova as linhas "
                              "repetidas: o índice único é criado na próxima abertura.";

    auto notas = db.Factory()->IdEmpresa(kId)->NotaEletronica();
    EXPECT_TRUE(notas->Existe("K1"));
    EXPECT_EQ(log, std::vector<std::string>{aviso});
    EXPECT_EQ(IndicesDasNotas(db),
              (std::vector<std::string>{"ix_nfce_notaeletronica_chave", "ix_nfce_notaeletronica_periodo"}));
    TZarpelModeloNotaEletronica nota;
    nota.IdEmpresa(kId).ChaveEletronica("K3");
    notas->Inserir(nota);
    // opened again in the same run: nothing more said
    db.Components()->Connection()->Connection()->Close();
    EXPECT_TRUE(notas->Existe("K3"));
    EXPECT_EQ(log, std::vector<std::string>{aviso});

    db.Sql()->Add("delete from nfce_notaeletronica where id = 'B'").ExecSQL();
    db.Components()->Connection()->Connection()->Close();
    auto proximaExecucao = TZarpelComponents::New();
    std::vector<std::string> logDaProxima;
    proximaExecucao->Log()->OnLog([&](const std::string& t) { logDaProxima.push_back(t); });
    proximaExecucao->Connection()->Connection();
    EXPECT_TRUE(logDaProxima.empty());
    EXPECT_EQ(IndicesDasNotas(db),
              (std::vector<std::string>{"ix_nfce_notaeletronica_chave_unica", "ix_nfce_notaeletronica_periodo"}));
}
