/*
 * Works on JSON texts as text, below the models: it classifies an answer, compacts a body to
 * ASCII, masks secret members for the log hooks, and cuts out array elements and member texts.
 * Every public function first drops a UTF-8 byte-order mark through WithoutBom. CompactAsciiJson
 * and ArrayElements scan the text by hand, using StringEnd to jump over string literals so that
 * their commas, brackets and blanks are never taken as structure. The other functions parse with
 * nlohmann's ordered_json, which keeps members in the order they were written.
 */
#include "cloudclient/json_text.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "platform/exception.h"
#include "platform/json.h"
#include "platform/text.h"

namespace vq {

namespace {

using ojson = nlohmann::ordered_json;

// Only these four characters are the blanks JSON allows between tokens.
bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the string literal that opens at `open` (the position after its closing quote).
std::size_t StringEnd(std::string_view text, std::size_t open) {
    std::size_t i = open + 1;
    while (i < text.size()) {
        if (text[i] == '\\') {
            // A backslash also skips the character after it, so an escaped quote (\") does not end
            // the literal.
            i += 2;
        } else if (text[i] == '"') {
            return i + 1;
        } else {
            ++i;
        }
    }
    // A literal with no closing quote runs to the end of the text.
    return text.size();
}

void AppendEscapedUnit(std::string& out, unsigned unit) {
    char b[8];
    std::snprintf(b, sizeof b, "\\u%04X", unit & 0xFFFFu);
    out += b;
}

void Mask(ojson& value) {
    if (value.is_object()) {
        for (auto& [name, member] : value.items()) {
            // An empty string or a null under a secret name stays as it is, so the log still shows
            // the value was absent. Any other value, an object or array included, is replaced
            // whole and not walked further.
            if (IsSecretMember(name) && !(member.is_string() && member.get_ref<const std::string&>().empty()) &&
                !member.is_null())
                member = "***";
            else
                Mask(member);
        }
    } else if (value.is_array()) {
        for (auto& element : value) Mask(element);
    }
}

std::string Dump(const ojson& value, int indent) {
    // The replace handler writes invalid UTF-8 in strings as U+FFFD instead of throwing, so
    // dumping a message or log text cannot fail on bad bytes.
    return value.dump(indent, ' ', false, ojson::error_handler_t::replace);
}

}  // namespace

std::string AsUtf8Text(std::string_view bytes) {
    return plat::IsValidUtf8(bytes) ? std::string(bytes) : plat::AnsiToUtf8(bytes);
}

std::string_view WithoutBom(std::string_view text) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        text.remove_prefix(3);
    return text;
}

JsonShape ClassifyJson(std::string_view text) {
    text = WithoutBom(text);
    std::size_t first = 0;
    while (first < text.size() && IsJsonBlank(text[first])) ++first;
    if (first == text.size()) return JsonShape::Empty;
    // accept checks the whole text without building a tree. Once the text is known to be valid,
    // its first non-blank character decides the shape.
    if (!ojson::accept(text)) return JsonShape::NotJson;
    switch (text[first]) {
        case '{': return JsonShape::Object;
        case '[': return JsonShape::Array;
        // In valid JSON, 'n' can only start the literal null.
        case 'n': return JsonShape::Empty;  // null
        default: return JsonShape::Other;
    }
}

std::string CompactJson(std::string_view json) {
    json = WithoutBom(json);
    // parse throws nlohmann's parse_error when the text is not JSON.
    return Dump(ojson::parse(json), -1);
}

