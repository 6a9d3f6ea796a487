#include <gtest/gtest.h>

#include "platform/base64.h"

using namespace plat;

TEST(Base64, StandardVectors) {
    struct Case { const char* plain; const char* encoded; };
    const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.plain), c.encoded);
        EXPECT_EQ(Base64Decode(c.encoded), c.plain);
        std::string out = "x";
        EXPECT_TRUE(TryBase64DecodeStrict(c.encoded, out));
        EXPECT_EQ(out, c.plain);
    }
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
    EXPECT_EQ(Base64Encode("\xFB\xFF"), "+/8=");
}

TEST(Base64, LinesOf76CharactersWithCrLf) {
    const std::string data(200, 'a');  // 268 characters of Base64
    const std::string lines = Base64EncodeLines(data);
    const std::string flat = Base64Encode(data);
    ASSERT_EQ(flat.size(), 268u);
    EXPECT_EQ(lines, flat.substr(0, 76) + "\r\n" + flat.substr(76, 76) + "\r\n" + flat.substr(152, 76) +
                         "\r\n" + flat.substr(228));
    // a whole number of lines ends without a line break
    const std::string exact = Base64EncodeLines(std::string(114, 'b'));  // 152 characters
    EXPECT_EQ(exact.size(), 154u);
    EXPECT_EQ(exact.substr(76, 2), "\r\n");
    EXPECT_NE(exact.back(), '\n');
    EXPECT_EQ(Base64EncodeLines("", 76), "");
    EXPECT_EQ(Base64Decode(lines), data);
    std::string out;
    EXPECT_TRUE(TryBase64DecodeStrict(lines, out));
    EXPECT_EQ(out, data);
}

TEST(Base64, LenientDecodingSkipsForeignCharacters) {
    EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy"), "foobar");
    EXPECT_EQ(Base64Decode(" Zm 9v\tYg== "), "foob");
    EXPECT_EQ(Base64Decode("Zg==Zm9v"), "f");  // stops at the first '='
    EXPECT_EQ(Base64Decode("Zm9vY"), "foo");   // a lone trailing character is dropped
    EXPECT_EQ(Base64Decode("Zm8"), "fo");      // unpadded tail
    EXPECT_EQ(Base64Decode("*&%"), "");
    // a foreign byte (a break, a blank, one past ASCII) at every place of a longer text, so it
    // falls at every position of a group of four
    const std::string plain = "The quick brown fox jumps over the lazy dog";
    const std::string encoded = Base64Encode(plain);
    for (const char* foreign : {"\r\n", " ", "\xC3\xA9"})
        for (std::size_t at = 0; at <= encoded.size(); ++at) {
            const std::string text = encoded.substr(0, at) + foreign + encoded.substr(at);
            EXPECT_EQ(Base64Decode(text), plain) << at;
        }
}

TEST(Base64, StrictDecodingRefusesMalformedText) {
    const char* bad[] = {"Zg=", "Zm9", "Zm9v!", "Z===", "====", "Zg==Zm9v", "Zm=v", "Zm9v Yg==", "Zg=a"};
    for (const char* b : bad) {
        std::string out = "untouched";
        EXPECT_FALSE(TryBase64DecodeStrict(b, out)) << b;
        EXPECT_EQ(out, "untouched") << b;
    }
}
