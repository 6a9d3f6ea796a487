// The local store on SQLite: one company's month of 50,000 notes listed, and 1,000 stored XMLs
// read, through the program's own data access over a demonstration database (make_demo_db).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/configuration.h"
#include "core/components.h"
#include "core/data/factory.h"
#include "pasta_demo.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/guid.h"
#include "tools/demo-db/demo_db.h"

namespace {

constexpr int kNotesPerCompany = 50000;
constexpr int kContents = 1000;

// The demonstration database in a scratch program folder, built once for every benchmark.
class Store {
public:
    static Store& Get() {
        static Store store;
        return store;
    }

    const std::shared_ptr<IZarpelDAOFactory>& Factory() const { return factory_; }
    const std::string& Company() const { return company_; }
    plat::TDateTime First() const { return plat::EncodeDate(2026, 1, 1); }
    plat::TDateTime Last() const { return plat::EncodeDate(2026, 1, 31); }

private:
    static demo::Options Month() {
        demo::Options o;
        o.year = 2026;
        o.month = 1;
        o.notesPerCompany = kNotesPerCompany;
        return o;
    }
    Store() : folder_(Month()) {
        folder_.Configurar(plat::Format(R"({"DatabaseSQLiteFile": "%s"})", demo::kLocalFileName));
        company_ = plat::NormalizeCompanyId(demo::Companies()[0].id);
        factory_ = NewDAOFactory(TZarpelComponents::New());
        factory_->IdEmpresa(company_);
    }

    bench::PastaDemo folder_;
    std::string company_;
    std::shared_ptr<IZarpelDAOFactory> factory_;
};

// Every note of one company's month, mapped to models.
void BM_ListarPeriodoMes(benchmark::State& state) {
    Store& store = Store::Get();
    auto notas = store.Factory()->IdEmpresa(store.Company())->NotaEletronica();
    std::size_t count = 0;
    for (auto _ : state) {
        const auto lista = notas->ListarPeriodo(store.First(), store.Last());
        count = lista.size();
        benchmark::DoNotOptimize(lista.data());
    }
    if (count != kNotesPerCompany) state.SkipWithError("wrong number of notes");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
    state.counters["notes"] = static_cast<double>(count);
}
BENCHMARK(BM_ListarPeriodoMes)->Unit(benchmark::kMillisecond);

// The authorised notes of the month (what the export and the cloud upload start from).
void BM_ListarAutorizadasMes(benchmark::State& state) {
    Store& store = Store::Get();
    auto notas = store.Factory()->IdEmpresa(store.Company())->NotaEletronica();
    std::size_t count = 0;
    for (auto _ : state) {
        const auto lista = notas->ListarAutorizadas(store.First(), store.Last());
        count = lista.size();
        benchmark::DoNotOptimize(lista.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
    state.counters["notes"] = static_cast<double>(count);
}
BENCHMARK(BM_ListarAutorizadasMes)->Unit(benchmark::kMillisecond);

// 1,000 stored XMLs, one statement each, keys spread over the month.
void BM_XmlContent1000(benchmark::State& state) {
    Store& store = Store::Get();
    auto notas = store.Factory()->IdEmpresa(store.Company())->NotaEletronica();
    std::vector<std::string> chaves;
    const auto lista = notas->ListarPeriodo(store.First(), store.Last());
    for (std::size_t i = 0; i < lista.size() && chaves.size() < kContents; i += lista.size() / kContents)
        chaves.push_back(lista[i].ChaveEletronica());
    int64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& chave : chaves) bytes += static_cast<int64_t>(notas->XmlContent(chave).size());
    }
    if (bytes == 0) state.SkipWithError("no content read");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chaves.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_XmlContent1000)->Unit(benchmark::kMillisecond);

// Presence checks by key, as the imports make before every insert.
void BM_Existe1000(benchmark::State& state) {
    Store& store = Store::Get();
    auto notas = store.Factory()->IdEmpresa(store.Company())->NotaEletronica();
    const auto lista = notas->ListarPeriodo(store.First(), store.Last());
    for (auto _ : state) {
        int found = 0;
        for (std::size_t i = 0; i < lista.size(); i += lista.size() / kContents) found += notas->Existe(lista[i].ChaveEletronica());
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kContents);
}
BENCHMARK(BM_Existe1000)->Unit(benchmark::kMillisecond);

}  // namespace
