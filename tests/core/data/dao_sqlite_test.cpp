// Every operation of the local data-access objects against a real SQLite local database,
// made and reached as the program does (configuration, component façade, factory).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "core/data/mensagem_cloud.h"
#include "core/data/nota_eletronica.h"
#include "core/data/xml_content.h"
#include "core/model/nota_json.h"
#include "local_db.h"
#include "platform/clock.h"
#include "platform/db/sqlite.h"
#include <nlohmann/json.hpp>

#include "platform/base64.h"
#include "platform/guid.h"
#include "platform/text.h"
#include "fakes/codificado.h"
#include "fakes/process.h"
#include "fakes/test_pki.h"

using testing_app::LocalDb;
using testing_app::D;
using testing_app::Message;

namespace {

// Company ids as stored: the first one braced and in upper case, as SQL Server gives GUIDs.
constexpr const char* kA = "{6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B}";
// The same id as kA, in lower case and without braces: the one form the data-access objects hand
// ids back in.
constexpr const char* kAId = "6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b";
// Already in the lower-case, unbraced form, so rows of kB need no normalisation.
constexpr const char* kB = "3d0b7c52-8e14-4f6a-9b2d-61c7e8a4f905";

// One note row for Insert. The defaults give an authorised, normal-form production note of company
// kA, and tests change fields with designated initialisers. C++ requires those in this declaration
// order, so a call naming .forma before .situacao would not compile.
struct Row {
    std::string empresa = kA;
    std::string chave;
    // A double because numeroNota is read back as a float. Insert also casts it to int to build
    // the RP text, so 7 gives "RP7".
    double numero = 0;
    plat::TDateTime emissao = D(2026, 1, 10, 12);
    std::string situacao = "AUTORIZADA";
    // nullopt binds SQL NULL, which the mapping reads as homologation (the K10 row of the listings
    // test).
    std::optional<std::string> ambiente = "PRODUCAO";
    std::string forma = "NORMAL";
    std::optional<std::string> contingencia{};  // chaveContingencia; nullopt = NULL
    std::string protocolo{};
    std::string pathXml{};
    std::string erro{};
};

// Writes one note row straight through SQL, past the data-access objects, with a fresh GUID as its
// id. Several columns are derived: rp is "RP" followed by the number, valorTotal is the number
// times 1.5, the two paths put "envio-" and "cont-" before the key, the series is '1' and the
// status 100. So number 1 with key K1 gives RP1, 1.5 and envio-K1, as the listings test expects.
void Insert(const LocalDb& db, const Row& r) {
    auto q = db.Sql();
    q->Add("insert into nfce_notaeletronica (id, idEmpresa, ambiente, rp, serie, numeroNota, dataEmissao, valorTotal,")
        .Add("  formaEmissao, situacao, chaveEletronica, status, protocolo, pathXml, pathXmlEnvio, pathXmlContingencia,")
        .Add("  chaveContingencia, erro, dataErro)")
        .Add("values (:id, :empresa, :ambiente, :rp, '1', :numero, :emissao, :total, :forma, :situacao, :chave, 100,")
        .Add("  :protocolo, :pathXml, :envio, :pathCont, :contingencia, :erro, :dataErro)")
        .ParamText("id", plat::NewGuidText())
        .ParamText("empresa", r.empresa)
        .ParamText("rp", "RP" + std::to_string(static_cast<int>(r.numero)))
        .ParamFloat("numero", r.numero)
        .ParamDateTime("emissao", r.emissao)
        .ParamFloat("total", r.numero * 1.5)
        .ParamText("forma", r.forma)
        .ParamText("situacao", r.situacao)
        .ParamText("chave", r.chave)
        .ParamText("protocolo", r.protocolo, true)
        .ParamText("pathXml", r.pathXml, true)
        .ParamText("envio", "envio-" + r.chave)
        .ParamText("pathCont", "cont-" + r.chave)
        .ParamText("erro", r.erro, true);
    // An unset optional is bound with ParamNull and its column type, so the row holds NULL rather
    // than an empty text.
    if (r.ambiente)
        q->ParamText("ambiente", *r.ambiente);
    else
        q->ParamNull("ambiente", plat::db::ParamType::Text);
    if (r.contingencia)
        q->ParamText("contingencia", *r.contingencia);
    else
        q->ParamNull("contingencia", plat::db::ParamType::Text);
    // dataErro is set only when the row carries an error, and then to the emission time; this lets
    // the authorisation test see it cleared.
    if (r.erro.empty())
        q->ParamNull("dataErro", plat::db::ParamType::DateTime);
    else
        q->ParamDateTime("dataErro", r.emissao);
    q->ExecSQL();
}

// The numbers come in the listing's own order, so comparing them with a vector checks both which
// notes came back and their order.
std::vector<double> Numbers(const TZarpelModeloNotaEletronicaLista& notas) {
    std::vector<double> out;
    for (const auto& n : notas) out.push_back(n.NumeroNota());
    return out;
}

// Each test gets a fresh local database and the factory made from it. dao_ is declared after db_
// because members are initialised in declaration order, and the factory needs the database.
class DaoTest : public ::testing::Test {
protected:
    LocalDb db_;
    std::shared_ptr<IZarpelDAOFactory> dao_ = db_.Factory();
};

}  // namespace

// ---- companies ----

TEST_F(DaoTest, CompaniesAreListedWithNormalisedIdsAndFoundWhateverTheIdsForm) {
    // With no company rows the listing is empty rather than an error.
    EXPECT_TRUE(dao_->Empresa()->Listar().empty());
    // Inserts without a column list, so the eleven values follow the table's column order. kA goes
    // in braced and in upper case, as SQL Server gives it.
    db_.Sql()
        ->Add("insert into velquarine_empresa values (:a, 'Padaria Ltda', 'Padaria', '18456392000163', '111', 'SP',")
        .Add("  '1', 'HOM', '2', 'PROD', 'senha'),")
        .Add("  (:b, 'Mercado São João', 'São João', '07539168000119', '222', 'PR', '3', 'H', '4', 'P', 'x')")
        .ParamText("a", kA)
        .ParamText("b", kB)
        .ExecSQL();

    const auto lista = dao_->Empresa()->Listar();
    ASSERT_EQ(lista.size(), 2u);
    // The stored braced, upper-case id comes back normalised.
    EXPECT_EQ(lista[0].Id(), kAId);
    EXPECT_EQ(lista[0].Nome(), "Padaria Ltda");
    EXPECT_EQ(lista[0].NomeFantasia(), "Padaria");
    EXPECT_EQ(lista[0].NumDocumento(), "18456392000163");
    EXPECT_EQ(lista[0].UF(), "");  // the listing selects no UF: nothing beyond the four columns
    // Like the UF, the certificate password is left out of the listing.
    EXPECT_EQ(lista[0].CertificadoSenha(), "");
    EXPECT_EQ(lista[1].Nome(), "Mercado São João");

    // the braced upper-case row answers to the id in the form the program keeps it, and to others
    for (const std::string& id : {std::string(kAId), std::string(kA), std::string("6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B")}) {
        // Each of the three spellings (lower case unbraced, braced upper case, unbraced upper
        // case) finds the same row. A company found this way carries every column the listing left
        // out.
        const auto e = dao_->Empresa()->Buscar(id);
        ASSERT_TRUE(e) << id;
        EXPECT_EQ(e->Id(), kAId);
        EXPECT_EQ(e->InscricaoEstadual(), "111");
        EXPECT_EQ(e->UF(), "SP");
        EXPECT_EQ(e->CscHomId(), "1");
        EXPECT_EQ(e->CscHomCodigo(), "HOM");
        EXPECT_EQ(e->CscProdId(), "2");
        EXPECT_EQ(e->CscProdCodigo(), "PROD");
        EXPECT_EQ(e->CertificadoSenha(), "senha");
    }
    // An id that matches no row gives an empty result, not an exception.
    EXPECT_FALSE(dao_->Empresa()->Buscar("00000000-0000-0000-0000-000000000000"));
}

