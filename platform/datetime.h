#pragma once
// Date-time as the stored data and the peers expect it: a double counting days since
// 1899-12-30 00:00, the fraction being the time of day. 0 means "not set".
// Values hold local time unless a function says otherwise.
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

using TDateTime = double;

constexpr double kMSecsPerDay = 86400000.0;

struct DateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
};

bool IsValidDate(int y, int m, int d);
TDateTime EncodeDate(int y, int m, int d);  // raises EConvertError on an invalid date
TDateTime EncodeTime(int h, int n, int s, int ms);
TDateTime EncodeDateTime(int y, int m, int d, int h, int n, int s, int ms);
bool TryEncodeDateTime(int y, int m, int d, int h, int n, int s, int ms, TDateTime& out);
// Splits into parts, rounding to the nearest millisecond.
DateTimeParts DecodeDateTime(TDateTime dt);

TDateTime DateOf(TDateTime dt);          // 00:00:00.000 of the day
TDateTime StartOfTheDay(TDateTime dt);   // same as DateOf
TDateTime EndOfTheDay(TDateTime dt);     // 23:59:59.999 of the day
TDateTime IncDay(TDateTime dt, int days);
TDateTime IncMonth(TDateTime dt, int months);  // day clamped to the month's length
TDateTime IncSecond(TDateTime dt, int64_t seconds);
TDateTime IncMilliSecond(TDateTime dt, int64_t ms);
int64_t MilliSecondsBetween(TDateTime a, TDateTime b);  // |a - b| in whole ms
int DaysInMonth(int y, int m);
int YearOf(TDateTime dt);

// Local time of the machine's time zone <-> UTC.
TDateTime LocalToUTC(TDateTime local);
TDateTime UTCToLocal(TDateTime utc);
// Offset of local time from UTC at that local moment, in minutes (Brasília: -180).
int LocalUtcOffsetMinutes(TDateTime local);

int64_t DateTimeToUnixMs(TDateTime utc);
TDateTime UnixMsToDateTime(int64_t ms);

// Formats in the manner of FormatDateTime: yyyy yy mm m dd d hh h nn n ss s zzz, text in
// double or single quotes copied as is; "m"/"mm" right after an hour means minutes.
std::string FormatDateTime(std::string_view format, TDateTime dt);

// A date-time as the machine's short date and long time write it (Brazilian settings:
// "05/03/2024 14:07:09"); the time is left out when it is exactly midnight.
std::string DateTimeToStr(TDateTime dt);

// ISO 8601: "2024-03-05T14:07:09" or with ".zzz" and a zone. Parsing accepts a date alone,
// a date with "T" and time (seconds and fraction optional) and an optional "Z" or +hh:mm
// zone. With a zone the result is converted to local time; without one the text is taken
// as `zoneless` says.
enum class ZonelessAs { Local, Utc };
bool TryISO8601ToDate(std::string_view text, TDateTime& out, ZonelessAs zoneless);
// "yyyy-mm-ddThh:nn:ss" of the local value, no zone.
std::string DateToISO8601Local(TDateTime dt);

}  // namespace plat
