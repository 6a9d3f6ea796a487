/*
 * Checks the plat text helpers: conversion between UTF-8, Windows-1252 and UTF-16, UTF-8
 * validation, case mapping and trimming, digits and padding, splitting and replacing, and number
 * parsing, each pinned down by literal expected results.
 */
#include <gtest/gtest.h>

#include "platform/text.h"

using namespace plat;

TEST(Text, AnsiRoundTrip) {
    const std::string utf8 = "Ação € “x” ç";
    const std::string ansi = Utf8ToAnsi(utf8);
    EXPECT_EQ(ansi, std::string("A\xE7\xE3o \x80 \x93x\x94 \xE7"));
    EXPECT_EQ(AnsiToUtf8(ansi), utf8);
}

TEST(Text, EveryAnsiByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = AnsiToUtf8(all);
    EXPECT_TRUE(IsValidUtf8(utf8));
    // Every byte from 1 to 255 must map to some code point and back, including the five that
    // Windows-1252 leaves unassigned.
    EXPECT_EQ(Utf8ToAnsi(utf8), all);
    // the five unassigned bytes stand for the C1 controls of the same value
    EXPECT_EQ(AnsiToUtf8("\x81\x8D\x8F\x90\x9D"), "\u0081\u008D\u008F\u0090\u009D");
    EXPECT_EQ(AnsiToUtf8("\x8A\x9F\xFF"), "ŠŸÿ");
}

TEST(Text, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    // Each character without a Windows-1252 byte becomes a single '?', whether it takes three
    // UTF-8 bytes (✓) or four (😀).
    EXPECT_EQ(Utf8ToAnsi("a✓b😀c"), "a?b?c");
    EXPECT_EQ(Utf8ToAnsi("a\xFF" "b"), "a?b");  // a byte that is no UTF-8
}

TEST(Text, Utf8Validity) {
    struct Case { const char* text; bool valid; };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"ação", true},
        {"\xEF\xBF\xBD", true},          // U+FFFD itself
        {"\xF0\x9F\x98\x80", true},      // U+1F600
        {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
        {"\xE7", false},                 // Windows-1252 'ç'
        {"\xC3", false},                 // cut short
        {"\xC0\x80", false},             // overlong NUL
        {"\xE0\x80\xAF", false},         // overlong '/'
        {"\xED\xA0\x80", false},         // a surrogate
        {"\xF4\x90\x80\x80", false},     // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", false}, // five-byte form
        {"a\x80z", false},               // lone continuation byte
        // after and between runs of ASCII longer than a word
        {"0123456789abcdef\xE7" "0123456789", false},
        {"0123456789abcdef0123456789abcde\xC3", false},
        {"0123456\xC3\xA7\xC3\xA3o0123456789abcdef", true},
        {"0123456789abcdef\xF0\x9F\x98\x80" "0123456789abcdef\x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

TEST(Text, Utf16BothByteOrders) {
    // "Aç€😀"
    const std::string le("A\0\xE7\0\xAC\x20\x3D\xD8\x00\xDE", 10);
    // Each UTF-16 unit is two bytes in the chosen order; 😀 is the surrogate pair D83D DE00, which
    // must join into one four-byte UTF-8 sequence.
    const std::string be("\0A\0\xE7\x20\xAC\xD8\x3D\xDE\x00", 10);
    EXPECT_EQ(Utf16ToUtf8(le, false), "Aç€😀");
    EXPECT_EQ(Utf16ToUtf8(be, true), "Aç€😀");
    // a lone surrogate becomes U+FFFD; an odd last byte is dropped
    EXPECT_EQ(Utf16ToUtf8(std::string("\x00\xD8" "A\0", 4), false), "\uFFFDA");
    EXPECT_EQ(Utf16ToUtf8(std::string("A\0B", 3), false), "A");
}

TEST(Text, CaseAndTrim) {
    // LowerAscii changes only A to Z and leaves Ç alone, while LowerUtf8 and UpperUtf8 also map
    // accented Latin letters; × and ÷ have no case and stay as they are.
    EXPECT_EQ(LowerAscii("ABC-Ç"), "abc-Ç");
    EXPECT_EQ(LowerUtf8("ÁÇÃO ÉÍ"), "áção éí");
    EXPECT_EQ(UpperUtf8("ação ×÷"), "AÇÃO ×÷");
    EXPECT_TRUE(SameText("Encontrada", "ENCONTRADA"));
    EXPECT_FALSE(SameText("abc", "abcd"));
    EXPECT_TRUE(ContainsText("Nota nao ENCONTRADA", "encontrada"));
    // Trim also strips the control byte \x01, not only whitespace.
    EXPECT_EQ(Trim(" \t\r\n x y \x01"), "x y");
    EXPECT_EQ(TrimLeft("  x "), "x ");
    EXPECT_EQ(TrimRight("  x "), "  x");
}

TEST(Text, DigitsAndPadding) {
    EXPECT_EQ(OnlyDigits("12.345.678/0001-90"), "12345678000190");
    EXPECT_TRUE(IsAllDigits("0123"));
    EXPECT_FALSE(IsAllDigits(""));
    EXPECT_FALSE(IsAllDigits("12a"));
    EXPECT_EQ(ZeroFill("42", 6), "000042");
    EXPECT_EQ(ZeroFill("1234567", 6), "1234567");
    EXPECT_EQ(PadRight("ab", 4, '.'), "ab..");
}

TEST(Text, SplitAndReplace) {
    // Empty fields are kept, including the one after a trailing separator, so three commas give
    // four parts.
    EXPECT_EQ(Split("a,,b,", ','), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(ReplaceAll("a.b.c", ".", ","), "a,b,c");
    // An empty search string leaves the text unchanged.
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
}

TEST(Text, IntegerAndFloatConversions) {
    struct Case { const char* text; int32_t value; };
    // Anything but a whole, optionally signed int32 with surrounding spaces falls back to the
    // default: decimals, exponents, doubled signs and 2147483648, one past INT32_MAX.
    const Case ints[] = {{"1433", 1433}, {" -7 ", -7}, {"+5", 5}, {"abc", 0}, {"14.5", 0},
                         {"", 0}, {"2147483648", 0}, {"1e3", 0}, {"--1", 0}, {"+-1", 0}};
    for (const auto& c : ints) EXPECT_EQ(StrToIntDef(c.text, 0), c.value) << c.text;
    EXPECT_EQ(StrToInt64Def("9223372036854775807", 0), INT64_MAX);

    double v = 0;
    EXPECT_TRUE(TryStrToFloat("12.5", v));
    EXPECT_DOUBLE_EQ(v, 12.5);
    EXPECT_TRUE(TryStrToFloat(" -1e3 ", v));
    EXPECT_DOUBLE_EQ(v, -1000);
    EXPECT_FALSE(TryStrToFloat("12,5", v));
    EXPECT_FALSE(TryStrToFloat("", v));
    EXPECT_FALSE(TryStrToFloat("1.2.3", v));
}
