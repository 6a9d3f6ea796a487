#include <gtest/gtest.h>

#include "platform/text.h"

TEST(Text, AnsiRoundTrip) {
    const std::string utf8 = "Ação € “x” ç";
    const std::string ansi = plat::Utf8ToAnsi(utf8);
    EXPECT_EQ(ansi, std::string("A\xE7\xE3o \x80 \x93x\x94 \xE7"));
    EXPECT_EQ(plat::AnsiToUtf8(ansi), utf8);
}
