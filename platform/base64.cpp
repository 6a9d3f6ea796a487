/*
 * Base64 with the standard alphabet: encoding in three-byte groups with '=' padding, optional CR
 * LF wrapping, a lenient decoder that skips characters outside the alphabet, and a strict check
 * that validates the text before handing it to that decoder. Decoding looks values up in kValues,
 * which is built from kAlphabet at compile time.
 */
#include "platform/base64.h"

#include <array>
#include <cstdint>

namespace plat {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's value in the alphabet, -1 for a byte outside it.
constexpr std::array<int8_t, 256> kValues = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return t;
}();

int Value(char c) { return kValues[static_cast<unsigned char>(c)]; }
}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    // Exact output size: 5 bytes reserve (7 / 3) * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte gives two characters plus "=="; two leftover bytes give three characters
    // plus "=".
    if (rest == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string Base64EncodeLines(std::string_view bytes, std::size_t lineLength) {
    const std::string flat = Base64Encode(bytes);
    if (lineLength == 0) return flat;
    std::string out;
    // Roughly one CR LF per full line, so appending seldom reallocates.
    out.reserve(flat.size() + flat.size() / lineLength * 2);
    for (std::size_t i = 0; i < flat.size(); i += lineLength) {
        if (i > 0) out += "\r\n";
        out.append(flat, i, lineLength);
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    // every four characters of the alphabet give at most three bytes
    std::string out(text.size() / 4 * 3 + 3, '\0');
    char* o = out.data();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = s + text.size();
    unsigned acc = 0;
    int bits = 0;
    while (s < end) {
        // four characters of the alphabet in a row, as between the line breaks of stored text,
        // at once; anything else one character at a time
        if (bits == 0 && end - s >= 4) {
            const int a = kValues[s[0]], b = kValues[s[1]], c = kValues[s[2]], d = kValues[s[3]];
            // ORing the four values is negative when any of them is -1, so a single test rejects
            // the whole group.
            if ((a | b | c | d) >= 0) {
                const unsigned v = (static_cast<unsigned>(a) << 18) | (static_cast<unsigned>(b) << 12) |
                                   (static_cast<unsigned>(c) << 6) | static_cast<unsigned>(d);
                o[0] = static_cast<char>(v >> 16);
                o[1] = static_cast<char>((v >> 8) & 0xFF);
                o[2] = static_cast<char>(v & 0xFF);
                o += 3;
                s += 4;
                continue;
            }
        }
        const unsigned char ch = *s++;
        // Decoding ends at the first '='; anything after it is ignored.
        if (ch == '=') break;
        const int v = kValues[ch];
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        // Each 8 accumulated bits emit a byte, and fewer than 8 left over at the end are dropped.
        // A lone final character adds 6 bits and no byte. High bits shifted out of acc are never
        // read.
        if (bits >= 8) {
            bits -= 8;
            *o++ = static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Shrinks the buffer to what was written, since skipped characters and padding leave it short
    // of the estimate.
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

bool TryBase64DecodeStrict(std::string_view text, std::string& out) {
    std::string flat;
    flat.reserve(text.size());
    for (char c : text) {
        if (c == '\r' || c == '\n') continue;
        if (Value(c) < 0 && c != '=') return false;
        flat += c;
    }
    if (flat.size() % 4 != 0) return false;
    const std::size_t eq = flat.find('=');
    if (eq != std::string::npos) {
        // '=' may stand only in the last two places, and everything after it must be '=': "QQ=="
        // passes, "Q=Q=" fails.
        if (eq < flat.size() - 2) return false;
        for (std::size_t k = eq; k < flat.size(); ++k)
            if (flat[k] != '=') return false;
    }
    out = Base64Decode(flat);
    return true;
}

}  // namespace plat
