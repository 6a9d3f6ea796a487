// The controller and the service façade: made on first use, shared, over one connection.
#include <gtest/gtest.h>

#include "core/configuration.h"
#include "app/controller.h"
#include "core/program_folder.h"
#include "cloudclient/client.h"
#include "cloudclient/client_auth.h"
#include "cloudclient/groups.h"
#include "demo_program.h"
#include "fakes/qor_cloud.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/scratch_folder.h"

using testing_app::DemoProgram;

namespace {

TEST(Controller, EverythingIsMadeOnceAndShared) {
    auto controller = TZarpelController::New();
    auto dao = controller->DAO();  // before Components: makes the component façade first
    auto components = controller->Components();
    EXPECT_EQ(controller->DAO(), dao);
    EXPECT_EQ(controller->Components(), components);
    auto service = controller->Service();
    EXPECT_EQ(controller->Service(), service);
    auto exportacao = service->DownloadXml();
    EXPECT_EQ(service->DownloadXml(), exportacao);
    auto contingencia = service->TransmitirContingencia();
    EXPECT_EQ(service->TransmitirContingencia(), contingencia);
    auto erp = service->ImportarNotasERP();
    EXPECT_EQ(service->ImportarNotasERP(), erp);
    auto qor = service->ImportarNotasQor();
    EXPECT_EQ(service->ImportarNotasQor(), qor);
    EXPECT_EQ(qor->DAO(), dao);
    EXPECT_EQ(qor->Components(), components);
    auto vendas = service->ImportarVendasKova();
    EXPECT_EQ(service->ImportarVendasKova(), vendas);
    EXPECT_EQ(vendas->Components(), components);
    // the cloud-to-local service is new for every caller
    EXPECT_NE(service->SincronizarCloudLocal(), service->SincronizarCloudLocal());
}

TEST(Components, OneCloudClientSetForTheEnvironmentAndTheConfiguredService) {
    testing_app::ProgramFolder programa;
    programa.Config(R"({"VelquarineCloud": "http://127.0.0.1:9/qor", "ProxyHost": "proxy.loja", "ProxyPort": 3128,
                        "ProxyUsername": "op", "VelquarineClientId": "1B4E28BA-2FA1-11D2-883F-0016D3CCA427",
                        "VelquarineClientSecret": "segredo"})");
    auto components = TZarpelComponents::New();
    TVelquarineClient& client = components->Client(taHomologacao);
    EXPECT_EQ(client.AmbienteNFCe(), TVQAmbiente::taHomologacao);
    EXPECT_EQ(client.BaseUrl(), "http://127.0.0.1:9/qor");
    EXPECT_EQ(client.AuthUrl(), "http://127.0.0.1:9/qor");
    EXPECT_EQ(client.ProxyHost(), "proxy.loja");
    EXPECT_EQ(client.ProxyPort(), 3128);
    EXPECT_EQ(client.ProxyUsername(), "op");
    EXPECT_EQ(client.Auth().ClientId(), "1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    EXPECT_EQ(client.Auth().ClientSecret(), "segredo");
    client.IdEmpresa("emp");
    EXPECT_EQ(&components->Client(taProducao), &client);  // the same object, now for production
    EXPECT_EQ(client.AmbienteNFCe(), TVQAmbiente::taProducao);
    EXPECT_EQ(client.IdEmpresa(), "emp");  // the caller's to set

    // without credentials in the configuration, the library's placeholders
    testing_app::ProgramFolder outro;
    outro.Config("{}");
    auto outros = TZarpelComponents::New();
    TVelquarineClient& padrao = outros->Client(taProducao);
    EXPECT_EQ(padrao.Auth().ClientId(), TVelquarineClientAuth::kDefaultClientId);
    EXPECT_EQ(padrao.BaseUrl(), TZarpelResources::kDefaultCloud);
    EXPECT_EQ(padrao.ProxyHost(), "");
}

// A cloud address whose login and notes others can read is named once per run, in the log and
// its daily file: plain http:// to another machine, an address written without a scheme (which
// goes as http://), and http:// to this machine through a proxy. The address is used as it is
// checked, blanks around it dropped: a request to the loopback cloud written so succeeds.
TEST(Components, ACloudAddressOthersCanReadIsNamedOncePerRunAndUsedTrimmed) {
    fakes::QorCloud qor;
    const std::string loopback = qor.BaseUrl();  // "http://127.0.0.1:<port>"
    const std::string aberto = " usa http:// sem criptografia: o login (client id e secret, usuário e senha) e as "
                               "notas trafegam sem proteção";
    const std::string use = ". Use https:// em \"VelquarineCloud\" de Velquarine_NFCe_Lantero.json.";
    const std::string atencao = "Atenção: o endereço do QOR (nuvem) ";
    struct Caso {
        std::string endereco, proxy;
        std::string aviso;  // empty: none
        std::string usado;  // the base URL the client is given
    };
    const Caso casos[] = {
        {"http://qor.loja.local:8080/api", "", atencao + "http://qor.loja.local:8080/api" + aberto + use,
         "http://qor.loja.local:8080/api"},
        {"HTTP://192.0.2.10", "", atencao + "http://192.0.2.10/" + aberto + use, "HTTP://192.0.2.10"},
        // the credentials never
        {"http://operador:segredo@192.0.2.10/qor", "", atencao + "http://192.0.2.10/qor" + aberto + use,
         "http://operador:segredo@192.0.2.10/qor"},
        // no scheme: libcurl sends it as http://
        {"api.exemplo.com.br:8080", "",
         atencao + "http://api.exemplo.com.br:8080/ (escrito sem https://)" + aberto + use, "api.exemplo.com.br:8080"},
        {" \thttp://192.0.2.10/qor ", "", atencao + "http://192.0.2.10/qor" + aberto + use, "http://192.0.2.10/qor"},
        {"https://api.velquarine.com.br", "", "", "https://api.velquarine.com.br"},
        {" https://api.velquarine.com.br ", "", "", "https://api.velquarine.com.br"},
        {"https://api.velquarine.com.br", "proxy.loja", "", "https://api.velquarine.com.br"},  // a tunnel
        // this machine: the demonstration's cloud, directly, or through a proxy that reads it
        {"http://127.8.9.10", "", "", "http://127.8.9.10"},
        {"http://localhost:47080", "", "", "http://localhost:47080"},
        {"http://[::1]:47080", "", "", "http://[::1]:47080"},
        {loopback, "", "", loopback},
        {loopback, "proxy.loja", atencao + loopback + "/" + aberto + " até o proxy de \"ProxyHost\"" + use, loopback},
        {"  " + loopback + "\t", "", "", loopback},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE("[" + c.endereco + "] proxy [" + c.proxy + "]");
        testing_app::ProgramFolder programa;
        nlohmann::json config = {{"VelquarineCloud", c.endereco}};
        if (!c.proxy.empty()) config["ProxyHost"] = c.proxy;
        programa.Config(config.dump());
        auto components = TZarpelComponents::New();
        std::vector<std::string> linhas;
        components->Log()->OnLog([&](const std::string& t) { linhas.push_back(t); });
        components->Client(taProducao);
        components->Client(taHomologacao);
        TVelquarineClient& client = components->Client(taProducao);
        EXPECT_EQ(client.BaseUrl(), c.usado);
        EXPECT_EQ(client.AuthUrl(), c.usado);
        if (c.aviso.empty()) {
            EXPECT_TRUE(linhas.empty());
        } else {
            ASSERT_EQ(linhas.size(), 1u);
            EXPECT_EQ(linhas[0], c.aviso);
            EXPECT_EQ(linhas[0].find("segredo"), std::string::npos);
            // the daily file has it too
            const std::string arquivo = TZarpelComponentsLog::FilePath(plat::Now());
            EXPECT_NE(plat::ReadFileBytes(arquivo).find(c.aviso), std::string::npos) << arquivo;
        }
        if (c.usado != loopback || !c.proxy.empty()) continue;
        // the loopback cloud answers, whatever blanks the address was written with
        qor.LimparRequisicoes();
        TVelquarineClientAuth::ClearTokenCache();
        const std::string id = "0b8d2f4e-1a3c-4e5f-9a7b-2c4d6e8f0a1b";
        qor.AdicionarEmpresa({{"_id", id}, {"nome", "Empresa"}});
        client.IdEmpresa(id);
        EXPECT_NO_THROW(client.Brasil().Empresa().Consultar(id));
        EXPECT_FALSE(qor.Requisicoes().empty());
    }
}

TEST(Components, LogUmaVezWritesEachTextOncePerFacade) {
    testing_app::ProgramFolder programa;
    programa.Config("{}");
    auto components = TZarpelComponents::New();
    std::vector<std::string> linhas;
    components->Log()->OnLog([&](const std::string& t) { linhas.push_back(t); });
    components->LogUmaVez("aviso A");
    components->LogUmaVez("aviso B");
    components->LogUmaVez("aviso A");
    EXPECT_EQ(linhas, (std::vector<std::string>{"aviso A", "aviso B"}));
    auto outros = TZarpelComponents::New();  // another run
    outros->Log()->OnLog([&](const std::string& t) { linhas.push_back(t); });
    outros->LogUmaVez("aviso A");
    EXPECT_EQ(linhas.size(), 3u);
}

TEST(Controller, ServicesAlreadyMadeKeepWhatTheyWereGiven) {
    DemoProgram demo;
    auto controller = TZarpelController::New();
    std::vector<std::string> linhas, outras;
    controller->Components()->Log()->OnLog([&](const std::string& t) { linhas.push_back(t); });
    auto service = controller->Service();
    auto exportacao = service->DownloadXml();
    auto outros = TZarpelComponents::New();
    outros->Log()->OnLog([&](const std::string& t) { outras.push_back(t); });
    service->Components(outros);
    EXPECT_EQ(service->DownloadXml(), exportacao);

    testing_tmp::ScratchFolder out;
    exportacao->IdEmpresa(plat::NormalizeCompanyId(demo::Companies()[1].id))
        ->DataInicio(plat::EncodeDate(2026, 3, 1))
        ->DataFim(plat::EncodeDate(2026, 3, 2))
        ->FileName(out / "x.zip");
    exportacao->Executar();
    EXPECT_FALSE(linhas.empty());
    EXPECT_TRUE(outras.empty());
}

TEST(Controller, ServicesAndWindowsShareOneLocalConnection) {
    DemoProgram demo;
    auto controller = TZarpelController::New();
    auto dao = controller->DAO();  // first: the façade it makes is the one everything else gets
    int conexoes = 0;
    controller->Components()->Connection()->OnLog([&](const std::string& t) { conexoes += t == "Conectando"; });
    std::vector<std::string> log;
    controller->Components()->Log()->OnLog([&](const std::string& t) { log.push_back(t); });

    const auto empresas = dao->Empresa()->Listar();
    ASSERT_EQ(empresas.size(), 2u);
    testing_tmp::ScratchFolder out;
    auto exportacao = controller->Service()->DownloadXml();
    exportacao->IdEmpresa(empresas[1].Id())
        ->DataInicio(plat::EncodeDate(2026, 3, 1))
        ->DataFim(plat::EncodeDate(2026, 3, 31))
        ->FileName(out / "x.zip");
    EXPECT_GT(exportacao->QuantidadeMensagensMortas(), 0);
    exportacao->Executar();
    EXPECT_EQ(conexoes, 1);
    EXPECT_EQ(log.front(), "Carregando notas do período");  // the service writes through the same log
}

}  // namespace
