// Every conversion against the rows of the data file it is generated from: the writing,
// lookup and exact-reading rules checked row by row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "nfe/codes/code_table_file.h"
#include "nfe/codes/codes.h"
#include "platform/text.h"

namespace {

using codetest::Enum;
using codetest::Row;

// The function-local static reads the data file once, on first use, and every test shares the
// result. The path is built from ZQ_SOURCE_DIR, so the file is found in the source tree wherever
// the test runs.
const codetest::File& Tables() {
    static const codetest::File file =
        codetest::ReadCodeTables(std::string(ZQ_SOURCE_DIR) + "/nfe/codes/code_tables.txt");
    return file;
}

// Matches on both name and form, so a name catalogued under two forms resolves to the entry being
// checked.
const nfecodes::Conversao* Catalogued(const std::string& name, nfecodes::Conversao::Tipo forma) {
    for (const auto& c : nfecodes::Catalogo())
        if (c.nome == name && c.forma == forma) return &c;
    return nullptr;
}

// A write whose mechanism is not "indexed" counts as a lookup write. A read whose mechanism is not
// "lookup" counts as an exact read.
nfecodes::Conversao::Tipo FormOf(const codetest::Conversion& c) {
    if (c.direction == "write")
        return c.mechanism == "indexed" ? nfecodes::Conversao::EscritaIndexada
                                        : nfecodes::Conversao::EscritaBusca;
    return c.mechanism == "lookup" ? nfecodes::Conversao::LeituraBusca
                                   : nfecodes::Conversao::LeituraExata;
}

// Letter-case variants of a text, and texts that no row of `rows` holds.
std::vector<std::string> CaseVariants(const std::string& s) {
    // Only the all-upper and all-lower forms are tried; mixed case is never probed.
    return {plat::UpperAscii(s), plat::LowerAscii(s)};
}

// For each code, builds texts that the codes lack when compared without case: the code padded with
// a space on either side, the code with a 0 before or after it, and a lone question mark. The
// empty text is added when no code is empty. With codes {"1", "10"}, "1"+"0" is dropped because it
// is held, while "01" and " 1" are kept. The "?" probe is repeated once per code.
std::vector<std::string> Unheld(const std::vector<std::string>& codes) {
    std::set<std::string> held;
    for (const auto& c : codes) held.insert(plat::UpperAscii(c));
    std::vector<std::string> out;
    for (const auto& c : codes)
        for (std::string probe : {" " + c, c + " ", c + "0", "0" + c, std::string("?")})
            if (!held.count(plat::UpperAscii(probe))) out.push_back(probe);
    if (!held.count("")) out.push_back("");
    return out;
}

void CheckIndexedWriting(const Enum& e, const codetest::Conversion& c, const nfecodes::Conversao& f) {
    const auto rows = e.Rows(c.table);
    // Indexed writing takes the row at the ordinal's position, so the table must hold every value
    // in ordinal order.
    ASSERT_EQ(rows.size(), e.values.size()) << "an indexed table holds every value";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].value, static_cast<int>(i)) << "an indexed table is in value order";
        const std::string got = f.escrever(static_cast<int>(i));
        // Texts written as double are compared as numbers, so "3.10" and "3.1" count as equal.
        if (c.asType == "double")
            EXPECT_EQ(std::strtod(got.c_str(), nullptr), std::strtod(rows[i].text.c_str(), nullptr))
                << e.values[i];
        else
            EXPECT_EQ(got, rows[i].text) << e.values[i];
    }
}

void CheckLookupWriting(const Enum& e, const codetest::Conversion& c, const nfecodes::Conversao& f) {
    const auto rows = e.Rows(c.table);
    // Probes 255, one past the last ordinal, and every ordinal. A value with no row must write
    // empty text, and when several rows share a value, the last row's text is expected.
    std::vector<int> probes{255, static_cast<int>(e.values.size())};
    for (std::size_t i = 0; i < e.values.size(); ++i) probes.push_back(static_cast<int>(i));
    for (int v : probes) {
        std::string expected;  // the last row with the value; empty when none
        for (const Row& r : rows)
            if (r.value == v) expected = r.text;
        EXPECT_EQ(f.escrever(v), expected) << "value " << v;
    }
}

void CheckLookupReading(const Enum& e, const codetest::Conversion& c, const nfecodes::Conversao& f) {
    const auto rows = e.Rows(c.table);
    std::vector<std::string> codes;
    for (const Row& r : rows) codes.push_back(r.text);
    // Each row's text must read, in both letter cases, as the value of the last row whose text
    // matches it without case. ok must be set.
    for (const Row& row : rows) {
        int expected = -1;  // the last row with the code, letter case ignored
        for (const Row& r : rows)
            if (plat::SameText(r.text, row.text)) expected = r.value;
        for (const std::string& text : CaseVariants(row.text)) {
            bool ok = false;
            EXPECT_EQ(f.lerBusca(ok, text), expected) << '"' << text << '"';
            EXPECT_TRUE(ok) << '"' << text << '"';
        }
    }
    // Texts outside the table must read as the first row's value with ok cleared; this relies on
    // the table having at least one row.
    for (const std::string& text : Unheld(codes)) {
        bool ok = true;
        EXPECT_EQ(f.lerBusca(ok, text), rows.front().value) << "first row for \"" << text << '"';
        EXPECT_FALSE(ok) << '"' << text << '"';
    }
}

