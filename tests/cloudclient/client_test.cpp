// The façade: settings that reach the wire, the family groups, the builders' messages.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cloud_support.h"
#include "cloudclient/tables/brasil.h"
#include "cloudclient/tables/nfce.h"
#include "fakes/connect_proxy.h"
#include "fakes/error_message.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/text.h"

using namespace cloudtest;

// The constructor's defaults: a 120000 ms timeout, token authentication, homologation for both
// NFC-e and Reinf, the program's file name as system name, and empty service addresses. Every
// fixture must therefore set BaseUrl and AuthUrl before any request.
TEST(VelquarineClient, DefaultsAsCreated) {
    TVelquarineClient c;
    EXPECT_EQ(c.Timeout(), 120000);
    EXPECT_EQ(c.AuthType(), TVQAuthType::atToken);
    EXPECT_EQ(c.AmbienteNFCe(), TVQAmbiente::taHomologacao);
    EXPECT_EQ(c.AmbienteReinf(), TVQAmbiente::taHomologacao);
    EXPECT_EQ(c.NomeSistema(), plat::ProgramFileName());
    EXPECT_FALSE(c.NomeSistema().empty());
    EXPECT_EQ(c.BaseUrl(), "");
    EXPECT_EQ(c.AuthUrl(), "");
    // Client id and secret come pre-filled. Only their length of 36 is checked, so the test does
    // not depend on their values.
    EXPECT_EQ(c.Auth().ClientId().size(), 36u);
    EXPECT_EQ(c.Auth().ClientSecret().size(), 36u);
}

// Groups and their leaf clients are built on first access and then cached, so repeated calls
// return the same address. Each leaf reaches the façade through Parent(), whichever group it
// belongs to.
TEST(VelquarineClient, GroupsAndLeavesAreMadeOnceOnFirstAccess) {
    TVelquarineClient c;
    EXPECT_EQ(&c.NFCe(), &c.NFCe());
    EXPECT_EQ(&c.NFCe().NotaFiscal(), &c.NFCe().NotaFiscal());
    EXPECT_EQ(&c.NFCe().NotaFiscal().Parent(), &c);
    EXPECT_EQ(&c.Brasil().Empresa().Parent(), &c);
    EXPECT_EQ(&c.Produto().Impressora().Parent(), &c);
    // Two leaves of one group are separate objects, not one shared instance.
    EXPECT_NE(static_cast<void*>(&c.PAF().DAVD2()), static_cast<void*>(&c.PAF().DAVD3()));
    // Destroying a façade with groups made and not made frees what exists (ASan checks).
}

// The host name is read when the façade is constructed, so COMPUTERNAME must be set before each
// instance is made. An empty variable falls back to another source that still gives a non-empty
// name.
TEST(VelquarineClient, HostNameComesFromTheEnvironmentFirst) {
    // The previous value is kept and restored at the end, so later tests in the same process see
    // the environment unchanged.
    const char* old = std::getenv("COMPUTERNAME");
    const std::string saved = old ? old : "";
    setenv("COMPUTERNAME", "CAIXA-01", 1);
    TVelquarineClient a;
    EXPECT_EQ(a.NomeDoComputador(), "CAIXA-01");
    setenv("COMPUTERNAME", "", 1);
    TVelquarineClient b;
    EXPECT_FALSE(b.NomeDoComputador().empty());
    EXPECT_NE(b.NomeDoComputador(), "CAIXA-01");
    if (old) setenv("COMPUTERNAME", saved.c_str(), 1);
    else unsetenv("COMPUTERNAME");
}

// The environment header is read from the family's setting when each request is sent, not at
// construction. AmbienteVelquarine sets every family, and AmbienteNFCe then changes only NFC-e.
// The registry family keeps production.
TEST_F(CloudTest, EachFamilySendsItsOwnEnvironmentReadAtEveryRequest) {
    fakes::JsonNuvem empresa{{"_id", kEmpresa}, {"nome", "Loja"}};
    service.AdicionarEmpresa(empresa);
    auto& runner = Runner(client);
    client.AmbienteVelquarine(TVQAmbiente::taProducao);
    runner.Executar(vq::nfce::SerieListar);
    EXPECT_EQ(Last().Header("ambiente"), "taProducao");
    client.AmbienteNFCe(TVQAmbiente::taHomologacao);
    runner.Executar(vq::nfce::SerieListar);
    EXPECT_EQ(Last().Header("ambiente"), "taHomologacao");
    runner.Executar(vq::brasil::EmpresaConsultar, {{"id", kEmpresa}});  // the registry: NFS-e environment
    EXPECT_EQ(Last().Header("ambiente"), "taProducao");
    // Only one "ambiente" header goes out, even after several family settings have changed.
    EXPECT_EQ(Last().HeaderCount("ambiente"), 1);
}

