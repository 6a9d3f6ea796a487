// The ERP sale-custody table on a SQLite local database: the ERP database is the file
// "<name>.sqlite" beside the local file, attached under its name.
#include <gtest/gtest.h>

#include <functional>

#include "core/data/esquema_sqlite.h"
#include "local_db.h"
#include "nfe/model/chave_acesso.h"
#include "platform/db/sqlite.h"
#include "platform/files.h"

using testing_app::LocalDb;
using testing_app::D;
using testing_app::Message;

namespace {

// The same company id in two written forms, braced upper case and bare lower case: local rows are
// written with kEmpresa while the factory is asked with kIdEmpresa, so the exclusion of Chave(1)
// below depends on both forms meeting.
constexpr const char* kEmpresa = "{6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B}";
constexpr const char* kIdEmpresa = "6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b";
// The issuer number written into every generated key by default; kOutroCnpj makes keys of a second
// issuer, which the listing leaves out.
constexpr const char* kCnpj = "18456392000163";
constexpr const char* kOutroCnpj = "07539168000119";

// An access key in which only the number, the model (65 unless given) and the issuer vary; all
// other parts are fixed, so two calls with the same arguments give the same key.
std::string Chave(int numero, int modelo = 65, const char* cnpj = kCnpj) {
    return GerarChaveAcesso(35, D(2026, 1, 1), cnpj, modelo, 1, numero, 1, 12345678);
}

class ErpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The ERP database is a second SQLite file in the scratch folder, created here with the
        // SaleCustody table; the program attaches it to the local connection under the name given
        // to Banco.
        erp_ = plat::db::NewSqliteConnection(db_.File("ERP_LOJA.sqlite"), 0, plat::db::SqliteOpenMode::CreateIfMissing);
        app::data::CriarTabelaSaleCustodySqlite(*erp_);
    }

    // One SaleCustody row; Unused is always 0 and the protocol is "P" plus the whole part of the
    // number, so grouped rows can be told apart (30 gives "P30", 31 gives "P31"); the default XML
    // holds an nfeProc element, the form Xml accepts.
    void Row(const std::string& chave, double numero, plat::TDateTime emissao, bool cancelada = false,
             const std::string& xml = "<?xml version=\"1.0\"?><nfeProc><NFe/></nfeProc>", double valor = 10) {
        erp_->NewQuery()
            ->Add("insert into SaleCustody (SefazKey, SerieNote, NumberNote, IssuanceDate, ValueNote, SefazProtocol,")
            .Add("  Canceled, Unused, Xml)")
            .Add("values (:k, 1, :n, :d, :v, :p, :c, 0, :x)")
            .ParamText("k", chave)
            .ParamFloat("n", numero)
            .ParamDateTime("d", emissao)
            .ParamFloat("v", valor)
            .ParamText("p", "P" + std::to_string(static_cast<int>(numero)))
            .ParamBoolean("c", cancelada)
            .ParamText("x", xml)
            .ExecSQL();
    }

    // A note of the company in the local database; its id reuses the key, and the environment is
    // the text the listing compares with the one asked for.
    void Local(const std::string& chave, const char* ambiente) {
        db_.Sql()
            ->Add("insert into nfce_notaeletronica (id, idEmpresa, ambiente, chaveEletronica) values (:id, :e, :a, :c)")
            .ParamText("id", chave)
            .ParamText("e", kEmpresa)
            .ParamText("a", ambiente)
            .ParamText("c", chave)
            .ExecSQL();
    }

    // The access keys of the listed notes, in the order the listing returned them.
    std::vector<std::string> Keys(const TZarpelModeloNotaEletronicaLista& notas) {
        std::vector<std::string> out;
        for (const auto& n : notas) out.push_back(n.ChaveEletronica());
        return out;
    }

    LocalDb db_;
    std::shared_ptr<plat::db::Connection> erp_;
};

}  // namespace

