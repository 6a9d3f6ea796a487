/*
 * Scans SQL text for named parameters and statement ends, and converts date-times and money to and
 * from text. Every scan uses SkipLength, which gives quoted literals, bracketed names and comments
 * one shared reading, so a ':' or ';' inside them is never taken as a marker or a separator. The
 * date and decimal readers accept only the whole trimmed input and return nullopt for anything
 * else.
 */
#include "platform/db/sql_text.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/format.h"

namespace plat::db {

namespace {

// Letters of names: ASCII letters, the underscore, and every byte of a non-ASCII character.
bool IsNameStart(char c) {
    // Bytes from 0x80 up count as letters, so a UTF-8 name such as ":preço" is read whole.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the literal, bracketed name or comment that starts at i, or 0 when none does.
// An unterminated one runs to the end of the text.
std::size_t SkipLength(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    const char c = s[i];
    // Quotes and brackets follow one rule: a doubled closing character is escaped, so 'it''s' is
    // one literal of seven characters.
    if (c == '\'' || c == '"' || c == '[') {
        const char close = c == '[' ? ']' : c;
        std::size_t j = i + 1;
        while (j < n) {
            if (s[j] == close) {
                if (j + 1 < n && s[j + 1] == close) {  // doubled: an escaped closing character
                    j += 2;
                    continue;
                }
                return j + 1 - i;
            }
            ++j;
        }
        return n - i;
    }
    // A "--" comment stops before its newline, which stays in the text.
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
        const std::size_t eol = s.find('\n', i);
        return (eol == std::string_view::npos ? n : eol) - i;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
        const std::size_t end = s.find("*/", i + 2);
        return (end == std::string_view::npos ? n : end + 2) - i;
    }
    return 0;
}

bool IsBlankPiece(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        // Comments count as blank but literals and bracketed names do not; a piece made only of
        // blanks, semicolons and comments is blank.
        if (const std::size_t skip = SkipLength(s, i); skip > 0 && s[i] != '\'' && s[i] != '"' && s[i] != '[') {
            i += skip;  // a comment
            continue;
        }
        const char c = s[i];
        if (c != ';' && static_cast<unsigned char>(c) > ' ') return false;
        ++i;
    }
    return true;
}

// Reads 1 to maxDigits digits at s[i]; false when there is none.
bool ReadNumber(std::string_view s, std::size_t& i, int maxDigits, int& out) {
    const std::size_t start = i;
    out = 0;
    while (i < s.size() && IsDigit(s[i]) && static_cast<int>(i - start) < maxDigits) out = out * 10 + (s[i++] - '0');
    return i > start;
}

// "hh:nn[:ss[.fraction]]" at s[i]; the time of day in milliseconds (possibly 86400000 after
// rounding the fraction).
bool ReadTime(std::string_view s, std::size_t& i, int64_t& ms) {
    int h = 0, n = 0, sec = 0;
    if (!ReadNumber(s, i, 2, h) || i >= s.size() || s[i] != ':') return false;
    ++i;
    if (!ReadNumber(s, i, 2, n)) return false;
    double fraction = 0.0;
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!ReadNumber(s, i, 2, sec)) return false;
        if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
            ++i;
            double scale = 0.1;
            const std::size_t start = i;
            // The fraction may have any number of digits and is rounded to milliseconds: "59.9996"
            // gives 999.6, rounded to 1000 ms, so 23:59:59.9996 gives 86400000.
            while (i < s.size() && IsDigit(s[i])) {
                fraction += (s[i++] - '0') * scale;
                scale /= 10;
            }
            if (i == start) return false;
        }
    }
    // Ranges are checked after reading: hours up to 23, minutes and seconds up to 59.
    if (h > 23 || n > 59 || sec > 59) return false;
    ms = ((h * 60LL + n) * 60 + sec) * 1000 + std::llround(fraction * 1000.0);
    return true;
}

}  // namespace

ParsedSql ParseNamedParams(std::string_view text) {
    ParsedSql out;
    out.sql.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (const std::size_t skip = SkipLength(text, i); skip > 0) {
            out.sql.append(text.substr(i, skip));
            i += skip;
            continue;
        }
        const char c = text[i];
        // Each marker's position in out.sql is kept for the driver: "where a = :id" gives sql
        // "where a = ?", names {"id"} and markers {10}.
        if (c == ':' && i + 1 < n && IsNameStart(text[i + 1])) {
            std::size_t j = i + 1;
            while (j < n && IsNameChar(text[j])) ++j;
            out.names.emplace_back(text.substr(i + 1, j - i - 1));
            out.markers.push_back(out.sql.size());
            out.sql.push_back('?');
            i = j;
            continue;
        }
        // Both colons are copied at once, so that in "x::int" the second colon does not start a
        // marker.
        if (c == ':' && i + 1 < n && text[i + 1] == ':') {  // "::" is not a parameter either
            out.sql.append("::");
            i += 2;
            continue;
        }
        out.sql.push_back(c);
        ++i;
    }
    return out;
}

