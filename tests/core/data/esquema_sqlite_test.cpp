// The SQLite local database as other tools see it: the stock sqlite3 program checks and reads
// the file the program writes, and a file written with the former schema (ids compared through
// the program's own collation) is brought to the present one with its rows.
#include <gtest/gtest.h>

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