TEST_F(ErpTest, ListarAusentesGivesTheCompanysMissingNfceOncePerKey) {
    // fev is midnight of the 31st, yet the note at 23:59:59.999 that day is listed and the one at
    // the next midnight is not: the period covers whole days, from the start of the first to the
    // end of the last.
    const auto jan = D(2026, 1, 1), fev = D(2026, 1, 31);
    Row(Chave(1), 1, D(2026, 1, 5, 10));                                  // present locally in production
    Row(Chave(2), 2, D(2026, 1, 6, 10));                                  // present in homologation only
    Row(Chave(3), 30, D(2026, 1, 7, 12), false, "<nfeProc/>", 25.5);      // two rows, the second cancelled
    Row(Chave(3), 31, D(2026, 1, 7, 11), true, "<nfeProc/>", 20);
    Row(Chave(4, 55), 4, D(2026, 1, 8));                                  // an NF-e
    Row(Chave(5, 65, kOutroCnpj), 5, D(2026, 1, 9));                      // another issuer
    Row(Chave(6), 6, D(2025, 12, 31, 23, 59, 59));                        // the day before the period
    Row(Chave(7), 7, D(2026, 1, 31, 23, 59, 59, 999));                    // the last instant of the period
    Row(Chave(8), 8, D(2026, 2, 1));                                      // the next day's midnight
    Row(Chave(9), 9, D(2026, 1, 1));                                      // the first instant
    Local(Chave(1), "PRODUCAO");
    Local(Chave(2), "HOMOLOGACAO");

    // The name comes with spaces around it; Banco trims them before the file is looked up.
    auto erp = db_.Factory()->IdEmpresa(kIdEmpresa)->ERP()->Banco("  ERP_LOJA  ");
    const auto notas = erp->ListarAusentes(taProducao, kCnpj, jan, fev);
    // Trace: key 1 is local in production, so it drops out, while key 2 is local only in
    // homologation and stays; 4 is model 55, 5 another issuer, 6 and 8 fall outside the days; what
    // is left is numbers 2, 7, 9 and the grouped key 3 at 31, hence this order.
    EXPECT_EQ(Keys(notas), (std::vector<std::string>{Chave(2), Chave(7), Chave(9), Chave(3)}));  // by number

    // Key 3's two rows become one note: the value takes the larger (25.5 over 20), the protocol
    // the larger text ("P31"), and cancelled is true as soon as either row is cancelled.
    const auto& dupla = notas[3];
    EXPECT_EQ(dupla.IdEmpresa(), kIdEmpresa);
    EXPECT_EQ(dupla.Serie(), "1");
    EXPECT_EQ(dupla.NumeroNota(), 31);                // the largest
    EXPECT_EQ(dupla.DataEmissao(), D(2026, 1, 7, 11));  // the earliest
    EXPECT_EQ(dupla.ValorTotal(), 25.5);
    EXPECT_EQ(dupla.Protocolo(), "P31");
    EXPECT_TRUE(dupla.Cancelada());
    EXPECT_FALSE(dupla.Inutilizada());
    // No RP column is read from the ERP, so that field stays empty, and every listed note comes
    // back open and in the environment that was asked for.
    EXPECT_EQ(dupla.NumeroRP(), "");
    EXPECT_EQ(dupla.Situacao(), snEmAberto);
    EXPECT_EQ(dupla.Ambiente(), taProducao);
    EXPECT_FALSE(notas[0].Cancelada());

    // in homologation the key present there counts, the production one does not
    EXPECT_EQ(Keys(erp->ListarAusentes(taHomologacao, kCnpj, jan, fev)),
              (std::vector<std::string>{Chave(1), Chave(7), Chave(9), Chave(3)}));
}

TEST_F(ErpTest, XmlIsTheProcessedOneWithTheHighestNumber) {
    // Key 1 has three rows: 13 is the highest number but its XML has no nfeProc, so 12 wins over
    // 10; key 2 has only an unprocessed XML and key 3 no row, and both give an empty string.
    Row(Chave(1), 10, D(2026, 1, 5), false, "<?xml version=\"1.0\"?><nfeProc>dez</nfeProc>");
    Row(Chave(1), 12, D(2026, 1, 5), false, "<?xml version=\"1.0\"?><nfeProc>doze</nfeProc>");
    Row(Chave(1), 13, D(2026, 1, 5), false, "<NFe>treze, sem protocolo</NFe>");
    Row(Chave(2), 2, D(2026, 1, 5), false, "<NFe>sem protocolo</NFe>");
    auto erp = db_.Factory()->ERP()->Banco("ERP_LOJA");
    EXPECT_EQ(erp->Xml(Chave(1)), "<?xml version=\"1.0\"?><nfeProc>doze</nfeProc>");
    EXPECT_EQ(erp->Xml(Chave(2)), "");
    EXPECT_EQ(erp->Xml(Chave(3)), "");
}

