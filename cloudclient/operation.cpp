/*
 * Fills "{name}" placeholders in operation texts from named arguments. PlaceholderAt recognizes
 * one placeholder, ArgValue finds its value, and Fill copies a range of text, inserting each value
 * raw, percent-encoded or JSON-escaped and noting blank values. FillPath splits a path into plain
 * text and bracketed parts, dropping a bracketed part that holds a blank value. BlankSegment finds
 * a blank placeholder that forms a whole path segment, and the *Arg helpers format argument
 * values.
 */
#include "cloudclient/operation.h"

#include <stdexcept>

#include "cloudclient/rest_request.h"
#include "platform/format.h"
#include "platform/json.h"
#include "platform/text.h"

namespace vq {

namespace {

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// The length of the placeholder "{name}" at `at`, 0 when there is none there.
std::size_t PlaceholderAt(const std::string& text, std::size_t at, std::string& name) {
    // A "{" counts only when a name start follows it, so "{1}" or a trailing "{" is copied as
    // plain text.
    if (text[at] != '{' || at + 1 >= text.size() || !IsNameStart(text[at + 1])) return 0;
    std::size_t end = at + 1;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    // An unclosed name ("{a b}") is not a placeholder. The length returned counts both braces:
    // "{uf}" at 0 gives the name "uf" and the length 4.
    if (end >= text.size() || text[end] != '}') return 0;
    name = text.substr(at + 1, end - at - 1);
    return end - at + 1;
}

const std::string& ArgValue(const Args& args, const std::string& name) {
    // The first pair with the name wins; later duplicates are never read.
    for (const auto& [n, v] : args)
        if (n == name) return v;
    throw std::logic_error("Argumento \"" + name + "\" ausente na operação");
}

enum class Insert { Raw, UrlEncoded, JsonString };

// Fills the placeholders of text[from, to); `allSet` turns false when one of them is blank.
std::string Fill(const std::string& text, std::size_t from, std::size_t to, const Args& args, Insert insert,
                 bool& allSet) {
    std::string out;
    for (std::size_t i = from; i < to;) {
        std::string name;
        // The placeholder must lie wholly inside [from, to); otherwise its characters are copied
        // one at a time.
        if (const std::size_t len = PlaceholderAt(text, i, name); len > 0 && i + len <= to) {
            const std::string& value = ArgValue(args, name);
            // A blank value is still inserted; only the flag records it.
            if (plat::Trim(value).empty()) allSet = false;
            switch (insert) {
                case Insert::Raw: out += value; break;
                case Insert::UrlEncoded: out += UrlEncode(value); break;
                case Insert::JsonString: plat::AppendJsonEscaped(out, value); break;
            }
            i += len;
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

// 0 and below (no date) give empty text, unlike DayArg.
std::string DateArg(plat::TDateTime date) { return date > 0 ? plat::FormatDateTime("yyyy-mm-dd", date) : std::string(); }

std::string DayArg(plat::TDateTime date) { return plat::FormatDateTime("yyyy-mm-dd", date); }

std::string BoolArg(bool value) { return value ? "true" : "false"; }

std::string NumberArg(double value) { return plat::FloatToStrGeneral(value); }

std::string FlagArg(bool value, std::string text) { return value ? std::move(text) : std::string(); }

std::string FillPath(const std::string& format, const Args& args) {
    std::string out;
    std::size_t i = 0;
    // Each pass copies the filled text up to the next "[", then handles one bracketed part.
    while (i < format.size()) {
        const std::size_t open = format.find('[', i);
        bool allSet = true;
        if (open == std::string::npos) {
            out += Fill(format, i, format.size(), args, Insert::UrlEncoded, allSet);
            break;
        }
        out += Fill(format, i, open, args, Insert::UrlEncoded, allSet);
        const std::size_t close = format.find(']', open);
        // An unmatched "[" is a programming error.
        if (close == std::string::npos) throw std::logic_error("Caminho com \"[\" sem \"]\": " + format);
        bool partSet = true;
        const std::string part = Fill(format, open + 1, close, args, Insert::UrlEncoded, partSet);
        // The brackets themselves are never written. With "ibpt_create?limpar=true[&uf={uf}]", uf
        // "" gives "ibpt_create?limpar=true" and uf "SP" gives "ibpt_create?limpar=true&uf=SP".
        if (partSet) out += part;
        i = close + 1;
    }
    return out;
}

std::string BlankSegment(const std::string& format, const Args& args) {
    int depth = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // The depth counts brackets, so placeholders inside optional parts are skipped.
        if (format[i] == '[') ++depth;
        if (format[i] == ']') --depth;
        std::string name;
        const std::size_t len = depth == 0 ? PlaceholderAt(format, i, name) : 0;
        if (len == 0) continue;
        // With "empresas/{id}/notas" and id "", the placeholder follows "/" and precedes "/", so
        // "id" is returned; in "x{id}" it does not start a segment.
        const bool starts = i == 0 || format[i - 1] == '/';
        const std::size_t after = i + len;
        const bool ends = after == format.size() || format[after] == '/' || format[after] == '?';
        if (starts && ends) {
            // An argument with no pair here is not matched, so nothing is returned for it, unlike
            // Fill, which throws.
            for (const auto& [n, v] : args)
                if (n == name && plat::Trim(v).empty()) return name;
        }
        // Together with the loop's ++i, this moves past the whole placeholder.
        i += len - 1;
    }
    return {};
}

std::string FillText(const std::string& format, const Args& args) {
    bool allSet = true;
    // The blank flag has no use for plain text, so it is discarded.
    return Fill(format, 0, format.size(), args, Insert::Raw, allSet);
}

std::string FillJsonFormat(const std::string& format, const Args& args) {
    bool allSet = true;
    return Fill(format, 0, format.size(), args, Insert::JsonString, allSet);
}

}  // namespace vq
