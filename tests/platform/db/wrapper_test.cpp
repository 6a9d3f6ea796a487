// The query wrapper's behaviour, the same on every driver: each test runs on SQLite directly and
// on SQLite through unixODBC.
#include <gtest/gtest.h>
#include <type_traits>
#include <vector>

#include "fakes/error_message.h"
#include "platform/db/db.h"
#include "platform/db/recording.h"
#include "platform/db/sqlite.h"
#include "platform/files.h"
#include "tests/platform/db/db_test_support.h"

using namespace plat;
using namespace plat::db;

namespace {

// Typed fixture: before each test it makes a new database file, connects through the driver type
// Driver and keeps a single query object q_ that every statement of the test reuses, with one
// table t whose columns match the wrapper's parameter types.
template <typename Driver>
class Wrapper : public ::testing::Test {
protected:
    // Because q_ is shared by SetUp, the helpers and the test body, each Add-then-run sequence
    // relies on the wrapper emptying its text and parameters after every run, which
    // TextAndParametersAreClearedAfterSuccessAndFailure checks on its own.
    void SetUp() override {
        file_ = dbtest::NewDatabaseFile("wrapper");
        db_ = Driver::Connect(file_);
        q_ = db_->NewQuery();
        // One column per parameter kind: txt for ParamText, memo for ParamMemo, i integer, f
        // float, m numeric(19,4) for Currency, d datetime and b bit for booleans.
        q_->Add("create table t (")
            .Add("  txt varchar(60), memo text, i integer, f float, m numeric(19,4), d datetime, b bit)")
            .ExecSQL();
    }

    // Inserts one row with every column given.
    void InsertRow(const std::string& txt, int32_t i, double f, Currency m, TDateTime d, bool b,
                   const std::string& memo = "") {
        // Every placeholder gets a value, so the insert never fails for a parameter left without
        // one; memo defaults to the empty string when a test does not care about it.
        q_->Add("insert into t (txt, memo, i, f, m, d, b)")
            .Add("values (:txt, :memo, :i, :f, :m, :d, :b)")
            .ParamText("txt", txt)
            .ParamMemo("memo", memo)
            .ParamInteger("i", i)
            .ParamFloat("f", f)
            .ParamCurrency("m", m)
            .ParamDateTime("d", d)
            .ParamBoolean("b", b);
        // ExecSQL returns the rows affected, which is 1 for a single-row insert; EXPECT keeps the
        // test running if it is not.
        EXPECT_EQ(q_->ExecSQL(), 1);
    }

    // The where text is pasted into the SQL as given, e.g. Count("txt is null") runs "select
    // count(*) as n from t where txt is null", and an empty where counts every row.
    int64_t Count(const std::string& where = "") {
        q_->Add("select count(*) as n from t" + (where.empty() ? "" : " where " + where));
        // Runs on q_ like any other statement, so calling Count clears whatever q_ held and
        // replaces it with this select.
        return q_->Open()->FieldByName("n").AsInt64();
    }

