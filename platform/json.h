#pragma once
// The members of a JSON object as their literal texts, for the readers that must see
// numbers as written (1.50 stays "1.50"), keep the first of two members of one name,
// and tell an empty value from an absent one.
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class JsonKind { Null, Boolean, Number, String, Object, Array };

struct JsonMember {
    std::string name;
    JsonKind kind = JsonKind::Null;
    // A string's content, a number's literal, "true"/"false"; empty for null, objects
    // and arrays.
    std::string text;
    // An empty string, a number written exactly as 0, an object whose members are all
    // empty in this sense (or that has none), an array with no elements.
    bool empty = false;
};

struct JsonObjectMembers {
    enum class Outcome { NotJson, NotObject, Object };
    Outcome outcome = Outcome::NotJson;
    // Top-level members in the order written, duplicates included.
    std::vector<JsonMember> members;
    // The parser's description when the text is not JSON.
    std::string error;

    // The first member of that name (names compared exactly), or nullptr.
    const JsonMember* Find(std::string_view name) const;
};

// Parses a whole JSON text (UTF-8). Integers are given in their plain decimal form, so
// the one literal that does not survive is "-0" (read as "0").
JsonObjectMembers ParseJsonObjectMembers(std::string_view text);

// Appends `utf8` as the content of a JSON string: '"' and '\' escaped with a backslash,
// every code point below 32 or above 127 as \uXXXX (upper-case hex; above U+FFFF as a
// surrogate pair), everything else as is.
void AppendJsonEscaped(std::string& out, std::string_view utf8);

}  // namespace plat
