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
    bool number_integer(json::number_integer_t v) { return Number(std::to_string(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return Number(std::to_string(v)); }
    bool number_float(json::number_float_t, const std::string& literal) { return Number(literal); }
    bool string(std::string& v) {
        const bool empty = v.empty();
        return Value(JsonKind::String, std::move(v), empty);
    }
    bool binary(json::binary_t&) { return Value(JsonKind::Array, {}, false); }
    bool key(std::string& k) {
        if (stack_.size() == 1) key_ = std::move(k);
        return true;
    }
    bool start_object(std::size_t) { return Open(true); }
    bool end_object() {
        const Frame f = stack_.back();
        stack_.pop_back();
        if (stack_.empty()) return true;
        return Value(JsonKind::Object, {}, f.allEmpty);
    }
    bool start_array(std::size_t) { return Open(false); }
    bool end_array() {
        const Frame f = stack_.back();
        stack_.pop_back();
        if (stack_.empty()) return true;
        return Value(JsonKind::Array, {}, f.count == 0);
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error = e.what();
        return false;
    }

    bool topIsObject = false;
    std::string error;

private:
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
    bool Number(std::string literal) {
        const bool empty = literal == "0";
        return Value(JsonKind::Number, std::move(literal), empty);
    }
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
            const char32_t v = cp - 0x10000;
            hex(0xD800 + (v >> 10));
            hex(0xDC00 + (v & 0x3FF));
        } else {
            hex(cp);
        }
    }
}

}  // namespace plat
