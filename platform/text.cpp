/*
 * Text helpers over byte strings taken as UTF-8: code point encoding and decoding, conversion to
 * and from Windows-1252 and UTF-16, decoding other encodings through iconv, ASCII and Latin-1 case
 * mapping, trimming, searching, replacing, splitting, padding and number parsing. DecodeOne is the
 * one UTF-8 reader behind Utf8ToCodePoints, Utf8ToAnsi, IsValidUtf8 and the Latin-1 case
 * functions, so in each of them an invalid byte becomes U+FFFD and costs exactly one byte of
 * input. Blanks are every byte up to the space, control characters included.
 */
#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace plat {

namespace {

// Windows-1252 0x80..0x9F; the unassigned slots map to the C1 control of the same value.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// ASCII and U+00A0..U+00FF map to the byte of the same value. Bytes 0x80..0x9F are found by a
// linear search of kCp1252High. Anything else gives -1, which Utf8ToAnsi writes as '?'.
int CodePointToCp1252(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    if (cp >= 0xA0 && cp <= 0xFF) return static_cast<int>(cp);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == cp) return 0x80 + i;
    return -1;
}

// Decodes one UTF-8 sequence at s[i]; returns the length consumed (>=1) and the code
// point, or U+FFFD with length 1 for an invalid byte.
std::size_t DecodeOne(std::string_view s, std::size_t i, char32_t& cp) {
    // The lead byte fixes the length and its payload bits. A continuation byte (10xxxxxx) or
    // 0xF8..0xFF as a lead is rejected at once.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) { cp = b0; return 1; }
    int len = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else { cp = 0xFFFD; return 1; }
    // A sequence cut off by the end of the text counts as one bad byte, so decoding resumes at the
    // next byte.
    if (i + len > s.size()) { cp = 0xFFFD; return 1; }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) { cp = 0xFFFD; return 1; }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past U+10FFFF
    // and surrogates. Only the lead byte is consumed, so the bytes after it are decoded afresh.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { cp = 0xFFFD; return 1; }
    return static_cast<std::size_t>(len);
}

// Every byte up to 0x20 is blank, so tabs, line breaks and other controls are trimmed along with
// spaces.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Trims blanks, then parses a whole decimal integer. from_chars takes '-' but not '+', so one '+'
// is stripped by hand and a sign right after it is refused. Leftover characters or a value outside
// T's range give false: " +42 " gives 42, while "+-1" and "42x" fail.
template <typename T>
bool ParseInt(std::string_view s, T& out) {
    std::string_view t = s;
    while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
    while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
    if (t.empty()) return false;
    if (t.front() == '+') {
        t.remove_prefix(1);
        if (t.empty() || t.front() == '+' || t.front() == '-') return false;
    }
    const char* b = t.data();
    const char* e = t.data() + t.size();
    auto r = std::from_chars(b, e, out, 10);
    return r.ec == std::errc() && r.ptr == e;
}

}  // namespace

// Writes one code point as 1 to 4 bytes chosen by its range; U+00E9 becomes 0xC3 0xA9 (0xC0|3,
// 0x80|0x29). Surrogates and values past U+10FFFF are written as U+FFFD, so the bytes appended
// form valid UTF-8.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Each invalid byte becomes one U+FFFD, so the result never has more elements than the input has
// bytes, and the reserve is always enough.
std::u32string Utf8ToCodePoints(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        i += DecodeOne(utf8, i, cp);
        out += cp;
    }
    return out;
}

// Writes one byte per decoded code point; a character with no Windows-1252 byte becomes '?'.
std::string Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        i += DecodeOne(utf8, i, cp);
        const int b = CodePointToCp1252(cp);
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

// Reads each byte as Windows-1252. ASCII is copied, 0x80..0x9F go through kCp1252High, and
// 0xA0..0xFF are the code point of the same value, which takes two UTF-8 bytes. The reserve
// guesses that a quarter of the bytes grow.
std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() + ansi.size() / 4);
    for (char c : ansi) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) out += c;
        else if (b < 0xA0) AppendUtf8(out, kCp1252High[b - 0x80]);
        else AppendUtf8(out, b);
    }
    return out;
}