// With atNone and no token required, the ping carries app_name and app_hostname. It omits
// app_version until VersaoSistema is set, and it omits ambiente because the ping belongs to no
// family.
TEST_F(CloudTest, ApplicationHeadersOnlyWhenSet) {
    service.ExigirToken(false);
    client.AuthType(TVQAuthType::atNone).NomeSistema("Utilitario.exe");
    Runner(client).Ping("nfce");
    fakes::RequisicaoNuvem r = service.Requisicoes().back();
    EXPECT_EQ(r.path, "/nfce/v1/ping");
    EXPECT_FALSE(r.HasHeader("app_version"));
    EXPECT_EQ(r.Header("app_name"), "Utilitario.exe");
    EXPECT_EQ(r.Header("app_hostname"), client.NomeDoComputador());
    EXPECT_FALSE(r.HasHeader("ambiente"));
    // The version set here applies to the next request. PingAuth uses the login service's path.
    client.VersaoSistema("1.0.0.0");
    Runner(client).PingAuth();
    r = service.Requisicoes().back();
    EXPECT_EQ(r.path, "/velquarine_auth/v1/ping");
    EXPECT_EQ(r.Header("app_version"), "1.0.0.0");
}

TEST_F(CloudTest, MissingBaseUrlOrCompanyFailsBeforeAnythingIsSent) {
    TVelquarineClient bare;
    bare.IdEmpresa(kEmpresa);
    EXPECT_EQ(fakes::MessageOf([&] { Runner(bare).Executar(vq::nfce::SerieListar); }),
              "BaseUrl não informado. Informe pelo método VelquarineClient.BaseUrl");
    // The fixture's client has a BaseUrl, so clearing only its company isolates the company check.
    client.IdEmpresa("");
    EXPECT_EQ(fakes::MessageOf([&] { Runner(client).Executar(vq::nfce::SerieListar); }),
              "Id Empresa não informado. Informe pelo método VelquarineClient.IdEmpresa");
    EXPECT_TRUE(service.Requisicoes().empty());
    // The company operations take the id as their argument and never read the façade's.
    service.AdicionarEmpresa({{"_id", "abc"}});
    // EmpresaConsultar takes the company from its "id" argument, so the empty IdEmpresa set above
    // does not stop it.
    EXPECT_NO_THROW(Runner(client).Executar(vq::brasil::EmpresaConsultar, {{"id", "abc"}}));
}

// The proxy is used only when ProxyHost is non-empty. With only a port set, the request goes
// straight to the service and the proxy records nothing.
TEST_F(CloudTest, ProxyOnlyWithAHost) {
    // a proxy that tunnels to 443 only: the loopback service's http:// address goes as an
    // ordinary proxied request
    fakes::ConnectProxy proxy({"u", "p", {443}});
    service.ExigirToken(false);
    client.AuthType(TVQAuthType::atNone);
    client.ProxyHost("").ProxyPort(proxy.Port());
    Runner(client).Executar(vq::nfce::SerieListar);
    EXPECT_TRUE(proxy.Tunnels().empty());
    EXPECT_TRUE(proxy.ForwardedRequests().empty());
    client.ProxyHost("127.0.0.1").ProxyUsername("u").ProxyPassword("p");
    Runner(client).Executar(vq::nfce::SerieListar);
    EXPECT_TRUE(proxy.Tunnels().empty());
    ASSERT_EQ(proxy.ForwardedRequests().size(), 1u);
    EXPECT_TRUE(plat::StartsWith(proxy.ForwardedRequests()[0].url, service.BaseUrl() + "/"))
        << proxy.ForwardedRequests()[0].url;
    EXPECT_EQ(proxy.ForwardedRequests()[0].authorization, "Basic " + plat::Base64Encode("u:p"));
    EXPECT_TRUE(proxy.ForwardedRequests()[0].accepted);
}