    // Path from NewDatabaseFile, handed to Driver::Connect in SetUp.
    std::string file_;
    // Tests use it directly for transactions, savepoints, Kind and BreakLink.
    std::shared_ptr<Connection> db_;
    // Every statement of a test goes through this one query; results from Open stay usable after
    // q_ runs something else.
    std::shared_ptr<Query> q_;
};

using Drivers = ::testing::Types<dbtest::NativeSqlite, dbtest::OdbcSqlite>;
// Name generator for the typed suite: GetName ignores the index and picks the name from the
// driver's kOdbc flag, so test names show the driver instead of a number.
class DriverNames {
public:
    template <typename T>
    static std::string GetName(int) {
        return T::kOdbc ? "OdbcSqlite" : "NativeSqlite";
    }
};
// Each TYPED_TEST below is instantiated once per type in Drivers, native SQLite and SQLite over
// ODBC.
TYPED_TEST_SUITE(Wrapper, Drivers, DriverNames);

// Round trip of one row holding a value of every parameter type, each read back through the
// accessor of its own type.
TYPED_TEST(Wrapper, EveryParameterTypeComesBackAsSent) {
    // Multi-byte UTF-8 letters, the euro sign, an em dash and curly quotes: any loss in a
    // conversion between encodings would change the string.
    const std::string accented = "Ação, pão, çedilha, Ñandú, über, € 5 — “aspas”";
    std::string memo;
    // At 15 bytes per line plus the digits, the memo comes to 55,890 bytes.
    for (int i = 0; i < 3000; ++i) memo += "Ação çãõ " + std::to_string(i) + "\n";  // long: read in pieces
    // The 123 milliseconds are there to show that sub-second time survives the round trip.
    const TDateTime when = EncodeDateTime(2024, 3, 5, 14, 7, 9, 123);
    this->InsertRow(accented, -2147483647, 1234.5678, Currency::FromRaw(123456789), when, true, memo);

    this->q_->Add("select txt, memo, i, f, m, d, b from t");
    auto ds = this->q_->Open();
    // ASSERT stops the test here, since every field read below needs the row to exist.
    ASSERT_FALSE(ds->Eof());
    EXPECT_EQ(ds->FieldByName("txt").AsString(), accented);
    EXPECT_EQ(ds->FieldByName("memo").AsString(), memo);
    EXPECT_EQ(ds->FieldByName("i").AsInteger(), -2147483647);
    // EXPECT_DOUBLE_EQ accepts a difference of a few units in the last place, not only exact
    // equality.
    EXPECT_DOUBLE_EQ(ds->FieldByName("f").AsFloat(), 1234.5678);
    EXPECT_EQ(ds->FieldByName("m").AsCurrency(), Currency::FromRaw(123456789));
    // Compared in milliseconds instead of as doubles, so only a difference of a whole millisecond
    // or more fails.
    EXPECT_EQ(MilliSecondsBetween(ds->FieldByName("d").AsDateTime(), when), 0);
    EXPECT_TRUE(ds->FieldByName("b").AsBoolean());
    ds->Next();
    // Next after the only row must reach Eof: exactly one row came back.
    EXPECT_TRUE(ds->Eof());
}

// The two rows differ only by the accent on the "a", so a parameter that lost its accent on the
// way would match row 2 or both rows.
TYPED_TEST(Wrapper, AccentedTextFindsItsRowAndLiteralsKeepTheirAccents) {
    this->InsertRow("São Paulo", 1, 0, Currency(), 0, false);
    this->InsertRow("Sao Paulo", 2, 0, Currency(), 0, false);
    this->q_->Add("select i, 'Configurações' as lit from t where txt = :txt").ParamText("txt", "São Paulo");
    auto ds = this->q_->Open();
    // One row means the unaccented "Sao Paulo" (i = 2) did not match.
    ASSERT_EQ(ds->RecordCount(), 1u);
    EXPECT_EQ(ds->FieldByName("i").AsInteger(), 1);
    EXPECT_EQ(ds->FieldByName("lit").AsString(), "Configurações");
}

// The first insert sends NULL in every column: txt by ParamText with its third argument true,
// which turns the empty string into NULL, and the rest by ParamNull with the column's type; the
// second insert sends a plain empty string.
TYPED_TEST(Wrapper, NullsAndEmptyAsNull) {
    this->q_->Add("insert into t (txt, memo, i, f, m, d, b) values (:txt, :memo, :i, :f, :m, :d, :b)")
        .ParamText("txt", "", true)
        .ParamNull("memo", ParamType::Memo)
        .ParamNull("i", ParamType::Integer)
        .ParamNull("f", ParamType::Float)
        .ParamNull("m", ParamType::Currency)
        .ParamNull("d", ParamType::DateTime)
        .ParamNull("b", ParamType::Boolean);
    this->q_->ExecSQL();
    // The literal 2 gives this row a non-null i, so the "i is null" select below picks only the
    // first row.
    this->q_->Add("insert into t (txt, i) values (:txt, 2)").ParamText("txt", "");
    this->q_->ExecSQL();

    // One row is NULL and one is '', so the flag on ParamText is what tells the two apart.
    EXPECT_EQ(this->Count("txt is null"), 1);
    EXPECT_EQ(this->Count("txt = ''"), 1);
    this->q_->Add("select txt, memo, i, f, m, d, b from t where i is null");
    auto ds = this->q_->Open();
    ASSERT_EQ(ds->RecordCount(), 1u);
    // Whatever the column's type, a NULL field reads as "", 0, 0.0 and false through each
    // accessor, while IsNull still reports it.
    for (const char* name : {"txt", "memo", "i", "f", "m", "d", "b"}) {
        const Field field = ds->FieldByName(name);
        EXPECT_TRUE(field.IsNull()) << name;
        EXPECT_EQ(field.AsString(), "") << name;
        EXPECT_EQ(field.AsInteger(), 0) << name;
        EXPECT_EQ(field.AsFloat(), 0.0) << name;
        EXPECT_FALSE(field.AsBoolean()) << name;
    }
}

// Lookup ignores letter case beyond ASCII too: "PERÍODO" and "período" both find the column named
// "Período".
TYPED_TEST(Wrapper, ColumnsAreFoundWithoutRegardToCase) {
    this->q_->Add("select 7 as NumeroNota, 'x' as \"Período\"");
    auto ds = this->q_->Open();
    EXPECT_EQ(ds->FieldByName("numeronota").AsInteger(), 7);
    EXPECT_EQ(ds->FieldByName("NUMERONOTA").AsInteger(), 7);
    EXPECT_EQ(ds->FieldByName("PERÍODO").AsString(), "x");
    EXPECT_TRUE(ds->FieldExists("período"));
    EXPECT_FALSE(ds->FieldExists("UF"));
    // A missing column gives false from FieldExists and an empty optional from FindField; only
    // FieldByName throws.
    EXPECT_FALSE(ds->FindField("UF").has_value());
    EXPECT_THROW(ds->FieldByName("UF"), EDatabaseError);
    // FieldName gives the name with the case written in the select.
    EXPECT_EQ(ds->FieldName(0), "NumeroNota");

    // Two columns of one name: the first one answers, whichever case the caller writes.
    this->q_->Add("select 1 as ID, 2 as id");
    // With two columns of one name, the lookup returns the first, i.e. 1.
    ds = this->q_->Open();
    EXPECT_EQ(ds->FieldByName("id").AsInteger(), 1);
    EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 1);
}