// False for any byte DecodeOne turns into a one-byte U+FFFD: stray continuation bytes, bad leads,
// cut sequences, overlong forms, surrogates and values past U+10FFFF. Empty text is valid.
bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // runs of ASCII eight bytes at a time: most of a note's text
        std::uint64_t oito;
        // memcpy reads the eight bytes with no alignment requirement; if no high bit is set, all
        // eight are ASCII.
        while (i + 8 <= text.size() && (std::memcpy(&oito, text.data() + i, 8), (oito & 0x8080808080808080ULL) == 0))
            i += 8;
        if (i >= text.size()) break;
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        const std::size_t n = DecodeOne(text, i, cp);
        if (cp == 0xFFFD && n == 1) return false;  // a real U+FFFD is three bytes long
        i += n;
    }
    return true;
}

// Reads 16-bit units in the given byte order and ignores a trailing odd byte. A high surrogate
// followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A
// lone surrogate goes through unchanged and AppendUtf8 writes it as U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(out, u);
    }
    return out;
}

// Converts from the named encoding with iconv. utf8 is cleared first and filled only on Ok, so
// after UnknownEncoding or InvalidBytes it stays empty.
DecodeResult DecodeToUtf8(std::string_view bytes, const std::string& encoding, std::string& utf8) {
    utf8.clear();
    iconv_t cd = ::iconv_open("UTF-8", encoding.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return DecodeResult::UnknownEncoding;
    DecodeResult result = DecodeResult::Ok;
    // iconv takes a non-const input pointer but does not write through it
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    // Starts at twice the input plus slack. On E2BIG the buffer doubles and the loop resumes where
    // iconv stopped, because iconv has already advanced in, inLeft and the output.
    std::string out(bytes.size() * 2 + 16, '\0');
    std::size_t done = 0;
    while (inLeft > 0) {
        char* o = out.data() + done;
        std::size_t oLeft = out.size() - done;
        const std::size_t r = ::iconv(cd, &in, &inLeft, &o, &oLeft);
        // done is recomputed from oLeft after every call, so bytes written before an E2BIG survive
        // the resize.
        done = out.size() - oLeft;
        // A call that does not fail has converted all the remaining input.
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        result = DecodeResult::InvalidBytes;  // EILSEQ, or EINVAL: a sequence cut at the end
        break;
    }
    ::iconv_close(cd);
    if (result != DecodeResult::Ok) return result;
    out.resize(done);
    utf8 = std::move(out);
    return result;
}

// Only A..Z change. Every byte of a UTF-8 multibyte sequence is 0x80 or above and passes through
// untouched.
std::string LowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::string UpperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// Lowers A..Z and the Latin-1 capitals U+00C0..U+00DE by adding 0x20, skipping U+00D7, which is
// not a letter; É (U+00C9) becomes é (U+00E9). Other scripts stay as they are, and invalid bytes
// come out as U+FFFD.
std::string LowerUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t cp : Utf8ToCodePoints(s)) {
        if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) cp += 0x20;
        AppendUtf8(out, cp);
    }
    return out;
}

// Mirrors LowerUtf8: a..z and U+00E0..U+00FE, except U+00F7, lose 0x20. U+00DF and U+00FF lie
// outside the range and stay unchanged.
std::string UpperUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t cp : Utf8ToCodePoints(s)) {
        if ((cp >= 'a' && cp <= 'z') || (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)) cp -= 0x20;
        AppendUtf8(out, cp);
    }
    return out;
}

// Different byte lengths fail before any letter is compared. Only ASCII letters fold, so "É" and
// "é" differ.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // letter by letter, as LowerAscii would have them: the code tables ask this of every row
    auto baixa = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (baixa(a[i]) != baixa(b[i])) return false;
    return true;
}