std::vector<Piece> SplitSqliteStatements(std::string_view sql) {
    std::vector<Piece> pieces;
    std::size_t begin = 0;
    auto add = [&](std::size_t end) {
        // Blank pieces are dropped, but begin still moves past them. Each piece is the range
        // [begin, end) of sql and keeps its ';'.
        if (!IsBlankPiece(sql.substr(begin, end - begin))) pieces.push_back({begin, end});
        begin = end;
    };
    for (std::size_t i = 0; i < sql.size();) {
        if (const std::size_t skip = SkipLength(sql, i); skip > 0) {
            i += skip;
            continue;
        }
        if (sql[i] == ';') {
            const std::string candidate(sql.substr(begin, i + 1 - begin));
            // A ';' ends a statement only when sqlite3_complete finds the text so far complete, so
            // the semicolons inside a CREATE TRIGGER ... BEGIN ... END body do not split it.
            if (sqlite3_complete(candidate.c_str())) add(i + 1);
        }
        ++i;
    }
    // Text after the last complete statement becomes a piece of its own.
    if (begin < sql.size()) add(sql.size());
    return pieces;
}

std::string DateTimeToSqlText(TDateTime dt) {
    const DateTimeParts p = DecodeDateTime(dt);
    // Always the form yyyy-mm-dd hh:nn:ss.zzz, with milliseconds.
    return Format("%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute, p.second,
                  p.msec);
}

std::optional<TDateTime> SqlTextToDateTime(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    std::size_t i = 0;
    int64_t ms = 0;
    // A ':' at index 1 or 2 marks a time alone, as in "9:30" or "14:30:00"; it gives only a
    // fraction of a day, with no date part.
    if (text.size() >= 3 && (text[1] == ':' || text[2] == ':')) {  // a time of day alone
        if (!ReadTime(text, i, ms) || i != text.size()) return std::nullopt;
        return static_cast<double>(ms) / kMSecsPerDay;
    }
    int y = 0, m = 0, d = 0;
    if (!ReadNumber(text, i, 4, y) || i >= text.size() || text[i] != '-') return std::nullopt;
    ++i;
    if (!ReadNumber(text, i, 2, m) || i >= text.size() || text[i] != '-') return std::nullopt;
    ++i;
    if (!ReadNumber(text, i, 2, d) || !IsValidDate(y, m, d)) return std::nullopt;
    // Date and time are joined by a blank or 'T'; anything else left over fails the check after
    // it.
    if (i < text.size() && (text[i] == ' ' || text[i] == 'T')) {
        ++i;
        if (!ReadTime(text, i, ms)) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    return EncodeDate(y, m, d) + static_cast<double>(ms) / kMSecsPerDay;
}

std::optional<Currency> DecimalTextToCurrency(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    __int128 raw = 0;
    int digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        raw = raw * 10 + (text[i++] - '0');
        ++digits;
        // Stops the integer part from growing without bound; the range test that decides is the
        // one after scaling.
        if (raw > static_cast<__int128>(INT64_MAX) * 10) return std::nullopt;
    }
    int decimals = 0;
    bool roundUp = false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            const int digit = text[i++] - '0';
            ++digits;
            // Four decimals are kept, and the fifth rounds the magnitude half up; later digits are
            // ignored. "1.23456" gives raw 12346, and "-0.00005" gives -1.
            if (decimals < 4) {
                raw = raw * 10 + digit;
                ++decimals;
            } else if (decimals == 4) {
                roundUp = digit >= 5;
                ++decimals;
            }
        }
    }
    // digits counts integer and fraction digits alike, so "." or "-" alone is rejected, while ".5"
    // and "5." are accepted.
    if (digits == 0 || i != text.size()) return std::nullopt;
    for (; decimals < 4; ++decimals) raw *= 10;
    if (roundUp) ++raw;
    if (raw > INT64_MAX) return std::nullopt;
    return Currency::FromRaw(static_cast<int64_t>(negative ? -raw : raw));
}

std::string CurrencyToDecimalText(Currency value) {
    const int64_t raw = value.Raw();
    // The magnitude is taken in unsigned arithmetic, so INT64_MIN is never negated as a signed
    // value. Raw -12345 prints as "-1.2345".
    const uint64_t abs = raw < 0 ? static_cast<uint64_t>(-(raw + 1)) + 1 : static_cast<uint64_t>(raw);
    return Format("%s%llu.%04llu", raw < 0 ? "-" : "", static_cast<unsigned long long>(abs / 10000),
                  static_cast<unsigned long long>(abs % 10000));
}

}  // namespace plat::db
