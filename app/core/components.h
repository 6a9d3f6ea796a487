#pragma once
// The bag of shared technical components that every service and data-access object
// receives. Each member is made on first use and lives as long as the façade; only the
// two connection objects can be replaced.
// The cloud client joins this façade with the cloud layer; its slot goes between `Crypto`
// and `Log`.
#include <memory>

#include "app/core/connection.h"
#include "app/core/crypto.h"
#include "app/core/log.h"

class IZarpelComponents {
public:
    virtual ~IZarpelComponents() = default;
    // The local database connection object (creating it does not connect).
    virtual std::shared_ptr<IZarpelComponentsConnection> Connection() = 0;
    virtual std::shared_ptr<IZarpelComponents> Connection(std::shared_ptr<IZarpelComponentsConnection> value) = 0;
    // The point-of-sale connection object. Given an empty reference, the next getter call
    // makes a new object that connects to the `DatabaseAliasKova` of that moment.
    virtual std::shared_ptr<IZarpelComponentsConnectionKova> ConnectionKova() = 0;
    virtual std::shared_ptr<IZarpelComponents> ConnectionKova(std::shared_ptr<IZarpelComponentsConnectionKova> value) = 0;
    // The password cipher.
    virtual std::shared_ptr<IVelquarineComponentsCrypto> Crypto() = 0;
    // The log.
    virtual std::shared_ptr<IZarpelComponentsLog> Log() = 0;
};

class TZarpelComponents : public IZarpelComponents, public std::enable_shared_from_this<TZarpelComponents> {
public:
    static std::shared_ptr<IZarpelComponents> New();

    std::shared_ptr<IZarpelComponentsConnection> Connection() override;
    std::shared_ptr<IZarpelComponents> Connection(std::shared_ptr<IZarpelComponentsConnection> value) override;
    std::shared_ptr<IZarpelComponentsConnectionKova> ConnectionKova() override;
    std::shared_ptr<IZarpelComponents> ConnectionKova(std::shared_ptr<IZarpelComponentsConnectionKova> value) override;
    std::shared_ptr<IVelquarineComponentsCrypto> Crypto() override;
    std::shared_ptr<IZarpelComponentsLog> Log() override;

private:
    std::shared_ptr<IZarpelComponentsConnection> connection_;
    std::shared_ptr<IZarpelComponentsConnectionKova> connectionKova_;
    std::shared_ptr<IVelquarineComponentsCrypto> crypto_;
    std::shared_ptr<IZarpelComponentsLog> log_;
};