// The view points into s's storage and is valid only as long as that storage is.
std::string_view TrimView(std::string_view s) {
    std::size_t i = 0, n = s.size();
    while (i < n && IsBlank(s[i])) ++i;
    while (n > i && IsBlank(s[n - 1])) --n;
    return s.substr(i, n - i);
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

std::string TrimLeft(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1])) --n;
    return std::string(s.substr(0, n));
}

// substr clamps, so a prefix longer than s yields a shorter piece that cannot compare equal; an
// empty prefix always matches.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Both sides are lowered whole, ASCII only, and an empty sub is always found.
bool ContainsText(std::string_view s, std::string_view sub) {
    return LowerAscii(s).find(LowerAscii(sub)) != std::string::npos;
}

namespace {

// When ignoring case, searches a lowered copy but copies pieces from the original s; LowerAscii
// keeps every byte in place, so positions agree in both. Matches never overlap and inserted text
// is not searched again: "aaa" with "aa" replaced by "b" gives "ba". An empty from returns s,
// which also keeps the loop from matching at the same position forever.
std::string Replace(std::string_view s, std::string_view from, std::string_view to, bool ignoreCase) {
    if (from.empty()) return std::string(s);
    const std::string lowerS = ignoreCase ? LowerAscii(s) : std::string();
    const std::string lowerFrom = ignoreCase ? LowerAscii(from) : std::string();
    const std::string_view where = ignoreCase ? std::string_view(lowerS) : s;
    const std::string_view what = ignoreCase ? std::string_view(lowerFrom) : from;
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = where.find(what, pos);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

}  // namespace

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
    return Replace(s, from, to, false);
}

std::string ReplaceAllText(std::string_view s, std::string_view from, std::string_view to) {
    return Replace(s, from, to, true);
}

// Always gives at least one part: empty s gives one empty part, and n separators give n + 1 parts,
// empty ones kept, so "a;;b" split on ';' gives "a", "", "b".
std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t hit = s.find(sep, start);
        if (hit == std::string_view::npos) {
            parts.emplace_back(s.substr(start));
            return parts;
        }
        parts.emplace_back(s.substr(start, hit - start));
        start = hit + 1;
    }
}

std::string OnlyDigits(std::string_view s) {
    std::string r;
    for (char c : s)
        if (c >= '0' && c <= '9') r += c;
    return r;
}

// ASCII only; accented letters and every other byte are dropped.
std::string OnlyLettersAndDigits(std::string_view s) {
    std::string r;
    for (char c : s)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) r += c;
    return r;
}

// Empty text does not count as all digits.
bool IsAllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string ZeroFill(std::string_view s, std::size_t width) { return PadLeft(s, width, '0'); }

// Never cuts text that is already width long or longer; ZeroFill("42", 5) gives "00042".
std::string PadLeft(std::string_view s, std::size_t width, char fill) {
    if (s.size() >= width) return std::string(s);
    return std::string(width - s.size(), fill) + std::string(s);
}

std::string PadRight(std::string_view s, std::size_t width, char fill) {
    if (s.size() >= width) return std::string(s);
    return std::string(s) + std::string(width - s.size(), fill);
}

// Blank, malformed or out-of-range text gives def, as "2147483648" does for int32.
int32_t StrToIntDef(std::string_view s, int32_t def) {
    int32_t v;
    return ParseInt(s, v) ? v : def;
}

int64_t StrToInt64Def(std::string_view s, int64_t def) {
    int64_t v;
    return ParseInt(s, v) ? v : def;
}

// After trimming, admits only digits, '.', signs and e/E, so a decimal comma, "inf", "nan" and hex
// all fail. One leading '+' is skipped because from_chars refuses it. The whole text must parse,
// and a value beyond double's range fails. out is left untouched on failure.
bool TryStrToFloat(std::string_view s, double& out) {
    const std::string t = Trim(s);
    if (t.empty()) return false;
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
    const char* b = t.c_str();
    const char* e = b + t.size();
    if (*b == '+') ++b;
    double v = 0;
    auto r = std::from_chars(b, e, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != e) return false;
    out = v;
    return true;
}

}  // namespace plat