// ---- factory ----

TEST_F(DaoTest, FactoryHandsOutOneObjectPerGroupWithItsCompany) {
    // One note per company with different keys, so Existe shows which company the object is set
    // to.
    Insert(db_, {.empresa = kA, .chave = "KA", .numero = 1});
    Insert(db_, {.empresa = kB, .chave = "KB", .numero = 2});
    // IdEmpresa sets the company on the factory and returns the factory, so a group getter can be
    // chained after it.
    auto notas = dao_->IdEmpresa(kAId)->NotaEletronica();
    // The getter called without a company hands back the very object of the earlier call; each
    // group getter returns one shared object.
    EXPECT_EQ(dao_->NotaEletronica(), notas);
    EXPECT_EQ(dao_->Empresa(), dao_->Empresa());
    EXPECT_EQ(dao_->NotaEletronicaContent(), dao_->NotaEletronicaContent());
    EXPECT_EQ(dao_->MensagemMorta(), dao_->MensagemMorta());
    EXPECT_EQ(dao_->ERP(), dao_->ERP());
    EXPECT_EQ(dao_->MensagemCloud(), dao_->MensagemCloud());
    EXPECT_TRUE(notas->Existe("KA"));
    EXPECT_FALSE(notas->Existe("KB"));

    // a later hand-out for another company reaches the holder of the earlier reference too
    dao_->IdEmpresa(kB)->NotaEletronica();
    // The earlier reference now answers for kB: the company is held by the shared object, not by
    // the reference.
    EXPECT_FALSE(notas->Existe("KA"));
    EXPECT_TRUE(notas->Existe("KB"));

    // the queue type and the ERP database name stay as the last caller left them
    dao_->MensagemMorta()->Tipo(tmCloud);
    // A row of kB in the cloud dead-message table. It is counted only because the object kept both
    // the tmCloud type and company kB from the earlier calls.
    db_.Sql()->Add("insert into nfce_mensagemcloud_morta (Id, IdEmpresa, Mensagem) values ('1', :e, 'x')").ParamText("e", kB).ExecSQL();
    EXPECT_EQ(dao_->MensagemMorta()->Quantidade(), 1);
    // A database name of blanks counts as none, and Xml refuses with a message rather than running
    // a statement.
    dao_->ERP()->Banco("  ")->IdEmpresa(kB);
    EXPECT_EQ(Message([&] { dao_->ERP()->Xml("K"); }), "Banco do ERP não informado.");
}

// ---- notes ----

TEST_F(DaoTest, PeriodTakesWholeDaysAndLeavesTheNextMidnightOut) {
    // Each emission time and whether the period below must list it; Insert gives the n-th case the
    // number n.
    const struct {
        plat::TDateTime emissao;
        bool listed;
    } cases[] = {
        {D(2026, 1, 9, 23, 59, 59, 999), false},  // the day before
        {D(2026, 1, 10, 0, 0, 0), true},          // first instant of the first day
        {D(2026, 1, 11, 12, 30, 0), true},
        {D(2026, 1, 12, 23, 59, 59), true},       // last second of the last day
        {D(2026, 1, 12, 23, 59, 59, 997), true},
        {D(2026, 1, 12, 23, 59, 59, 999), true},  // SQLite keeps what SQL Server's datetime cannot
        {D(2026, 1, 13, 0, 0, 0), false},         // the next day's midnight
        {D(2026, 1, 13, 0, 0, 1), false},
    };
    int numero = 0;
    // Keys K1 to K8 and numbers 1 to 8, in case order; every note is kA's, the Row default.
    for (const auto& c : cases) Insert(db_, {.chave = "K" + std::to_string(++numero), .numero = double(numero), .emissao = c.emissao});
    // the bounds' times do not matter: the period is the whole of their days
    const auto notas = dao_->IdEmpresa(kAId)->NotaEletronica()->ListarPeriodo(D(2026, 1, 10, 15), D(2026, 1, 12, 8));
    std::vector<double> expected;
    numero = 0;
    for (const auto& c : cases) {
        ++numero;
        if (c.listed) expected.push_back(numero);
    }
    // The listing after this one puts both bounds on the third day, the first bound later in that
    // day than the second. It still gets the whole day: notes 4, 5 and 6.
    EXPECT_EQ(Numbers(notas), expected);
    // a one-day period holds the whole day
    EXPECT_EQ(Numbers(dao_->NotaEletronica()->ListarPeriodo(D(2026, 1, 12, 23), D(2026, 1, 12))),
              (std::vector<double>{4, 5, 6}));
}

