#pragma once
// The bag of shared technical components that every service and data-access object
// receives. Each member is made on first use and lives as long as the façade; only the
// two connection objects can be replaced.
#include <memory>

#include "app/core/connection.h"
#include "app/core/crypto.h"
#include "app/core/log.h"
#include "app/model/types.h"

class TVelquarineClient;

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
    // The one cloud client of the process, owned here (the caller uses it, never frees it). Made
    // at the first call with the configured proxy and login credentials (`VelquarineClientId`,
    // `VelquarineClientSecret`; the library's placeholders when empty); every call sets its
    // NFC-e environment to `ambiente` and its base and login URLs to `VelquarineCloud`. The
    // company id is the caller's to set before each company's requests.
    virtual TVelquarineClient& Client(TNFCeAmbiente ambiente) = 0;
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
    TVelquarineClient& Client(TNFCeAmbiente ambiente) override;
    std::shared_ptr<IZarpelComponentsLog> Log() override;

    TZarpelComponents();
    ~TZarpelComponents() override;

private:
    std::shared_ptr<IZarpelComponentsConnection> connection_;
    std::shared_ptr<IZarpelComponentsConnectionKova> connectionKova_;
    std::shared_ptr<IVelquarineComponentsCrypto> crypto_;
    std::unique_ptr<TVelquarineClient> client_;
    std::shared_ptr<IZarpelComponentsLog> log_;
};
