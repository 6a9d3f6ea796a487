#include <gtest/gtest.h>

#include "platform/datetime.h"
#include "platform/exception.h"
#include "tz_guard.h"

using namespace plat;

namespace {

std::string Text(TDateTime dt) { return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", dt); }

class LocalTime : public ::testing::Test {
protected:
    testing_tz::ScopedTimeZone zone_{testing_tz::kSaoPaulo};
};

}  // namespace

TEST(DateTime, EncodeAndDecode) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(2024, 3, 5), 45356.0);
    EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
    EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    const DateTimeParts p = DecodeDateTime(EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
    EXPECT_EQ(p.year, 2024);
    EXPECT_EQ(p.month, 2);
    EXPECT_EQ(p.day, 29);
    EXPECT_EQ(p.hour, 23);
    EXPECT_EQ(p.minute, 59);
    EXPECT_EQ(p.second, 59);
    EXPECT_EQ(p.msec, 999);
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    TDateTime out = 7;
    EXPECT_FALSE(TryEncodeDateTime(2024, 13, 1, 0, 0, 0, 0, out));
    EXPECT_EQ(out, 7);
    EXPECT_EQ(DaysInMonth(1900, 2), 28);
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
}

TEST(DateTime, StartAndEndOfTheDay) {
    const TDateTime t = EncodeDateTime(2024, 3, 5, 14, 7, 9, 500);
    EXPECT_EQ(StartOfTheDay(t), EncodeDate(2024, 3, 5));
    EXPECT_EQ(Text(EndOfTheDay(t)), "2024-03-05 23:59:59.999");
    EXPECT_EQ(Text(EndOfTheDay(EncodeDate(2024, 3, 5))), "2024-03-05 23:59:59.999");
    EXPECT_EQ(Text(DateOf(EndOfTheDay(t))), "2024-03-05 00:00:00.000");
    EXPECT_EQ(YearOf(t), 2024);
}

TEST(DateTime, IncMonthClampsTheDay) {
    struct Case { int y, m, d, months; const char* expected; };
    const Case cases[] = {
        {2024, 1, 31, 1, "2024-02-29 10:30:00.000"},
        {2023, 1, 31, 1, "2023-02-28 10:30:00.000"},
        {2024, 3, 31, -1, "2024-02-29 10:30:00.000"},
        {2024, 12, 15, 1, "2025-01-15 10:30:00.000"},
        {2024, 1, 15, -1, "2023-12-15 10:30:00.000"},
        {2024, 5, 31, 13, "2025-06-30 10:30:00.000"},
        {2024, 5, 31, -24, "2022-05-31 10:30:00.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(IncMonth(EncodeDateTime(c.y, c.m, c.d, 10, 30, 0, 0), c.months)), c.expected)
            << c.y << "-" << c.m << "-" << c.d << " " << c.months;
}

TEST(DateTime, IncrementsAndDistances) {
    const TDateTime t = EncodeDateTime(2024, 3, 5, 23, 59, 59, 0);
    EXPECT_EQ(Text(IncSecond(t, 1)), "2024-03-06 00:00:00.000");
    EXPECT_EQ(Text(IncMilliSecond(t, 3000)), "2024-03-06 00:00:02.000");
    EXPECT_EQ(Text(IncDay(t, -5)), "2024-02-29 23:59:59.000");
    EXPECT_EQ(MilliSecondsBetween(t, IncMilliSecond(t, 3000)), 3000);
    EXPECT_EQ(DateTimeToUnixMs(EncodeDate(1970, 1, 2)), 86400000);
    EXPECT_EQ(UnixMsToDateTime(0), 25569.0);
}

TEST(DateTime, FormatDateTime) {
    const TDateTime t = EncodeDateTime(2024, 3, 5, 4, 7, 9, 45);
    struct Case { const char* format; const char* expected; };
    const Case cases[] = {
        {"yyyy-mm-dd", "2024-03-05"},
        {"hh:nn:ss", "04:07:09"},
        {"dd/mm/yyyy hh:mm", "05/03/2024 04:07"},  // mm after the hour is minutes
        {"hh:mm dd/mm", "04:07 05/03"},
        {"d/m/yy h:n:s", "5/3/24 4:7:9"},
        {"yyyy-mm-dd\"T\"hh:nn:ss.zzz", "2024-03-05T04:07:09.045"},
        {"yyyymmdd'_'hhnnss", "20240305_040709"},
        {"YYYY-MM-DD", "2024-03-05"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, t), c.expected) << c.format;
    EXPECT_EQ(DateToISO8601Local(t), "2024-03-05T04:07:09");
}

TEST(DateTime, DateTimeToStrLeavesOutOnlyAnExactMidnight) {
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)), "05/03/2024 14:07:09");
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), "05/03/2024");
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2024, 3, 5, 0, 0, 0, 1)), "05/03/2024 00:00:00");
}

