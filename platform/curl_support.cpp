/*
 * Implements the shared libcurl helpers by reading every address through curl's own URL parser, so
 * that scheme and host come out as a transfer would see them. ReadUrl builds a CURLU handle owned
 * by a unique_ptr with UrlDeleter, and Part copies one piece of it out and frees curl's buffer.
 * ParseUrl feeds both the tunnel choice of ApplyProxy and the classification of ClearTextOf.
 * ParseUrl and UrlWithoutCredentials call EnsureGlobalInit before making a handle.
 */
#include "platform/curl_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/text.h"

namespace plat::curl {

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The handle holding `url`, or none when curl does not read it as an address.
std::unique_ptr<CURLU, UrlDeleter> ReadUrl(std::string_view url) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    // A failed allocation gives no handle, and callers treat it like an address that does not
    // read.
    if (!u) return nullptr;
    // The copy gives curl_url_set the NUL-terminated text it needs; a string_view need not end in
    // one.
    const std::string text(url);
    // the flags of a transfer's own reading, so that an address reads here as it is sent
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return nullptr;
    return u;
}

std::string Part(CURLU* u, CURLUPart which) {
    char* part = nullptr;
    std::string out;
    // An absent part or a failed get leaves the result empty; the buffer is freed in every case.
    if (curl_url_get(u, which, &part, 0) == CURLUE_OK && part) out = part;
    curl_free(part);
    return out;
}

}  // namespace

void EnsureGlobalInit() {
    static std::once_flag once;
    // call_once makes concurrent first callers wait until the one global init has finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void ApplyProxy(CURL* curl, const Proxy& proxy, std::string_view url) {
    if (proxy.host.empty()) {
        // An empty string rather than none, so that curl does not take a proxy from the
        // environment.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        return;
    }
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.host.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    const bool tunnel = ParseUrl(url).scheme == "https";
    curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, tunnel ? 1L : 0L);
    if (proxy.port > 0) curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
    if (!proxy.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
    }
}

UrlParts ParseUrl(std::string_view url) {
    EnsureGlobalInit();
    UrlParts parts;
    auto u = ReadUrl(url);
    if (!u) return parts;
    parts.scheme = plat::LowerAscii(Part(u.get(), CURLUPART_SCHEME));
    parts.host = Part(u.get(), CURLUPART_HOST);
    // For "example.com/x" curl guesses "http", but the lowered text does not start with "http:",
    // so schemeWritten stays false.
    parts.schemeWritten = !parts.scheme.empty() && plat::StartsWith(plat::LowerAscii(url), parts.scheme + ":");
    return parts;
}

ClearText ClearTextOf(std::string_view url, std::string_view proxyHost) {
    const UrlParts parts = ParseUrl(url);
    // An address that does not read has an empty scheme and lands here as None.
    if (parts.scheme != "http") return ClearText::None;
    if (!IsLoopbackHost(parts.host)) return ClearText::ToServer;
    return proxyHost.empty() ? ClearText::None : ClearText::ToProxy;
}

bool IsLoopbackHost(std::string_view host) {
    std::string h = plat::LowerAscii(plat::Trim(host));
    // "[::1]" becomes "::1" so that inet_pton can read it.
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (!h.empty() && h.back() == '.') h.pop_back();  // the fully qualified form "localhost."
    if (h == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    return false;
}

std::string UrlWithoutCredentials(std::string_view url) {
    EnsureGlobalInit();
    if (auto u = ReadUrl(url)) {
        // Setting a part to null removes it: the user, the password and the login options go.
        curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
        curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
        curl_url_set(u.get(), CURLUPART_OPTIONS, nullptr, 0);
        const std::string text = Part(u.get(), CURLUPART_URL);
        // An empty result falls through to the textual fallback below.
        if (!text.empty()) return text;
    }
    // The last "@" is used, so "a:b@c@host/x" gives "host/x"; text without "@" comes back whole.
    const std::size_t at = url.rfind('@');
    return std::string(at == std::string_view::npos ? url : url.substr(at + 1));
}

std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* target) {
    // Every byte is taken; reporting fewer than size*count would make curl stop the transfer.
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

bool IsConnectFailure(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_PROXY:
            return true;
        default:
            return false;
    }
}

}  // namespace plat::curl
