/*
 * Turns JSON text into either a flat list of an object's top-level members or an index-linked
 * tree, and writes strings back as JSON string bodies. Both readers are SAX handlers driven by
 * nlohmann's sax_parse. MembersSax keeps a stack of open containers and records only the values
 * whose frame is the top object. JsonTreeBuilder appends nodes to JsonTree's vector and links each
 * one behind its parent's last child. In element-by-element mode the builder hands each finished
 * element of the top array to a callback, then clears the nodes so the next element again starts
 * at index 0.
 */
#include "platform/json.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "platform/text.h"

namespace plat {

namespace {

// Collects the top-level members; nested values only count towards their container's
// emptiness.
class MembersSax {
public:
    using json = nlohmann::json;
    explicit MembersSax(JsonObjectMembers& out) : out_(out) {}

    bool null() { return Value(JsonKind::Null, {}, false); }
    bool boolean(bool v) { return Value(JsonKind::Boolean, v ? "true" : "false", false); }
    // Integers are rebuilt from the parsed value, while floats keep the literal the parser
    // scanned, so 1.50 stays "1.50".
    bool number_integer(json::number_integer_t v) { return Number(std::to_string(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return Number(std::to_string(v)); }
    bool number_float(json::number_float_t, const std::string& literal) { return Number(literal); }
    bool string(std::string& v) {
        const bool empty = v.empty();
        return Value(JsonKind::String, std::move(v), empty);
    }
    bool binary(json::binary_t&) { return Value(JsonKind::Array, {}, false); }
    // Only keys of the top object are kept. In {"a":{"b":1}} the nested "b" arrives before the
    // nested object ends, and it would otherwise replace "a" as the name recorded for that member.
    bool key(std::string& k) {
        if (stack_.size() == 1) key_ = std::move(k);
        return true;
    }
    bool start_object(std::size_t) { return Open(true); }
    // Closing the top object only pops its frame. A nested object is reported to its parent as one
    // value, empty when every value in it was empty, so both {} and {"a":""} count as empty.
    bool end_object() {
        const Frame f = stack_.back();
        stack_.pop_back();
        if (stack_.empty()) return true;
        return Value(JsonKind::Object, {}, f.allEmpty);
    }
    bool start_array(std::size_t) { return Open(false); }
    // A nested array counts as empty only when it has no elements at all, so [0] is not empty even
    // though its element is.
    bool end_array() {
        const Frame f = stack_.back();
        stack_.pop_back();
        if (stack_.empty()) return true;
        return Value(JsonKind::Array, {}, f.count == 0);
    }
    // Keeps the parser's message and stops the parse; ParseJsonObjectMembers then discards any
    // members gathered before the fault.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error = e.what();
        return false;
    }

    // Set by the first opening that finds no frame below it. It stays false for a top-level array
    // or scalar, which ParseJsonObjectMembers turns into NotObject.
    bool topIsObject = false;
    std::string error;

private:
    // One open container: whether it is an object, whether all of its values so far were empty,
    // and how many values it holds.
    struct Frame {
        bool object;
        bool allEmpty = true;
        std::size_t count = 0;
    };

    bool Open(bool object) {
        if (stack_.empty()) topIsObject = object;
        stack_.push_back(Frame{object});
        return true;
    }
    // Only the exact text "0" counts as empty. Integers come through to_string, so they read "0"
    // when zero, while a float literal such as 0.0 stays not empty.
    bool Number(std::string literal) {
        const bool empty = literal == "0";
        return Value(JsonKind::Number, std::move(literal), empty);
    }
    // Every value, nested or not, updates the count and emptiness of its innermost frame. Only a
    // value whose frame is the top object becomes a member, and it takes the pending key. A
    // top-level scalar opens no frame and is dropped.
    bool Value(JsonKind kind, std::string text, bool empty) {
        if (stack_.empty()) return true;  // a scalar at the top level
        Frame& f = stack_.back();
        ++f.count;
        if (!empty) f.allEmpty = false;
        if (stack_.size() == 1 && f.object)
            out_.members.push_back(JsonMember{std::move(key_), kind, std::move(text), empty});
        return true;
    }

    JsonObjectMembers& out_;
    std::vector<Frame> stack_;
    std::string key_;
};

}  // namespace

// Linear scan in written order, so with duplicate names the first one wins.
const JsonMember* JsonObjectMembers::Find(std::string_view name) const {
    for (const auto& m : members)
        if (m.name == name) return &m;
    return nullptr;
}

JsonObjectMembers ParseJsonObjectMembers(std::string_view text) {
    JsonObjectMembers result;
    MembersSax sax(result);
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &sax);
    if (!ok) {
        result.members.clear();
        result.outcome = JsonObjectMembers::Outcome::NotJson;
        // Falls back to a fixed description when the handler recorded none, so error is never
        // empty on NotJson.
        result.error = sax.error.empty() ? "texto JSON inválido" : sax.error;
        return result;
    }
    if (!sax.topIsObject) {
        result.members.clear();
        result.outcome = JsonObjectMembers::Outcome::NotObject;
        return result;
    }
    result.outcome = JsonObjectMembers::Outcome::Object;
    return result;
}

void AppendJsonEscaped(std::string& out, std::string_view utf8) {
    auto hex = [&out](unsigned unit) {
        char b[8];
        // Masking with 0xFFFF keeps exactly four hex digits, so the 8-byte buffer (six characters
        // plus the terminator) always suffices.
        std::snprintf(b, sizeof b, "\\u%04X", unit & 0xFFFFu);
        out += b;
    };
    for (char32_t cp : Utf8ToCodePoints(utf8)) {
        if (cp == '"' || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp >= 32 && cp <= 127) {
            out += static_cast<char>(cp);
        } else if (cp > 0xFFFF) {
            // Above U+FFFF the value is split into a UTF-16 pair. For U+1F600, v is 0xF600, the
            // high unit is 0xD800+0x3D=0xD83D and the low unit is 0xDC00+0x200=0xDE00.
            const char32_t v = cp - 0x10000;
            hex(0xD800 + (v >> 10));
            hex(0xDC00 + (v & 0x3FF));
        } else {
            hex(cp);
        }
    }
}

}  // namespace plat

