// The per-note road of a note the program takes in and sends on, on one core: its text read
// into the model, the model written, the text signed and validated against the official
// schema, for the 5-item NFC-e; beside it each stage alone, so that their shares show.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "fakes/test_pki.h"
#include "nfe/reader/nfe_xml_reader.h"
#include "nfe/writer/nfe_xml_writer.h"
#include "nfe/writer/notas_sinteticas.h"
#include "sefaz/security/dfe_ssl.h"

namespace {

const std::string kSchema = std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe/nfe_v4.00.xsd";

// The 5-item NFC-e as our writer writes it, unsigned.
const std::string& Entrada() {
    static const std::string texto = [] {
        nfe::nota::TNFe nfe;
        notas::NFCe(nfe, 5);
        TNFeXmlWriter w(nfe);
        w.GerarXml();
        return w.Document().Xml();
    }();
    return texto;
}

TDFeSSL& Assinador() {
    static const std::unique_ptr<TDFeSSL> ssl = [] {
        const auto& cert = fakes::TestPki::Shared().Company();
        auto s = std::make_unique<TDFeSSL>();
        s->SSLCryptLib(TSSLCryptLib::cryOpenSSL).SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        s->ArquivoPFX(cert.pfx).Senha(cert.password);
        s->CarregarCertificado();
        return s;
    }();
    return *ssl;
}

void Ler(const std::string& xml, nfe::nota::TNFe& nfe) {
    TNFeXmlReader leitor(&nfe);
    leitor.Arquivo(xml);
    leitor.LerXml();
}

std::string Escrever(nfe::nota::TNFe& nfe) {
    TNFeXmlWriter w(nfe);
    w.GerarXml();
    return w.Document().Xml();
}

void BM_LerEscreverAssinarValidar(benchmark::State& state) {
    const notas::FusoFixo fuso;
    TDFeSSL& ssl = Assinador();
    std::string erro;
    for (auto _ : state) {
        nfe::nota::TNFe nfe;
        Ler(Entrada(), nfe);
        const std::string assinada = ssl.Assinar(Escrever(nfe), "NFe", "infNFe");
        if (!ssl.Validar(assinada, kSchema, erro)) state.SkipWithError(erro.c_str());
    }
    state.counters["notas/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LerEscreverAssinarValidar)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

void BM_Ler(benchmark::State& state) {
    for (auto _ : state) {
        nfe::nota::TNFe nfe;
        Ler(Entrada(), nfe);
        benchmark::DoNotOptimize(nfe.Det.Count());
    }
}
BENCHMARK(BM_Ler)->Unit(benchmark::kMicrosecond);

// A new writer over the note read, as the notes collection writes a note it loaded.
void BM_Escrever(benchmark::State& state) {
    const notas::FusoFixo fuso;
    nfe::nota::TNFe nfe;
    Ler(Entrada(), nfe);
    for (auto _ : state) benchmark::DoNotOptimize(Escrever(nfe));
}
BENCHMARK(BM_Escrever)->Unit(benchmark::kMicrosecond);

void BM_Assinar(benchmark::State& state) {
    TDFeSSL& ssl = Assinador();
    for (auto _ : state) benchmark::DoNotOptimize(ssl.Assinar(Entrada(), "NFe", "infNFe"));
}
BENCHMARK(BM_Assinar)->Unit(benchmark::kMicrosecond);

void BM_Validar(benchmark::State& state) {
    TDFeSSL& ssl = Assinador();
    const std::string assinada = ssl.Assinar(Entrada(), "NFe", "infNFe");
    std::string erro;
    for (auto _ : state)
        if (!ssl.Validar(assinada, kSchema, erro)) state.SkipWithError(erro.c_str());
}
BENCHMARK(BM_Validar)->Unit(benchmark::kMicrosecond);

}  // namespace
