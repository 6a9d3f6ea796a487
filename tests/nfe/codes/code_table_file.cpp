/*
 * Parses the code-table text file line by line into a File. Each line is split into tokens, and a
 * leading keyword opens a new enum, a new case table or a named table, or it adds a conversion.
 * Any other line is a row of whichever section the last header opened. A row of a named table may
 * give only a value name, and its text then comes from that value's own code. Enum::Rows and
 * File::Find give the tests read access to the result. Problems surface as gtest expectations or
 * as exceptions thrown from std::stoi, at() or Tokens, not as a return code.
 */
#include "nfe/codes/code_table_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace codetest {

namespace {

struct Token {
    bool quoted;
    std::string text;
};

// Blanks, tabs and carriage returns separate tokens, and # ends the line. Double quotes make a
// quoted token, inside which a backslash takes the next character as it is. For example, code "x
// \"y\"" # note gives the unquoted code and the quoted x "y".
std::vector<Token> Tokens(const std::string& line) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            std::string text;
            ++i;
            while (i < line.size() && line[i] != '"') {
                // The backslash itself is dropped, so an escaped quote is kept as text instead of
                // closing the token.
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                text += line[i++];
            }
            // A line that ends inside quotes throws instead of yielding a partial token.
            if (i >= line.size()) throw std::runtime_error("unterminated text");
            ++i;
            out.push_back({true, text});
        } else {
            // An unquoted token also stops at a quote or #, so word"x" gives two tokens.
            std::size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '"' &&
                   line[j] != '#' && line[j] != '\r')
                ++j;
            out.push_back({false, line.substr(i, j - i)});
            i = j;
        }
    }
    return out;
}

}  // namespace

// The position in values is the ordinal, and with duplicate names the first one wins.
int Enum::Ordinal(const std::string& value) const {
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == value) return static_cast<int>(i);
    return -1;
}

// An empty table name builds rows from the values themselves: each ordinal is paired with its
// code, or with empty text when it has none. Any other name must already be in tables, or at()
// throws std::out_of_range.
std::vector<Row> Enum::Rows(const std::string& table) const {
    if (!table.empty()) return tables.at(table);
    std::vector<Row> rows;
    for (std::size_t i = 0; i < values.size(); ++i)
        rows.push_back({static_cast<int>(i), codes[i].value_or("")});
    return rows;
}

// The returned pointer points into enums, so it is invalidated if that vector grows.
const Enum* File::Find(const std::string& name) const {
    for (const auto& e : enums)
        if (e.name == name) return &e;
    return nullptr;
}

File ReadCodeTables(const std::string& path) {
    std::ifstream in(path);
    // An unreadable file fails the test, but reading goes on and yields an empty File.
    EXPECT_TRUE(in.good()) << path;
    File file;
    std::string section;  // "values", "cases" or a table name
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Every expectation that fails while this line is parsed carries its line number.
        SCOPED_TRACE("line " + std::to_string(number));
        const auto t = Tokens(line);
        if (t.empty()) continue;
        // A quoted first token is never a keyword, so a quoted "enum" is read as a row.
        const std::string head = t[0].quoted ? "" : t[0].text;
        if (head == "enum") {
            file.enums.push_back({});
            file.enums.back().name = t.at(1).text;
            section = "values";
        } else if (head == "cases") {
            file.cases.push_back({t.at(1).text, {}});
            section = "cases";
        } else if (head == "table") {
            section = t.at(1).text;
            // Indexing the map creates the table even if no rows follow, so Rows(name) finds it
            // empty instead of throwing.
            file.enums.back().tables[section];
        } else if (head == "write" || head == "read") {
            // After the function and mechanism, "as" followed by a type sets asType, and any other
            // token becomes the table name, with the last one winning. For example, write F lookup
            // nome as double gives table nome and asType double.
            Conversion c{head, t.at(1).text, t.at(2).text, "", ""};
            for (std::size_t i = 3; i < t.size(); ++i) {
                if (t[i].text == "as") {
                    c.asType = t.at(++i).text;
                } else {
                    c.table = t[i].text;
                }
            }
            file.enums.back().conversions.push_back(c);
        } else if (section == "values") {
            auto& e = file.enums.back();
            e.values.push_back(t[0].text);
            // A value line with no second token has no code, which Rows("") turns into empty text.
            e.codes.push_back(t.size() > 1 ? std::optional(t[1].text) : std::nullopt);
        } else if (section == "cases") {
            file.cases.back().rows.emplace_back(std::stoi(t[0].text), t.at(1).text);
        } else {
            auto& e = file.enums.back();
            // The literal 255 is the not-set row. Any other first token must name a value, and an
            // unknown name gives -1, which fails the expectation but still adds a row.
            const int value = t[0].text == "255" ? 255 : e.Ordinal(t[0].text);
            EXPECT_GE(value, 0) << t[0].text;
            std::string text;
            // A row without its own text takes the value's code, so a value at ordinal 0 with code
            // "1" gives {0, "1"}. Rows for 255 or an unknown value get empty text.
            if (t.size() > 1) {
                text = t[1].text;
            } else if (value >= 0 && value < 255) {
                EXPECT_TRUE(e.codes[value].has_value()) << t[0].text;
                text = e.codes[value].value_or("");
            }
            e.tables[section].push_back({value, text});
        }
    }
    return file;
}

}  // namespace codetest
