// The period comparison over the demonstration month: the local file, the point-of-sale file
// KOVA_DEMO.sqlite and the loopback cloud loaded from the demonstration's cloud data file. It
// finds exactly the divergences the builder planted and listed, and none on a consistent month.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/controller.h"
#include "demo_program.h"
#include "fakes/qor_cloud.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/guid.h"
#include "tools/demo-db/demo_conferencia.h"
#include "tools/demo-db/demo_qor.h"

using testing_app::DemoProgram;

namespace {

struct Conferencia {
    std::shared_ptr<IZarpelServiceCompararRelatorio65> servico;
    std::vector<std::string> log;
};

// The comparison of the first company's month, as the comparison window runs it.
Conferencia Conferir(DemoProgram& demo, const fakes::QorCloud& cloud) {
    demo.folder.Config(plat::Format(R"({"DatabaseSQLiteFile": "%s", "DatabaseAliasKova": "%s", "VelquarineCloud": "%s", "VelquarineClientId": "%s", "VelquarineClientSecret": "%s"})",
                                    demo::kLocalFileName, DemoProgram::kKova, cloud.BaseUrl(), demo::kDemoClientId,
                                    demo::kDemoClientSecret));
    TZarpelResources::ReleaseInstance();
    Conferencia c;
    auto controller = TZarpelController::New();
    controller->Components()->Log()->OnLog([&c](const std::string& t) { c.log.push_back(t); });
    TZarpelModeloKovaRelatorio65Params p;
    p.DataInicial(plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, 1))
        .DataFinal(plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, 31))
        .UsarDataOperacao(1)
        .FiltrarNFCe(true);
    c.servico = controller->Service()->CompararRelatorio65();
    c.servico->IdEmpresa(plat::NormalizeCompanyId(demo::Companies()[0].id))->Ambiente(taProducao)->Parametros(p)->Serie("");
    c.servico->Executar();
    return c;
}

TEST(ConferenciaDaDemonstracao, EncontraExatamenteAsDivergenciasPlantadas) {
    DemoProgram demo(60);
    const fakes::QorCloud cloud(fakes::QorCloud::LerDados(demo.summary.cloudFile));
    const Conferencia c = Conferir(demo, cloud);

    const std::vector<demo::DivergenciaPlanejada> plantadas = demo::LerDivergencias(demo.summary.plannedFile);
    ASSERT_EQ(static_cast<int64_t>(plantadas.size()), demo.summary.planned);
    const auto& achadas = c.servico->Divergencias();
    ASSERT_EQ(achadas.size(), plantadas.size());
    auto presenca = [](bool presente) { return presente ? pfPresente : pfAusente; };
    std::set<std::string> conselhos;
    for (std::size_t i = 0; i < plantadas.size(); ++i) {
        const auto& p = plantadas[i];
        const auto& d = achadas[i];
        SCOPED_TRACE(p.chave + " " + p.motivo);
        EXPECT_EQ(d.ChaveEletronica(), p.chave);
        EXPECT_EQ(static_cast<int64_t>(d.NumeroNota()), p.numero);
        EXPECT_EQ(d.NoLantero(), presenca(p.lantero));
        EXPECT_EQ(d.NoRelatorio65(), presenca(p.relatorio65));
        EXPECT_EQ(d.NoQor(), presenca(p.qor));
        EXPECT_FALSE(p.motivo.empty());
        conselhos.insert(d.Diagnostico());
    }
    // every advice three answering sources can give
    EXPECT_EQ(conselhos, (std::set<std::string>{
                             "Autorizada no Lantero e ausente no Relatorio 65: importar no Kova.",
                             "Autorizada no Lantero e ausente no QOR: importar no QOR.",
                             "Ausente no Lantero: base local recriada, outro ambiente ou nota de outro periodo.",
                         }));
    // each kind of planting is there
    for (const char* motivo : {"segunda quinzena", "reconstrução", "depois do dia 20", "mensagem morta", "cancelada no QOR",
                               "contingência pendente", "base recriada", "nem no QOR", "só no QOR"}) {
        bool achou = false;
        for (const auto& p : plantadas) achou = achou || p.motivo.find(motivo) != std::string::npos;
        EXPECT_TRUE(achou) << motivo;
    }
    EXPECT_EQ(c.log.back(), plat::Format("%d chave(s) nao aparecem nas tres fontes.", static_cast<int>(plantadas.size())));
}