// ":n" appears twice and gets one value; ":Nome" takes the value given for "nome", since parameter
// names also match without regard to case.
TYPED_TEST(Wrapper, RepeatedParameterTakesOneValue) {
    this->q_->Add("insert into t (i, f, txt) values (:n, :n, :Nome)").ParamInteger("n", 5).ParamText("nome", "a");
    this->q_->ExecSQL();
    // ":n" and ":N" are one parameter, so the single ParamInteger fills both places.
    this->q_->Add("select i, f from t where i = :n and f = :N").ParamInteger("n", 5);
    auto ds = this->q_->Open();
    ASSERT_EQ(ds->RecordCount(), 1u);
    // f was stored from the same value as i, so reading it as an integer gives 5.
    EXPECT_EQ(ds->FieldByName("f").AsInteger(), 5);
}

// Only :p is a parameter here; had any of :x, :y, :z or :w been taken for one, Open would throw
// for a parameter without value, as the clearing test shows.
TYPED_TEST(Wrapper, ColonsInLiteralsNamesAndCommentsAreNotParameters) {
    // The "--" comment runs to the end of the first line, so the test relies on Add keeping lines
    // apart: joined to it, the where clause would be inside the comment and p would be a value
    // without a parameter.
    this->q_->Add("select ':x' as lit, 'it''s :y' as quoted, 1 as [a:b], 2 as \"c:d\" -- :z")
        .Add("/* :w */ where :p = 1")
        .ParamInteger("p", 1);
    auto ds = this->q_->Open();
    EXPECT_EQ(ds->FieldByName("lit").AsString(), ":x");
    EXPECT_EQ(ds->FieldByName("quoted").AsString(), "it's :y");
    // Names in brackets and double quotes keep their colon in the column name.
    EXPECT_EQ(ds->FieldByName("a:b").AsInteger(), 1);
    EXPECT_EQ(ds->FieldByName("c:d").AsInteger(), 2);
}

// After each run, whether it succeeds, fails in the driver or fails in the wrapper's own checks,
// the query must hold no text and no parameters.
TYPED_TEST(Wrapper, TextAndParametersAreClearedAfterSuccessAndFailure) {
    this->q_->Add("select 1 as x where :a = 1").ParamInteger("a", 1);
    this->q_->Open();
    EXPECT_TRUE(this->q_->Lines().empty());
    EXPECT_TRUE(this->q_->Params().empty());

    // A driver error comes with the driver's text, and leaves nothing behind.
    this->q_->Add("select * from tabela_que_nao_existe where x = :x").ParamInteger("x", 1);
    // A try block instead of EXPECT_THROW so that the message can be checked: it must carry the
    // driver's text, which names the table.
    try {
        this->q_->Open();
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find("tabela_que_nao_existe"), std::string::npos) << e.Message();
    }
    EXPECT_TRUE(this->q_->Lines().empty());
    EXPECT_TRUE(this->q_->Params().empty());

    // Errors of our own (a parameter without value, a value without parameter) clear as well.
    this->q_->Add("select :semValor as x");
    // ":semValor" has no value given.
    EXPECT_THROW(this->q_->Open(), EDatabaseError);
    this->q_->Add("select 1 as x").ParamInteger("sobra", 1);
    // "sobra" has no placeholder in the text.
    EXPECT_THROW(this->q_->Open(), EDatabaseError);
    // Both failures leave nothing behind; a leftover "sobra" would otherwise count as a value
    // without a parameter at the next run.
    EXPECT_TRUE(this->q_->Lines().empty());
    EXPECT_TRUE(this->q_->Params().empty());

    // The next statement runs as if nothing had happened.
    this->q_->Add("select 2 as x");
    // Works only if nothing from the failed runs remains.
    EXPECT_EQ(this->q_->Open()->FieldByName("x").AsInteger(), 2);
}

// After the link is lost, the next statement reconnects without the caller doing anything.
TYPED_TEST(Wrapper, ReopensAfterTheLinkIsLost) {
    this->InsertRow("antes", 1, 0, Currency(), 0, false);
    TypeParam::BreakLink(*this->db_);
    // The row written before the break is still there after the reconnect.
    EXPECT_EQ(this->Count(), 1);
    EXPECT_TRUE(this->db_->Connected());
    this->InsertRow("depois", 2, 0, Currency(), 0, false);
    EXPECT_EQ(this->Count(), 2);
}

