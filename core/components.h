#pragma once
// The bag of shared technical components that every service and data-access object
// receives. Each member is made on first use and lives as long as the façade; only the
// two connection objects can be replaced.
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "core/connection.h"
#include "core/crypto.h"
#include "core/log.h"
#include "core/model/types.h"
#include "core/encadeavel.h"

class TVelquarineClient;

class IZarpelComponents {
public:
    virtual ~IZarpelComponents() = default;
    // The local database connection object (creating it does not connect). What its openings
    // warn about (a SQLite file whose notes repeat an access key) goes to the log once
    // (LogUmaVez).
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
    // NFC-e environment to `ambiente` and its base and login URLs to `VelquarineCloud`, blanks
    // around it dropped. The company id is the caller's to set before each company's requests.
    // A `VelquarineCloud` that others can read (plat::curl::ClearTextOf: plain http:// to
    // another machine, an address without a scheme, which goes as http://, or http:// to this
    // machine through `ProxyHost`) sends the login and the notes unprotected: the first call
    // logs a warning that names it (LogUmaVez).
    virtual TVelquarineClient& Client(TNFCeAmbiente ambiente) = 0;
    // The log.
    virtual std::shared_ptr<IZarpelComponentsLog> Log() = 0;
    // Writes `text` to the log the first time this façade is given it; the same text again
    // writes nothing. For warnings about the configuration, which hold for the whole run (the
    // controller keeps one façade for it): said once, not before every note.
    virtual void LogUmaVez(std::string_view text) = 0;
};

class TZarpelComponents : public TZarpelEncadeavel<IZarpelComponents, TZarpelComponents> {
public:
    static std::shared_ptr<IZarpelComponents> New();

    std::shared_ptr<IZarpelComponentsConnection> Connection() override;
    std::shared_ptr<IZarpelComponents> Connection(std::shared_ptr<IZarpelComponentsConnection> value) override;
    std::shared_ptr<IZarpelComponentsConnectionKova> ConnectionKova() override;
    std::shared_ptr<IZarpelComponents> ConnectionKova(std::shared_ptr<IZarpelComponentsConnectionKova> value) override;
    std::shared_ptr<IVelquarineComponentsCrypto> Crypto() override;
    TVelquarineClient& Client(TNFCeAmbiente ambiente) override;
    std::shared_ptr<IZarpelComponentsLog> Log() override;
    void LogUmaVez(std::string_view text) override;

    TZarpelComponents();
    ~TZarpelComponents() override;

private:
    std::shared_ptr<IZarpelComponentsConnection> connection_;
    std::shared_ptr<IZarpelComponentsConnectionKova> connectionKova_;
    std::shared_ptr<IVelquarineComponentsCrypto> crypto_;
    std::unique_ptr<TVelquarineClient> client_;
    std::shared_ptr<IZarpelComponentsLog> log_;
    std::set<std::string, std::less<>> loggedOnce_;
};
