#include "platform/base64.h"

namespace plat {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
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
    out.reserve(flat.size() + flat.size() / lineLength * 2);
    for (std::size_t i = 0; i < flat.size(); i += lineLength) {
        if (i > 0) out += "\r\n";
        out.append(flat, i, lineLength);
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        const int v = Value(c);
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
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
        if (eq < flat.size() - 2) return false;
        for (std::size_t k = eq; k < flat.size(); ++k)
            if (flat[k] != '=') return false;
    }
    out = Base64Decode(flat);
    return true;
}

}  // namespace plat
