/*
 * Checks plat::Currency, a signed count of ten-thousandths held in an int64. It covers building
 * values from doubles and from text, rendering them back as text, and adding, subtracting and
 * comparing on the raw count.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/money.h"

using plat::Currency;

TEST(Money, FromDoubleRoundsOnTheDecimalText) {
    struct Case { double value; int64_t raw; };
    // Ties at the fifth decimal round away from zero in both signs (1.00005 gives 10001, -1.00005
    // gives -10001). 0.1 + 0.2, a double just above 0.3, still gives 3000.
    const Case cases[] = {
        {0, 0}, {12.5, 125000}, {0.615, 6150}, {1.00005, 10001}, {-1.00005, -10001},
        {0.00004, 0}, {0.1 + 0.2, 3000}, {123456789.1234, 1234567891234}, {-0.0001, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(Currency::FromDouble(c.value).Raw(), c.raw) << c.value;
}

TEST(Money, TextAndArithmetic) {
    struct Case { int64_t raw; const char* text; };
    const Case cases[] = {{125000, "12.5"}, {1000000, "100"}, {-1, "-0.0001"}, {0, "0"},
                          {10001, "1.0001"}, {INT64_MIN, "-922337203685477.5808"},
                          {INT64_MAX, "922337203685477.5807"}};
    for (const auto& c : cases) EXPECT_EQ(Currency::FromRaw(c.raw).ToString(), c.text) << c.raw;

    Currency sum;
    for (int i = 0; i < 10; ++i) sum += Currency::FromDouble(0.1);
    EXPECT_EQ(sum, Currency::FromDouble(1.0));  // no drift, unlike doubles
    EXPECT_EQ((Currency::FromRaw(5) - Currency::FromRaw(7)).Raw(), -2);
    EXPECT_LT(Currency::FromRaw(-1), Currency());
    EXPECT_DOUBLE_EQ(Currency::FromRaw(125000).ToDouble(), 12.5);
}

TEST(Currency, FromTextRoundsOnTheDigits) {
    struct Case { const char* text; bool ok; int64_t raw; };
    // The exponent applies before rounding (1.23456E2 gives 1234560), and spaces around the number
    // are allowed. A result past INT64_MAX, such as 922337203685477.5808 or 1e100, is refused,
    // while 1e-100 rounds to zero.
    const Case cases[] = {
        {"12.5", true, 125000},     {"-0.00005", true, -1},      {"0.00004", true, 0},
        {"0.615", true, 6150},      {" 1E3 ", true, 10000000},   {"1.23456E2", true, 1234560},
        {"12.34565", true, 123457}, {"922337203685477.5807", true, INT64_MAX},
        {"922337203685477.5808", false, 0}, {"1e100", false, 0}, {"1e-100", true, 0},
        {"", false, 0}, {"abc", false, 0}, {"1.2.3", false, 0}, {"1e", false, 0}, {"-", false, 0},
        {".5", true, 5000}, {"5.", true, 50000}, {"+7", true, 70000},
    };
    for (const auto& c : cases) {
        plat::Currency v = plat::Currency::FromRaw(42);
        EXPECT_EQ(plat::Currency::TryFromText(c.text, v), c.ok) << c.text;
        if (c.ok) { EXPECT_EQ(v.Raw(), c.raw) << c.text; }
    }
}