// A batch of four statements: ResultSetCount counts only the two selects, and RowsAffected sums
// the two inserts, 1 + 1 = 2.
TYPED_TEST(Wrapper, BatchGivesEveryResult) {
    this->q_->Add("insert into t (i) values (1);")
        .Add("insert into t (i) values (:dois);")
        .Add("select i from t order by i;")
        .Add("select count(*) as n from t;")
        .ParamInteger("dois", 2);
    auto ds = this->q_->Open();
    EXPECT_EQ(ds->ResultSetCount(), 2u);
    EXPECT_EQ(ds->RowsAffected(), 2);
    // The dataset starts on the first result, the ordered select of i.
    ASSERT_EQ(ds->RecordCount(), 2u);
    EXPECT_EQ(ds->FieldByName("i").AsInteger(), 1);
    ds->Next();
    EXPECT_EQ(ds->FieldByName("i").AsInteger(), 2);
    // Moving to the second result changes the columns: n exists there and i no longer does.
    ASSERT_TRUE(ds->NextResultSet());
    EXPECT_EQ(ds->FieldByName("n").AsInteger(), 2);
    EXPECT_FALSE(ds->FieldExists("i"));
    // False once the last result has been passed.
    EXPECT_FALSE(ds->NextResultSet());

    this->q_->Add("update t set f = 1; update t set f = 2 where i = 1;");
    // ExecSQL sums across statements: the first update touches all 2 rows, the second the 1 row
    // with i = 1, so 3.
    EXPECT_EQ(this->q_->ExecSQL(), 3);
}

TYPED_TEST(Wrapper, NavigationAndRowsAffected) {
    for (int i = 1; i <= 3; ++i) this->InsertRow("r", i, 0, Currency(), 0, false);
    // Rows 1 to 3 exist, so i >= 2 updates 2 of them.
    this->q_->Add("update t set txt = 'u' where i >= :de").ParamInteger("de", 2);
    EXPECT_EQ(this->q_->ExecSQL(), 2);
    this->q_->Add("update t set txt = 'u' where i > 10");
    // An update that matches nothing returns 0 and does not throw.
    EXPECT_EQ(this->q_->ExecSQL(), 0);

    this->q_->Add("select i from t order by i");
    auto ds = this->q_->Open();
    // A result stays readable while the same query runs other statements.
    EXPECT_EQ(this->Count(), 3);
    std::vector<int> seen;
    // "I" in upper case finds column i.
    for (; !ds->Eof(); ds->Next()) seen.push_back(ds->FieldByName("I").AsInteger());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    // First goes back to the first row after the loop reached Eof.
    ds->First();
    EXPECT_EQ(ds->FieldByIndex(0).AsInteger(), 1);

    this->q_->Add("select i from t where i > 10");
    auto empty = this->q_->Open();
    EXPECT_TRUE(empty->Eof());
    // An empty result is at Eof and IsEmpty at once.
    EXPECT_TRUE(empty->IsEmpty());
    // The columns of an empty result are still known, so FieldByName finds i and reads NULL
    // instead of throwing as it does for an unknown name.
    EXPECT_TRUE(empty->FieldByName("i").IsNull());
}

// What Each hands for a text: per result, its columns and its rows' values.
struct Handed {
    // columns[k] holds the names of result k, in the order given by the column callback.
    std::vector<std::vector<std::string>> columns;
    // rows[k][r][c] holds the value of column c in row r of result k.
    std::vector<std::vector<std::vector<Value>>> rows;
};