TEST_F(DaoTest, ListingsSelectTheirNotesOfTheCompanyInNumberOrder) {
    // Every note shares one emission time, so only situation, environment, form and contingency
    // key decide which listings take it.
    const auto P = D(2026, 1, 15, 10);
    // number, situation, environment, form, contingency key
    Insert(db_, {.chave = "K5", .numero = 5, .emissao = P});
    Insert(db_, {.chave = "K1", .numero = 1, .emissao = P, .protocolo = "135260000000001"});
    Insert(db_, {.chave = "K2", .numero = 2, .emissao = P, .forma = "OFFLINE", .contingencia = "C2", .protocolo = "P2"});
    // A contingency key that is empty, not NULL.
    Insert(db_, {.chave = "K3", .numero = 3, .emissao = P, .forma = "OFFLINE", .contingencia = ""});
    Insert(db_, {.chave = "K4", .numero = 4, .emissao = P, .situacao = "CONTINGENCIA", .forma = "OFFLINE", .contingencia = "K4"});
    Insert(db_, {.chave = "K6", .numero = 6, .emissao = P, .situacao = "ERRO", .forma = "OFFLINE", .contingencia = "K6", .erro = "Rejeição"});
    Insert(db_, {.chave = "K7", .numero = 7, .emissao = P, .situacao = "CONTINGENCIA", .ambiente = "HOMOLOGACAO", .forma = "OFFLINE"});
    Insert(db_, {.chave = "K8", .numero = 8, .emissao = P, .situacao = "CONTINGENCIA", .forma = "NORMAL"});
    Insert(db_, {.chave = "K9", .numero = 9, .emissao = P, .situacao = "CANCELADA"});
    // The situation in lower case and a NULL environment: each falls to a default in the mapping.
    Insert(db_, {.chave = "K10", .numero = 10, .emissao = P, .situacao = "autorizada", .ambiente = std::nullopt});
    // A note of company kB in OFFLINE form with a contingency key; none of kA's listings may take
    // it.
    Insert(db_, {.empresa = kB, .chave = "KB", .numero = 0, .emissao = P, .forma = "OFFLINE", .contingencia = "CB"});

    auto notas = dao_->IdEmpresa(kAId)->NotaEletronica();
    const auto a = D(2026, 1, 1), b = D(2026, 1, 31);
    // All of kA's notes and none of kB's, ordered by number although they were inserted out of
    // order.
    EXPECT_EQ(Numbers(notas->ListarPeriodo(a, b)), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The situation must be exactly AUTORIZADA, whatever the form: K9 is cancelled, and K10's
    // lower-case word does not match.
    EXPECT_EQ(Numbers(notas->ListarAutorizadas(a, b)), (std::vector<double>{1, 2, 3, 5}));
    // Authorised with a contingency key. K3's empty key counts as none, just like NULL.
    EXPECT_EQ(Numbers(notas->ListarAutorizadasComContingencia(a, b)), (std::vector<double>{2}));
    // OFFLINE notes in CONTINGENCIA or ERRO for the asked environment. K8 is in CONTINGENCIA but
    // NORMAL form and stays out; K7 is homologation.
    EXPECT_EQ(Numbers(notas->ListarContingenciasPendentes(taProducao, a, b)), (std::vector<double>{4, 6}));
    // K7 has a NULL contingency key yet is listed, so the pending listing does not need one.
    EXPECT_EQ(Numbers(notas->ListarContingenciasPendentes(taHomologacao, a, b)), (std::vector<double>{7}));

    // the mapping: what each listing carries
    const auto todas = notas->ListarPeriodo(a, b);
    // By number the first note is K1, which was inserted second.
    const auto& n1 = todas[0];
    EXPECT_EQ(n1.IdEmpresa(), kAId);  // as stored: written braced and in upper case, kept in one form
    EXPECT_EQ(n1.NumeroRP(), "RP1");
    EXPECT_EQ(n1.Serie(), "1");
    EXPECT_EQ(n1.ChaveEletronica(), "K1");
    EXPECT_EQ(n1.ValorTotal(), 1.5);
    EXPECT_EQ(n1.DataEmissao(), P);
    EXPECT_EQ(n1.Situacao(), snAutorizada);
    EXPECT_EQ(n1.Ambiente(), taProducao);
    EXPECT_EQ(n1.PathXmlEnvio(), "envio-K1");
    EXPECT_EQ(n1.Protocolo(), "");  // not selected here
    // ListarPeriodo selects neither form nor status, so both keep the model's defaults.
    EXPECT_EQ(n1.FormaEmissao(), "");
    EXPECT_EQ(n1.Status(), 0);
    EXPECT_EQ(todas[1].ChaveContingencia(), "C2");
    EXPECT_EQ(todas[8].Situacao(), snCancelada);
    EXPECT_EQ(todas[9].Situacao(), snEmAberto);  // the word in lower case matches none
    EXPECT_EQ(todas[9].Ambiente(), taHomologacao);  // NULL environment

    // This listing, unlike ListarPeriodo, selects the protocol.
    EXPECT_EQ(notas->ListarAutorizadasComContingencia(a, b)[0].Protocolo(), "P2");
    // The pending listing carries the contingency path and the situation, but not PathXml.
    const auto pendente = notas->ListarContingenciasPendentes(taProducao, a, b)[0];
    EXPECT_EQ(pendente.PathXmlContingencia(), "cont-K4");
    EXPECT_EQ(pendente.Situacao(), snContingencia);
    EXPECT_EQ(pendente.PathXml(), "");
}

// A period read a part at a time gives what ListarPeriodo gives, in one order (notes of one
// number by key), whatever the part's size: numbers shared by several notes, rows repeating
// both number and key, a note without number, and another company's and another month's notes
// left out. Each note may run another statement of the object before the next part is read.
TEST_F(DaoTest, APeriodReadInPartsGivesEveryNoteOnce) {
    db_.ChaveSemIndiceUnico();  // rows repeating a key, as earlier files and SQL Server may hold
    const auto P = D(2026, 1, 15, 10);
    Insert(db_, {.chave = "K7", .numero = 7, .emissao = P});
    Insert(db_, {.chave = "K2b", .numero = 2, .emissao = P});
    Insert(db_, {.chave = "K2a", .numero = 2, .emissao = P});
    for (int i = 0; i < 3; ++i) Insert(db_, {.chave = "K3", .numero = 3, .emissao = P});
    Insert(db_, {.chave = "K1", .numero = 1, .emissao = P});
    Insert(db_, {.chave = "K2c", .numero = 2, .emissao = P});
    Insert(db_, {.chave = "K9", .numero = 9, .emissao = P});
    Insert(db_, {.chave = "SEM", .numero = 5, .emissao = P});
    // The number is nulled after the insert; it reads back as 0 and sorts first.
    db_.Sql()->Add("update nfce_notaeletronica set numeroNota = null where chaveEletronica = 'SEM'").ExecSQL();
    // kB's note and KF, issued the next month, both have number 4, which nothing in the period
    // uses; both must stay out.
    Insert(db_, {.empresa = kB, .chave = "KB", .numero = 4, .emissao = P});
    Insert(db_, {.chave = "KF", .numero = 4, .emissao = D(2026, 2, 1, 10)});

    auto notas = dao_->IdEmpresa(kAId)->NotaEletronica();
    const auto a = D(2026, 1, 1), b = D(2026, 1, 31);
    using Item = std::pair<double, std::string>;
    std::vector<Item> esperado;
    // The expected order is ListarPeriodo's notes stable-sorted by number, then key: the order the
    // walk in parts must give.
    for (const auto& n : notas->ListarPeriodo(a, b)) esperado.emplace_back(n.NumeroNota(), n.ChaveEletronica());
    std::stable_sort(esperado.begin(), esperado.end());
    ASSERT_EQ(esperado, (std::vector<Item>{{0, "SEM"}, {1, "K1"}, {2, "K2a"}, {2, "K2b"}, {2, "K2c"}, {3, "K3"},
                                           {3, "K3"}, {3, "K3"}, {7, "K7"}, {9, "K9"}}));
    // The count includes the three repeated K3 rows and the note without a number.
    EXPECT_EQ(notas->ContarPeriodo(a, b), 10);
    // A period that starts after every note's day counts nothing.
    EXPECT_EQ(notas->ContarPeriodo(D(2026, 1, 16), b), 0);

    // Part sizes of one, around the total of ten, and far above it, so part edges fall inside the
    // run of three K3 rows and inside the run of number 2.
    for (int32_t porParte : {1, 2, 3, 4, 9, 10, 11, 5000}) {
        std::vector<Item> lidas;
        // The walk hands each note to the callback. The Existe call inside runs another statement
        // on the same object while the walk is between parts.
        notas->PercorrerPeriodo(a, b, porParte, [&](const TZarpelModeloNotaEletronica& n) {
            lidas.emplace_back(n.NumeroNota(), n.ChaveEletronica());
            EXPECT_FALSE(notas->Existe("nenhuma"));
        });
        EXPECT_EQ(lidas, esperado) << porParte;
    }
    int32_t nenhuma = 0;
    // An empty period never calls the callback.
    notas->PercorrerPeriodo(D(2026, 1, 16), b, 3, [&](const TZarpelModeloNotaEletronica&) { ++nenhuma; });
    EXPECT_EQ(nenhuma, 0);
}

// The authorised notes read a part at a time are those of ListarAutorizadas, notes of one
// number by key, whatever the part's size.
TEST_F(DaoTest, TheAuthorisedNotesReadInPartsAreThoseOfListarAutorizadas) {
    db_.ChaveSemIndiceUnico();  // rows repeating a key, as earlier files and SQL Server may hold
    const auto P = D(2026, 1, 15, 10);
    Insert(db_, {.chave = "K2b", .numero = 2, .emissao = P});
    // A CONTINGENCIA note and an ERRO note share numbers with authorised ones, to show the walk
    // filters by situation and not by number alone.
    Insert(db_, {.chave = "C1", .numero = 1, .emissao = P, .situacao = "CONTINGENCIA"});
    Insert(db_, {.chave = "K2a", .numero = 2, .emissao = P});
    for (int i = 0; i < 2; ++i) Insert(db_, {.chave = "K3", .numero = 3, .emissao = P});
    Insert(db_, {.chave = "E3", .numero = 3, .emissao = P, .situacao = "ERRO"});
    Insert(db_, {.chave = "K5", .numero = 5, .emissao = P});
    Insert(db_, {.empresa = kB, .chave = "KB", .numero = 4, .emissao = P});

    auto notas = dao_->IdEmpresa(kAId)->NotaEletronica();
    const auto a = D(2026, 1, 1), b = D(2026, 1, 31);
    using Item = std::pair<double, std::string>;
    std::vector<Item> esperado;
    for (const auto& n : notas->ListarAutorizadas(a, b)) esperado.emplace_back(n.NumeroNota(), n.ChaveEletronica());
    std::stable_sort(esperado.begin(), esperado.end());
    // C1, E3 and kB's note are out; both K3 rows stay.
    ASSERT_EQ(esperado, (std::vector<Item>{{2, "K2a"}, {2, "K2b"}, {3, "K3"}, {3, "K3"}, {5, "K5"}}));
    // Part sizes below, at and far above the five notes.
    for (int32_t porParte : {1, 2, 3, 5000}) {
        std::vector<Item> lidas;
        notas->PercorrerAutorizadas(a, b, porParte,
                                    [&](const TZarpelModeloNotaEletronica& n) { lidas.emplace_back(n.NumeroNota(), n.ChaveEletronica()); });
        EXPECT_EQ(lidas, esperado) << porParte;
    }
}

TEST_F(DaoTest, MarcarAutorizadaRecordsTheAuthorisation) {
    // A CONTINGENCIA note of kA with an old protocol, path and error, and a note of kB with the
    // same key.
    Insert(db_, {.chave = "C1", .numero = 1, .situacao = "CONTINGENCIA", .forma = "OFFLINE", .protocolo = "PROT-ANTIGO",
                 .pathXml = "antigo.xml", .erro = "Rejeição 225"});
    Insert(db_, {.empresa = kB, .chave = "C1", .numero = 1, .situacao = "CONTINGENCIA"});
    auto notas = dao_->IdEmpresa(kAId)->NotaEletronica();
    // A row's situation, status, protocol, path and error, plus whether dataErro is set, joined by
    // bars. It gives "none" when the company has no row with that key.
    auto row = [&](const char* empresa, const char* chave) {
        auto q = db_.Sql();
        q->Add("select situacao, status, protocolo, pathXml, erro, dataErro from nfce_notaeletronica")
            .Add("where idEmpresa = :e and chaveEletronica = :c")
            .ParamText("e", empresa)
            .ParamText("c", chave);
        auto ds = q->Open();
        return ds->Eof() ? std::string("none")
                         : ds->FieldByName("situacao").AsString() + "|" + ds->FieldByName("status").AsString() + "|" +
                               ds->FieldByName("protocolo").AsString() + "|" + ds->FieldByName("pathXml").AsString() +
                               "|" + ds->FieldByName("erro").AsString() + "|" +
                               (ds->FieldByName("dataErro").IsNull() ? "null" : "set");
    };

    // an empty protocol and path keep the stored ones; the error goes
    notas->MarcarAutorizada("C1", "C1", "", "", 100);
    // The arguments are the old key, the new key, the XML path, the protocol and the status. An
    // empty path and protocol keep the stored ones, while the situation and status are written and
    // the error and dataErro are cleared.
    EXPECT_EQ(row(kAId, "C1"), "AUTORIZADA|100|PROT-ANTIGO|antigo.xml||null");
    // a new key, protocol and path
    notas->MarcarAutorizada("C1", "A1", "novo.xml", "135260000000009", 150);
    // The row now holds the new key, so the old key finds nothing.
    EXPECT_EQ(row(kAId, "C1"), "none");
    EXPECT_EQ(row(kAId, "A1"), "AUTORIZADA|150|135260000000009|novo.xml||null");
    // the other company's row with the same key is untouched; an unknown key is no error
    EXPECT_EQ(row(kB, "C1"), "CONTINGENCIA|100||||null");
    // A key with no row changes nothing and creates no row.
    notas->MarcarAutorizada("NADA", "X", "", "", 100);
    EXPECT_EQ(row(kAId, "X"), "none");
}

TEST_F(DaoTest, InserirWritesTheNotesOwnCompanyAndExisteFindsIt) {
    // A note of company kB. The contingency key is set only to show that it is not written.
    TZarpelModeloNotaEletronica nota;
    nota.IdEmpresa(kB)
        .NumeroRP("123")
        .Serie("2")
        .NumeroNota(77)
        .DataEmissao(D(2026, 1, 5, 9, 30, 15))
        .ValorTotal(12.34)
        .ChaveEletronica("41260107539168000119650020000000771123456780")
        .Situacao(snAutorizada)
        .Ambiente(taHomologacao)
        .FormaEmissao("NORMAL")
        .Status(100)
        .Protocolo("141260000000077")
        .PathXml("c:\\xml\\77.xml")
        .ChaveContingencia("não gravada");
    // The object is set to kA, but Inserir writes the note's own company.
    auto notas = dao_->IdEmpresa(kAId)->NotaEletronica();
    notas->Inserir(nota);

    auto q = db_.Sql();
    q->Add("select * from nfce_notaeletronica");
    const auto ds = q->Open();
    ASSERT_FALSE(ds->Eof());
    const std::string id = ds->FieldByName("id").AsString();
    // A GUID in braces is 38 characters: 36 plus the two braces.
    EXPECT_EQ(id.size(), 38u);
    EXPECT_EQ(id, plat::UpperAscii(id));
    EXPECT_EQ(id.front(), '{');
    EXPECT_EQ(ds->FieldByName("idEmpresa").AsString(), kB);
    EXPECT_EQ(ds->FieldByName("ambiente").AsString(), "HOMOLOGACAO");
    EXPECT_EQ(ds->FieldByName("rp").AsString(), "123");
    EXPECT_EQ(ds->FieldByName("serie").AsString(), "2");
    EXPECT_EQ(ds->FieldByName("numeroNota").AsFloat(), 77);
    EXPECT_EQ(ds->FieldByName("dataEmissao").AsDateTime(), D(2026, 1, 5, 9, 30, 15));
    EXPECT_EQ(ds->FieldByName("valorTotal").AsFloat(), 12.34);
    EXPECT_EQ(ds->FieldByName("formaEmissao").AsString(), "NORMAL");
    EXPECT_EQ(ds->FieldByName("situacao").AsString(), "AUTORIZADA");
    EXPECT_EQ(ds->FieldByName("status").AsInteger(), 100);
    EXPECT_EQ(ds->FieldByName("protocolo").AsString(), "141260000000077");
    EXPECT_EQ(ds->FieldByName("pathXml").AsString(), "c:\\xml\\77.xml");
    // integrado starts at 0, although the note says nothing about it.
    EXPECT_EQ(ds->FieldByName("integrado").AsInteger(), 0);
    for (const char* untouched : {"pathXmlEnvio", "pathXmlContingencia", "chaveContingencia", "erro", "dataErro"})
        EXPECT_TRUE(ds->FieldByName(untouched).IsNull()) << untouched;

    EXPECT_FALSE(notas->Existe(nota.ChaveEletronica()));  // another company's
    // The braced, upper-case form of kB finds the row written in the lower-case form.
    EXPECT_TRUE(dao_->IdEmpresa("{3D0B7C52-8E14-4F6A-9B2D-61C7E8A4F905}")->NotaEletronica()->Existe(nota.ChaveEletronica()));
    // An empty key finds nothing.
    EXPECT_FALSE(notas->Existe(""));

    // Inserir checks nothing itself (callers ask Existe first): the table's own key refuses a
    // second row of the same company and key
    EXPECT_EQ(Message([&] { dao_->NotaEletronica()->Inserir(nota); }),
              "UNIQUE constraint failed: nfce_notaeletronica.idEmpresa, nfce_notaeletronica.chaveEletronica");
    // The refused second row left the table as it was.
    EXPECT_EQ(db_.Scalar("select count(*) from nfce_notaeletronica").AsInteger(), 1);
    EXPECT_TRUE(dao_->NotaEletronica()->Existe(nota.ChaveEletronica()));
}

// ---- note contents ----

TEST_F(DaoTest, ContentKeepsTheXmlBytesBothWays) {
    // Non-ASCII characters and CR LF breaks, so that bytes and breaks are checked separately.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<NFe><xNome>Padaria São João &amp; Cia — Açúcar</xNome>\r\n"
        "<xProd>PÃO FRANCÊS</xProd></NFe>";
    TZarpelModeloNotaEletronica nota;
    nota.NumeroRP("55").Serie("1").NumeroNota(10);
    const std::string chave = "35260118456392000163650010000000101123456784";
    auto content = dao_->IdEmpresa(kAId)->NotaEletronicaContent();
    // Salvar takes the note for its series, number and RP, then the key and the XML.
    content->Salvar(nota, chave, xml);

    // stored as Base64 of the UTF-8 bytes, CR LF every 76 characters
    auto q = db_.Sql();
    q->Add("select idEmpresa, serie, numeroNota, rp, xmlContent64 from nfce_notaeletronica_content");
    const auto ds = q->Open();
    // Base64 of the UTF-8 bytes, wrapped at 76 characters. Every 57 bytes fill one line, and this
    // XML is longer than that, so a break must appear.
    EXPECT_EQ(ds->FieldByName("xmlContent64").AsString(), plat::Base64EncodeLines(xml, 76));
    EXPECT_NE(ds->FieldByName("xmlContent64").AsString().find("\r\n"), std::string::npos);
    EXPECT_EQ(ds->FieldByName("idEmpresa").AsString(), kAId);
    EXPECT_EQ(ds->FieldByName("rp").AsString(), "55");
    EXPECT_EQ(ds->FieldByName("numeroNota").AsFloat(), 10);

    // read back: the same UTF-8 bytes, line breaks removed
    auto notas = dao_->NotaEletronica();
    // Read back, an unsigned note loses every CR and LF, including those inside element text.
    std::string oneLine = xml;
    std::erase(oneLine, '\r');
    std::erase(oneLine, '\n');
    EXPECT_EQ(notas->XmlContent(chave), oneLine);
    // The stream form gives the same text.
    EXPECT_EQ(notas->XmlContentStream(chave), oneLine);
    // a read-and-store round trip changes nothing
    content->Salvar(nota, chave, notas->XmlContent(chave));
    EXPECT_EQ(notas->XmlContent(chave), oneLine);

    // For a missing key, XmlContent gives empty text and the stream gives no value.
    EXPECT_EQ(notas->XmlContent("SEMCONTEUDO"), "");
    EXPECT_EQ(notas->XmlContentStream("SEMCONTEUDO"), std::nullopt);
    // another company's content is not this company's
    EXPECT_EQ(dao_->IdEmpresa(kB)->NotaEletronica()->XmlContent(chave), "");
}

namespace {

// A note with line breaks in a text and between its elements, signed by xmlsec1 with the test
// company certificate as it came (breaks and all); written to `dir`.
std::string NotaAssinadaComQuebras(const std::string& dir) {
    // A template with breaks between elements and inside infCpl, and empty digest, signature and
    // certificate slots for xmlsec1 to fill.
    const std::string modelo =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe35260118456392000163650010000000101123456784\" "
        "versao=\"4.00\">\n  <ide><cUF>35</cUF></ide>\n  <infAdic><infCpl>Linha 1\nLinha 2</infCpl></infAdic>\n"
        "</infNFe><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
        "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
        "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
        "<Reference URI=\"#NFe35260118456392000163650010000000101123456784\"><Transforms>"
        "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
        "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
        "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue/></Reference></SignedInfo>"
        "<SignatureValue/><KeyInfo><X509Data/></KeyInfo></Signature></NFe>\n";
    plat::WriteFileAtomic(dir + "/modelo.xml", modelo);
    const fakes::IssuedCert& cert = fakes::TestPki::Shared().Company();
    // Signs the template with the test company's key and certificate, with the Id attribute of
    // infNFe as the reference target; this needs the xmlsec1 program.
    fakes::RunChecked({"xmlsec1", "--sign", "--privkey-pem", cert.keyPem + "," + cert.certPem, "--id-attr:Id",
                       "http://www.portalfiscal.inf.br/nfe:infNFe", "--output", dir + "/assinada.xml", dir + "/modelo.xml"});
    return plat::ReadFileBytes(dir + "/assinada.xml");
}

// Writes the text to a file and asks xmlsec1 to verify it against the test CA; the result is true
// only on exit code 0.
bool XmlsecVerifica(const std::string& dir, const std::string& xml) {
    plat::WriteFileAtomic(dir + "/lida.xml", xml);
    return fakes::RunCommand({"xmlsec1", "--verify", "--trusted-pem", fakes::TestPki::Shared().CaCertPem(),
                              "--id-attr:Id", "http://www.portalfiscal.inf.br/nfe:infNFe", dir + "/lida.xml"})
               .exitCode == 0;
}

}  // namespace

TEST_F(DaoTest, ASignedNoteComesBackAsSignedWithOnlyTheBreaksAroundItsRoot) {
    const std::string dir = fakes::NewScratchFolder("assinada");
    const std::string assinada = NotaAssinadaComQuebras(dir);
    // The freshly signed note must verify and keep its inner break, or the rest of the test would
    // prove nothing.
    ASSERT_TRUE(XmlsecVerifica(dir, assinada));
    ASSERT_NE(assinada.find("Linha 1\nLinha 2"), std::string::npos);
    // as a file read line by line and stored with CR LF line ends
    std::string guardada = plat::ReplaceAll(assinada, "\n", "\r\n");
    guardada = "\r\n" + guardada + "<!-- fim -->\r\n";
    TZarpelModeloNotaEletronica nota;
    const std::string chave = "35260118456392000163650010000000101123456784";
    dao_->IdEmpresa(kAId)->NotaEletronicaContent()->Salvar(nota, chave, guardada);

    const std::string lida = dao_->NotaEletronica()->XmlContent(chave);
    // Where the root starts, and where it ends just past "</NFe>", whose six characters the +6
    // adds.
    const std::size_t raiz = guardada.find("<NFe"), fimRaiz = guardada.rfind("</NFe>") + 6;
    // The expected text: the declaration without its break, the root byte for byte with its inner
    // CR LF kept, and the trailing comment without breaks.
    EXPECT_EQ(lida, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + guardada.substr(raiz, fimRaiz - raiz) +
                        "<!-- fim -->");
    // The text read back still verifies with xmlsec1.
    EXPECT_TRUE(XmlsecVerifica(dir, lida));
    // For a signed note too, the stream form matches the text form.
    EXPECT_EQ(dao_->NotaEletronica()->XmlContentStream(chave), lida);
    // stored again as read, it reads the same
    dao_->NotaEletronicaContent()->Salvar(nota, chave, lida);
    EXPECT_EQ(dao_->NotaEletronica()->XmlContent(chave), lida);
}

TEST(XmlContent, OnlyAnXmlDsigSignatureElementMakesANoteSigned) {
    const std::string assinada =
        "<NFe><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo/></Signature></NFe>";
    // Each text and whether it counts as signed.
    const std::pair<std::string, bool> cases[] = {
        {assinada, true},
        // told on the text in its own encoding
        {"\xFF\xFE" + fakes::Codificado(assinada, "UTF-16LE"), true},
        {"\xFE\xFF" + fakes::Codificado("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" + assinada, "UTF-16BE"), true},
        // the characters of one in a comment or a text are none
        {"<NFe><!-- <Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/> --></NFe>", false},
        {"<NFe><infCpl><![CDATA[<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">]]></infCpl></NFe>", false},
        {"<NFe xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:Signature>x</ds:Signature></NFe>", true},
        {"<NFe><Signature\r\n xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></NFe>", true},
        {"<NFe><infCpl>Signature http://www.w3.org/2000/09/xmldsig#</infCpl></NFe>", false},
        {"<NFe><SignatureValue xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></NFe>", false},
        {"<NFe><Signature/></NFe>", false},
    };
    // The check reads the document itself. A Signature element in the XML-DSig namespace counts,
    // whether the namespace is the default or a prefix, in UTF-8 or in UTF-16 with a byte-order
    // mark. Plain text, a comment, CDATA, SignatureValue, or a Signature without the namespace do
    // not count.
    for (const auto& [xml, assinado] : cases) EXPECT_EQ(app::data::XmlAssinado(xml), assinado) << xml;
    // unsigned, every break goes
    EXPECT_EQ(app::data::DecodificarXmlContent(plat::Base64Encode("<NFe>\r\n<a>1\n2</a></NFe>\r\n")), "<NFe><a>12</a></NFe>");
}

