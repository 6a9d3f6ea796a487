// The controller and the service façade: made on first use, shared, over one connection.
#include <gtest/gtest.h>

#include "app/core/controller.h"
#include "demo_program.h"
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
