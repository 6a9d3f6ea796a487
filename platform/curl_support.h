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

}  // namespace plat::curl
