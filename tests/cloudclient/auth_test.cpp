// Login, the token cache and the exchange lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <httplib.h>

#include "cloud_support.h"
#include "cloudclient/tables/nfce.h"
#include "fakes/error_message.h"
#include "platform/datetime.h"

using namespace cloudtest;

namespace {

// Runs the NFC-e series listing through the Runner. Every test here uses this request to drive the
// login and to inspect the headers. It goes to /nfce/v1/empresa/<kEmpresa>/serie, as the last test
// checks.
void ListarSeries(TVelquarineClient& client) { Runner(client).Executar(vq::nfce::SerieListar); }

// Scripts one login answer on the fake service, with the given token and a delay in milliseconds.
// The delay keeps a first login in flight long enough for a second thread to arrive while the
// cache is still cold.
fakes::RoteiroNuvem SlowLogin(const std::string& token, int ms) {
    fakes::RespostaNuvem answer{200, "{\"token\": \"" + token + "\"}"};
    answer.atrasoMs = ms;
    return {"POST", "/velquarine_auth/v1/authenticate", answer};
}

}  // namespace

TEST_F(CloudTest, OneLoginServesEveryRequestFor240MinutesOnTheClock) {
    auto clock = std::make_shared<plat::ManualClock>(plat::EncodeDateTime(2025, 3, 1, 10, 0, 0, 0));
    plat::SetClock(clock);
    for (int i = 0; i < 3; ++i) ListarSeries(client);
    EXPECT_EQ(service.Logins(), 1);
    // 13:59:59.999 is one millisecond short of 240 minutes after the 10:00 login, so the cached
    // token still serves and no second login happens.
    clock->Set(plat::EncodeDateTime(2025, 3, 1, 13, 59, 59, 999));
    ListarSeries(client);
    EXPECT_EQ(service.Logins(), 1);
    const std::string first = Last().Header("Authorization");

    // At 14:00:00 the token has expired, whatever expiry the server stated (it said 2000).
    clock->Set(plat::EncodeDateTime(2025, 3, 1, 14, 0, 0, 0));
    ListarSeries(client);
    EXPECT_EQ(service.Logins(), 2);
    EXPECT_NE(Last().Header("Authorization"), first);
    // The fake numbers its tokens by login, so "token-2-" shows that the request after expiry
    // carries the new token.
    EXPECT_TRUE(plat::StartsWith(Last().Header("Authorization"), "Bearer token-2-"));

    // Another façade of the process, same service: the same token.
    TVelquarineClient other;
    // A separate TVelquarineClient with the same base URL finds the token cached by the first, so
    // the cache is shared across the process rather than held per object.
    other.BaseUrl(service.BaseUrl()).IdEmpresa(kEmpresa);
    ListarSeries(other);
    EXPECT_EQ(service.Logins(), 2);
}

TEST_F(CloudTest, LoginRequestCarriesTheCredentialsOnlyToTheLoginAddress) {
    fakes::QorCloud login;
    // The trailing slash on the login address does not double the slash in the login path checked
    // below.
    client.AuthUrl(login.BaseUrl() + "/");
    client.Auth().Username("ana \"a\" \xC3\xA7").Password("s\\enha");
    std::vector<std::string> logged;
    client.OnRequest([&](const std::string& t) { logged.push_back(t); });
    client.OnResponse([&](const std::string& t) { logged.push_back(t); });
    // The token is issued by the other server, so the listing service must not check it.
    service.ExigirToken(false);
    ListarSeries(client);

    ASSERT_EQ(login.Requisicoes().size(), 1u);
    const fakes::RequisicaoNuvem r = login.Requisicoes()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/velquarine_auth/v1/authenticate");
    // The login carries "new: true" and neither the environment header nor an Authorization of its
    // own.
    EXPECT_EQ(r.Header("new"), "true");
    EXPECT_FALSE(r.HasHeader("ambiente"));
    EXPECT_FALSE(r.HasHeader("Authorization"));
    EXPECT_EQ(r.body, "{\"clientId\": \"00000000-0000-0000-0000-000000000000\", \"clientSecret\": "
                      "\"00000000-0000-0000-0000-000000000000\", \"username\": \"ana \\\"a\\\" \\u00E7\", "
                      "\"password\": \"s\\\\enha\"}");
    EXPECT_EQ(fakes::JsonNuvem::parse(r.body)["username"], "ana \"a\" \xC3\xA7");
    // Neither the credentials nor the token reached a hook: only the listing's answer did.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "Code: 200\r\nResposta: []");
    EXPECT_EQ(Last().Header("Authorization").substr(0, 13), "Bearer token-");
}

