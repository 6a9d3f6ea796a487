/*
 * Logs in at the authentication endpoint and keeps the resulting tokens in a static map guarded by
 * a recursive mutex. Token builds a key from the normalised login address, client id and user
 * name. Under the lock, it returns the cached token or replaces a missing or expired one with a
 * fresh Authenticate result. Authenticate sets the creation and expiry dates itself, so Expired
 * follows the local clock.
 */
#include "cloudclient/client_auth.h"

#include <map>
#include <mutex>

#include "cloudclient/client.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

// The four placeholders in bodyFormat match the four keys that Authenticate passes to Executar.
const vq::Operation kAuthenticate{
    .name = "Auth.Authenticate",
    .verb = vq::Verb::Post,
    .path = "velquarine_auth/v1/authenticate",
    .headers = {{"new", "true"}},
    .body = vq::BodyKind::Text,
    .bodyFormat = R"({"clientId": "{clientId}", "clientSecret": "{clientSecret}", "username": "{username}", "password": "{password}"})",
    .result = vq::ResultKind::Model,
    .target = vq::Target::Login,
    .send = vq::Send::Login,
};

// One token per login address and credentials. Recursive, so that a hook that runs during
// a failed login may itself use the cloud without locking itself out.
struct TokenCache {
    std::recursive_mutex mutex;
    std::map<std::string, vq::TVelquarineModeloToken> tokens;
};

TokenCache& Cache() {
    // A function-local static, built on first call with thread-safe initialisation.
    static TokenCache cache;
    return cache;
}

}  // namespace

TVelquarineClientAuth::TVelquarineClientAuth(TVelquarineClient& parent) : TVelquarineClientPadrao(parent) {}

vq::TVelquarineModeloToken TVelquarineClientAuth::Authenticate() {
    // The time is taken before the request, so the lifetime counts from the login's start: a login
    // started at 10:00 expires at 14:00, since 240 × 60 = 14400 seconds.
    const plat::TDateTime started = plat::Now();
    const vq::Outcome answer = Executar(kAuthenticate, {{"clientId", ClientId_},
                                                        {"clientSecret", ClientSecret_},
                                                        {"username", Username_},
                                                        {"password", Password_}});
    auto token = Modelo<vq::TVelquarineModeloToken>(answer);
    // The server's dates are not used: the token is kept for a fixed time from here.
    token.creationDate(started).expirationDate(plat::IncSecond(started, int64_t{kTokenMinutes} * 60));
    return token;
}

vq::TVelquarineModeloToken TVelquarineClientAuth::Login() { return Authenticate(); }

std::string TVelquarineClientAuth::Token() {
    std::string address = plat::Trim(ResolveAuthUrl());
    while (!address.empty() && address.back() == '/') address.pop_back();
    const std::string key = address + "\n" + ClientId_ + "\n" + Username_;
    TokenCache& cache = Cache();
    // The lock is held across Authenticate, so a second thread waits instead of logging in again.
    std::lock_guard<std::recursive_mutex> lock(cache.mutex);
    auto it = cache.tokens.find(key);
    if (it == cache.tokens.end() || it->second.Expired()) {
        // The stale entry goes before the login, so an Authenticate that throws leaves no token
        // for that key.
        if (it != cache.tokens.end()) cache.tokens.erase(it);
        vq::TVelquarineModeloToken fresh = Authenticate();
        it = cache.tokens.emplace(key, std::move(fresh)).first;
    }
    return it->second.token();
}

void TVelquarineClientAuth::ClearTokenCache() {
    TokenCache& cache = Cache();
    std::lock_guard<std::recursive_mutex> lock(cache.mutex);
    // Tokens of every address and user are dropped.
    cache.tokens.clear();
}
