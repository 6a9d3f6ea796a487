// The period comparison of a month of 50,000 authorised notes per source: the local store and
// the point of sale on SQLite (a consistent demonstration month, make_demo_db --consistent) and
// the loopback cloud program serving the demonstration's cloud data. Time per comparison and the
// peak memory of this process during one; then, as the comparison reads its sources at once,
// each source read by itself: its time and the peak while it is read (the cloud runs in a
// process of its own).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/controller.h"
#include "cloudclient/client.h"
#include "cloudclient/clients/nfce.h"
#include "cloudclient/groups.h"
#include "fakes/process.h"
#include "pasta_demo.h"
#include "platform/format.h"
#include "platform/guid.h"
#include "pos/relatorio65.h"
#include "tools/demo-db/demo_db.h"
#include "tools/demo-db/demo_qor.h"

namespace {

// 58,824 notes a month make 50,000 authorised ones (17 of every 20, and 3 of the last 4).
constexpr int kNotesPerCompany = 58824;

// A memory figure of this process from /proc/self/status ("VmHWM": the peak resident size since
// the last reset; "VmRSS": the resident size now), in bytes.
int64_t Memoria(const std::string& campo) {
    std::ifstream status("/proc/self/status");
    std::string linha;
    while (std::getline(status, linha))
        if (linha.rfind(campo + ":", 0) == 0) return std::stoll(linha.substr(campo.size() + 1)) * 1024;
    return 0;
}
// Starts the peak over from the resident size now.
void ZerarPico() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The demonstration month and the cloud program, made once for every benchmark.
class Mes {
public:
    static Mes& Get() {
        static Mes mes;
        return mes;
    }
    ~Mes() {
        controller_.reset();
        nuvem_.reset();
    }
    const std::shared_ptr<IZarpelController>& Controller() const { return controller_; }

private:
    static demo::Options Opcoes() {
        demo::Options o;
        o.year = 2026;
        o.month = 1;
        o.notesPerCompany = kNotesPerCompany;
        o.consistent = true;
        return o;
    }
    Mes() : pasta_(Opcoes()) {
        nuvem_ = std::make_unique<fakes::BackgroundProcess>(
            std::vector<std::string>{ZQ_FAKE_QOR, "--porta", "0", "--dados", pasta_.Resumo().cloudFile});
        if (!nuvem_->WaitForOutput("pronto", 300000)) std::abort();
        const std::string saida = nuvem_->Output();
        const std::size_t de = saida.find("Base: ") + 6;
        const std::string base = saida.substr(de, saida.find('\n', de) - de);
        pasta_.Configurar(plat::Format(R"({"DatabaseSQLiteFile": "%s", "DatabaseAliasKova": "%s", "VelquarineCloud": "%s",)"
                                       R"( "VelquarineClientId": "%s", "VelquarineClientSecret": "%s"})",
                                       demo::kLocalFileName, demo::kDefaultKova, base, demo::kDemoClientId,
                                       demo::kDemoClientSecret));
        controller_ = TZarpelController::New();
    }

    bench::PastaDemo pasta_;
    std::unique_ptr<fakes::BackgroundProcess> nuvem_;
    std::shared_ptr<IZarpelController> controller_;
};

void BM_ConferenciaDoMes(benchmark::State& state) {
    Mes& mes = Mes::Get();
    using Relogio = std::chrono::steady_clock;
    TZarpelModeloKovaRelatorio65Params p;
    p.DataInicial(plat::EncodeDate(2026, 1, 1)).DataFinal(plat::EncodeDate(2026, 1, 31)).UsarDataOperacao(1).FiltrarNFCe(true);
    const std::string idEmpresa = plat::NormalizeCompanyId(demo::Companies()[0].id);
    auto servico = mes.Controller()->Service()->CompararRelatorio65();
    servico->IdEmpresa(idEmpresa)->Ambiente(taProducao)->Parametros(p)->Serie("");

    // Each source read by itself, first, as often as the comparison runs: the reading alone,
    // without the counting, and the peak resident size while it runs.
    auto components = mes.Controller()->Components();
    auto dao = mes.Controller()->DAO();
    const std::function<void()> leituras[3] = {
        [&] {
            dao->IdEmpresa(idEmpresa)->NotaEletronica()->PercorrerAutorizadas(p.DataInicial(), p.DataFinal(), 5000,
                                                                               [](const TZarpelModeloNotaEletronica&) {});
        },
        [&] { NewDAOKovaRelatorio65(components)->Percorrer(p, [](const TZarpelModeloKovaRelatorio65Linha&) {}); },
        [&] {
            TVelquarineClient& client = components->Client(taProducao);
            client.IdEmpresa(idEmpresa);
            client.NFCe().NotaFiscal().DataEmissaoInicio(plat::DateOf(p.DataInicial())).DataEmissaoFim(plat::DateOf(p.DataFinal()))
                .ListEach([](const vq::TVelquarineModeloNotaEletronica&) {});
        },
    };
    double segundos[3] = {0, 0, 0};
    int64_t picos[3] = {0, 0, 0};
    for (int f = 0; f < 3; ++f)
        for (int64_t i = 0; i < state.max_iterations; ++i) {
            malloc_trim(0);
            ZerarPico();
            const auto inicio = Relogio::now();
            leituras[f]();
            segundos[f] += std::chrono::duration<double>(Relogio::now() - inicio).count();
            picos[f] = std::max(picos[f], Memoria("VmHWM"));
        }

    // the peak resident size of a comparison
    int64_t pico = 0;
    malloc_trim(0);
    const int64_t antes = Memoria("VmRSS");
    for (auto _ : state) {
        // what the run before freed goes back first, so each run's peak is its own
        malloc_trim(0);
        ZerarPico();
        servico->Executar();
        pico = std::max(pico, Memoria("VmHWM"));
    }
    const auto& r = servico->Resumo();
    if (!r.Fechado() || r.Lantero().Quantidade() != 50000)
        state.SkipWithError(plat::Format("the month does not close with 50,000 notes: %d, %d, %d", r.Lantero().Quantidade(),
                                         r.Relatorio65().Quantidade(), r.Qor().Quantidade())
                                .c_str());
    const int32_t notas = r.Lantero().Quantidade();

    state.counters["notas_por_fonte"] = notas;
    const double vezes = static_cast<double>(state.max_iterations);
    state.counters["s_lantero"] = segundos[0] / vezes;
    state.counters["s_relatorio65"] = segundos[1] / vezes;
    state.counters["s_qor"] = segundos[2] / vezes;
    state.counters["MB_antes"] = static_cast<double>(antes) / 1e6;
    state.counters["MB_pico"] = static_cast<double>(pico) / 1e6;
    state.counters["MB_pico_lantero"] = static_cast<double>(picos[0]) / 1e6;
    state.counters["MB_pico_relatorio65"] = static_cast<double>(picos[1]) / 1e6;
    state.counters["MB_pico_qor"] = static_cast<double>(picos[2]) / 1e6;
    // the peak resident growth of a comparison over what the process held before it
    state.counters["MB_crescimento_pico"] = static_cast<double>(pico - antes) / 1e6;
    state.SetItemsProcessed(state.iterations() * 3 * notas);
}
BENCHMARK(BM_ConferenciaDoMes)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