TEST_F(DaoTest, ContentIsOneRowPerCompanyAndKey) {
    const std::string chave = "35260118456392000163650010000000101123456784";
    // a row stored by the issuing product under the braced upper-case id
    db_.Sql()
        ->Add("insert into nfce_notaeletronica_content (idEmpresa, chaveEletronica, serie, numeroNota, rp, xmlContent64)")
        .Add("values (:e, :c, '1', 10, 'RP', :x)")
        .ParamText("e", kA)
        .ParamText("c", chave)
        .ParamText("x", plat::Base64Encode("<antigo/>"))
        .ExecSQL();
    TZarpelModeloNotaEletronica nota;
    // The RP is blanks, so Salvar must put something else in its place.
    nota.NumeroRP("  ").Serie("3").NumeroNota(11);
    auto content = dao_->IdEmpresa(kAId)->NotaEletronicaContent();
    // Two saves for kA must update the row stored under the braced id, not add another.
    content->Salvar(nota, chave, "<primeiro/>");
    content->Salvar(nota, chave, "<segundo/>");
    // The same key under kB makes a second row.
    dao_->IdEmpresa(kB)->NotaEletronicaContent()->Salvar(nota, chave, "<outra/>");

    // Two rows in all: kA's one row, updated twice, and kB's.
    EXPECT_EQ(db_.Scalar("select count(*) from nfce_notaeletronica_content").AsInteger(), 2);
    EXPECT_EQ(dao_->IdEmpresa(kAId)->NotaEletronica()->XmlContent(chave), "<segundo/>");
    EXPECT_EQ(dao_->IdEmpresa(kB)->NotaEletronica()->XmlContent(chave), "<outra/>");
    auto q = db_.Sql();
    q->Add("select idEmpresa, serie, numeroNota, rp from nfce_notaeletronica_content where idEmpresa = :e").ParamText("e", kAId);
    const auto ds = q->Open();
    EXPECT_EQ(ds->FieldByName("idEmpresa").AsString(), kAId);  // the same row, its id in the stored form
    EXPECT_EQ(ds->FieldByName("serie").AsString(), "3");
    EXPECT_EQ(ds->FieldByName("numeroNota").AsFloat(), 11);
    EXPECT_EQ(ds->FieldByName("rp").AsString(), "12345678");  // no RP number: the key's numeric code
}