// Each must hand the same columns and values that Open reads for the same text, including long
// memos, NULLs and computed columns.
TYPED_TEST(Wrapper, EachHandsTheRowsOpenReads) {
    const TDateTime when = EncodeDateTime(2024, 3, 5, 14, 7, 9, 123);
    std::string memo;
    for (int i = 0; i < 3000; ++i) memo += "Ação " + std::to_string(i) + "\n";  // long: read in pieces
    this->InsertRow("São Paulo", 1, 1234.5678, Currency::FromRaw(123456789), when, true, memo);
    this->InsertRow("b", 2, -1, Currency(), 0, false);
    this->q_->Add("insert into t (i) values (3)").ExecSQL();  // NULL in every other column

    // what labels failures; the lines are added to q_ one Add at a time.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"every type and NULLs", {"select txt, memo, i, f, m, d, b, i * 2 as Dobro from t order by i"}},
        {"statements before the select",
         {"update t set f = 5 where i = :dois;", "insert into t (i, txt) values (:quatro, 'novo');",
          "select i, txt, f from t order by i;"}},
        {"no rows", {"select i, txt from t where i > 100"}},
    };
    for (const Case& c : cases) {
        // run on a fresh copy of the table each time, so both runs see the same rows
        this->q_->Add("delete from t where i = 4; update t set f = -1 where i = 2").ExecSQL();
        // Only the multi-line case uses :dois and :quatro; giving them to the one-line cases would
        // be values without parameters, an error.
        auto add = [&] {
            for (const std::string& line : c.lines) this->q_->Add(line);
            if (c.lines.size() > 1) this->q_->ParamInteger("dois", 2).ParamInteger("quatro", 4);
        };
        add();
        // Open's result is the reference. The reset on the next line then undoes what the second
        // case changed: it deletes row 4 and puts f of row 2 back to -1.
        const auto ds = this->q_->Open();
        this->q_->Add("delete from t where i = 4; update t set f = -1 where i = 2").ExecSQL();

        Handed handed;
        add();
        // The column callback comes before the rows of its result and opens a new rows vector, so
        // rows.back() in the row callback is always the current result.
        this->q_->Each([&](const ResultColumns& columns) { handed.columns.push_back(columns.Names()); handed.rows.emplace_back(); },
                       [&](const Row& row) {
                           std::vector<Value> values;
                           // Each row is read through its own column count and converted with
                           // AsValue, the same conversion used on Open's fields below.
                           for (int i = 0; i < row.Columns().Count(); ++i) values.push_back(row.FieldByIndex(i).AsValue());
                           handed.rows.back().push_back(std::move(values));
                       });
        // Each also leaves the query empty.
        EXPECT_TRUE(this->q_->Lines().empty()) << c.what;
        // Exactly one result even in the case with three statements: the update and insert hand no
        // column set.
        ASSERT_EQ(handed.columns.size(), 1u) << c.what;
        std::vector<std::string> columns;
        for (int i = 0; i < ds->FieldCount(); ++i) columns.push_back(ds->FieldName(i));
        // Names must match Open's, case included ("Dobro").
        EXPECT_EQ(handed.columns[0], columns) << c.what;
        // Values are compared row by row, while ds moves forward one row at a time.
        ASSERT_EQ(handed.rows[0].size(), ds->RecordCount()) << c.what;
        for (const auto& values : handed.rows[0]) {
            for (int i = 0; i < ds->FieldCount(); ++i)
                EXPECT_EQ(values[i], ds->FieldByIndex(i).AsValue())
                    << c.what << ", " << columns[i] << ": " << values[i].Describe() << " / "
                    << ds->FieldByIndex(i).AsValue().Describe();
            ds->Next();
        }
    }

    // names are found once per result, without regard to letter case
    int dobro = -1;
    // The last case added no row, and the reset before it removed row 4, so t holds i = 1, 2, 3.
    std::vector<int64_t> dobros;
    this->q_->Add("select i * 2 as Dobro from t order by i");
    // The column callback finds the index once per result; the row callback reuses it, and 1, 2, 3
    // doubled give 2, 4, 6.
    this->q_->Each([&](const ResultColumns& columns) { dobro = columns.IndexOf("DOBRO"); },
                   [&](const Row& row) { dobros.push_back(row.FieldByIndex(dobro).AsInt64()); });
    EXPECT_EQ(dobros, (std::vector<int64_t>{2, 4, 6}));
}

TYPED_TEST(Wrapper, EachRaisesWhereTheReadingFails) {
    for (int i = 1; i <= 3; ++i) this->InsertRow("r", i, 0, Currency(), 0, false);
    // The column callback ignores the columns; only rows matter here.
    const auto noResult = [](const ResultColumns&) {};

    // an error of the database on the third row (a scan without sorting, so SQLite computes each
    // row as it hands it): the rows before it were handed, never the failing one. The SQLite ODBC
    // driver reads the whole result when it executes, so through it the error comes first.
    std::vector<int> seen;
    // v is i for rows 1 and 2; for row 3, abs of the smallest 64-bit integer has no 64-bit result,
    // and SQLite raises an integer overflow error.
    this->q_->Add("select i, case when i = 3 then abs(-9223372036854775807 - 1) else i end as v from t");
    EXPECT_THROW(this->q_->Each(noResult, [&](const Row& row) { seen.push_back(row.FieldByIndex(0).AsInteger()); }),
                 EDatabaseError);
    // Natively the two good rows come before the error; over ODBC either none or both may have
    // been handed.
    if constexpr (std::is_same_v<TypeParam, dbtest::NativeSqlite>)
        EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    else
        EXPECT_TRUE(seen.empty() || seen == (std::vector<int>{1, 2}));
    // The query is empty after a failure inside Each, as after one in Open.
    EXPECT_TRUE(this->q_->Lines().empty());

    // an error of the caller stops the reading and passes on
    seen.clear();
    this->q_->Add("select i from t order by i");
    EXPECT_THROW(this->q_->Each(noResult,
                                [&](const Row& row) {
                                    seen.push_back(row.FieldByIndex(0).AsInteger());
                                    // Index 1 does not exist in a one-column result; the
                                    // EDatabaseError thrown in the callback ends the reading after
                                    // row 1 and reaches the caller.
                                    row.FieldByIndex(1);  // no such column
                                }),
                 EDatabaseError);
    EXPECT_EQ(seen, (std::vector<int>{1}));

    // a text without a result with columns, as for Open
    this->q_->Add("insert into t (i) values (4)");
    // A statement with no result columns is refused by Each as by Open, after it has run: the
    // final count of 4 is rows 1 to 3 plus this insert.
    EXPECT_THROW(this->q_->Each(noResult, [](const Row&) {}), EDatabaseError);

    // the connection goes on
    EXPECT_EQ(this->Count(), 4);
}

TYPED_TEST(Wrapper, OpenOfAStatementWithoutResultIsAnError) {
    this->q_->Add("insert into t (i) values (1)");
    EXPECT_THROW(this->q_->Open(), EDatabaseError);
    // Count 1 shows the insert was carried out before Open refused to return a result.
    EXPECT_EQ(this->Count(), 1);  // it ran all the same
}

