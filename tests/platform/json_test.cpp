#include <gtest/gtest.h>

#include "platform/json.h"

using namespace plat;
using Outcome = JsonObjectMembers::Outcome;

TEST(Json, MembersKeepTheirLiteralText) {
    const auto r = ParseJsonObjectMembers(
        R"({"s":"a\"b\u00e7","i":1433,"neg":-7,"f":1.50,"e":1E3,"big":123456789012345678901234,)"
        R"("t":true,"n":null,"o":{"x":1},"a":[1]})");
    ASSERT_EQ(r.outcome, Outcome::Object);
    struct Case { const char* name; JsonKind kind; const char* text; };
    const Case cases[] = {
        {"s", JsonKind::String, "a\"bç"}, {"i", JsonKind::Number, "1433"},
        {"neg", JsonKind::Number, "-7"}, {"f", JsonKind::Number, "1.50"},
        {"e", JsonKind::Number, "1E3"}, {"big", JsonKind::Number, "123456789012345678901234"},
        {"t", JsonKind::Boolean, "true"}, {"n", JsonKind::Null, ""},
        {"o", JsonKind::Object, ""}, {"a", JsonKind::Array, ""},
    };
    ASSERT_EQ(r.members.size(), std::size(cases));
    for (const auto& c : cases) {
        const JsonMember* m = r.Find(c.name);
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_EQ(m->kind, c.kind) << c.name;
        EXPECT_EQ(m->text, c.text) << c.name;
        EXPECT_FALSE(m->empty) << c.name;
    }
}

TEST(Json, EmptyValues) {
    const auto r = ParseJsonObjectMembers(
        R"({"s":"","z":0,"z2":0.0,"zneg":-1,"o":{},"oe":{"a":"","b":{"c":0},"d":[]},)"
        R"("on":{"a":"","b":"x"},"a":[],"a2":[""],"n":null,"f":false})");
    ASSERT_EQ(r.outcome, Outcome::Object);
    struct Case { const char* name; bool empty; };
    const Case cases[] = {{"s", true},  {"z", true},   {"z2", false}, {"zneg", false},
                          {"o", true},  {"oe", true},  {"on", false}, {"a", true},
                          {"a2", false}, {"n", false}, {"f", false}};
    for (const auto& c : cases) EXPECT_EQ(r.Find(c.name)->empty, c.empty) << c.name;
}

TEST(Json, DuplicatesAreKeptInOrderAndFindGivesTheFirst) {
    const auto r = ParseJsonObjectMembers(R"({"k":"first","K":"other","k":"second","in":{"k":"nested"}})");
    ASSERT_EQ(r.members.size(), 4u);
    EXPECT_EQ(r.Find("k")->text, "first");
    EXPECT_EQ(r.Find("K")->text, "other");
    EXPECT_EQ(r.members[2].text, "second");
    EXPECT_EQ(r.Find("missing"), nullptr);
}

TEST(Json, NotJsonAndNotObject) {
    for (const char* text : {"", "   ", "{", "{\"a\":1,}", "{'a':1}", "{\"a\":1} x", "nope", "{\"a\":01}"}) {
        const auto r = ParseJsonObjectMembers(text);
        EXPECT_EQ(r.outcome, Outcome::NotJson) << text;
        EXPECT_FALSE(r.error.empty()) << text;
        EXPECT_TRUE(r.members.empty()) << text;
    }
    for (const char* text : {"[]", "[{\"a\":1}]", "\"text\"", "12", "null", "true"}) {
        const auto r = ParseJsonObjectMembers(text);
        EXPECT_EQ(r.outcome, Outcome::NotObject) << text;
        EXPECT_TRUE(r.members.empty()) << text;
    }
    EXPECT_EQ(ParseJsonObjectMembers(" \t{}\n").outcome, Outcome::Object);
    EXPECT_EQ(ParseJsonObjectMembers("\xEF\xBB\xBF{\"a\":1}").outcome, Outcome::Object);
}

TEST(Json, EscapesEveryCharacterOutsidePrintableAscii) {
    std::string out;
    AppendJsonEscaped(out, "a\"b\\c/d\x7F\r\n\t\x01 çÿ€😀");
    EXPECT_EQ(out, "a\\\"b\\\\c/d\x7F\\u000D\\u000A\\u0009\\u0001 \\u00E7\\u00FF\\u20AC\\uD83D\\uDE00");
    // what is written reads back the same
    const auto r = ParseJsonObjectMembers("{\"v\":\"" + out + "\"}");
    ASSERT_EQ(r.outcome, Outcome::Object);
    EXPECT_EQ(r.Find("v")->text, "a\"b\\c/d\x7F\r\n\t\x01 çÿ€😀");
}
