#pragma once
// An independent reader of nfe/codes/code_tables.txt for the tests: the rows the tables
// hold, so each conversion can be checked against them.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace codetest {

struct Row {
    int value;         // ordinal, or 255 for "not set"
    std::string text;
};

struct Conversion {
    std::string direction;  // "write" or "read"
    std::string function;
    std::string mechanism;  // "indexed", "lookup" or "exact"
    std::string table;      // empty: the values with their codes
    std::string asType;     // empty: text
};

struct Enum {
    std::string name;
    std::vector<std::string> values;
    std::vector<std::optional<std::string>> codes;
    std::map<std::string, std::vector<Row>> tables;
    std::vector<Conversion> conversions;

    int Ordinal(const std::string& value) const;  // -1 when not a value
    std::vector<Row> Rows(const std::string& table) const;
};

struct CaseTable {
    std::string function;
    std::vector<std::pair<int, std::string>> rows;
};

struct File {
    std::vector<Enum> enums;
    std::vector<CaseTable> cases;
    const Enum* Find(const std::string& name) const;
};

// Reads the file; a line it cannot read fails the calling test with its number.
File ReadCodeTables(const std::string& path);

}  // namespace codetest
