#pragma once
// What every libcurl user of the program shares: the library's one global start, the
// proxy as the program's settings give it, the reading of an address as libcurl reads it,
// and the collector of an answer's bytes.
#include <curl/curl.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace plat::curl {

// curl_global_init, once for the process, before the first handle is made.
void EnsureGlobalInit();

struct Proxy {
    std::string host;
    int port = 0;
    std::string user, password;
};

// An empty host means no proxy at all, also when the environment names one. Otherwise an
// HTTP proxy at `host`, its port only when above 0 (else the host's own or curl's default),
// and the credentials only when a user is given. An https:// `url` goes through a CONNECT
// tunnel, so the proxy sees the target's host and port and nothing of the exchange; any
// other address goes as an ordinary proxied request (many proxies allow CONNECT to port 443
// only), with the same credentials.
void ApplyProxy(CURL* curl, const Proxy& proxy, std::string_view url);

// An address as a libcurl transfer reads it: the scheme lower-cased, the host as curl gives it
// (an IPv6 address between brackets). An address without a scheme is taken as curl takes it,
// "http" for all but a few host prefixes ("ftp.", ...), and `schemeWritten` is false. Empty
// parts when it does not read as an address (blanks around it included: curl does not trim).
struct UrlParts {
    std::string scheme;
    std::string host;
    bool schemeWritten = false;
};
UrlParts ParseUrl(std::string_view url);

// Who can read the exchanges with `url` as libcurl sends them, unencrypted: nobody for https://
// (and for what does not read as an http address); everyone on the way to the server for an
// http:// address of another machine (an address without a scheme goes as http://); the proxy
// for an http:// address of this machine's loopback when `proxyHost` names a proxy (ApplyProxy
// sends every plain request through it, the credentials and the body included).
enum class ClearText { None, ToServer, ToProxy };
ClearText ClearTextOf(std::string_view url, std::string_view proxyHost);

// True for a name or address of this machine's loopback: "localhost", 127.0.0.0/8 and ::1
// (with or without brackets). Letter case is ignored.
bool IsLoopbackHost(std::string_view host);

// The address without the user name and password it may carry, fit to be named in a log. An
// address that does not read is given back without what comes up to its last "@" (which
// could be credentials).
std::string UrlWithoutCredentials(std::string_view url);

// CURLOPT_WRITEFUNCTION that appends to the std::string given as CURLOPT_WRITEDATA.
std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* target);

// Whether a transfer that ended with `code` never reached the service: its name (or the
// proxy's) not found, the connection refused, the TLS handshake failed, the service's
// certificate refused, or the client's own certificate unusable. Every later request to the
// same address would end the same way. Time-outs are not among them (a slow service may
// answer the next request), nor anything after the connection was made.
bool IsConnectFailure(CURLcode code);

}  // namespace plat::curl
