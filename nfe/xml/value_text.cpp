/*
 * Reads the date, date-time and whole-number texts of fields into values. TextToDateTime trims and
 * upper-cases the text and drops "Z", splits it into date and time at "T" (or else a blank), and
 * rewrites digit-only forms as a slashed year/month/day date. It then picks the year, month and
 * day by a DateOrder, which DateOrderOf takes from where "y", "m" and "d" first appear in a
 * format. The integer readers keep only the digits and a leading minus, with 0 as the fallback.
 * Any text that is no date raises plat::EConvertError through NotADate, quoting the input as
 * given.
 */
#include "nfe/xml/value_text.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/format.h"
#include "platform/text.h"

namespace nfe::xml {

namespace {

[[noreturn]] void NotADate(std::string_view text) {
    throw plat::EConvertError(plat::Format("'%s' não é uma data válida", std::string(text)));
}

bool ToInt(std::string_view s, int& out) {
    // At most nine digits and nothing else: 999999999 still fits an int, so from_chars cannot
    // overflow, and signs or blanks are refused.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc();
}

std::vector<std::string_view> SplitAny(std::string_view s, std::string_view seps) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Running to s.size() pushes the last piece; adjacent separators give empty pieces ("2024//05"
    // gives "2024", "", "05"), which ToInt then refuses.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || seps.find(s[i]) != std::string_view::npos) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// The digits of the text with the leading minus sign it may carry; empty without digits.
std::string SignedDigits(std::string_view text) {
    const std::string t = plat::Trim(text);
    const std::string d = plat::OnlyDigits(t);
    // " -12a3 " gives t "-12a3" and d "123", so "-123"; a lone "-" gives an empty result.
    return d.empty() || t.front() != '-' ? d : "-" + d;
}

}  // namespace

int32_t TextToInt(std::string_view text) { return plat::StrToIntDef(SignedDigits(text), 0); }

int64_t TextToInt64(std::string_view text) { return plat::StrToInt64Def(SignedDigits(text), 0); }

DateOrder DateOrderOf(std::string_view format) {
    const std::string f = plat::LowerAscii(format);
    // "dd/mm/yyyy" gives d 0, m 3, y 6, so DMY; "mm/dd/yyyy" gives MDY; "yyyy-mm-dd" matches
    // neither test and stays YMD.
    const auto y = f.find('y'), m = f.find('m'), d = f.find('d');
    if (y == std::string::npos || m == std::string::npos || d == std::string::npos) return DateOrder::YMD;
    if (d < m && m < y) return DateOrder::DMY;
    if (m < d && d < y) return DateOrder::MDY;
    return DateOrder::YMD;
}

plat::TDateTime TextToDateTime(std::string_view input, DateOrder order) {
    // Upper-casing first means a "z" is removed too, and a "t" is found as the separator.
    std::string t = plat::ReplaceAll(plat::UpperAscii(plat::Trim(input)), "Z", "");
    if (t.empty()) return 0;

    std::string datePart, timePart;
    auto cut = t.find('T');
    if (cut == std::string::npos) cut = t.find(' ');
    if (cut == std::string::npos) {
        datePart = t;
    } else {
        datePart = t.substr(0, cut);
        timePart = plat::Trim(t.substr(cut + 1));
    }
    // Digit-only forms.
    if (timePart.empty() && plat::IsAllDigits(datePart) && datePart.size() == 14) {
        timePart = datePart.substr(8, 2) + ":" + datePart.substr(10, 2) + ":" + datePart.substr(12, 2);
        datePart.resize(8);
    }
    if (plat::IsAllDigits(datePart) && datePart.size() == 8) {
        datePart = datePart.substr(0, 4) + "/" + datePart.substr(4, 2) + "/" + datePart.substr(6, 2);
        // Eight digits are always year first, whatever order was asked: "20240315" gives
        // "2024/03/15".
        order = DateOrder::YMD;
    }
    // Keeps "2024-03-15" from "2024-03-15-03:00" when no time separator cut it off.
    if (datePart.size() > 10) datePart.resize(10);
    std::replace(datePart.begin(), datePart.end(), '-', '/');

    auto parts = SplitAny(datePart, "/");
    int y = 0, m = 0, d = 0;
    if (parts.size() == 2) {
        // year/month or month/year
        if (parts[0].size() == 4) {
            if (!ToInt(parts[0], y) || !ToInt(parts[1], m)) NotADate(input);
        } else {
            if (!ToInt(parts[0], m) || !ToInt(parts[1], y)) NotADate(input);
        }
        if (parts[0] == "0000" || parts[1] == "0000") return 0;
        d = 1;
    } else if (parts.size() == 3) {
        std::string_view py, pm, pd;
        switch (order) {
            case DateOrder::YMD: py = parts[0]; pm = parts[1]; pd = parts[2]; break;
            case DateOrder::DMY: pd = parts[0]; pm = parts[1]; py = parts[2]; break;
            case DateOrder::MDY: pm = parts[0]; pd = parts[1]; py = parts[2]; break;
        }
        // Checked before the parts are parsed, so "0000-00-00" gives 0 instead of raising.
        if (py == "0000") return 0;
        if (!ToInt(py, y) || !ToInt(pm, m) || !ToInt(pd, d)) NotADate(input);
        // Years of one or two digits fall in the 2000s: "15/03/24" read as DMY gives 2024.
        if (py.size() <= 2) y += 2000;
    } else {
        NotADate(input);
    }

    int h = 0, n = 0, s = 0;
    if (!timePart.empty()) {
        // a zone offset (sign or blank onwards) and a fraction of a second are dropped
        const auto z = timePart.find_first_of("+- ");
        if (z != std::string::npos) timePart.resize(z);
        const auto dot = timePart.find_first_of(".,");
        if (dot != std::string::npos) timePart.resize(dot);
        auto tp = SplitAny(timePart, ":");
        // Hours and minutes are required; seconds default to 0.
        if (tp.size() < 2 || tp.size() > 3) NotADate(input);
        if (!ToInt(tp[0], h) || !ToInt(tp[1], n)) NotADate(input);
        if (tp.size() == 3 && !ToInt(tp[2], s)) NotADate(input);
    }
    plat::TDateTime out = 0;
    // Out-of-range parts, such as month 13 or hour 25, fail here.
    if (!plat::TryEncodeDateTime(y, m, d, h, n, s, 0, out)) NotADate(input);
    return out;
}

}  // namespace nfe::xml
