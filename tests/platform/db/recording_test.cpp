// The recording connection that the tests of data-access code use in place of SQL Server.
#include <gtest/gtest.h>

#include "platform/db/recording.h"

using namespace plat;
using namespace plat::db;

namespace {

TEST(RecordingConnection, RecordsTextAndTypedParameters) {
    auto db = RecordingConnection::New();
    EXPECT_EQ(db->Kind(), DriverKind::SqlServer);
    auto q = db->NewQuery();
    q->Add("update nfce_notaeletronica")
        .AddFormat("set situacao = :situacao, status = %d,", 100)
        .Add("  protocolo = coalesce(nullif(:protocolo, ''), protocolo)")
        .Add("where idEmpresa = :idEmpresa and dataEmissao <= :fim and valorTotal = :valor and rp = :rp")
        .ParamText("situacao", "AUTORIZADA")
        .ParamText("protocolo", "", true)
        .ParamText("idEmpresa", "abc")
        .ParamDateTime("fim", EncodeDateTime(2024, 3, 5, 23, 59, 59, 997))
        .ParamCurrency("valor", Currency::FromRaw(105000))
        .ParamMemo("rp", "x");
    EXPECT_EQ(q->ExecSQL(), 0);

    ASSERT_EQ(db->Statements().size(), 1u);
    const RecordedStatement& s = db->Statements()[0];
    EXPECT_FALSE(s.open);
    EXPECT_EQ(s.lines.size(), 4u);
    EXPECT_EQ(s.lines[1], "set situacao = :situacao, status = 100,");
    EXPECT_EQ(s.text.substr(0, 33), "update nfce_notaeletronica\nset si");
    EXPECT_EQ(s.ParamNamed("situacao").value, Value("AUTORIZADA"));
    EXPECT_EQ(s.ParamNamed("PROTOCOLO").type, ParamType::Text);
    EXPECT_TRUE(s.ParamNamed("protocolo").value.IsNull());
    EXPECT_EQ(s.ParamNamed("fim").value, Value::Date(EncodeDateTime(2024, 3, 5, 23, 59, 59, 997)));
    EXPECT_EQ(s.ParamNamed("valor").type, ParamType::Currency);
    EXPECT_EQ(s.ParamNamed("rp").type, ParamType::Memo);
    EXPECT_EQ(s.FindParam("outro"), nullptr);
    EXPECT_THROW(s.ParamNamed("outro"), EDatabaseError);
    EXPECT_TRUE(q->Lines().empty());
}

TEST(RecordingConnection, AnswersFromTheScriptInOrder) {
    auto db = RecordingConnection::New(DriverKind::Sqlite);
    db->Respond({{"Qtde"}, {{3}}})
        .RespondRowsAffected(2)
        .RespondError(EDatabaseError("Violation of PRIMARY KEY constraint"))
        .RespondResults({{{"a"}, {{1}, {2}}}, {{"b"}, {{nullptr}}}});
    auto q = db->NewQuery();

    q->Add("select count(*) as Qtde from t");
    EXPECT_EQ(q->Open()->FieldByName("qtde").AsInteger(), 3);
    q->Add("delete from t");
    EXPECT_EQ(q->ExecSQL(), 2);
    q->Add("insert into t values (:x)").ParamInteger("x", 1);
    EXPECT_THROW(q->ExecSQL(), EDatabaseError);
    EXPECT_TRUE(q->Params().empty());
    q->Add("select a from t; select b from u");
    auto ds = q->Open();
    EXPECT_EQ(ds->RecordCount(), 2u);
    ASSERT_TRUE(ds->NextResultSet());
    EXPECT_TRUE(ds->FieldByName("b").IsNull());
    EXPECT_EQ(db->PendingResponses(), 0u);

    // Nothing left in the script: an empty result, no rows changed.
    q->Add("select x from t");
    auto empty = q->Open();
    EXPECT_TRUE(empty->Eof());
    EXPECT_FALSE(empty->FieldExists("x"));
    EXPECT_EQ(db->Statements().size(), 5u);
    EXPECT_EQ(db->Statements()[2].ParamNamed("x").value, Value(1));
}

TEST(RecordingConnection, TranscriptShowsOpeningsTransactionsAndDrops) {
    auto db = RecordingConnection::New();
    auto q = db->NewQuery();
    db->StartTransaction();
    q->Add("insert into a values (1)").ExecSQL();
    db->Commit();
    db->SimulateDrop();
    EXPECT_FALSE(db->Connected());
    q->Add("select 1 as x").Open();
    EXPECT_EQ(db->OpenCount(), 2);
    EXPECT_EQ(db->Transcript(), (std::vector<std::string>{"Open", "StartTransaction", "ExecSQL: insert into a values (1)",
                                                          "Commit", "Close", "Open", "Open: select 1 as x"}));

    db->Close();
    db->FailNextOpen(EDatabaseError("cannot load vendor library", EDatabaseError::Info{"", 0, true, false, false}));
    try {
        db->Open();
        ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.MissingDriver());
    }
    EXPECT_FALSE(db->Connected());
    db->Open();
    EXPECT_TRUE(db->Connected());
}

