/*
 * Encrypts and decrypts text with RC4, keyed by the SHA-512 digest of the key text, and carries
 * the cipher bytes as Base64. TCrypto4DDCPCryptRC4 keeps the key text and builds a fresh Rc4 state
 * for each Encrypt or Decrypt, so both calls start the keystream at its first byte and mirror each
 * other. TVelquarineComponentsCryptoCrypto4D wraps one such cipher set to the fixed passphrase.
 * Plain bytes held along the way are wiped with OPENSSL_cleanse.
 */
#include "core/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>

#include "platform/base64.h"
#include "platform/exception.h"
#include "platform/text.h"

namespace {

// The key text every TVelquarineComponentsCryptoCrypto4D is built with; changing it leaves stored
// cipher texts unreadable.
constexpr std::string_view kPassphrase = "Tarsiloben739102846350";

// RC4 whose key is the SHA-512 digest of the key text; made anew for every call and
// wiped when it goes.
class Rc4 {
public:
    explicit Rc4(std::string_view keyText) {
        // Only the check trims: a key of blanks raises, but the untrimmed text is what gets
        // hashed.
        if (plat::Trim(keyText).empty()) throw plat::Exception("Please set the Key.");
        const std::string keyBytes = plat::Utf8ToAnsi(keyText);
        std::array<unsigned char, 64> digest{};
        unsigned int length = 0;
        // The digest must fill all 64 bytes; on failure the buffer is overwritten before raising.
        if (EVP_Digest(keyBytes.data(), keyBytes.size(), digest.data(), &length, EVP_sha512(), nullptr) != 1 ||
            length != digest.size()) {
            digest.fill(0xFF);
            throw plat::Exception("Falha ao calcular o SHA-512 da chave.");
        }
        for (int i = 0; i < 256; ++i) s_[i] = static_cast<uint8_t>(i);
        uint8_t j = 0;
        // The key schedule cycles over the 64 digest bytes, so at i = 70 it adds digest[6]; j
        // wraps modulo 256 through its uint8_t type.
        for (int i = 0; i < 256; ++i) {
            j = static_cast<uint8_t>(j + s_[i] + digest[i % digest.size()]);
            std::swap(s_[i], s_[j]);
        }
        digest.fill(0xFF);
    }
    ~Rc4() { OPENSSL_cleanse(s_.data(), s_.size()); }
    Rc4(const Rc4&) = delete;
    Rc4& operator=(const Rc4&) = delete;

    // Each call advances s_, so a second Apply on the same object continues the keystream; the XOR
    // makes the same pass both encrypt and decrypt.
    std::string Apply(std::string_view bytes) {
        std::string out(bytes);
        uint8_t i = 0, j = 0;
        for (char& c : out) {
            i = static_cast<uint8_t>(i + 1);
            j = static_cast<uint8_t>(j + s_[i]);
            std::swap(s_[i], s_[j]);
            c = static_cast<char>(static_cast<uint8_t>(c) ^ s_[static_cast<uint8_t>(s_[i] + s_[j])]);
        }
        return out;
    }

private:
    std::array<uint8_t, 256> s_{};
};

// Four characters at a time into up to three bytes; a trailing group of fewer than four
// characters is ignored. Blanks and line breaks are skipped.
std::string DecodeWholeGroups(std::string_view text) {
    std::string chars;
    for (char c : text)
        if (static_cast<unsigned char>(c) > ' ') chars += c;
    // For example, ten kept characters become eight, which decode to six bytes.
    chars.resize(chars.size() / 4 * 4);
    return plat::Base64Decode(chars);
}

}  // namespace

std::shared_ptr<ICrypto4D> TCrypto4DDCPCryptRC4::New() { return std::make_shared<TCrypto4DDCPCryptRC4>(); }

std::shared_ptr<ICrypto4D> TCrypto4DDCPCryptRC4::Key(std::string_view value) {
    return Definir(key_, std::string(value));
}

std::string TCrypto4DDCPCryptRC4::Encrypt(std::string_view value) {
    // Blank input returns before the Rc4 is built, so it needs no key.
    if (plat::Trim(value).empty()) return std::string(value);
    Rc4 rc4(key_);
    std::string bytes = plat::Utf8ToAnsi(value);
    const std::string cipher = rc4.Apply(bytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return plat::Base64Encode(cipher);
}

std::string TCrypto4DDCPCryptRC4::Decrypt(std::string_view value) {
    if (plat::Trim(value).empty()) return std::string(value);
    Rc4 rc4(key_);
    std::string plain = rc4.Apply(DecodeWholeGroups(plat::Utf8ToAnsi(value)));
    std::string text = plat::AnsiToUtf8(plain);
    OPENSSL_cleanse(plain.data(), plain.size());
    return text;
}

TVelquarineComponentsCryptoCrypto4D::TVelquarineComponentsCryptoCrypto4D()
    : crypto_(TCrypto4DDCPCryptRC4::New()->Key(kPassphrase)) {}

std::shared_ptr<IVelquarineComponentsCrypto> TVelquarineComponentsCryptoCrypto4D::New() {
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<IVelquarineComponentsCrypto>(new TVelquarineComponentsCryptoCrypto4D());
}

std::string TVelquarineComponentsCryptoCrypto4D::Encrypt(std::string_view value) {
    // Only an empty value stops here; a value of blanks reaches the inner cipher, which returns it
    // unchanged.
    if (value.empty()) return std::string();
    return crypto_->Encrypt(value);
}

std::string TVelquarineComponentsCryptoCrypto4D::Hash(std::string_view) {
    throw plat::ENotImplemented("CryptoHash não implementado.");
}

std::string TVelquarineComponentsCryptoCrypto4D::Decrypt(std::string_view value) {
    if (value.empty()) return std::string();
    return crypto_->Decrypt(value);
}
