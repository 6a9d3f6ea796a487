/*
 * Checks the plat text helpers by their expected output: printf-style Format, FormatFloatBR with
 * patterns that print a dot between thousands and a comma before decimals, and FloatToStrGeneral
 * for general float text. Several cases that share one call are grouped in tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/format.h"

using namespace plat;

TEST(Format, PrintfStyle) {
    EXPECT_EQ(Format("%d nota(s)", 3), "3 nota(s)");
    EXPECT_EQ(Format("serie_%s_numero_%.0f", std::string("1"), 123.0), "serie_1_numero_123");
    // %.4x pads each value to at least four lower-case hex digits, so the two results join into
    // eight.
    EXPECT_EQ(Format("%.4x%.4x", 0x416, 0x4E4), "041604e4");
    EXPECT_EQ(Format("100%%"), "100%");
}

TEST(Format, FormatFloatWithBrazilianSeparators) {
    struct Case { const char* pattern; double value; const char* expected; };
    const Case cases[] = {
        {"#,##0.00", 1234567.891, "1.234.567,89"},
        {"#,##0.00", 2.675, "2,68"},
        {"#,##0.00", 1.005, "1,01"},
        {"#,##0.00", 0, "0,00"},
        {"#,##0.00", 0.5, "0,50"},
        {"#,##0.00", 999.999, "1.000,00"},
        {"#,##0.00", 999999.995, "1.000.000,00"},
        {"#,##0.00", -1234.5, "-1.234,50"},
        {"#,##0.00", -0.001, "0,00"},
        {"#,##0.00", 100, "100,00"},
        {"#,##0", 1234.5, "1.235"},
        {"#,##0", 123, "123"},
        {"0.00", 1234.5, "1234,50"},
        {"0", 0.4, "0"},
        {"0.##", 1.5, "1,5"},
        {"0.##", 2, "2"},
        {"R$ #,##0.00", 10, "R$ 10,00"},
        {"#,##0.00", 1e15, "1.000.000.000.000.000,00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloatBR(c.pattern, c.value), c.expected) << c.pattern << " " << c.value;
}

TEST(Format, FormatFloatOfNonFiniteValues) {
    // Non-finite values ignore the pattern and give upper-case words.
    EXPECT_EQ(FormatFloatBR("#,##0.00", std::numeric_limits<double>::quiet_NaN()), "NAN");
    EXPECT_EQ(FormatFloatBR("#,##0.00", HUGE_VAL), "INF");
    EXPECT_EQ(FormatFloatBR("#,##0.00", -HUGE_VAL), "-INF");
}

TEST(Format, GeneralFloatText) {
    struct Case { double value; const char* expected; };
    // 0.1 + 0.2 must print as 0.3, and a 16-digit integer becomes 1.23456789012346E15, so output
    // is cut to 15 significant digits; E notation has no plus sign or padding.
    const Case cases[] = {
        {12.5, "12.5"}, {100, "100"}, {0.1, "0.1"}, {0.1 + 0.2, "0.3"}, {-3.25, "-3.25"},
        {1e20, "1E20"}, {1e-5, "1E-5"}, {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"}, {0, "0"}, {45356.5, "45356.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToStrGeneral(c.value), c.expected) << c.value;
}