namespace plat {

namespace {

// One code point of UTF-8 at `i`: its value and length; invalid bytes give U+FFFD with
// length 1 (overlong forms, surrogates and values above U+10FFFF are invalid too).
char32_t NextCodePoint(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    len = 1;
    if (c < 0x80) return c;
    int n = 0;
    char32_t cp = 0;
    // The lead byte tells how many continuation bytes follow (1 to 3) and supplies the top bits. A
    // stray continuation byte or a lead of 0xF8 or above is invalid.
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
    else return 0xFFFD;
    // The last continuation byte sits at i+n, so a sequence cut short by the end of the text is
    // invalid, with length 1.
    if (i + n >= s.size()) return 0xFFFD;
    for (int k = 1; k <= n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // The smallest value each length may carry. C0 80 decodes to 0, which is below 0x80, so this
    // overlong form is rejected.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    // len is set only on success, so any invalid input advances the caller by exactly one byte.
    len = static_cast<std::size_t>(n) + 1;
    return cp;
}

void AppendUnicodeEscape(std::string& out, unsigned unit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\u";
    out += kHex[(unit >> 12) & 0xF];
    out += kHex[(unit >> 8) & 0xF];
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
}

// Returns false for any byte without a two-character escape and leaves that byte to the caller.
bool AppendShortEscape(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return true;
        case '\\': out += "\\\\"; return true;
        case '\b': out += "\\b"; return true;
        case '\f': out += "\\f"; return true;
        case '\n': out += "\\n"; return true;
        case '\r': out += "\\r"; return true;
        case '\t': out += "\\t"; return true;
        default: return false;
    }
}

}  // namespace

// Copies stretches of acceptable bytes with one append each. run marks where the pending stretch
// began, and every byte that must change flushes that stretch first.
void AppendJsonText(std::string& out, std::string_view utf8) {
    std::size_t run = 0;  // start of the pending stretch copied as is
    std::size_t i = 0;
    const auto flush = [&](std::size_t end) { out.append(utf8.data() + run, end - run); };
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            std::size_t len = 1;
            // A byte is kept when it starts a valid sequence. A correctly encoded U+FFFD also
            // returns 0xFFFD, but its len is 3, so that text is kept rather than replaced.
            if (NextCodePoint(utf8, i, len) != 0xFFFD || len > 1) {
                i += len;
                continue;
            }
            flush(i);
            // Only the one bad byte is replaced, and the next byte is examined afresh. C3 followed
            // by 'A' gives U+FFFD and then 'A'.
            out += "\xEF\xBF\xBD";
        } else {
            flush(i);
            if (!AppendShortEscape(out, c)) AppendUnicodeEscape(out, c);
        }
        // Steps past the byte just escaped or replaced and starts a new pending stretch after it.
        run = ++i;
    }
    flush(utf8.size());
}