TEST_F(CloudTest, BlankAuthUrlLogsInAtTheBaseUrl) {
    // An AuthUrl of whitespace alone reads back as the base URL, so the login goes to the listing
    // service itself.
    client.AuthUrl(" \t ");
    EXPECT_EQ(client.AuthUrl(), service.BaseUrl());
    ListarSeries(client);
    EXPECT_EQ(service.Logins(), 1);
}

TEST_F(CloudTest, FailedLoginLeavesNoTokenAndSendsNothing) {
    fakes::DadosNuvem dados;
    dados.clientId = "11111111-2222-3333-4444-555555555555";
    dados.clientSecret = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
    // This service accepts only these credentials, so the client's default all-zero ones get a
    // 401.
    fakes::QorCloud guarded(dados);
    client.BaseUrl(guarded.BaseUrl()).AuthUrl("");
    int errors = 0;
    std::vector<std::string> responses;
    // A failed login fires no OnError, yet OnResponse still receives the 401 body, indented by
    // four spaces.
    client.OnError([&](ERestStatusException&) { ++errors; });
    client.OnResponse([&](const std::string& t) { responses.push_back(t); });

    // The answer holds "message" and "messageInfo": the latter is the text.
    try {
        ListarSeries(client);
        FAIL();
    } catch (const ERestStatusException& e) {
        EXPECT_EQ(e.StatusCode(), 401);
        EXPECT_EQ(std::string(e.what()), "Credenciais inválidas.");
    }
    EXPECT_EQ(guarded.Requisicoes().size(), 1u);  // the login alone
    EXPECT_EQ(errors, 0);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0],
              "Code: 401\r\nResposta: {\n    \"message\": \"Unauthorized\",\n    \"messageInfo\": \"Credenciais inválidas.\"\n}");

    // The next request tries again, and with the right credentials gets through.
    client.Auth().ClientId(dados.clientId).ClientSecret(dados.clientSecret);
    ListarSeries(client);
    const auto sent = guarded.Requisicoes();
    // The three requests are the refused login, the accepted login and finally the listing.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].path, "/velquarine_auth/v1/authenticate");
    EXPECT_EQ(sent[2].path, std::string("/nfce/v1/empresa/") + kEmpresa + "/serie");
}

TEST_F(CloudTest, LoginAnswerThatIsNotJsonIsAFailedLogin) {
    // A 200 whose body is not JSON raises ERestInvalidResponseException and no resource request
    // follows. The script is used up by that login, so the next call logs in normally.
    service.Roteirizar({"POST", "/velquarine_auth/v1/authenticate", {200, "OK", "text/plain"}});
    EXPECT_THROW(ListarSeries(client), ERestInvalidResponseException);
    EXPECT_TRUE(Resources().empty());
    ListarSeries(client);  // logs in for real now
    EXPECT_EQ(service.Logins(), 1);
    EXPECT_EQ(Resources().size(), 1u);
}

TEST_F(CloudTest, AnEmptyTokenIsKeptAndSentAsNoAuthorization) {
    service.ExigirToken(false);
    service.Roteirizar(SlowLogin("", 0));
    ListarSeries(client);
    ListarSeries(client);
    // Only one login for two listings shows that the empty token is cached like any other. It is
    // still sent as no Authorization header at all.
    EXPECT_EQ(service.Requisicoes().size(), 3u);  // one login, two listings
    EXPECT_FALSE(Last().HasHeader("Authorization"));
}