TEST(RecordingConnection, ChecksParametersAgainstTheText) {
    auto db = RecordingConnection::New();
    auto q = db->NewQuery();
    q->Add("select * from t where a = :a");
    EXPECT_THROW(q->Open(), EDatabaseError);  // no value for :a
    q->Add("select * from t").ParamText("a", "x");
    EXPECT_THROW(q->Open(), EDatabaseError);  // a value for no parameter
    EXPECT_TRUE(db->Statements().empty());
}

}  // namespace

TEST(RecordingConnection, TransactionsAndSavepointsAsSqlServerGetsThem) {
    using Lines = std::vector<std::string>;
    auto db = RecordingConnection::New();
    auto q = db->NewQuery();
    db->Open();
    db->ClearRecording();

    // a part that fails is undone alone; the rest commits
    RunInTransaction(*db, [&] {
        q->Add("update n set s = 1").ExecSQL();
        try {
            RunUnderSavepoint(*db, "fila", [&] {
                q->Add("insert into f values (1)").ExecSQL();
                throw Exception("fila cheia");
            });
        } catch (const Exception&) {
        }
        RunUnderSavepoint(*db, "fila", [&] { q->Add("insert into f values (2)").ExecSQL(); });
        q->Add("delete from m").ExecSQL();
    });
    EXPECT_EQ(db->Transcript(),
              (Lines{"StartTransaction", "ExecSQL: update n set s = 1", "ExecSQL: save transaction fila",
                     "ExecSQL: insert into f values (1)", "ExecSQL: rollback transaction fila",
                     "ExecSQL: save transaction fila", "ExecSQL: insert into f values (2)", "ExecSQL: delete from m",
                     "Commit"}));

    // a failure of the transaction's own work rolls the whole of it back, and its value comes out otherwise
    db->ClearRecording();
    db->RespondRowsAffected(1).RespondError(EDatabaseError("violação de chave"));
    EXPECT_THROW(RunInTransaction(*db,
                                  [&] {
                                      q->Add("update n set s = 2").ExecSQL();
                                      q->Add("insert into c values (1)").ExecSQL();
                                  }),
                 EDatabaseError);
    EXPECT_EQ(db->Transcript(), (Lines{"StartTransaction", "ExecSQL: update n set s = 2",
                                       "ExecSQL: insert into c values (1)", "Rollback"}));
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(RunInTransaction(*db, [] { return 7; }), 7);

    // savepoints belong to a transaction, and take plain names only
    EXPECT_THROW(db->Savepoint("fila"), EDatabaseError);
    db->StartTransaction();
    EXPECT_THROW(db->Savepoint("fila; drop table n"), EDatabaseError);
    EXPECT_THROW(db->Savepoint("1fila"), EDatabaseError);
    db->Rollback();
}