TEST_F(LocalTime, LocalAndUtc) {
    const TDateTime local = EncodeDateTime(2024, 3, 5, 14, 7, 9, 250);
    EXPECT_EQ(Text(LocalToUTC(local)), "2024-03-05 17:07:09.250");
    EXPECT_EQ(Text(UTCToLocal(EncodeDateTime(2024, 3, 5, 17, 7, 9, 250))), "2024-03-05 14:07:09.250");
    EXPECT_EQ(LocalUtcOffsetMinutes(local), -180);
    // summer time of 2018/2019: two hours behind UTC
    EXPECT_EQ(LocalUtcOffsetMinutes(EncodeDate(2018, 12, 1)), -120);
    EXPECT_EQ(Text(UTCToLocal(EncodeDateTime(2018, 12, 1, 12, 0, 0, 0))), "2018-12-01 10:00:00.000");
    // the hour repeated when summer time ended: two UTC moments, one local text
    EXPECT_EQ(Text(UTCToLocal(EncodeDateTime(2019, 2, 17, 1, 30, 0, 0))), "2019-02-16 23:30:00.000");
    EXPECT_EQ(Text(UTCToLocal(EncodeDateTime(2019, 2, 17, 2, 30, 0, 0))), "2019-02-16 23:30:00.000");
    // round trip away from the changes
    for (int month = 1; month <= 12; ++month) {
        const TDateTime t = EncodeDateTime(2018, month, 10, 8, 15, 0, 0);
        EXPECT_EQ(Text(UTCToLocal(LocalToUTC(t))), Text(t)) << month;
    }
}

TEST_F(LocalTime, Iso8601WithAndWithoutZone) {
    struct Case { const char* text; ZonelessAs zoneless; const char* local; };
    const Case cases[] = {
        {"2024-03-05T14:07:09", ZonelessAs::Local, "2024-03-05 14:07:09.000"},
        {"2024-03-05T14:07:09", ZonelessAs::Utc, "2024-03-05 11:07:09.000"},
        {"2024-03-05T14:07:09Z", ZonelessAs::Local, "2024-03-05 11:07:09.000"},
        {"2024-03-05T14:07:09+00:00", ZonelessAs::Local, "2024-03-05 11:07:09.000"},
        {"2024-03-05T14:07:09-03:00", ZonelessAs::Utc, "2024-03-05 14:07:09.000"},
        {"2024-03-05T14:07:09-0300", ZonelessAs::Utc, "2024-03-05 14:07:09.000"},
        {"2024-03-05T14:07:09+01", ZonelessAs::Local, "2024-03-05 10:07:09.000"},
        {"2024-03-05T14:07:09.5-03:00", ZonelessAs::Local, "2024-03-05 14:07:09.500"},
        {"2024-03-05T14:07:09.123456Z", ZonelessAs::Local, "2024-03-05 11:07:09.123"},
        {"2024-03-05T14:07", ZonelessAs::Local, "2024-03-05 14:07:00.000"},
        {"2024-03-05", ZonelessAs::Local, "2024-03-05 00:00:00.000"},
        {"2024-03-05 14:07:09", ZonelessAs::Local, "2024-03-05 14:07:09.000"},
        {"2024-03-05T02:00:00Z", ZonelessAs::Local, "2024-03-04 23:00:00.000"},
    };
    for (const auto& c : cases) {
        TDateTime out = 0;
        ASSERT_TRUE(TryISO8601ToDate(c.text, out, c.zoneless)) << c.text;
        EXPECT_EQ(Text(out), c.local) << c.text;
    }
    const char* bad[] = {"", "abc", "2024-3-5", "2024-13-01", "2024-02-30", "2024-03-05T25:00:00",
                         "2024-03-05T14:07:09X", "2024-03-05T14:07:09.", "2024-03-05T", "20240305",
                         "2024-03-05T14:07:09+3",
                         // valid texts whose local time falls outside years 1 to 9999
                         "9999-12-31T23:59:59-04:00", "0001-01-01T00:00:00Z"};
    for (const char* b : bad) {
        TDateTime out = 99;
        EXPECT_FALSE(TryISO8601ToDate(b, out, ZonelessAs::Local)) << b;
        EXPECT_EQ(out, 99) << b;
    }
}
