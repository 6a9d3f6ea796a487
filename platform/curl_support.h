#pragma once
// What every libcurl user of the program shares: the library's one global start, the
// proxy as the program's settings give it, and the collector of an answer's bytes.
#include <curl/curl.h>

#include <cstddef>
#include <string>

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
// and the credentials only when a user is given. Every scheme goes through a CONNECT
// tunnel, so the proxy sees the target's host and port and nothing of the exchange.
void ApplyProxy(CURL* curl, const Proxy& proxy);

// CURLOPT_WRITEFUNCTION that appends to the std::string given as CURLOPT_WRITEDATA.
std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* target);

// Whether a transfer that ended with `code` never reached the service: its name (or the
// proxy's) not found, the connection refused, the TLS handshake failed, the service's
// certificate refused, or the client's own certificate unusable. Every later request to the
// same address would end the same way. Time-outs are not among them (a slow service may
// answer the next request), nor anything after the connection was made.
bool IsConnectFailure(CURLcode code);

}  // namespace plat::curl