// Only one transaction at a time: a second Start and a second Commit both throw, while Rollback
// without a transaction does nothing.
TYPED_TEST(Wrapper, TransactionsCommitAndRollBack) {
    this->db_->StartTransaction();
    EXPECT_TRUE(this->db_->InTransaction());
    EXPECT_THROW(this->db_->StartTransaction(), EDatabaseError);
    this->InsertRow("desfeita", 1, 0, Currency(), 0, false);
    // The rollback ends the transaction and removes "desfeita", so the count is 0.
    this->db_->Rollback();
    EXPECT_FALSE(this->db_->InTransaction());
    EXPECT_EQ(this->Count(), 0);

    this->db_->StartTransaction();
    this->InsertRow("gravada", 2, 0, Currency(), 0, false);
    this->db_->Commit();
    EXPECT_EQ(this->Count(), 1);
    EXPECT_THROW(this->db_->Commit(), EDatabaseError);
    this->db_->Rollback();  // without a transaction: nothing to do
    // Outside a transaction each statement is saved on its own; the count is "gravada" plus this
    // row, 2.
    this->InsertRow("automatica", 3, 0, Currency(), 0, false);
    EXPECT_EQ(this->Count(), 2);
}

// A failing savepoint undoes only its own rows and rethrows, the same name can be used again, and
// the transaction around it still commits.
TYPED_TEST(Wrapper, SavepointUndoesItsPartAloneAndTheTransactionGoesOn) {
    RunInTransaction(*this->db_, [&] {
        this->InsertRow("antes", 1, 0, Currency(), 0, false);
        EXPECT_THROW(RunUnderSavepoint(*this->db_, "parte",
                                       [&] {
                                           this->InsertRow("desfeita", 2, 0, Currency(), 0, false);
                                           this->q_->Add("insert into nao_existe values (1)").ExecSQL();
                                       }),
                     EDatabaseError);
        RunUnderSavepoint(*this->db_, "parte", [&] { this->InsertRow("mantida", 3, 0, Currency(), 0, false); });
        this->InsertRow("depois", 4, 0, Currency(), 0, false);
    });
    // Three rows: "antes", "mantida" and "depois"; "desfeita" went with its savepoint.
    EXPECT_EQ(this->Count(), 3);
    EXPECT_EQ(this->Count("txt = 'desfeita'"), 0);

    // a failure after the savepoint's part still takes the whole transaction with it
    EXPECT_THROW(RunInTransaction(*this->db_,
                                  [&] {
                                      // This savepoint succeeds, yet its row is lost when the
                                      // exception below rolls back the whole transaction.
                                      RunUnderSavepoint(*this->db_, "parte", [&] {
                                          this->InsertRow("perdida", 5, 0, Currency(), 0, false);
                                      });
                                      throw Exception("falha depois");
                                  }),
                 Exception);
    EXPECT_EQ(this->Count(), 3);
    // RunInTransaction leaves no transaction open after it rethrows.
    EXPECT_FALSE(this->db_->InTransaction());
}

// Three rows: at the day's start, at EndOfTheDay and at the next midnight; the inclusive range
// must count the first two only, so EndOfTheDay stays before the next day after binding.
TYPED_TEST(Wrapper, EndOfDayBoundKeepsTheNextMidnightOut) {
    const TDateTime day = EncodeDate(2024, 3, 5);
    this->InsertRow("inicio", 1, 0, Currency(), day, false);
    this->InsertRow("fim", 2, 0, Currency(), EndOfTheDay(day), false);
    this->InsertRow("seguinte", 3, 0, Currency(), IncDay(day, 1), false);
    this->q_->Add("select count(*) as n from t where d >= :ini and d <= :fim")
        .ParamDateTime("ini", StartOfTheDay(day))
        .ParamDateTime("fim", EndOfTheDay(day));
    EXPECT_EQ(this->q_->Open()->FieldByName("n").AsInteger(), 2);
}

// The ODBC driver here is also SQLite, so both instantiations report the SQLite dialect.
TYPED_TEST(Wrapper, KindIsTheDialect) { EXPECT_EQ(this->db_->Kind(), DriverKind::Sqlite); }

// ---- SQLite itself ----

TEST(NativeSqliteOnly, CompanyIdsCompareWithoutCaseAndBraces) {
    // The ZQ_ID collation and zq_id function come with the native connection: the uppercase id in
    // braces matches the lowercase one without them.
    auto db = NewSqliteConnection(dbtest::NewDatabaseFile("ids"));
    auto q = db->NewQuery();
    q->Add("create table empresa (id text collate ZQ_ID, nome text)").ExecSQL();
    q->Add("insert into empresa values ('{ABCDEF01-0000-4000-8000-00000000000A}', 'Loja')").ExecSQL();
    q->Add("select nome, zq_id(id) as normal from empresa where id = :id")
        .ParamText("id", "abcdef01-0000-4000-8000-00000000000a");
    auto ds = q->Open();
    ASSERT_EQ(ds->RecordCount(), 1u);
    EXPECT_EQ(ds->FieldByName("normal").AsString(), "abcdef01-0000-4000-8000-00000000000a");
    // zq_id passes NULL through and gives 'x' and '{X}' the same form.
    q->Add("select zq_id(null) as n, zq_id('x') = zq_id('{X}') as igual");
    ds = q->Open();
    EXPECT_TRUE(ds->FieldByName("n").IsNull());
    EXPECT_TRUE(ds->FieldByName("igual").AsBoolean());
}

