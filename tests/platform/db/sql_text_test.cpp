// Reading SQL text for parameters and statements, and the value conversions of fields.
#include <gtest/gtest.h>

#include "platform/db/db.h"
#include "platform/db/sql_text.h"

using namespace plat;
using namespace plat::db;

namespace {

TEST(NamedParams, AreFoundOutsideLiteralsNamesAndComments) {
    struct Case {
        const char* text;
        const char* sql;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"where a = :a and b = :b_2", "where a = ? and b = ?", {"a", "b_2"}},
        {"values (:id, :idEmpresa, :id)", "values (?, ?, ?)", {"id", "idEmpresa", "id"}},
        {"x = ':nao' and y = 'it''s :nao' and z = :sim", "x = ':nao' and y = 'it''s :nao' and z = ?", {"sim"}},
        {"select [Nº Loja:x], [a]]:b] from t where c = :c", "select [Nº Loja:x], [a]]:b] from t where c = ?", {"c"}},
        {"select \"a:b\" -- :c\nwhere d = :d", "select \"a:b\" -- :c\nwhere d = ?", {"d"}},
        {"/* :a\n:b */ x = :x /* unterminated :y", "/* :a\n:b */ x = ? /* unterminated :y", {"x"}},
        {"set @t = '10:30:00'; x::int; a : b; :1", "set @t = '10:30:00'; x::int; a : b; :1", {}},
        {"like '%\"chaveEletronica\":\"' + :k", "like '%\"chaveEletronica\":\"' + ?", {"k"}},
        {"where N'São :x' = :São", "where N'São :x' = ?", {"São"}},
    };
    for (const auto& c : cases) {
        const ParsedSql parsed = ParseNamedParams(c.text);
        EXPECT_EQ(parsed.sql, c.sql) << c.text;
        EXPECT_EQ(parsed.names, c.names) << c.text;
        ASSERT_EQ(parsed.markers.size(), parsed.names.size()) << c.text;
        for (std::size_t m : parsed.markers) EXPECT_EQ(parsed.sql[m], '?') << c.text;
    }
}

TEST(SqliteStatements, SplitAtTheSemicolonsThatEndThem) {
    const std::string sql =
        "create table a (x text default ';');\n"
        "-- a comment; still a comment\n"
        "create trigger tr after insert on a begin update a set x = 'b;'; delete from a where 0; end;\n"
        "  ; /* nothing */ ;\n"
        "select ';' as s";
    std::vector<std::string> pieces;
    for (const Piece& p : SplitSqliteStatements(sql)) pieces.push_back(sql.substr(p.begin, p.end - p.begin));
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], "create table a (x text default ';');");
    EXPECT_NE(pieces[1].find("create trigger"), std::string::npos);
    EXPECT_TRUE(pieces[1].ends_with("end;"));
    EXPECT_NE(pieces[2].find("select ';' as s"), std::string::npos);
    EXPECT_TRUE(SplitSqliteStatements(" -- only a comment\n ; ").empty());
}

