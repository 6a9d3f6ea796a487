/*
 * Turns doubles into text. FormatFloatBR splits a picture pattern into a prefix, a digit body and
 * a suffix, and gets the rounded digits of the absolute value from FixedDigits. It then trims the
 * optional decimals, pads and groups the integer part, joins the parts with ',' and puts the sign
 * between the prefix and the number. FloatToStrGeneral gives a general-form text whose '.' does
 * not depend on the locale, with its exponent written as E. Both return NAN, INF or -INF for
 * values that are not finite.
 */
#include "platform/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace plat {

namespace {

// Rounds |value| to `decimals` places, half away from zero, on the value's shortest
// decimal text (15 significant digits), so that 2.675 gives 2.68 as a person expects.
std::string FixedDigits(double value, int decimals) {
    char buf[512];
    // Fifteen significant digits of the absolute value hide binary noise, so 2.675 prints as 2.675
    // and not as its stored value just below it; the caller adds the sign.
    std::snprintf(buf, sizeof buf, "%.15g", std::fabs(value));
    std::string s = buf;
    // Very large or very small values come out in exponent form (1e+20, 1e-07); reading that text
    // back and printing it with 40 fixed decimals gives plain digits, such as 0.0000001000… for
    // 1e-07.
    if (s.find_first_of("eE") != std::string::npos) {
        std::snprintf(buf, sizeof buf, "%.40Lf", std::strtold(s.c_str(), nullptr));
        s = buf;
    }
    std::string ip = s, fp;
    const std::size_t dot = s.find('.');
    if (dot != std::string::npos) {
        ip = s.substr(0, dot);
        fp = s.substr(dot + 1);
    }
    bool roundUp = false;
    // Only the first dropped digit decides: with 2 decimals, the fraction 675 becomes 67 with
    // roundUp set, while 674 becomes 67 without it.
    if (fp.size() > static_cast<std::size_t>(decimals)) {
        roundUp = fp[decimals] >= '5';
        fp.resize(decimals);
    }
    fp.append(decimals - fp.size(), '0');
    std::string digits = ip + fp;
    // The carry runs over the integer and fraction digits together: 9.995 at 2 decimals gives the
    // digits 999, which carry to 000 and gain a leading 1, giving 1000 and then 10.00.
    if (roundUp) {
        int i = static_cast<int>(digits.size()) - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i < 0) digits.insert(digits.begin(), '1');
        else ++digits[i];
    }
    if (decimals > 0) digits.insert(digits.size() - decimals, ".");
    return digits;
}

}  // namespace

// Example: "R$ #,##0.00" with -1234.5 gives prefix "R$ ", body "#,##0.00", 2 kept decimals and
// digits 1234.50, which become "R$ -1.234,50".
std::string FormatFloatBR(std::string_view pattern, double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    const std::size_t first = pattern.find_first_of("#0");
    // A pattern with no digit placeholder is returned unchanged, whatever the value.
    if (first == std::string_view::npos) return std::string(pattern);
    std::size_t last = pattern.find_last_of("#0");
    // the number part spans from the first to the last digit placeholder
    const std::string_view prefix = pattern.substr(0, first);
    const std::string_view body = pattern.substr(first, last - first + 1);
    const std::string_view suffix = pattern.substr(last + 1);
    const bool grouping = body.find(',') != std::string_view::npos;
    const std::size_t dot = body.find('.');
    int zeroDecimals = 0, hashDecimals = 0;
    if (dot != std::string_view::npos) {
        for (char c : body.substr(dot + 1)) {
            if (c == '0') ++zeroDecimals;
            else if (c == '#') ++hashDecimals;
        }
    }
    const int decimals = zeroDecimals + hashDecimals;
    std::string fixed = FixedDigits(value, decimals);
    std::string intPart = fixed, fracPart;
    const std::size_t p = fixed.find('.');
    if (p != std::string::npos) {
        intPart = fixed.substr(0, p);
        fracPart = fixed.substr(p + 1);
    }
    // Decimals beyond the count of '0' come from '#' and are dropped while they are zeros: "0.0#"
    // gives 1,5 for 1.50 and 1,25 for 1.25.
    while (static_cast<int>(fracPart.size()) > zeroDecimals && !fracPart.empty() && fracPart.back() == '0')
        fracPart.pop_back();
    const std::string_view intPattern = dot == std::string_view::npos ? body : body.substr(0, dot);
    int minInt = 0;
    for (char c : intPattern)
        if (c == '0') ++minInt;
    // With no '0' before the point, a zero integer part is left out: "#.00" with 0.5 gives ,50.
    if (intPart == "0" && minInt == 0) intPart.clear();
    while (static_cast<int>(intPart.size()) < minInt) intPart = "0" + intPart;
    if (grouping && intPart.size() > 3) {
        std::string g;
        const int n = static_cast<int>(intPart.size());
        for (int i = 0; i < n; ++i) {
            // A '.' goes before each digit that has a multiple of three digits after it: 1234567
            // becomes 1.234.567.
            if (i > 0 && (n - i) % 3 == 0) g += '.';
            g += intPart[i];
        }
        intPart = g;
    }
    std::string number = intPart;
    if (!fracPart.empty()) number += "," + fracPart;
    // The sign is judged on the rounded digits, so -0.004 under "0.00" prints 0,00 and not -0,00.
    bool isZero = true;
    for (char c : fixed)
        if (c >= '1' && c <= '9') isZero = false;
    const std::string sign = (value < 0 && !isZero) ? "-" : "";
    return std::string(prefix) + sign + number + std::string(suffix);
}

std::string FloatToStrGeneral(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    // std::to_chars, not the C library's printf: the text keeps its '.' whatever the process's
    // locale (a window toolkit may switch it to the user's decimal comma).
    char buf[64];
    // to_chars writes no terminator, so r.ptr marks where the text ends; 64 bytes hold any
    // 15-digit general form.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string s(buf, r.ptr);
    // the general form already drops trailing zeros; write the exponent as "E", without '+'
    // and leading zeros
    const std::size_t e = s.find('e');
    if (e != std::string::npos) s[e] = 'E';
    // to_chars writes the exponent with a sign and at least two digits: 1e+20 becomes 1E20, and
    // 1.5e-07 becomes 1.5E-7.
    if (e != std::string::npos) {
        std::string mant = s.substr(0, e);
        std::string exp = s.substr(e + 1);
        const bool neg = !exp.empty() && exp[0] == '-';
        if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
        while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
        s = mant + "E" + (neg ? "-" : "") + exp;
    }
    return s;
}

}  // namespace plat
