#pragma once
// The members of a JSON object as their literal texts, for the readers that must see
// numbers as written (1.50 stays "1.50"), keep the first of two members of one name,
// and tell an empty value from an absent one.
#include <cstddef>
#include <cstdint>
#include <functional>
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
// surrogate pair), everything else as is. The result is plain ASCII.
void AppendJsonEscaped(std::string& out, std::string_view utf8);
// Appends `utf8` as the content of a JSON string kept in UTF-8: '"' and '\' escaped with
// a backslash, control characters as \b \f \n \r \t or \u00XX, every other character as
// is. Bytes that are not UTF-8 become U+FFFD, so the result is always JSON text.
void AppendJsonText(std::string& out, std::string_view utf8);

// A whole JSON text as a tree: every value with its kind and literal (a string's content,
// a number exactly as written, "true"/"false"), objects with their members in the order
// written, duplicates included. Nesting deeper than kMaxDepth is refused as not JSON.
class JsonTree {
public:
    static constexpr int kMaxDepth = 512;
    // One value; the tree owns it. Children of an object or array are linked in order.
    struct Node {
        JsonKind kind = JsonKind::Null;
        uint32_t count = 0;   // members or elements
        uint32_t first = 0;   // index of the first child (0: none; 0 is the root)
        uint32_t next = 0;    // index of the next sibling (0: none)
        std::string name;     // the member name, for a member of an object
        std::string text;
    };

    // Parses `text`; Ok() tells whether it was one JSON value (UTF-8, nothing after it).
    explicit JsonTree(std::string_view text);

    // How a text read element by element turned out.
    enum class Elements { NotJson, NotArray, Array };
    // Reads a JSON array one element at a time, so a long array never stands whole as a tree:
    // `each` gets a tree whose root is the element (its index, from 0, beside it), in order;
    // the tree is made over for the next element. A text that is not JSON gives NotJson
    // (`error` the parser's description), whatever its top value; JSON whose top value is not
    // an array gives NotArray and no element. The elements before a fault in the text have
    // been given by then. An exception of `each` stops the reading and passes on.
    static Elements EachElement(std::string_view text, const std::function<void(const JsonTree&, std::size_t)>& each,
                                std::string* error = nullptr);
    bool Ok() const { return ok_; }
    // The parser's description when the text is not JSON.
    const std::string& Error() const { return error_; }

    uint32_t Root() const { return 0; }
    const Node& At(uint32_t index) const { return nodes_[index]; }
    // The first member of that name of an object (names compared exactly); 0 when none.
    uint32_t Find(uint32_t object, std::string_view name) const;
    // The value as compact JSON text (strings in UTF-8, numbers as written).
    std::string Compact(uint32_t index) const;

private:
    friend class JsonTreeBuilder;
    JsonTree() = default;
    bool ok_ = false;
    std::string error_;
    std::vector<Node> nodes_;
};

}  // namespace plat