TEST(SqlDateTimeText, ReadsTheFormsDriversWrite) {
    const TDateTime full = EncodeDateTime(2024, 3, 5, 14, 7, 9, 123);
    struct Case {
        const char* text;
        std::optional<TDateTime> expected;
    };
    const Case cases[] = {
        {"2024-03-05 14:07:09.123", full},
        {"2024-03-05T14:07:09.1230000", full},
        {"2024-03-05 14:07:09.1226", full},
        {"2024-03-05", EncodeDate(2024, 3, 5)},
        {"2024-03-05 14:07", EncodeDateTime(2024, 3, 5, 14, 7, 0, 0)},
        {"2024-03-05 23:59:59.9996", EncodeDate(2024, 3, 6)},
        {"14:07:09", EncodeTime(14, 7, 9, 0)},
        {"2024-02-30", std::nullopt},
        {"2024-03-05 25:00", std::nullopt},
        {"05/03/2024", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = SqlTextToDateTime(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(MilliSecondsBetween(*got, *c.expected), 0) << c.text;
        }
    }
    EXPECT_EQ(DateTimeToSqlText(full), "2024-03-05 14:07:09.123");
    EXPECT_EQ(DateTimeToSqlText(EndOfTheDay(EncodeDate(2024, 3, 5))), "2024-03-05 23:59:59.999");
}

TEST(DecimalText, ConvertsExactlyToMoney) {
    EXPECT_EQ(DecimalTextToCurrency("12.3400"), Currency::FromRaw(123400));
    EXPECT_EQ(DecimalTextToCurrency("-0.00005"), Currency::FromRaw(-1));
    EXPECT_EQ(DecimalTextToCurrency("0.00004"), Currency::FromRaw(0));
    EXPECT_EQ(DecimalTextToCurrency(" 922337203685477.5807 "), Currency::FromRaw(INT64_MAX));
    EXPECT_EQ(DecimalTextToCurrency(".5"), Currency::FromRaw(5000));
    EXPECT_FALSE(DecimalTextToCurrency("922337203685478"));
    EXPECT_FALSE(DecimalTextToCurrency("1e3"));
    EXPECT_FALSE(DecimalTextToCurrency("-"));
    EXPECT_EQ(CurrencyToDecimalText(Currency::FromRaw(-123456)), "-12.3456");
    EXPECT_EQ(CurrencyToDecimalText(Currency::FromRaw(5)), "0.0005");
    EXPECT_EQ(CurrencyToDecimalText(Currency::FromRaw(INT64_MIN)), "-922337203685477.5808");
}

TEST(FieldValues, ConvertAsAFieldWould) {
    EXPECT_EQ(Value("42").AsInteger(), 42);
    EXPECT_EQ(Value(" -7 ").AsInt64(), -7);
    EXPECT_EQ(Value("2.5").AsInteger(), 2);  // half to even, as the old runtime rounded
    EXPECT_EQ(Value(3.5).AsInteger(), 4);
    EXPECT_THROW(Value("abc").AsInteger(), EConvertError);
    EXPECT_THROW(Value(int64_t{1} << 40).AsInteger(), EConvertError);
    EXPECT_THROW(Value("99999999999999999999").AsInt64(), EConvertError);

    EXPECT_DOUBLE_EQ(Value("1234.5").AsFloat(), 1234.5);
    EXPECT_DOUBLE_EQ(Value(Currency::FromRaw(15)).AsFloat(), 0.0015);
    EXPECT_THROW(Value("1,5").AsFloat(), EConvertError);

    EXPECT_EQ(Value("10.03").AsCurrency(), Currency::FromRaw(100300));
    EXPECT_EQ(Value(0.1 + 0.2).AsCurrency(), Currency::FromRaw(3000));
    EXPECT_EQ(Value(7).AsCurrency(), Currency::FromRaw(70000));

    EXPECT_EQ(Value("2024-03-05 14:07:09.123").AsDateTime(), EncodeDateTime(2024, 3, 5, 14, 7, 9, 123));
    EXPECT_THROW(Value("ontem").AsDateTime(), EConvertError);
    EXPECT_EQ(Value::Date(EncodeDate(2024, 3, 5)).AsString(), "2024-03-05 00:00:00");
    EXPECT_EQ(Value::Date(EncodeDateTime(2024, 3, 5, 1, 2, 3, 4)).AsString(), "2024-03-05 01:02:03.004");

    for (const char* yes : {"1", "True", "S", "sim", "-1"}) EXPECT_TRUE(Value(yes).AsBoolean()) << yes;
    for (const char* no : {"0", "false", "N", "não"}) EXPECT_FALSE(Value(no).AsBoolean()) << no;
    EXPECT_THROW(Value("talvez").AsBoolean(), EConvertError);

    EXPECT_EQ(Value(12.5).AsString(), "12.5");
    EXPECT_EQ(Value(Currency::FromRaw(125000)).AsString(), "12.5");
    EXPECT_EQ(Value().Describe(), "NULL");
    EXPECT_EQ(Value("a"), Value(std::string("a")));
    EXPECT_FALSE(Value(1) == Value(1.0));
}

}  // namespace