TEST_F(DaoTest, ContentOfBlanksOnlyGivesNoStream) {
    TZarpelModeloNotaEletronica nota;
    // Content made only of blanks and a line break.
    dao_->IdEmpresa(kAId)->NotaEletronicaContent()->Salvar(nota, "K", " \r\n ");
    // The break is removed and the two blanks stay; the stream gives no value for such content.
    EXPECT_EQ(dao_->NotaEletronica()->XmlContent("K"), "  ");
    EXPECT_EQ(dao_->NotaEletronica()->XmlContentStream("K"), std::nullopt);
}

// ---- dead messages ----

namespace {

std::string Mensagem(const std::string& chave, const std::string& contingencia = "") {
    TZarpelModeloNotaEletronica n;
    n.ChaveEletronica(chave).ChaveContingencia(contingencia).NumeroNota(12.5).Ambiente(taProducao);
    return app::NotaEletronicaParaJson(n);
}

// Writes a dead message straight into the table of the given type, with a fresh GUID as its id.
void Morta(const LocalDb& db, TZarpelTipoMensagem tipo, const std::string& empresa, const std::string& mensagem) {
    db.Sql()
        ->AddFormat("insert into %s (Id, IdEmpresa, Mensagem) values (:id, :e, :m)", TabelaMensagemMorta(tipo))
        .ParamText("id", plat::NewGuidText())
        .ParamText("e", empresa)
        .ParamText("m", mensagem)
        .ExecSQL();
}

}  // namespace