void CheckExactReading(const Enum& e, const codetest::Conversion&, const nfecodes::Conversao& f) {
    std::vector<std::string> codes;
    // Every value must have a code here. An unset optional makes value() throw
    // std::bad_optional_access, which fails the test.
    for (const auto& code : e.codes) codes.push_back(code.value());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        int expected = -1;  // the first value with exactly this code
        // With codes {"1", "1", "2"}, the second value reads back as ordinal 0, the first holder
        // of "1".
        for (std::size_t j = 0; j < codes.size() && expected < 0; ++j)
            if (codes[j] == codes[i]) expected = static_cast<int>(j);
        EXPECT_EQ(f.lerExata(codes[i]), expected) << e.values[i];
    }
    std::vector<std::string> wrong;
    for (const std::string& code : codes)
        for (const std::string& v : CaseVariants(code)) wrong.push_back(v);
    for (const std::string& v : Unheld(codes)) wrong.push_back(v);
    for (const std::string& text : wrong) {
        // A variant identical to a held code, such as a code with no letters, is a valid reading
        // and is skipped. Every other text must throw with exactly the message naming the enum and
        // the text as given.
        if (std::find(codes.begin(), codes.end(), text) != codes.end()) continue;
        try {
            f.lerExata(text);
            ADD_FAILURE() << "no error for \"" << text << '"';
        } catch (const EIbiraException& ex) {
            EXPECT_EQ(ex.Message(), "Valor string inválido para " + e.name + ": " + text);
        }
    }
}

TEST(CodeTables, EveryConversionFollowsItsRows) {
    const auto& file = Tables();
    ASSERT_FALSE(file.enums.empty());
    std::size_t checked = 0;
    for (const Enum& e : file.enums) {
        for (const auto& c : e.conversions) {
            SCOPED_TRACE(c.function + " (" + e.name + ")");
            // A conversion listed in the file with no catalogue entry of that name and form stops
            // the test here.
            const nfecodes::Conversao* f = Catalogued(c.function, FormOf(c));
            ASSERT_NE(f, nullptr) << "not built";
            EXPECT_EQ(f->tipo, e.name);
            if (c.direction == "write" && c.mechanism == "indexed") CheckIndexedWriting(e, c, *f);
            if (c.direction == "write" && c.mechanism == "lookup") CheckLookupWriting(e, c, *f);
            if (c.direction == "read" && c.mechanism == "lookup") CheckLookupReading(e, c, *f);
            if (c.direction == "read" && c.mechanism == "exact") CheckExactReading(e, c, *f);
            ++checked;
        }
    }
    // For case tables, only the first row of a code is checked. The probe codes 0, -1, 10, 99 and
    // 1000 must write empty text unless the table holds them.
    for (const auto& cases : file.cases) {
        SCOPED_TRACE(cases.function);
        const nfecodes::Conversao* f = Catalogued(cases.function, nfecodes::Conversao::EscritaCasos);
        ASSERT_NE(f, nullptr) << "not built";
        std::set<int> held;
        for (const auto& [code, text] : cases.rows) {
            if (held.insert(code).second) {  // the first row with a code gives its text
                EXPECT_EQ(f->escrever(code), text) << code;
            }
        }
        for (int code : {0, -1, 10, 99, 1000}) {
            if (!held.count(code)) {
                EXPECT_EQ(f->escrever(code), "") << code;
            }
        }
        // Each conversion and case table counts once, so matching the catalogue size shows nothing
        // in it lacks a description.
        ++checked;
    }
    // Nothing is built that the tables do not describe.
    EXPECT_EQ(nfecodes::Catalogo().size(), checked);
}

TEST(CodeTables, TablesHoldTheirPublishedRows) {
    const auto& file = Tables();
    const struct {
        const char* type;
        const char* table;
        std::size_t rows;
    } sizes[] = {{"TIbiraTipoEvento", "", 96},  {"TIbiraTipoEvento", "nome", 85},
                 {"TIbiraTipoEvento", "nfe", 51}, {"TSchemaNFe", "evento", 34},
                 {"TLayOut", "servico", 17},      {"TCSTIcms", "leitura", 26}};
    for (const auto& s : sizes) {
        const Enum* e = file.Find(s.type);
        ASSERT_NE(e, nullptr) << s.type;
        // An empty table name counts the enum's values, so the 96 here is the number of values of
        // TIbiraTipoEvento.
        EXPECT_EQ(e->Rows(s.table).size(), s.rows) << s.type << ' ' << s.table;
    }
    ASSERT_EQ(file.cases.size(), 1u);
    std::set<int> states;
    for (const auto& row : file.cases[0].rows) states.insert(row.first);
    // Codes are gathered into a set, so a code given on several rows counts once.
    EXPECT_EQ(states.size(), 27u);
}

}  // namespace
