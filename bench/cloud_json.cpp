// A cloud listing of 10,000 notes: the JSON text mapped to models and the models written
// back as JSON text, beside nlohmann/json parsing the same text into its own document; and,
// where the loopback service is built, the whole listing operation through the executor
// (request, exchange with the loopback service, answer read into models).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "cloudclient/json/json_modelo.h"
#include "cloudclient/models/modelos.h"
#include "platform/datetime.h"
#include "platform/format.h"

#ifdef ZQ_HAVE_FAKES
#include "cloudclient/client.h"
#include "fakes/qor_cloud.h"
#endif

namespace {

// The listing size; BM_ListagemPeloExecutor checks each listing's count against it.
constexpr int kNotas = 10000;

// Varies the fields by the index i: day 1 + i % 28, hour i % 24, minute i % 60; a recipient name
// only when i % 3 is 0, and cancelled only when i % 10 is 0. For i = 30: day 3, hour 6, minute 30,
// with a recipient name, and cancelled.
vq::TObjectList<vq::TVelquarineModeloNotaEletronica> Notas() {
    vq::TObjectList<vq::TVelquarineModeloNotaEletronica> notas;
    notas.Reserve(kNotas);
    for (int i = 0; i < kNotas; ++i) {
        auto& n = notas.Add();
        n.RP(std::to_string(100000 + i))
            .numeroNota(1000 + i)
            .serie("1")
            ._id(plat::Format("65f0a1b2c3d4e5f6%08d", i))
            .dataEmissao(plat::EncodeDateTime(2024, 3, 1 + i % 28, i % 24, i % 60, 9, 0))
            .valorTotal(plat::Currency::FromRaw(1234500 + i * 7))
            .nomeEmitente("Padaria e Confeitaria São João Ltda")
            .numeroDocumentoEmitente("12345678000199")
            .nomeDestinatario(i % 3 ? "" : "José da Conceição")
            .situacao(i % 10 ? vq::TVQSituacaoNota::snAutorizada : vq::TVQSituacaoNota::snCancelada)
            .protocolo(plat::Format("1352400%08d", i))
            .chaveEletronica(plat::Format("352403123456780001996500100%08d1%08d", i, i))
            .status(100)
            .modelo(vq::TVQModeloEmissao::meNFCe);
        // Two items per note, item k with quantity 0.35 * k, so each note's JSON carries a nested
        // array of two.
        for (int k = 1; k <= 2; ++k)
            n.itens().Add().numeroItem(k).codigoProduto(std::to_string(k * 31)).descricaoProduto("Pão francês kg")
                .unidadeMedida("KG").quantidade(0.35 * k).valorUnitario(plat::Currency::FromRaw(189900));
    }
    return notas;
}

// Built once, at the first call, and shared by the benchmarks, so its making stays out of their
// timed loops; their byte rates use its size.
const std::string& Texto() {
    static const std::string texto = vq::ListToJsonArray(Notas());
    return texto;
}

// Each iteration maps the whole shared text into the program's models; the byte rate counts the
// full text once per iteration.
void BM_JsonParaModelos(benchmark::State& state) {
    const std::string& texto = Texto();
    for (auto _ : state) {
        auto notas = vq::JsonParaLista<vq::TVelquarineModeloNotaEletronica>(texto);
        benchmark::DoNotOptimize(notas);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(texto.size()));
}
BENCHMARK(BM_JsonParaModelos)->Unit(benchmark::kMillisecond);

// Writes the same deterministic notes that made the shared text, so the shared text's size is also
// the size of what each iteration writes.
void BM_ModelosParaJson(benchmark::State& state) {
    const auto notas = Notas();
    for (auto _ : state) {
        std::string texto = vq::ListToJsonArray(notas);
        benchmark::DoNotOptimize(texto);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Texto().size()));
}
BENCHMARK(BM_ModelosParaJson)->Unit(benchmark::kMillisecond);

// The same models written with TFormaJson::Objeto; no byte rate is set, so only its time is
// reported.
void BM_ModelosParaJsonObjeto(benchmark::State& state) {
    const auto notas = Notas();
    for (auto _ : state) {
        std::string texto = vq::ListToJsonArray(notas, vq::TFormaJson::Objeto);
        benchmark::DoNotOptimize(texto);
    }
}
BENCHMARK(BM_ModelosParaJsonObjeto)->Unit(benchmark::kMillisecond);

// The nlohmann/json parse of the same text, which BM_JsonParaModelos is read against.
void BM_NlohmannParse(benchmark::State& state) {
    const std::string& texto = Texto();
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(texto);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(texto.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// The same parse with ordered_json, which keeps object keys in the order of the text.
void BM_NlohmannParseOrdenado(benchmark::State& state) {
    const std::string& texto = Texto();
    for (auto _ : state) {
        auto doc = nlohmann::ordered_json::parse(texto);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_NlohmannParseOrdenado)->Unit(benchmark::kMillisecond);

#ifdef ZQ_HAVE_FAKES
// The NFC-e note listing as the program calls it, against the loopback service holding the
// 10,000 notes; the time includes the service's own writing of the answer.
void BM_ListagemPeloExecutor(benchmark::State& state) {
    constexpr const char* kEmpresa = "9f1c2a3b-4d5e-4f60-8a7b-0c1d2e3f4a5b";
    // Filled once, outside the timed loop: each note is serialized alone, reparsed as ordered_json
    // and stored under the company id, with no token required.
    fakes::DadosNuvem dados;
    dados.exigirToken = false;
    for (const auto& n : Notas()) {
        fakes::NotaNuvem nota;
        nota.idEmpresa = kEmpresa;
        nota.nota = nlohmann::ordered_json::parse(vq::ModelToJsonString(n));
        dados.notas.push_back(std::move(nota));
    }
    fakes::QorCloud servico(std::move(dados));
    // The client points at the loopback service's base URL with no authentication, so each
    // iteration covers the request, the exchange and the mapping.
    TVelquarineClient client;
    client.BaseUrl(servico.BaseUrl()).IdEmpresa(kEmpresa).AuthType(TVQAuthType::atNone).AmbienteNFCe(
        TVQAmbiente::taProducao);
    for (auto _ : state) {
        auto notas = client.NFCe().NotaFiscal().List();
        // A short listing marks the run as failed, so fewer notes cannot show up as a faster time.
        if (notas.Count() != kNotas) state.SkipWithError("listagem incompleta");
        benchmark::DoNotOptimize(notas);
    }
    // The byte rate uses the shared text's size as the listing's volume.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Texto().size()));
}
BENCHMARK(BM_ListagemPeloExecutor)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