TEST(NativeSqliteOnly, AMissingFileIsCreatedOnlyWhenAskedFor) {
    const std::string file = dbtest::NewScratchFolder("missing") + "novo.db";
    // The default opening mode does not create a file.
    auto db = NewSqliteConnection(file);
    try {
        db->Open();
        ADD_FAILURE() << "opened a file that does not exist";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "unable to open database file");  // the driver's own text
    }
    // The failed Open leaves no file behind.
    EXPECT_FALSE(plat::FileExists(file));

    // CreateIfMissing makes the file at the first statement.
    auto creating = NewSqliteConnection(file, 0, SqliteOpenMode::CreateIfMissing);
    creating->NewQuery()->Add("create table t (x integer)").ExecSQL();
    EXPECT_TRUE(plat::FileExists(file));
    // The connection whose opening failed opens normally now that the file exists.
    db->NewQuery()->Add("select count(*) from t").Open();  // now there is one to open
}

TEST(NativeSqliteOnly, AFileThatIsNoDatabaseFailsAtTheOpening) {
    const std::string file = dbtest::NewScratchFolder("nodb") + "texto.db";
    // 4096 bytes of 'x' is a file that exists but has no database header.
    WriteFileAtomic(file, std::string(4096, 'x'));
    auto db = NewSqliteConnection(file);
    try {
        db->Open();
        ADD_FAILURE() << "opened a file that is no database";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "file is not a database");
    }
    // After the failed opening the connection does not count as connected.
    EXPECT_FALSE(db->Connected());
}

// 50 is the command time-out; the recursive query has no end, so only the time-out can stop it.
TEST(NativeSqliteOnly, CommandTimeOutStopsALongStatement) {
    auto db = NewSqliteConnection(dbtest::NewDatabaseFile("timeout"), 50);
    auto q = db->NewQuery();
    q->Add("with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c");
    try {
        q->Open();
        ADD_FAILURE() << "no time-out";
    } catch (const EDatabaseError& e) {
        // TimedOut tells a time-out apart from other database errors.
        EXPECT_TRUE(e.TimedOut()) << e.Message();
    }
    q->Add("select 1 as x");
    // The same query and connection run the next statement normally.
    EXPECT_EQ(q->Open()->FieldByName("x").AsInteger(), 1);
}

TEST(NativeSqliteOnly, ReadsWhatTheOdbcDriverWrote) {
    const std::string file = dbtest::NewDatabaseFile("cross");
    const TDateTime when = EncodeDateTime(2023, 12, 31, 23, 59, 59, 999);
    {
        // The ODBC connection is closed at the end of this block, before the native one opens the
        // file.
        auto odbc = dbtest::OdbcSqlite::Connect(file);
        auto q = odbc->NewQuery();
        q->Add("create table t (d datetime, txt text)").ExecSQL();
        q->Add("insert into t values (:d, :txt)").ParamDateTime("d", when).ParamText("txt", "Ação");
        q->ExecSQL();
    }
    auto native = NewSqliteConnection(file);
    auto q = native->NewQuery();
    q->Add("select d, txt from t where d = :d").ParamDateTime("d", when);
    auto ds = q->Open();
    ASSERT_EQ(ds->RecordCount(), 1u);
    // The datetime is stored as text to the millisecond, and the native driver's parameter matches
    // what ODBC wrote.
    EXPECT_EQ(ds->FieldByName("d").AsString(), "2023-12-31 23:59:59.999");
    EXPECT_EQ(ds->FieldByName("txt").AsString(), "Ação");
}

TEST(NativeSqliteOnly, OpenedHandlersRunAtEveryOpening) {
    auto db = NewSqliteConnection(dbtest::NewDatabaseFile("hooks"));
    int openings = 0;
    // The handler may run statements on the connection it is given; here it makes table h so the
    // first select finds it.
    db->OnOpened([&](Connection& c) {
        ++openings;
        c.NewQuery()->Add("create table if not exists h (x integer)").ExecSQL();
    });
    auto q = db->NewQuery();
    q->Add("select count(*) as n from h");
    // The first Open opens the connection implicitly, which counts as the first opening.
    EXPECT_EQ(q->Open()->FieldByName("n").AsInteger(), 0);
    db->Close();
    EXPECT_FALSE(db->Connected());
    q->Add("select count(*) as n from h");
    q->Open();
    // The Open after Close reopens and runs the handler again, making 2.
    EXPECT_EQ(openings, 2);
}