TEST_F(DaoTest, DeadMessagesAreCountedListedAndRemovedPerCompany) {
    Morta(db_, tmLocal, kA, Mensagem("K1"));
    Morta(db_, tmLocal, kA, Mensagem("K2", "C2"));
    Morta(db_, tmLocal, kA, R"({"chaveEletronica" : "K3"})");  // blanks around the colon
    Morta(db_, tmLocal, kA, "não é JSON");
    Morta(db_, tmLocal, kA, R"({"chaveEletronica":""})");
    Morta(db_, tmLocal, kB, Mensagem("K1"));
    Morta(db_, tmLocal, kB, Mensagem("K2", "C2"));
    Morta(db_, tmCloud, kA, Mensagem("K9"));

    auto mortas = dao_->IdEmpresa(kAId)->MensagemMorta()->Tipo(tmLocal);
    // The count takes every row of the company and type, even those that cannot be read as notes.
    EXPECT_EQ(mortas->Quantidade(), 5);
    const auto notas = mortas->ListarNotas();
    ASSERT_EQ(notas.size(), 3u);  // the text that is no JSON and the note without key are skipped
    EXPECT_EQ(notas[0].ChaveEletronica(), "K1");
    // The fractional number survives the JSON.
    EXPECT_EQ(notas[0].NumeroNota(), 12.5);
    EXPECT_EQ(notas[2].ChaveEletronica(), "K3");

    // by key alone; by key or contingency key; never another company's
    EXPECT_TRUE(mortas->Remover("K1", ""));
    // Found through the contingency key C2, although the key itself matches nothing.
    EXPECT_TRUE(mortas->Remover("NAO-ESTA", "C2"));
    // Already removed, so the answer is false.
    EXPECT_FALSE(mortas->Remover("K1", ""));
    EXPECT_FALSE(mortas->Remover("K3", ""));  // written with blanks: not found by key
    EXPECT_EQ(mortas->Quantidade(), 3);
    // kB's rows are untouched.
    EXPECT_EQ(dao_->IdEmpresa(kB)->MensagemMorta()->Quantidade(), 2);
    EXPECT_EQ(mortas->Tipo(tmCloud)->Quantidade(), 0);  // the factory's company is kB now
    EXPECT_EQ(dao_->IdEmpresa(kA)->MensagemMorta()->Quantidade(), 1);  // and the type stays tmCloud
    // kA's K9 row in the cloud table goes: its key matches, although C9 matches nothing.
    EXPECT_TRUE(dao_->MensagemMorta()->Remover("K9", "C9"));
    EXPECT_EQ(dao_->MensagemMorta()->Quantidade(), 0);
}