TEST_F(CloudTest, WithoutTokenAuthenticationNoLoginHappens) {
    service.ExigirToken(false);
    for (TVQAuthType kind : {TVQAuthType::atNone, TVQAuthType::atBasic}) {
        client.AuthType(kind);
        ListarSeries(client);
        EXPECT_FALSE(Last().HasHeader("Authorization"));
        // Neither atNone nor atBasic logs in or sends an Authorization header. The environment
        // header still goes out with the homologation default.
        EXPECT_EQ(Last().Header("ambiente"), "taHomologacao");
    }
    EXPECT_EQ(service.Logins(), 0);
}

TEST_F(CloudTest, TokenCacheIsKeptPerLoginAddress) {
    fakes::QorCloud second;
    ListarSeries(client);
    TVelquarineClient elsewhere;
    elsewhere.BaseUrl(second.BaseUrl()).IdEmpresa(kEmpresa);
    // The second service accepts only tokens it issued itself.
    ListarSeries(elsewhere);
    EXPECT_EQ(service.Logins(), 1);
    EXPECT_EQ(second.Logins(), 1);
    ListarSeries(client);
    ListarSeries(elsewhere);
    // After one login at each address, no further logins happen, so each address keeps its own
    // cached token.
    EXPECT_EQ(service.Logins() + second.Logins(), 2);
}

TEST_F(CloudTest, TwoThreadsWithAColdCacheLogInOnce) {
    service.ExigirToken(false);
    // The 300 ms delay lets both threads reach the cold cache before either login returns. One
    // login and "Bearer lento" on every resource show that the second thread waited for the first
    // login.
    service.Roteirizar(SlowLogin("lento", 300));
    std::atomic<int> failures{0};
    auto call = [&] {
        TVelquarineClient own;
        own.BaseUrl(service.BaseUrl()).IdEmpresa(kEmpresa);
        try {
            ListarSeries(own);
        } catch (...) {
            ++failures;
        }
    };
    std::thread a(call), b(call);
    a.join();
    b.join();
    EXPECT_EQ(failures, 0);
    int logins = 0;
    for (const auto& r : service.Requisicoes()) logins += r.path == "/velquarine_auth/v1/authenticate";
    EXPECT_EQ(logins, 1);
    for (const auto& r : Resources()) EXPECT_EQ(r.Header("Authorization"), "Bearer lento");
}

// The service counts exchanges in progress at once; raw clients without the lock overlap.
TEST_F(CloudTest, ExchangesOfTheProcessNeverOverlapOnTheWire) {
    fakes::RespostaNuvem slower{200, "[]"};
    slower.atrasoMs = 1000;
    for (int i = 0; i < 3; ++i) service.Roteirizar({"GET", "/sem-trava", slower});
    std::vector<std::thread> raw;
    for (int i = 0; i < 3; ++i) raw.emplace_back([&] { httplib::Client(service.BaseUrl()).Get("/sem-trava"); });
    for (auto& t : raw) t.join();
    // This control run uses plain httplib clients, which do not go through the client's lock. It
    // proves the fake can observe overlapping exchanges at all.
    ASSERT_GE(service.MaximoSimultaneas(), 2) << "the service does not see overlapping exchanges";

    fakes::RespostaNuvem slow{200, "[]"};
    slow.atrasoMs = 200;

    fakes::QorCloud fresh;
    fresh.ExigirToken(false);
    // Six slow answers, one for each of the two listings in each of three threads. With atNone
    // there is no login, so exactly six requests are expected.
    for (int i = 0; i < 6; ++i) fresh.Roteirizar({"GET", std::string("/nfce/v1/empresa/") + kEmpresa + "/serie", slow});
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            TVelquarineClient own;
            own.BaseUrl(fresh.BaseUrl()).IdEmpresa(kEmpresa).AuthType(TVQAuthType::atNone);
            try {
                ListarSeries(own);
                ListarSeries(own);
            } catch (...) {
                ++failures;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(fresh.Requisicoes().size(), 6u);
    // A peak of one exchange in progress at a time means that the client's exchanges were
    // serialized across threads.
    EXPECT_EQ(fresh.MaximoSimultaneas(), 1);
}
