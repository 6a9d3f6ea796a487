// The reading of addresses that the proxy rule and the configuration's warnings rest on.
#include "platform/curl_support.h"

#include <gtest/gtest.h>

TEST(CurlSupport, LoopbackHosts) {
    const std::pair<const char*, bool> cases[] = {
        {"localhost", true},    {"LocalHost", true},      {"localhost.", true},  {"127.0.0.1", true},
        {"127.255.3.4", true},  {"[::1]", true},          {"::1", true},         {"[0:0:0:0:0:0:0:1]", true},
        {"128.0.0.1", false},   {"10.0.0.1", false},      {"[::2]", false},      {"api.velquarine.com.br", false},
        {"localhost.example", false}, {"127.0.0.1.example", false}, {"", false},
    };
    for (const auto& [host, loopback] : cases) EXPECT_EQ(plat::curl::IsLoopbackHost(host), loopback) << host;
}

TEST(CurlSupport, SchemeAndHostOfAnAddress) {
    struct Case {
        const char *url, *scheme, *host;
        bool written;
    };
    const Case cases[] = {
        {"https://api.velquarine.com.br", "https", "api.velquarine.com.br", true},
        {"HTTP://Servidor:8080/api", "http", "Servidor", true},
        {"http://usuario:senha@10.0.0.5/", "http", "10.0.0.5", true},
        {"http://[::1]:47080", "http", "[::1]", true},
        // without a scheme, as a transfer takes it
        {"api.exemplo.com.br:8080", "http", "api.exemplo.com.br", false},
        {"http.exemplo.com.br/api", "http", "http.exemplo.com.br", false},
        {"não é endereço", "", "", false},
        {" https://api.velquarine.com.br", "", "", false},
    };
    for (const Case& c : cases) {
        const auto parts = plat::curl::ParseUrl(c.url);
        EXPECT_EQ(parts.scheme, c.scheme) << c.url;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.schemeWritten, c.written) << c.url;
    }
}

TEST(CurlSupport, AddressWithoutCredentials) {
    EXPECT_EQ(plat::curl::UrlWithoutCredentials("http://usuario:senha@10.0.0.5:8080/api"), "http://10.0.0.5:8080/api");
    EXPECT_EQ(plat::curl::UrlWithoutCredentials("http://10.0.0.5"), "http://10.0.0.5/");
    EXPECT_EQ(plat::curl::UrlWithoutCredentials("usuario:senha@ não é endereço"), " não é endereço");
}
