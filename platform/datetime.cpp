/*
 * Implements the day-count date type: a value counts days since 1899-12-30 as a double, and
 * arithmetic goes through whole milliseconds (ToMs, FromMs). Dates are split and built through day
 * counts relative to 1970-01-01 in the civil-date helpers. Encoding checks its ranges and raises
 * EConvertError, while the Try forms check first. Local and UTC conversions go through mktime and
 * localtime_r, so they follow the machine's zone rules. FormatDateTime walks a pattern run by run,
 * and TryISO8601ToDate reads fixed positions, then moves the moment to local time.
 */
#include "platform/datetime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/exception.h"

namespace plat {

namespace {

// Gregorian rule: 2000 is leap, 1900 is not.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 0001-01-01 (proleptic Gregorian) for the day count algorithm.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March so that the leap day falls last; January and February belong to
    // the year before. Trace for 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and
    // 4*146097+135080-719468 = 0.
    y -= m <= 2;
    // Floor division, so that negative years fall into the era before.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;  // days since 1970-01-01
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    // Shifts the count so that 0 is 0000-03-01, the start of an era.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The subtracted and added quotients undo the leap days at 4-, 100- and 400-year steps, giving
    // a year of era from 0 to 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so 10 and 11 are January and February of the following year.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

const int64_t kUnixEpochDays = 25569;  // 1970-01-01 as a day count since 1899-12-30

// Milliseconds since 1899-12-30 for a non-negative date-time, rounded.
int64_t ToMs(TDateTime dt) { return static_cast<int64_t>(std::llround(dt * kMSecsPerDay)); }
TDateTime FromMs(int64_t ms) { return static_cast<double>(ms) / kMSecsPerDay; }

}  // namespace

bool IsValidDate(int y, int m, int d) {
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

TDateTime EncodeDate(int y, int m, int d) {
    if (!IsValidDate(y, m, d)) throw EConvertError("Invalid argument to date encode");
    // EncodeDate(1970,1,1) = 0 + 25569 = 25569.0.
    return static_cast<double>(DaysFromCivil(y, m, d) + kUnixEpochDays);
}

TDateTime EncodeTime(int h, int n, int s, int ms) {
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
        throw EConvertError("Invalid argument to time encode");
    // 12:00:00.000 is 43200000 / 86400000 = 0.5.
    return (((h * 60.0 + n) * 60.0 + s) * 1000.0 + ms) / kMSecsPerDay;
}

TDateTime EncodeDateTime(int y, int m, int d, int h, int n, int s, int ms) {
    return EncodeDate(y, m, d) + EncodeTime(h, n, s, ms);
}

bool TryEncodeDateTime(int y, int m, int d, int h, int n, int s, int ms, TDateTime& out) {
    // Repeats the range checks of EncodeDate and EncodeTime, so the encode below cannot raise.
    if (!IsValidDate(y, m, d) || h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 ||
        ms > 999)
        return false;
    out = EncodeDateTime(y, m, d, h, n, s, ms);
    return true;
}

DateTimeParts DecodeDateTime(TDateTime dt) {
    DateTimeParts p;
    const int64_t total = ToMs(dt);
    int64_t days = total / 86400000;
    int64_t rest = total % 86400000;
    // Floor split for negative totals: -0.25 day is -21600000 ms, giving days -1 and rest
    // 64800000, which is 18:00 of 1899-12-29.
    if (rest < 0) { rest += 86400000; --days; }
    // Days since 1899-12-30 minus 25569 give days since 1970-01-01.
    CivilFromDays(days - kUnixEpochDays, p.year, p.month, p.day);
    p.hour = static_cast<int>(rest / 3600000);
    p.minute = static_cast<int>(rest / 60000 % 60);
    p.second = static_cast<int>(rest / 1000 % 60);
    p.msec = static_cast<int>(rest % 1000);
    return p;
}

TDateTime DateOf(TDateTime dt) {
    const DateTimeParts p = DecodeDateTime(dt);
    // The parts are rounded to the millisecond first, so 23:59:59.9996 falls on the next day.
    return EncodeDate(p.year, p.month, p.day);
}

TDateTime StartOfTheDay(TDateTime dt) { return DateOf(dt); }

// Adds 86399999/86400000 of a day.
TDateTime EndOfTheDay(TDateTime dt) { return DateOf(dt) + EncodeTime(23, 59, 59, 999); }

TDateTime IncDay(TDateTime dt, int days) { return dt + days; }

TDateTime IncMonth(TDateTime dt, int months) {
    const DateTimeParts p = DecodeDateTime(dt);
    // Month index: 2024-01-31 plus 1 gives total 24289, so y=2024, m=2 and day min(31, 29) = 29. A
    // year outside 1..9999 makes EncodeDate raise.
    int total = p.year * 12 + (p.month - 1) + months;
    const int y = total / 12;
    const int m = total % 12 + 1;
    const int d = std::min(p.day, DaysInMonth(y, m));
    // The time of day is carried over unchanged.
    return EncodeDate(y, m, d) + (dt - DateOf(dt));
}

// Integer milliseconds keep repeated steps free of accumulated float error.
TDateTime IncSecond(TDateTime dt, int64_t seconds) { return FromMs(ToMs(dt) + seconds * 1000); }
TDateTime IncMilliSecond(TDateTime dt, int64_t ms) { return FromMs(ToMs(dt) + ms); }

int64_t MilliSecondsBetween(TDateTime a, TDateTime b) {
    const int64_t d = ToMs(a) - ToMs(b);
    return d < 0 ? -d : d;
}

int YearOf(TDateTime dt) { return DecodeDateTime(dt).year; }

// The epoch shift is 25569 * 86400000 = 2209161600000 ms, so Unix 0 is 25569.0.
int64_t DateTimeToUnixMs(TDateTime utc) { return ToMs(utc) - kUnixEpochDays * 86400000; }
TDateTime UnixMsToDateTime(int64_t ms) { return FromMs(ms + kUnixEpochDays * 86400000); }

TDateTime LocalToUTC(TDateTime local) {
    const DateTimeParts p = DecodeDateTime(local);
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    // -1 leaves mktime to decide from the zone rules whether daylight saving applies.
    tm.tm_isdst = -1;
    const time_t t = mktime(&tm);
    // struct tm holds whole seconds, so the milliseconds are added back here.
    return UnixMsToDateTime(static_cast<int64_t>(t) * 1000 + p.msec);
}

TDateTime UTCToLocal(TDateTime utc) {
    const int64_t ms = DateTimeToUnixMs(utc);
    int64_t secs = ms / 1000;
    int64_t rest = ms % 1000;
    // Floor split, so that a moment before 1970 keeps a non-negative millisecond part.
    if (rest < 0) { rest += 1000; --secs; }
    const time_t t = static_cast<time_t>(secs);
    std::tm tm{};
    localtime_r(&t, &tm);
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec, static_cast<int>(rest));
}

int LocalUtcOffsetMinutes(TDateTime local) {
    // Local minus UTC in days, times 1440: at UTC-3, 09:00 local is 12:00 UTC, so -0.125 * 1440 =
    // -180.
    return static_cast<int>(std::llround((local - LocalToUTC(local)) * 1440.0));
}

std::string FormatDateTime(std::string_view f, TDateTime dt) {
    const DateTimeParts p = DecodeDateTime(dt);
    std::string out;
    bool lastWasHour = false;
    // Pads to two digits; larger values keep all their digits.
    auto two = [](int v) {
        char b[8];
        std::snprintf(b, sizeof b, "%02d", v);
        return std::string(b);
    };
    std::size_t i = 0;
    // Counts the run of c in either letter case from i, so "YYyy" counts 4.
    auto run = [&](char c) {
        std::size_t n = 0;
        while (i + n < f.size() && (f[i + n] == c || f[i + n] == c - 'a' + 'A')) ++n;
        return n;
    };
    while (i < f.size()) {
        const char c = f[i];
        const char lc = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        // Quoted text is copied without its quotes; an unclosed quote copies to the end of the
        // format.
        if (c == '"' || c == '\'') {
            const std::size_t end = f.find(c, i + 1);
            const std::size_t stop = end == std::string_view::npos ? f.size() : end;
            out.append(f.substr(i + 1, stop - i - 1));
            i = stop == f.size() ? stop : stop + 1;
            continue;
        }
        if (lc == 'y') {
            const std::size_t n = run(lc);
            // "y" or "yy" gives year % 100 in two digits; three or more letters give four digits.
            if (n <= 2) out += two(p.year % 100);
            else { char b[8]; std::snprintf(b, sizeof b, "%04d", p.year); out += b; }
            i += n;
            lastWasHour = false;
        } else if (lc == 'm') {
            const std::size_t n = run(lc);
            // After "hh:" the separator leaves lastWasHour set, so "hh:mm" gives minutes while
            // "dd/mm" gives the month.
            const int v = lastWasHour ? p.minute : p.month;
            out += n >= 2 ? two(v) : std::to_string(v);
            i += n;
            lastWasHour = false;
        } else if (lc == 'd') {
            const std::size_t n = run(lc);
            out += n >= 2 ? two(p.day) : std::to_string(p.day);
            i += n;
            lastWasHour = false;
        } else if (lc == 'h') {
            const std::size_t n = run(lc);
            out += n >= 2 ? two(p.hour) : std::to_string(p.hour);
            i += n;
            lastWasHour = true;
        } else if (lc == 'n') {
            const std::size_t n = run(lc);
            out += n >= 2 ? two(p.minute) : std::to_string(p.minute);
            i += n;
            lastWasHour = false;
        } else if (lc == 's') {
            const std::size_t n = run(lc);
            out += n >= 2 ? two(p.second) : std::to_string(p.second);
            i += n;
            lastWasHour = false;
        } else if (lc == 'z') {
            const std::size_t n = run(lc);
            char b[8];
            // "z" and "zz" give the milliseconds unpadded, while "zzz" or more pads them to three
            // digits.
            if (n >= 3) std::snprintf(b, sizeof b, "%03d", p.msec);
            else std::snprintf(b, sizeof b, "%d", p.msec);
            out += b;
            i += n;
        } else {
            out += c;
            ++i;
            // a separator between hour and minute keeps the "minutes" reading of mm
        }
    }
    return out;
}

bool TryISO8601ToDate(std::string_view t, TDateTime& out, ZonelessAs zoneless) {
    // Reads exactly len digits at pos; fails past the end or on any non-digit.
    auto num = [&](std::size_t pos, std::size_t len, int& v) {
        if (pos + len > t.size()) return false;
        v = 0;
        for (std::size_t k = pos; k < pos + len; ++k) {
            if (t[k] < '0' || t[k] > '9') return false;
            v = v * 10 + (t[k] - '0');
        }
        return true;
    };
    int y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
    // The size check comes before t[4] and t[7] are read, so a short text cannot be indexed past
    // its end.
    if (!num(0, 4, y) || t.size() < 10 || t[4] != '-' || !num(5, 2, mo) || t[7] != '-' || !num(8, 2, d))
        return false;
    std::size_t i = 10;
    // After "T", "t" or a blank the hour is required; minutes and seconds are optional.
    if (i < t.size() && (t[i] == 'T' || t[i] == 't' || t[i] == ' ')) {
        ++i;
        if (!num(i, 2, h)) return false;
        i += 2;
        if (i < t.size() && t[i] == ':') {
            if (!num(i + 1, 2, mi)) return false;
            i += 3;
            if (i < t.size() && t[i] == ':') {
                if (!num(i + 1, 2, s)) return false;
                i += 3;
                if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
                    ++i;
                    int digits = 0;
                    int frac = 0;
                    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
                        // Only the first three fraction digits count and the rest are skipped:
                        // ".12345" gives 123 ms and ".5" gives 500.
                        if (digits < 3) { frac = frac * 10 + (t[i] - '0'); ++digits; }
                        ++i;
                    }
                    if (digits == 0) return false;
                    while (digits < 3) { frac *= 10; ++digits; }
                    ms = frac;
                }
            }
        }
    }
    bool hasZone = false;
    int offsetMin = 0;
    if (i < t.size()) {
        if (t[i] == 'Z' || t[i] == 'z') {
            hasZone = true;
            ++i;
        } else if (t[i] == '+' || t[i] == '-') {
            const int sign = t[i] == '-' ? -1 : 1;
            int oh, om = 0;
            // Accepts "+03", "+0300" and "+03:00"; anything after the hour is read as two digits
            // of minutes.
            if (!num(i + 1, 2, oh)) return false;
            i += 3;
            if (i < t.size() && t[i] == ':') ++i;
            if (i < t.size()) {
                if (!num(i, 2, om)) return false;
                i += 2;
            }
            hasZone = true;
            offsetMin = sign * (oh * 60 + om);
        }
    }
    // Text left over after the parsed parts makes the whole text invalid.
    if (i != t.size()) return false;
    TDateTime v;
    if (!TryEncodeDateTime(y, mo, d, h, mi, s, ms, v)) return false;
    // A moment at the calendar's edge can leave it on the way to local time (9999-12-31
    // late in the day at a western offset): that text gives no date, like any bad one.
    try {
        if (hasZone) {
            // Subtracting the offset gives UTC: 12:00+03:00 becomes 09:00 UTC, then local time.
            v = UTCToLocal(IncMilliSecond(v, -static_cast<int64_t>(offsetMin) * 60000));
        } else if (zoneless == ZonelessAs::Utc) {
            v = UTCToLocal(v);
        }
    } catch (const EConvertError&) {
        return false;
    }
    out = v;
    return true;
}

// "T" is quoted to stay literal, and "nn" gives the minutes.
std::string DateToISO8601Local(TDateTime dt) { return FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", dt); }

std::string DateTimeToStr(TDateTime dt) {
    const DateTimeParts p = DecodeDateTime(dt);
    // Checked on the rounded parts, so a value a fraction of a millisecond past midnight still
    // counts as midnight.
    const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0 && p.msec == 0;
    return FormatDateTime(midnight ? "dd/mm/yyyy" : "dd/mm/yyyy hh:nn:ss", dt);
}

}  // namespace plat