// The owner's translator gets the errors about the database (another connection's lock held
// past the wait) and none of the statement's own, nor those of an opening.
TEST(NativeSqliteOnly, ErrorsAboutTheDatabaseGoThroughTheOwnersTranslator) {
    const std::string file = dbtest::NewDatabaseFile("busy");
    // A 100 wait: past it, the locked file gives "database is locked".
    auto db = NewSqliteConnection(file, 100);
    db->OnDatabaseError([](const EDatabaseError& e) { return e.WithMessage("[arquivo] " + e.Message()); });
    db->NewQuery()->Add("create table t (x integer)").ExecSQL();
    auto other = NewSqliteConnection(file);
    other->StartTransaction();
    // The other connection now holds the file's write lock until it rolls back.
    other->NewQuery()->Add("insert into t values (1)").ExecSQL();
    try {
        db->NewQuery()->Add("insert into t values (2)").ExecSQL();
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "[arquivo] database is locked");
        EXPECT_TRUE(e.DatabaseWide());
        // & 0xff takes SQLite's primary result code out of an extended code.
        EXPECT_EQ(e.NativeError() & 0xff, 5);  // SQLITE_BUSY, kept
    }
    // a handler of the opening meets the lock too: the opening's error is the driver's alone
    db->Close();
    // This handler hits the same lock during the opening.
    db->OnOpened([](Connection& c) { c.NewQuery()->Add("insert into t values (3)").ExecSQL(); });
    try {
        db->Open();
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "database is locked");
    }
    // The rollback frees the lock; the next statement, a missing table, is the statement's own
    // error, so no prefix is added.
    other->Rollback();
    try {
        db->NewQuery()->Add("insert into nao_existe values (1)").ExecSQL();
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "no such table: nao_existe");
        EXPECT_FALSE(e.DatabaseWide());
    }
}

}  // namespace

// A transaction takes the file's write lock when it starts, not at its first write: a second
// one waits for it to end (past the wait, "database is locked") instead of reading the rows the
// first is about to change and then failing to write. Readers go on meanwhile.
TEST(NativeSqliteOnly, ATransactionTakesTheWriteLockWhenItStarts) {
    const std::string file = dbtest::NewDatabaseFile("immediate");
    auto a = NewSqliteConnection(file);
    // WAL mode lets b read while a holds the write lock.
    a->NewQuery()->Add("pragma journal_mode = wal").ExecSQL();
    a->NewQuery()->Add("create table t (x integer)").ExecSQL();
    auto b = NewSqliteConnection(file, 100);

    a->StartTransaction();
    auto contagem = b->NewQuery();
    contagem->Add("select count(*) as n from t");
    EXPECT_EQ(contagem->Open()->FieldByName("n").AsInteger(), 0);
    // b waits 100 for the write lock, then fails; the failure leaves b without a transaction.
    EXPECT_EQ(fakes::MessageOf<EDatabaseError>([&] { b->StartTransaction(); }), "database is locked");
    EXPECT_FALSE(b->InTransaction());
    a->NewQuery()->Add("insert into t values (1)").ExecSQL();
    a->Commit();

    // free again: the second one starts and writes
    b->StartTransaction();
    b->NewQuery()->Add("insert into t values (2)").ExecSQL();
    b->Commit();
    contagem->Add("select count(*) as n from t");
    // The counting query on b sees both committed rows.
    EXPECT_EQ(contagem->Open()->FieldByName("n").AsInteger(), 2);
}

// A checkpoint copies what the write-ahead log holds into the file itself: a copy of the file
// alone, made while the connection is open, then holds every committed row. A connection that
// is not open is not opened for it, and SQL Server is sent nothing.
TEST(NativeSqliteOnly, ACheckpointPutsWhatWasCommittedInTheFileItself) {
    const std::string file = dbtest::NewDatabaseFile("checkpoint");
    auto db = NewSqliteConnection(file);
    // In WAL mode committed rows stay in the log file until a checkpoint.
    db->NewQuery()->Add("pragma journal_mode = wal").ExecSQL();
    db->NewQuery()->Add("create table t (x integer)").ExecSQL();
    db->NewQuery()->Add("insert into t values (1), (2), (3)").ExecSQL();
    // Copies only the main file's bytes, not its log, and counts the rows in the copy.
    auto naCopia = [&] {
        const std::string copia = dbtest::NewScratchFolder("copia") + "copia.db";
        WriteFileAtomic(copia, ReadFileBytes(file));
        auto q = NewSqliteConnection(copia)->NewQuery();
        q->Add("select count(*) as n from t");
        return q->Open()->FieldByName("n").AsInteger();
    };
    // Before the checkpoint the copy lacks even the table, since its creation is still in the log.
    EXPECT_EQ(fakes::MessageOf<EDatabaseError>([&] { naCopia(); }), "no such table: t");  // all of it still in the log
    db->Checkpoint();
    EXPECT_EQ(naCopia(), 3);

    auto fechada = NewSqliteConnection(file);
    fechada->Checkpoint();
    // Checkpoint on a connection that is not open does not open it.
    EXPECT_FALSE(fechada->Connected());

    auto servidor = RecordingConnection::New();
    servidor->Open();
    servidor->Checkpoint();
    // The transcript holds only the Open; Checkpoint added nothing to it.
    EXPECT_EQ(servidor->Transcript(), std::vector<std::string>{"Open"});
}