std::string CompactAsciiJson(std::string_view json) {
    json = WithoutBom(json);
    std::string out;
    out.reserve(json.size());
    std::size_t i = 0;
    while (i < json.size()) {
        const char c = json[i];
        if (c == '"') {
            const std::size_t end = StringEnd(json, i);
            out += '"';
            // For a closed literal the content stops before the closing quote. For an unterminated
            // one the content runs to the end and no closing quote is added, so the check at the
            // end raises.
            const std::size_t contentEnd = end > i + 1 && json[end - 1] == '"' ? end - 1 : end;
            for (char32_t cp : plat::Utf8ToCodePoints(json.substr(i + 1, contentEnd - i - 1))) {
                // Raw control characters and non-ASCII code points are escaped. Escapes already in
                // the source are plain ASCII, so they are copied as written.
                if (cp < 32 || cp > 127) {
                    if (cp > 0xFFFF) {
                        const char32_t v = cp - 0x10000;
                        AppendEscapedUnit(out, 0xD800 + (v >> 10));
                        AppendEscapedUnit(out, 0xDC00 + (v & 0x3FF));
                    } else {
                        AppendEscapedUnit(out, cp);
                    }
                } else {
                    out += static_cast<char>(cp);
                }
            }
            if (contentEnd != end) out += '"';
            i = end;
        } else {
            // Outside strings every blank is dropped; numbers, literals and punctuation are copied
            // as written.
            if (!IsJsonBlank(c)) out += c;
            ++i;
        }
    }
    if (!ojson::accept(out)) throw plat::Exception("Corpo JSON inválido: o texto montado para a requisição não é JSON.");
    return out;
}

std::string PrettyMaskedJson(std::string_view json) {
    json = WithoutBom(json);
    if (plat::Trim(json).empty()) return {};
    // Parsing with exceptions off turns invalid text into a discarded value, so a log text never
    // raises.
    ojson value = ojson::parse(json, nullptr, false);
    if (value.is_discarded()) return {};
    Mask(value);
    return Dump(value, 4);
}

bool IsSecretMember(std::string_view name) {
    // Four parts match anywhere in the lower-cased name, as in "accessToken" or "pfxSenha". The
    // other three must match the whole name, so "certificadoDigital" is not secret.
    const std::string lower = plat::LowerAscii(name);
    for (const char* part : {"password", "senha", "secret", "token"})
        if (lower.find(part) != std::string::npos) return true;
    return lower == "certificado" || lower == "pfx" || lower == "dadospfx";
}

std::vector<std::string> ArrayElements(std::string_view arrayJson) {
    arrayJson = WithoutBom(arrayJson);
    // The classification has already validated the whole text, so the hand scan below can rely on
    // balanced brackets and closed strings.
    if (ClassifyJson(arrayJson) != JsonShape::Array) throw plat::Exception("O texto não é uma lista JSON.");
    std::vector<std::string> elements;
    std::size_t i = arrayJson.find('[') + 1;
    // depth counts the brackets opened inside the current element; only a comma or ']' at depth 0
    // ends an element.
    int depth = 0;
    std::size_t start = std::string_view::npos;
    auto close = [&](std::size_t end) {
        if (start == std::string_view::npos) return;
        std::size_t last = end;
        while (last > start && IsJsonBlank(arrayJson[last - 1])) --last;
        elements.emplace_back(arrayJson.substr(start, last - start));
        start = std::string_view::npos;
    };
    for (; i < arrayJson.size(); ++i) {
        const char c = arrayJson[i];
        if (c == '"') {
            if (start == std::string_view::npos) start = i;
            // Minus one because the loop's ++i then lands just after the closing quote.
            i = StringEnd(arrayJson, i) - 1;
            continue;
        }
        if (depth == 0 && (c == ',' || c == ']')) {
            // Trailing blanks are trimmed: "[ {"a":1} , 2 ]" gives {"a":1} and 2. For "[]" no
            // element has started, so the result is empty.
            close(i);
            if (c == ']') break;
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        if (start == std::string_view::npos && !IsJsonBlank(c)) start = i;
    }
    return elements;
}

std::optional<std::string> MemberText(std::string_view objectJson, std::string_view name) {
    const plat::JsonObjectMembers members = plat::ParseJsonObjectMembers(WithoutBom(objectJson));
    if (members.outcome != plat::JsonObjectMembers::Outcome::Object) return std::nullopt;
    const plat::JsonMember* member = members.Find(name);
    if (!member || member->kind == plat::JsonKind::Null) return std::nullopt;
    // For an object or array the member is dumped again from a full parse, so it comes out
    // compact.
    if (member->kind == plat::JsonKind::Object || member->kind == plat::JsonKind::Array) {
        const ojson whole = ojson::parse(WithoutBom(objectJson));
        return Dump(whole.at(std::string(name)), -1);
    }
    return member->text;
}

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    plat::AppendJsonEscaped(out, text);
    out += '"';
}

}  // namespace vq
