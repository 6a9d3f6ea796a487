#pragma once
// The login client and the process-wide token cache.
//
// The cache keeps one token per login address (with the client id and user name that
// obtained it), so a façade pointed at another service never sends a token it did not
// get there. A token is reused until 240 minutes after the moment its login started, by
// the replaceable clock (platform/clock.h), whatever expiry the server states. The cache is
// guarded: two threads that find it cold log in once, the second waiting for the first.
// A failed login leaves no token behind, so the next request tries again.
#include <string>

#include "cloudclient/client_padrao.h"
#include "platform/datetime.h"
#include "platform/property.h"

class TVelquarineClientAuth : public TVelquarineClientPadrao {
public:
    // Placeholders in the shape the service expects (upper-case GUID texts); an installation
    // sets its own through ClientId and ClientSecret.
    static constexpr const char* kDefaultClientId = "00000000-0000-0000-0000-000000000000";
    static constexpr const char* kDefaultClientSecret = "00000000-0000-0000-0000-000000000000";
    // A token lives this long after its login started.
    static constexpr int kTokenMinutes = 240;

    explicit TVelquarineClientAuth(TVelquarineClient& parent);

    ZQ_PROPERTY(TVelquarineClientAuth, std::string, ClientId, kDefaultClientId)
    ZQ_PROPERTY(TVelquarineClientAuth, std::string, ClientSecret, kDefaultClientSecret)
    ZQ_PROPERTY(TVelquarineClientAuth, std::string, Username, "")
    ZQ_PROPERTY(TVelquarineClientAuth, std::string, Password, "")

public:
    // Logs in and returns the new token; the cache is not touched. Its dates are local times
    // of the replaceable clock: created when the login started, expiring 240 minutes later.
    vq::TVelquarineModeloToken Login();
    // The cached token text for this client's login address, logging in first when there
    // is none or it has expired.
    std::string Token();
    // POST "velquarine_auth/v1/authenticate" on the login URL (header "new": "true") with the
    // credentials as JSON; the answer must be a JSON object, read into the token model.
    vq::TVelquarineModeloToken Authenticate();

    // Empties the cache (tests; the process's end frees it anyway).
    static void ClearTokenCache();
};
