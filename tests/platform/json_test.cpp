/*
 * Tests the JSON readers and writers in plat. ParseJsonObjectMembers reads only the top-level
 * members of an object, giving each value's kind, literal text and emptiness. JsonTree parses one
 * whole value into nodes addressed by index, with children linked through first and next, lookup
 * by name, compact output and a nesting limit. JsonTree::EachElement hands each element of a
 * top-level array to a callback as its own JsonTree. AppendJsonEscaped and AppendJsonText write
 * string content that the readers must accept.
 */
#include <gtest/gtest.h>

#include "platform/json.h"

#include <stdexcept>
#include <string>
#include <vector>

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
    // Empty covers "", the integer 0, {} and [], and objects whose members are all empty in turn:
    // oe is empty because "", {"c":0} and [] are, while "x" makes on non-empty. 0.0, -1, false,
    // null and [""] are not empty.
    const Case cases[] = {{"s", true},  {"z", true},   {"z2", false}, {"zneg", false},
                          {"o", true},  {"oe", true},  {"on", false}, {"a", true},
                          {"a2", false}, {"n", false}, {"f", false}};
    for (const auto& c : cases) EXPECT_EQ(r.Find(c.name)->empty, c.empty) << c.name;
}

TEST(Json, DuplicatesAreKeptInOrderAndFindGivesTheFirst) {
    // Names are compared with letter case, so K is its own member, and the nested k is not a
    // top-level member.
    const auto r = ParseJsonObjectMembers(R"({"k":"first","K":"other","k":"second","in":{"k":"nested"}})");
    ASSERT_EQ(r.members.size(), 4u);
    EXPECT_EQ(r.Find("k")->text, "first");
    EXPECT_EQ(r.Find("K")->text, "other");
    EXPECT_EQ(r.members[2].text, "second");
    EXPECT_EQ(r.Find("missing"), nullptr);
}

