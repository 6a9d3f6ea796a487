/*
 * Converts Currency to and from double and decimal text, rounding to four decimals on decimal
 * digits, half away from zero, so binary fractions never shift the last place.
 */
#include "platform/money.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace plat {

// llround rounds halves away from zero: 0.00005 prints as "0.5" and gives raw 1.
Currency Currency::FromDouble(double v) {
    // Round on the decimal text so that 0.615 (stored as 0.61499999...) is not cut down.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v * 10000.0);
    return FromRaw(static_cast<int64_t>(std::llround(std::strtod(buf, nullptr))));
}

std::string Currency::ToString() const {
    const bool neg = raw_ < 0;
    // The magnitude is formed without negating raw_ itself, so INT64_MIN does not overflow; raw -1
    // gives a = 1 and the text "-0.0001".
    const uint64_t a = neg ? static_cast<uint64_t>(-(raw_ + 1)) + 1 : static_cast<uint64_t>(raw_);
    std::string s = std::to_string(a / 10000);
    uint64_t frac = a % 10000;
    if (frac != 0) {
        std::string f = std::to_string(frac);
        // Pads the fraction to four digits, then drops trailing zeros: raw 125000 gives frac 5000,
        // then "5", so "12.5".
        f = std::string(4 - f.size(), '0') + f;
        while (!f.empty() && f.back() == '0') f.pop_back();
        s += "." + f;
    }
    return neg ? "-" + s : s;
}

}  // namespace plat

namespace plat {

bool Currency::TryFromText(std::string_view text, Currency& out) {
    std::size_t i = 0, n = text.size();
    while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    while (n > i && static_cast<unsigned char>(text[n - 1]) <= ' ') --n;
    bool neg = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    // the digits, with the position of the decimal point among them
    std::string digits;
    int point = -1;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') digits += c;
        else if (c == '.' && point < 0) point = static_cast<int>(digits.size());
        else break;
    }
    if (digits.empty()) return false;
    if (point < 0) point = static_cast<int>(digits.size());
    if (i < n) {  // an exponent, and nothing after it
        if (text[i] != 'e' && text[i] != 'E') return false;
        ++i;
        bool eneg = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) eneg = text[i++] == '-';
        if (i == n) return false;
        long e = 0;
        for (; i < n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            if (e < 100000) e = e * 10 + (text[i] - '0');
        }
        // The exponent only moves the point, and e stops growing near 100000, so a huge exponent
        // cannot overflow; "1E3" gets point 1 + 3 = 4.
        point += static_cast<int>(eneg ? -e : e);
    }
    // value = digits * 10^(point - size); scale to ten-thousandths
    const int shift = point - static_cast<int>(digits.size()) + 4;
    std::size_t keep = digits.size();
    bool roundUp = false;
    // A positive shift appends zeros and a negative one drops digits. For "12.5", shift = 2 - 3 +
    // 4 = 3, so 125 becomes 125000. For "-0.00005", the digits are 000005 and shift is -1, so the
    // dropped 5 rounds up to raw 1, which is negated to -1.
    if (shift < 0) {
        const std::size_t drop = static_cast<std::size_t>(-shift);
        if (drop > digits.size()) {
            keep = 0;
        } else {
            keep = digits.size() - drop;
            roundUp = digits[keep] >= '5';
        }
    }
    // The 128-bit accumulator lets each step be checked against INT64_MAX before it could wrap.
    unsigned __int128 v = 0;
    const unsigned __int128 limit = static_cast<unsigned __int128>(INT64_MAX);
    for (std::size_t k = 0; k < keep; ++k) {
        v = v * 10 + static_cast<unsigned>(digits[k] - '0');
        if (v > limit) return false;
    }
    for (int k = 0; k < shift; ++k) {
        // Zero needs no scaling, so "0E99999" still parses as zero.
        if (v == 0) break;
        v *= 10;
        if (v > limit) return false;
    }
    if (roundUp) ++v;
    if (v > limit) return false;
    const auto raw = static_cast<int64_t>(v);
    out = FromRaw(neg ? -raw : raw);
    return true;
}

}  // namespace plat