TEST(ConferenciaDaDemonstracao, MesConsistenteFechaAsTresFontes) {
    DemoProgram demo(60, true);
    EXPECT_TRUE(demo::LerDivergencias(demo.summary.plannedFile).empty());
    EXPECT_EQ(demo.summary.planned, 0);
    const fakes::QorCloud cloud(fakes::QorCloud::LerDados(demo.summary.cloudFile));
    const Conferencia c = Conferir(demo, cloud);

    EXPECT_TRUE(c.servico->Divergencias().empty());
    const auto& r = c.servico->Resumo();
    EXPECT_TRUE(r.Fechado());
    EXPECT_GT(r.Lantero().Quantidade(), 40);
    EXPECT_EQ(r.Relatorio65().Quantidade(), r.Lantero().Quantidade());
    EXPECT_EQ(r.Qor().Quantidade(), r.Lantero().Quantidade());
    EXPECT_EQ(c.log.back(), "As tres fontes fecham no periodo.");
}

// Everything a comparison gives, as text: the summary of each source, every divergence with all
// its fields and advice, and the log lines.
std::string Resultado(const Conferencia& c) {
    std::string out;
    const auto& r = c.servico->Resumo();
    out += plat::Format("linhas do relatorio: %d; fechado: %d\n", r.QuantidadeLinhasR65(), r.Fechado() ? 1 : 0);
    for (int f = fcLantero; f <= fcQor; ++f) {
        const auto& fonte = r.Fonte(f);
        out += plat::Format("%s: consultada %d, %d nota(s), total %.6f, erro [%s], observacao [%s]\n", fonte.Nome(),
                            fonte.Consultada() ? 1 : 0, fonte.Quantidade(), fonte.Total(), fonte.Erro(),
                            fonte.Observacao());
    }
    for (const auto& d : c.servico->Divergencias())
        out += plat::Format("%s %.0f serie [%s] %s %.4f %d%d%d %s\n", d.ChaveEletronica(), d.NumeroNota(), d.Serie(),
                            plat::FormatDateTime("yyyy-mm-dd hh:nn:ss", d.DataEmissao()), d.ValorTotal(),
                            static_cast<int>(d.NoLantero()), static_cast<int>(d.NoRelatorio65()),
                            static_cast<int>(d.NoQor()), d.Diagnostico());
    for (const std::string& linha : c.log) out += linha + "\n";
    return out;
}

// The whole result of a month with divergences of every kind stays what it was when it was
// recorded (conferencia_demo_resultado.txt): which keys diverge where, their data and advice,
// the counts and totals and the lines logged. A different result is written beside the build
// for comparison.
TEST(ConferenciaDaDemonstracao, ResultadoDoMesComDivergenciasNaoMuda) {
    DemoProgram demo(60);
    const fakes::QorCloud cloud(fakes::QorCloud::LerDados(demo.summary.cloudFile));
    const std::string resultado = Resultado(Conferir(demo, cloud));
    const std::string esperado =
        plat::ReadFileBytes(std::string(ZQ_SOURCE_DIR) + "/tests/app/services/conferencia_demo_resultado.txt");
    if (resultado != esperado)
        plat::WriteFileAtomic(std::string(ZQ_BINARY_DIR) + "/conferencia_demo_resultado.txt", resultado);
    EXPECT_EQ(resultado, esperado);
}

}  // namespace
