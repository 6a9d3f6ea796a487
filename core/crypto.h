#pragma once
// The cipher of the passwords kept in the configuration file: RC4 keyed with the
// SHA-512 digest of a fixed passphrase, the cipher bytes written as Base64. Text turns
// into bytes through Windows-1252, the code page the stored values were made in.
#include <memory>
#include <string>
#include <string_view>

#include "core/encadeavel.h"

// A general RC4 text cipher with a settable key.
class ICrypto4D {
public:
    virtual ~ICrypto4D() = default;
    virtual std::shared_ptr<ICrypto4D> Key(std::string_view value) = 0;
    // Base64 of RC4 over the Windows-1252 bytes of `value`; a blank text comes back as is.
    virtual std::string Encrypt(std::string_view value) = 0;
    // The inverse; text that is no cipher text gives whatever the decoding yields.
    virtual std::string Decrypt(std::string_view value) = 0;
};

class TCrypto4DDCPCryptRC4 : public TZarpelEncadeavel<ICrypto4D, TCrypto4DDCPCryptRC4> {
public:
    static std::shared_ptr<ICrypto4D> New();

    std::shared_ptr<ICrypto4D> Key(std::string_view value) override;
    std::string Encrypt(std::string_view value) override;
    std::string Decrypt(std::string_view value) override;

private:
    std::string key_;
};

// What the rest of the program sees: the same cipher with the fixed key.
class IVelquarineComponentsCrypto {
public:
    virtual ~IVelquarineComponentsCrypto() = default;
    virtual std::string Encrypt(std::string_view value) = 0;
    // Not provided: raises plat::ENotImplemented.
    virtual std::string Hash(std::string_view value) = 0;
    virtual std::string Decrypt(std::string_view value) = 0;
};

class TVelquarineComponentsCryptoCrypto4D : public IVelquarineComponentsCrypto {
public:
    static std::shared_ptr<IVelquarineComponentsCrypto> New();

    std::string Encrypt(std::string_view value) override;
    std::string Hash(std::string_view value) override;
    std::string Decrypt(std::string_view value) override;

private:
    TVelquarineComponentsCryptoCrypto4D();
    std::shared_ptr<ICrypto4D> crypto_;
};
