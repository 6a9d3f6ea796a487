#pragma once
// The bag of shared technical components that every service and data-access object
// receives. Each member is made on first use and lives as long as the façade.
// The local and point-of-sale database connections and the cloud client join this
// façade with the database and cloud layers; their slots go before `Crypto` and
// between `Crypto` and `Log`.
#include <memory>

#include "app/core/crypto.h"
#include "app/core/log.h"

class IZarpelComponents {
public:
    virtual ~IZarpelComponents() = default;
    // The password cipher.
    virtual std::shared_ptr<IVelquarineComponentsCrypto> Crypto() = 0;
    // The log.
    virtual std::shared_ptr<IZarpelComponentsLog> Log() = 0;
};

class TZarpelComponents : public IZarpelComponents {
public:
    static std::shared_ptr<IZarpelComponents> New();

    std::shared_ptr<IVelquarineComponentsCrypto> Crypto() override;
    std::shared_ptr<IZarpelComponentsLog> Log() override;

private:
    std::shared_ptr<IVelquarineComponentsCrypto> crypto_;
    std::shared_ptr<IZarpelComponentsLog> log_;
};