namespace {

// The ids left in a dead-message table, in order.
std::vector<std::string> IdsRestantes(const LocalDb& db, TZarpelTipoMensagem tipo) {
    auto q = db.Sql();
    q->AddFormat("select Id from %s order by Id", TabelaMensagemMorta(tipo));
    std::vector<std::string> ids;
    const auto ds = q->Open();
    for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(ds->FieldByIndex(0).AsString());
    return ids;
}

}  // namespace

// The index read once and the removal by id find, note after note, exactly the messages the
// search of each note finds: the same answers and the same rows left.
TEST(DeadMessageIndex, RemovesWhatTheSearchOfEachNoteRemoves) {
    // Thirteen messages covering the cases on which the index and the search must agree.
    const struct {
        const char* id;
        const char* empresa;
        std::string mensagem;
    } mensagens[] = {
        {"m01", kA, Mensagem("K1")},
        {"m02", kA, Mensagem("K1")},                       // two messages of one note
        {"m03", kA, Mensagem("K2", "C2")},                 // found by either key
        {"m04", kA, Mensagem("K3", "C1")},                 // names K3 and, as contingency, C1
        {"m05", kA, Mensagem("K10")},                      // K1 is no prefix of K10
        {"m06", kA, R"({"CHAVEELETRONICA":"k4"})"},        // letters without regard to case
        {"m07", kA, R"({"chaveEletronica" : "K5"})"},      // blanks around the colon: never found
        {"m08", kA, R"({"chaveEletronica":"K6","x":{"chaveEletronica":"K7"}})"},  // names two notes
        {"m09", kA, R"({"chaveContingencia":"K8"})"},      // a key found only as a contingency key
        {"m10", kA, R"({"chaveEletronica":"K9)"},          // no closing quote
        {"m11", kA, "não é JSON K1"},
        {"m12", kB, Mensagem("K1")},                       // another company's
        {"m13", kA, R"({"chaveEletronica":""})"},
    };
    // The notes in the order they are removed. Repeats and keys met earlier check that a removed
    // message is not found again.
    const struct {
        const char* chave;
        const char* contingencia;
    } notas[] = {{"K1", ""},  {"K1", ""},   {"NAO", "C2"}, {"K2", "C2"}, {"X", "C1"}, {"K3", ""}, {"K4", ""},
                 {"K5", ""},  {"K7", ""},   {"K6", "K7"},  {"K8", ""},   {"Y", "K8"}, {"K9", ""}, {"K10", "C10"},
                 {"", ""}};

    // The same messages in both tables: the local one searched note by note, the cloud one indexed.
    LocalDb db;
    // The same rows, ids included, go into both tables.
    for (const TZarpelTipoMensagem tipo : {tmLocal, tmCloud})
        for (const auto& m : mensagens)
            db.Sql()
                ->AddFormat("insert into %s (Id, IdEmpresa, Mensagem) values (:id, :e, :m)", TabelaMensagemMorta(tipo))
                .ParamText("id", m.id)
                .ParamText("e", m.empresa)
                .ParamText("m", m.mensagem)
                .ExecSQL();
    auto mortas = db.Factory()->IdEmpresa(kAId)->MensagemMorta();
    // The index is read once, before any removal, and is not rebuilt as rows go; it must still
    // agree at every step.
    const TZarpelIndiceMensagensMortas indice = mortas->Tipo(tmCloud)->Indexar();
    for (const auto& nota : notas) {
        SCOPED_TRACE(std::string(nota.chave) + " / " + nota.contingencia);
        // Every note here has keys the index can handle.
        ASSERT_TRUE(TZarpelIndiceMensagensMortas::Cobre(nota.chave, nota.contingencia));
        const std::vector<std::string> ids = indice.Ids(nota.chave, nota.contingencia);
        // With no ids the removal is skipped and counts as nothing removed.
        const bool removeu = !ids.empty() && mortas->Tipo(tmCloud)->RemoverIds(ids);
        // Note by note, the answer of the removal by id must equal the search's answer.
        EXPECT_EQ(removeu, mortas->Tipo(tmLocal)->Remover(nota.chave, nota.contingencia));
        EXPECT_EQ(IdsRestantes(db, tmCloud), IdsRestantes(db, tmLocal));
    }
    // What is left: blanks around the colon (m07), no closing quote (m10), text that is not JSON
    // although it holds K1 (m11), and kB's message (m12).
    EXPECT_EQ(IdsRestantes(db, tmLocal), (std::vector<std::string>{"m07", "m10", "m11", "m12"}));
}

