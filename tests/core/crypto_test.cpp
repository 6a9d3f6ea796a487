/*
 * Checks the Crypto4D façade and the RC4 class against cipher texts made by a separate script:
 * both must decrypt them, and the façade must encrypt the plain texts back to exactly those. It
 * also pins the shape of the cipher text (Base64-style padding, one byte per Windows-1252
 * character, no salt) and the handling of blank input. The remaining cases cover a missing key,
 * the unimplemented hash, and text that is no cipher text at all.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// Made by tests/core/make_crypto_vectors.py, without the program's code.
nlohmann::json Vectors() {
    // The path rests on the ZQ_SOURCE_DIR macro, so the vectors are read from the source tree
    // whatever the working folder is; a missing or malformed file throws here and fails the test.
    return nlohmann::json::parse(plat::ReadFileBytes(std::string(ZQ_SOURCE_DIR) + "/tests/core/data/crypto_vectors.json"));
}

}  // namespace

TEST(Crypto, IndependentVectorsBothWays) {
    const auto data = Vectors();
    auto facade = TVelquarineComponentsCryptoCrypto4D::New();
    auto rc4 = TCrypto4DDCPCryptRC4::New()->Key(data["passphrase"].get<std::string>());
    // Requiring at least ten vectors keeps an empty or cut-down file from passing the loop without
    // a single check.
    ASSERT_GE(data["vectors"].size(), 10u);
    for (const auto& v : data["vectors"]) {
        const std::string plain = v["plain"], cipher = v["cipher"];
        EXPECT_EQ(facade->Decrypt(cipher), plain) << cipher;
        EXPECT_EQ(facade->Encrypt(plain), cipher) << plain;
        // The RC4 class, keyed with the file's passphrase, must read the same cipher texts as the
        // façade; only decryption is checked for it.
        EXPECT_EQ(rc4->Decrypt(cipher), plain) << cipher;
    }
}

TEST(Crypto, RoundTripOfEveryAnsiCharacter) {
    auto crypto = TVelquarineComponentsCryptoCrypto4D::New();
    std::string all;
    // Every byte value except zero, converted from ANSI to UTF-8 before it is encrypted.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    for (const std::string& text : {plat::AnsiToUtf8(all), std::string("  senha com brancos  "),
                                    std::string("Ação çédula €uro"), std::string(1000, 'x')})
        EXPECT_EQ(crypto->Decrypt(crypto->Encrypt(text)), text);
}

TEST(Crypto, ShapeOfTheCipherText) {
    auto crypto = TVelquarineComponentsCryptoCrypto4D::New();
    const std::string one = crypto->Encrypt("a"), two = crypto->Encrypt("ab");
    // The padding is as in Base64: one cipher byte gives two characters and "==", and two bytes
    // give three characters and one "=".
    EXPECT_EQ(one.size(), 4u);
    EXPECT_EQ(one.substr(2), "==");
    EXPECT_EQ(two.size(), 4u);
    EXPECT_EQ(two.substr(2, 2).find('='), 1u);
    EXPECT_EQ(crypto->Encrypt("ç").size(), 4u);  // one byte in Windows-1252
    EXPECT_EQ(crypto->Encrypt("segredo"), crypto->Encrypt("segredo"));  // no salt
}

TEST(Crypto, BlankTexts) {
    auto facade = TVelquarineComponentsCryptoCrypto4D::New();
    EXPECT_EQ(facade->Encrypt(""), "");
    EXPECT_EQ(facade->Decrypt(""), "");
    auto rc4 = TCrypto4DDCPCryptRC4::New()->Key("chave");
    EXPECT_EQ(rc4->Encrypt("   "), "   ");
    EXPECT_EQ(rc4->Decrypt("   "), "   ");
    EXPECT_EQ(rc4->Encrypt(""), "");
}

TEST(Crypto, MissingKeyAndHash) {
    auto rc4 = TCrypto4DDCPCryptRC4::New();
    try {
        rc4->Encrypt("x");
        FAIL();
    } catch (const plat::Exception& e) {
        EXPECT_EQ(e.Message(), "Please set the Key.");
    }
    // A key of blanks counts as no key, and it is refused on decryption too.
    EXPECT_THROW(rc4->Key("  ")->Decrypt("sQ=="), plat::Exception);
    try {
        TVelquarineComponentsCryptoCrypto4D::New()->Hash("x");
        FAIL();
    } catch (const plat::ENotImplemented& e) {
        EXPECT_EQ(e.Message(), "CryptoHash não implementado.");
    }
}

TEST(Crypto, TextThatIsNoCipherTextGivesSomeTextWithoutError) {
    auto crypto = TVelquarineComponentsCryptoCrypto4D::New();
    EXPECT_EQ(crypto->Decrypt("abc"), "");  // fewer than four characters: no byte
    EXPECT_NO_THROW(crypto->Decrypt("senha em claro"));
    EXPECT_NO_THROW(crypto->Decrypt("@@@@"));
    // the line breaks of a wrapped value are skipped; a trailing partial group is ignored
    EXPECT_EQ(crypto->Decrypt("gBnyTchjVGPC\r\nmJnmsQ=="), "PALDROVINUKAS");
    EXPECT_EQ(crypto->Decrypt("gBnyTchjVGPCmJnmsQ==xyz"), "PALDROVINUKAS");
}