// ---- JsonTree ----

class JsonTreeBuilder {
public:
    using json = nlohmann::json;
    using Each = std::function<void(const JsonTree&, std::size_t)>;
    // `each` set: element by element (JsonTree::EachElement).
    explicit JsonTreeBuilder(JsonTree& tree, const Each* each = nullptr) : t_(tree), each_(each) {}

    bool null() { return Value(JsonKind::Null, {}); }
    bool boolean(bool v) { return Value(JsonKind::Boolean, v ? "true" : "false"); }
    bool number_integer(json::number_integer_t v) { return Value(JsonKind::Number, std::to_string(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return Value(JsonKind::Number, std::to_string(v)); }
    bool number_float(json::number_float_t, const std::string& literal) { return Value(JsonKind::Number, literal); }
    bool string(std::string& v) { return Value(JsonKind::String, std::move(v)); }
    bool binary(json::binary_t&) { return Value(JsonKind::Array, {}); }
    bool key(std::string& k) {
        if (Skipping()) return true;
        key_ = std::move(k);
        return true;
    }
    bool start_object(std::size_t) { return Open(JsonKind::Object); }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(JsonKind::Array); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        if (t_.error_.empty()) t_.error_ = e.what();
        return false;
    }

    // Element by element: whether the top value was an array.
    bool TopIsArray() const { return top_ == Top::Array; }

private:
    // Sentinel that Add returns instead of a node index when a value may not be added.
    static constexpr uint32_t kFail = UINT32_MAX;
    // An open container: its node index, and the index of its last child so far. 0 means no child
    // yet, since index 0 is always the root and never a child.
    struct Open_ {
        uint32_t node;
        uint32_t last = 0;
    };
    // Element by element, the top array is no node: each element is built as the root.
    // Under a top value of another kind nothing is built, only the nesting is counted.
    enum class Top { None, Array, Other };

    // Element-by-element reading whose top value is not an array. Every event is then ignored
    // except that nesting is still counted.
    bool Skipping() const { return each_ && top_ == Top::Other; }
    // A value (or an opening) at the top level of the element-by-element reading.
    void AtTop(bool opening) {
        if (!each_ || top_ != Top::None) return;
        top_ = opening ? Top::Array : Top::Other;
    }
    // Counts the open containers: built ones on the stack, the top array that has no node, and
    // skipped ones, so kMaxDepth also applies while nothing is built. Reading [[1]] element by
    // element, opening the inner array sees Depth 1.
    int Depth() const { return static_cast<int>(stack_.size()) + (each_ && top_ == Top::Array ? 1 : 0) + skipped_; }

    bool Value(JsonKind kind, std::string text) {
        // A scalar seen first at the top in element mode marks the top as Other, so it is skipped
        // and EachElement reports NotArray.
        if (each_ && top_ == Top::None) AtTop(false);
        if (Skipping()) return true;
        if (Add(kind, std::move(text)) == kFail) return false;
        // In element mode, an empty stack after adding means a scalar sitting directly in the top
        // array, which is a complete element.
        if (each_ && stack_.empty()) Give();
        return true;
    }
    // Marks the tree ok for the callback and passes it the running element index. It then clears
    // the nodes, so the next element is built from index 0 again, and ok_ is false between
    // elements.
    void Give() {
        t_.ok_ = true;
        (*each_)(t_, given_++);
        t_.nodes_.clear();
        t_.ok_ = false;
    }

    uint32_t Add(JsonKind kind, std::string text) {
        const auto index = static_cast<uint32_t>(t_.nodes_.size());
        // Refuses a value that arrives when a complete top value exists and no container is open.
        if (!t_.nodes_.empty() && stack_.empty()) return kFail;  // a second value at the top
        if (each_ && closed_) return kFail;                        // a value after the top array
        t_.nodes_.emplace_back();
        JsonTree::Node& n = t_.nodes_.back();
        n.kind = kind;
        n.text = std::move(text);
        if (!stack_.empty()) {
            Open_& o = stack_.back();
            JsonTree::Node& parent = t_.nodes_[o.node];
            // The pending key goes to the new node only under an object; elements of an array keep
            // an empty name.
            if (parent.kind == JsonKind::Object) n.name = std::move(key_);
            // The frame keeps the last child, so appending to the sibling chain needs no walk.
            if (o.last != 0) t_.nodes_[o.last].next = index;
            else parent.first = index;
            o.last = index;
            ++parent.count;
        }
        return index;
    }
    bool Open(JsonKind kind) {
        // Checked before anything opens, so at most kMaxDepth containers are ever nested. error_
        // is set here first, and parse_error never overwrites a message already present.
        if (Depth() >= JsonTree::kMaxDepth) {
            t_.error_ = "JSON aninhado em mais de " + std::to_string(JsonTree::kMaxDepth) + " níveis";
            return false;
        }
        if (each_ && top_ == Top::None) {
            AtTop(kind == JsonKind::Array);
            // The top array itself gets no node; each of its elements becomes a root.
            if (top_ == Top::Array) return true;  // the top array itself
        }
        if (Skipping()) {
            ++skipped_;
            return true;
        }
        const uint32_t index = Add(kind, {});
        if (index == kFail) return false;
        stack_.push_back(Open_{index});
        return true;
    }
    bool Close() {
        if (Skipping()) {
            --skipped_;
            return true;
        }
        // In element mode, the only close that finds an empty stack is the end of the top array
        // itself.
        if (each_ && stack_.empty()) {  // the end of the top array
            closed_ = true;
            return true;
        }
        stack_.pop_back();
        // In element mode, popping back to an empty stack finishes a container element, which is
        // handed over at once.
        if (each_ && stack_.empty()) Give();
        return true;
    }

    JsonTree& t_;
    const Each* each_;
    std::vector<Open_> stack_;
    std::string key_;
    Top top_ = Top::None;
    int skipped_ = 0;
    bool closed_ = false;
    std::size_t given_ = 0;
};

JsonTree::JsonTree(std::string_view text) {
    JsonTreeBuilder builder(*this);
    // Success needs both a clean parse and at least one node.
    ok_ = nlohmann::json::sax_parse(text.begin(), text.end(), &builder) && !nodes_.empty();
    if (!ok_) {
        // On failure the tree is reset to one default null node, so Root() and At(0) stay valid
        // for callers that ignore Ok().
        nodes_.clear();
        nodes_.emplace_back();
        if (error_.empty()) error_ = "texto JSON inválido";
    }
}

JsonTree::Elements JsonTree::EachElement(std::string_view text,
                                         const std::function<void(const JsonTree&, std::size_t)>& each,
                                         std::string* error) {
    JsonTree tree;
    JsonTreeBuilder builder(tree, &each);
    // A fault, including one from the depth limit, ends the reading; the elements given before it
    // stay given.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) {
        if (error) *error = tree.error_.empty() ? std::string("texto JSON inválido") : tree.error_;
        return Elements::NotJson;
    }
    // After a clean parse, TopIsArray tells whether the top was an array; a top object or scalar
    // was only skipped.
    return builder.TopIsArray() ? Elements::Array : Elements::NotArray;
}