TEST(Json, NotJsonAndNotObject) {
    // Refused as JSON: empty or blank text, an unclosed brace, a trailing comma, single quotes,
    // trailing text and a leading zero.
    for (const char* text : {"", "   ", "{", "{\"a\":1,}", "{'a':1}", "{\"a\":1} x", "nope", "{\"a\":01}"}) {
        const auto r = ParseJsonObjectMembers(text);
        EXPECT_EQ(r.outcome, Outcome::NotJson) << text;
        EXPECT_FALSE(r.error.empty()) << text;
        EXPECT_TRUE(r.members.empty()) << text;
    }
    // Valid JSON whose top level is not an object is told apart as NotObject.
    for (const char* text : {"[]", "[{\"a\":1}]", "\"text\"", "12", "null", "true"}) {
        const auto r = ParseJsonObjectMembers(text);
        EXPECT_EQ(r.outcome, Outcome::NotObject) << text;
        EXPECT_TRUE(r.members.empty()) << text;
    }
    EXPECT_EQ(ParseJsonObjectMembers(" \t{}\n").outcome, Outcome::Object);
    // The UTF-8 byte order mark is accepted before the object.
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

TEST(JsonTree, KeepsLiteralsOrderAndDuplicates) {
    const JsonTree t(R"({"b":1.50,"a":[1,"ç",null,{"x":true}],"b":-0,"big":123456789012345678901234})");
    ASSERT_TRUE(t.Ok());
    const JsonTree::Node& raiz = t.At(t.Root());
    ASSERT_EQ(raiz.kind, JsonKind::Object);
    // count is the number of direct members, duplicates included.
    EXPECT_EQ(raiz.count, 4u);
    std::vector<std::string> nomes;
    // Index 0 is the root and never a child, so a next of 0 ends the chain.
    for (uint32_t i = raiz.first; i; i = t.At(i).next) nomes.push_back(t.At(i).name);
    EXPECT_EQ(nomes, (std::vector<std::string>{"b", "a", "b", "big"}));
    EXPECT_EQ(t.At(t.Find(0, "b")).text, "1.50");  // the first of two
    EXPECT_EQ(t.At(t.Find(0, "big")).text, "123456789012345678901234");
    // A missing name gives 0, the index of the root.
    EXPECT_EQ(t.Find(0, "c"), 0u);
    EXPECT_EQ(t.Compact(t.Find(0, "a")), R"([1,"ç",null,{"x":true}])");
    // Compact keeps number text as written except -0, which comes out as 0; strings stay as UTF-8
    // and duplicates stay in place.
    EXPECT_EQ(t.Compact(0), R"({"b":1.50,"a":[1,"ç",null,{"x":true}],"b":0,"big":123456789012345678901234})");
}

TEST(JsonTree, RefusesWhatIsNotOneJsonValue) {
    // Also refused: two values in one text, and a string holding the single byte E9, which is not
    // valid UTF-8.
    for (const std::string texto : {"", "{", "{} {}", "[1,]", "{\"a\":1,}", "\"\xE9\"", "01"}) {
        const JsonTree t(texto);
        EXPECT_FALSE(t.Ok()) << texto;
        EXPECT_FALSE(t.Error().empty()) << texto;
    }
    EXPECT_TRUE(JsonTree("  42 ").Ok());
    // kMaxDepth nested arrays are accepted; one level more is refused with an error mentioning
    // "aninhado".
    EXPECT_TRUE(JsonTree(std::string(JsonTree::kMaxDepth, '[') + std::string(JsonTree::kMaxDepth, ']')).Ok());
    const JsonTree fundo(std::string(JsonTree::kMaxDepth + 1, '[') + std::string(JsonTree::kMaxDepth + 1, ']'));
    EXPECT_FALSE(fundo.Ok());
    EXPECT_NE(fundo.Error().find("aninhado"), std::string::npos);
}

// Element by element, every element is the tree the whole text gives for it, and every text
// is refused or taken as the whole tree takes it.
TEST(JsonTree, EachElementGivesTheWholeTreesElements) {
    // fundo sits exactly at the limit, so the extra array in fundoDemais goes past it.
    const std::string fundo = std::string(JsonTree::kMaxDepth, '[') + std::string(JsonTree::kMaxDepth, ']');
    const std::string fundoDemais = "[" + fundo + "]";
    for (const std::string& texto :
         {std::string(R"([{"b":1.50,"a":[1,"ç",null,{"x":true}],"b":-0}, 7, "t", null, [], {}, [[2]]])"), std::string(" [ ] "),
          std::string("[1,]"), std::string("[{\"a\":1}] {}"), std::string(R"({"a":[1,2]})"), std::string("42"),
          std::string(""), std::string("[\"\xE9\"]"), fundo, fundoDemais, "{\"a\":" + fundo + "}"}) {
        const JsonTree inteira(texto);
        std::vector<std::string> esperados;
        // The expected list is each top-level array element compacted from the whole tree; for any
        // other text it stays empty.
        if (inteira.Ok() && inteira.At(0).kind == JsonKind::Array)
            for (uint32_t i = inteira.At(0).first; i; i = inteira.At(i).next) esperados.push_back(inteira.Compact(i));
        std::vector<std::string> dados;
        std::string erro;
        const JsonTree::Elements r = JsonTree::EachElement(
            texto,
            [&](const JsonTree& t, std::size_t indice) {
                EXPECT_TRUE(t.Ok());
                EXPECT_EQ(indice, dados.size());
                dados.push_back(t.Compact(t.Root()));
            },
            &erro);
        // Whenever the whole text is refused, EachElement must report NotJson and fill the error
        // text.
        if (!inteira.Ok()) {
            EXPECT_EQ(r, JsonTree::Elements::NotJson) << texto;
            EXPECT_FALSE(erro.empty()) << texto;
        } else {
            // Valid text that is not an array gives NotArray, and esperados then being empty means
            // no callback call is expected.
            EXPECT_EQ(r, inteira.At(0).kind == JsonKind::Array ? JsonTree::Elements::Array : JsonTree::Elements::NotArray)
                << texto;
            EXPECT_EQ(dados, esperados) << texto;
        }
    }
}

TEST(JsonTree, EachElementStopsWithTheCallersException) {
    int dados = 0;
    // The callback's exception leaves EachElement, and no later element is delivered: only indices
    // 0 and 1 run.
    EXPECT_THROW(JsonTree::EachElement("[1,2,3]",
                                       [&](const JsonTree&, std::size_t i) {
                                           ++dados;
                                           if (i == 1) throw std::runtime_error("parou");
                                       }),
                 std::runtime_error);
    EXPECT_EQ(dados, 2);
}

TEST(JsonText, EscapesWhatJsonRequiresAndKeepsUtf8) {
    std::string out;
    AppendJsonText(out, "a\"b\\c\n\r\t\b\f\x01\x1f\x7f ção 😀 \xC3");
    EXPECT_EQ(out, "a\\\"b\\\\c\\n\\r\\t\\b\\f\\u0001\\u001F\x7f ção 😀 \xEF\xBF\xBD");
    out.clear();
    // Each byte of an overlong form, an encoded surrogate or a code point above 10FFFF gets its
    // own U+FFFD: three, three and four replacements.
    AppendJsonText(out, "\xE0\x80\x80|\xED\xA0\x80|\xF4\x90\x80\x80");  // overlong, surrogate, too high
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_EQ(out, r + r + r + "|" + r + r + r + "|" + r + r + r + r);
    EXPECT_TRUE(JsonTree("\"" + out + "\"").Ok()) << out;
}