TEST_F(ErpTest, DatabaseNameIsCheckedBeforeAnyStatement) {
    Row(Chave(1), 1, D(2026, 1, 5));
    auto erp = db_.Factory()->IdEmpresa(kIdEmpresa)->ERP();
    // Lists with whatever Banco was last set; size() only gives the lambda a result for Message.
    auto listar = [&] { return erp->ListarAusentes(taProducao, kCnpj, D(2026, 1, 1), D(2026, 1, 31)).size(); };
    // Before Banco is called at all, and then with a blank name, the call fails with this same
    // message.
    EXPECT_EQ(Message(listar), "Banco do ERP não informado.");
    EXPECT_EQ(Message([&] { erp->Banco("   ")->Xml("K"); }), "Banco do ERP não informado.");
    // Each name holds a hyphen, space, bracket, semicolon, accented letter, path or dot; each is
    // refused by both methods, with the name quoted in the message.
    for (const char* name : {"ERP-LOJA", "ERP LOJA", "ERP]LOJA", "[ERP]", "ERP;drop table x", "ÉRP", "../ERP_LOJA",
                             "ERP.dbo"}) {
        erp->Banco(name);
        EXPECT_EQ(Message(listar), std::string("Nome de banco inválido: ") + name);
        EXPECT_EQ(Message([&] { erp->Xml("K"); }), std::string("Nome de banco inválido: ") + name);
    }
    // nothing was left on the query: the next call with a valid name works
    EXPECT_EQ(erp->Banco("ERP_LOJA")->ListarAusentes(taProducao, kCnpj, D(2026, 1, 1), D(2026, 1, 31)).size(), 1u);
}

TEST_F(ErpTest, MissingErpFileIsAnErrorAndIsNotCreated) {
    // A name whose file does not exist in the folder.
    auto erp = db_.Factory()->ERP()->Banco("ERP_AUSENTE");
    // The message names the database, and the attempt leaves no file behind, so a mistyped name
    // does not create an empty ERP database.
    const std::string message = Message([&] { erp->Xml("K"); });
    EXPECT_NE(message.find("ERP_AUSENTE"), std::string::npos) << message;
    EXPECT_FALSE(plat::FileExists(db_.File("ERP_AUSENTE.sqlite")));
}

TEST_F(ErpTest, AnErpFileThatIsNoDatabaseIsNamedBeforeTheDriversText) {
    // A file of 2048 'x' bytes is not an SQLite database; the message gives the database name and
    // its file before the driver's own text.
    plat::WriteFileAtomic(db_.File("ERP_TEXTO.sqlite"), std::string(2048, 'x'));
    auto erp = db_.Factory()->IdEmpresa(kIdEmpresa)->ERP()->Banco("ERP_TEXTO");
    EXPECT_EQ(Message([&] { erp->Xml("K"); }), "Não foi possível abrir o banco do ERP \"ERP_TEXTO\" (arquivo " +
                                                  db_.File("ERP_TEXTO.sqlite") + "): file is not a database");
}

TEST_F(ErpTest, OneErpFileAttachedAtATimeAndAgainAfterAReopening) {
    Row(Chave(1), 1, D(2026, 1, 5), false, "<nfeProc>um</nfeProc>");
    // A second ERP file holding the same key with another XML, so each answer shows which file is
    // attached.
    auto outro =
        plat::db::NewSqliteConnection(db_.File("ERP_OUTRO.sqlite"), 0, plat::db::SqliteOpenMode::CreateIfMissing);
    app::data::CriarTabelaSaleCustodySqlite(*outro);
    outro->NewQuery()
        ->Add("insert into SaleCustody (SefazKey, NumberNote, Xml) values (:k, 1, '<nfeProc>outro</nfeProc>')")
        .ParamText("k", Chave(1))
        .ExecSQL();

    auto erp = db_.Factory()->ERP();
    // Counts the databases on the local connection: main plus whatever is attached to it.
    auto attached = [&] { return db_.Scalar("select count(*) from pragma_database_list").AsInteger(); };
    EXPECT_EQ(erp->Banco("ERP_LOJA")->Xml(Chave(1)), "<nfeProc>um</nfeProc>");
    EXPECT_EQ(erp->Banco("ERP_OUTRO")->Xml(Chave(1)), "<nfeProc>outro</nfeProc>");
    // The lower-case name reads ERP_LOJA's row again.
    EXPECT_EQ(erp->Banco("erp_loja")->Xml(Chave(1)), "<nfeProc>um</nfeProc>");
    // Three switches of file leave a single ERP file attached, not three.
    EXPECT_EQ(attached(), 2);  // main and one ERP file

    // Closing the local connection drops its attachment; the next call must attach ERP_LOJA again
    // for the XML to be found.
    db_.Components()->Connection()->Connection()->Close();
    EXPECT_EQ(erp->Xml(Chave(1)), "<nfeProc>um</nfeProc>");
}