TEST(DeadMessageIndex, KeysTheLikeWouldReadAsAPatternAreLeftToTheSearch) {
    // A plain 44-digit key is covered.
    EXPECT_TRUE(TZarpelIndiceMensagensMortas::Cobre("35240612345678000190650010000000271000000271", ""));
    // A LIKE wildcard, a bracket, a double quote or a non-ASCII character in either key puts the
    // note out of the index's reach.
    for (const char* chave : {"K%", "K_1", "[K]", "K\"1", "K\xc3\xa9"}) {
        EXPECT_FALSE(TZarpelIndiceMensagensMortas::Cobre(chave, "")) << chave;
        EXPECT_FALSE(TZarpelIndiceMensagensMortas::Cobre("K1", chave)) << chave;
    }
}

// Many ids go in several statements.
TEST_F(DaoTest, RemovalByIdTakesManyIds) {
    // 1200 messages for one note and one message for another.
    for (int i = 0; i < 1200; ++i) Morta(db_, tmCloud, kA, Mensagem("K1"));
    Morta(db_, tmCloud, kA, Mensagem("K2"));
    auto mortas = dao_->IdEmpresa(kAId)->MensagemMorta()->Tipo(tmCloud);
    const auto indice = mortas->Indexar();
    // All 1200 ids of K1 come from the index.
    EXPECT_EQ(indice.Ids("K1", "").size(), 1200u);
    // Removing them all leaves only K2's message.
    EXPECT_TRUE(mortas->RemoverIds(indice.Ids("K1", "")));
    EXPECT_EQ(mortas->Quantidade(), 1);
    // The same ids a second time remove nothing, so the answer is false.
    EXPECT_FALSE(mortas->RemoverIds(indice.Ids("K1", "")));
}

TEST_F(DaoTest, DeadMessageThatIsJsonButNoObjectEndsTheListing) {
    // Valid JSON, but an array rather than an object.
    Morta(db_, tmCloud, kA, "[1, 2]");
    auto mortas = dao_->IdEmpresa(kAId)->MensagemMorta()->Tipo(tmCloud);
    // ListarNotas throws on such a row, whereas it skips text that is not JSON.
    EXPECT_ANY_THROW(mortas->ListarNotas());
    EXPECT_EQ(mortas->Quantidade(), 1);  // the object is ready for the next statement
}

// ---- cloud outbox ----

TEST_F(DaoTest, OutboxRowsCarryTheNoteAndTheirNextExecution) {
    // A manual clock, set to a time with 250 ms, installed as the program's clock.
    auto clock = std::make_shared<plat::ManualClock>(D(2026, 3, 5, 14, 7, 9, 250));
    plat::SetClock(clock);
    // Puts the clock back when the test ends, including an early return from an ASSERT, so later
    // tests do not see the manual clock.
    struct Restore {
        ~Restore() { plat::SetClock(nullptr); }
    } restore;

    TZarpelModeloNotaEletronica nota;
    nota.IdEmpresa(kAId).NumeroRP("9").Serie("1").NumeroNota(9).DataEmissao(D(2026, 3, 1, 8)).ValorTotal(19.9)
        .ChaveEletronica("K9").Situacao(snAutorizada).FormaEmissao("OFFLINE").Status(100).Protocolo("P9");
    auto outbox = dao_->IdEmpresa(kAId)->MensagemCloud();
    outbox->EnfileirarIntegracao(nota);
    clock->AdvanceMs(1000);
    // The same note is queued again, one second later.
    outbox->EnfileirarIntegracao(nota);
    // A numbering message: environment, series, number and the XML path.
    outbox->EnfileirarNumeracao(taHomologacao, "2", 41, "c:\\inut\\41.xml");

    auto q = db_.Sql();
    // Ordered by time, then by action; the second integration and the numbering share one time.
    q->Add("select * from nfce_mensagemcloud order by Data, Action");
    const auto ds = q->Open();
    ASSERT_EQ(ds->RecordCount(), 3u);
    std::vector<std::string> ids, messageIds;
    for (; !ds->Eof(); ds->Next()) {
        EXPECT_EQ(ds->FieldByName("IdEmpresa").AsString(), kAId);
        // New rows have no attempts yet.
        EXPECT_EQ(ds->FieldByName("NumeroTentativas").AsInteger(), 0);
        // Each row's next execution comes 3000 ms after its time.
        EXPECT_EQ(plat::MilliSecondsBetween(ds->FieldByName("DataProximaExecucao").AsDateTime(),
                                            ds->FieldByName("Data").AsDateTime()),
                  3000);
        ids.push_back(ds->FieldByName("Id").AsString());
        const std::string mensagem = ds->FieldByName("Mensagem").AsString();
        if (ds->FieldByName("Action").AsString() == "AC_INTEGRAR_NOTA_ELETRONICA") {
            // The message's own _id, read from its JSON.
            const std::string id = nlohmann::json::parse(mensagem).at("_id");
            messageIds.push_back(id);
            // The body is the note's JSON built with that _id, so enqueueing adds nothing else to
            // it.
            EXPECT_EQ(mensagem, app::NotaEletronicaParaJson(nota, id));
            // The OFFLINE form is written under the contingency-offline name.
            EXPECT_NE(mensagem.find(R"("formaEmissao":"feContingenciaOffline")"), std::string::npos);
        } else {
            EXPECT_EQ(ds->FieldByName("Action").AsString(), "AC_ATUALIZAR_NUMERACAO");
            // The data field is the clock's time at enqueue, kept to the second, so its 250 ms are
            // dropped.
            EXPECT_EQ(mensagem, "{\"idEmpresa\":\"" + std::string(kAId) +
                                    "\",\"ambiente\":\"taHomologacao\",\"numeroNota\":41,\"serie\":\"2\",\"RP\":\"\","
                                    "\"data\":\"2026-03-05T14:07:10\",\"situacao\":\"snsInutilizado\","
                                    "\"pathXml\":\"c:\\\\inut\\\\41.xml\"}");
        }
    }
    // Each row gets its own Id.
    EXPECT_NE(ids[0], ids[1]);
    ASSERT_EQ(messageIds.size(), 2u);
    // Each message gets its own _id, which is also different from the row's Id.
    EXPECT_NE(messageIds[0], messageIds[1]);
    EXPECT_NE(messageIds[0], ids[0]);
}