// Walks the child chain from first. 0 ends the chain because the root is never a child. A
// non-container's first is 0, so it answers 0.
uint32_t JsonTree::Find(uint32_t object, std::string_view name) const {
    for (uint32_t i = nodes_[object].first; i != 0; i = nodes_[i].next)
        if (nodes_[i].name == name) return i;
    return 0;
}

namespace {
// Writes the value recursively, with the depth bounded by kMaxDepth at parse time. Booleans and
// numbers write their stored literal, so 1.50 stays 1.50. Member names and strings go through
// AppendJsonText.
void AppendCompact(const JsonTree& t, uint32_t index, std::string& out) {
    const JsonTree::Node& n = t.At(index);
    switch (n.kind) {
        case JsonKind::Null: out += "null"; break;
        case JsonKind::Boolean:
        case JsonKind::Number: out += n.text; break;
        case JsonKind::String:
            out += '"';
            AppendJsonText(out, n.text);
            out += '"';
            break;
        case JsonKind::Object:
        case JsonKind::Array: {
            const bool object = n.kind == JsonKind::Object;
            out += object ? '{' : '[';
            for (uint32_t i = n.first; i != 0; i = t.At(i).next) {
                if (i != n.first) out += ',';
                if (object) {
                    out += '"';
                    AppendJsonText(out, t.At(i).name);
                    out += "\":";
                }
                AppendCompact(t, i, out);
            }
            out += object ? '}' : ']';
            break;
        }
    }
}
}  // namespace

std::string JsonTree::Compact(uint32_t index) const {
    std::string out;
    AppendCompact(*this, index, out);
    return out;
}

}  // namespace plat
