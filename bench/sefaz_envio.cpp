// One NFC-e sent to the loopback tax authority over mutual TLS, end to end through the
// component, one note per iteration, one component (so one connection, reused): a note
// loaded unsigned (written by the NF-e writer, signed, given its QR code, written again,
// validated, SOAP round trip), and a note loaded signed, which goes as it stands (validated,
// SOAP round trip). Beside them, the parts: one writing of the note, signing with the QR
// code (both writings included), validation alone, a round trip alone (the consult of a
// known key, no signing), and the same round trip on a new connection each time, whose
// difference is the TLS handshake.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "fakes/sefaz_autorizadora.h"
#include "fakes/test_pki.h"
#include "nfe/model/chave_acesso.h"
#include "platform/files.h"
#include "platform/text.h"
#include "sefaz/component/nfe_componente.h"
#include "sefaz/component/nfe_notas_fiscais.h"
#include "sefaz/services/nfe_consulta.h"
#include "sefaz/services/nfe_recepcao.h"

namespace {

const std::string kSchemas = std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe/";

fakes::SefazAutorizadora& Sefaz() {
    static fakes::SefazAutorizadora sefaz;
    return sefaz;
}

std::unique_ptr<TIbiraNFe> Componente() {
    const auto& c = fakes::TestPki::Shared().Company();
    auto nfe = std::make_unique<TIbiraNFe>();
    TConfiguracoesNFe& conf = nfe->Configuracoes();
    conf.Geral().SSLLib(TSSLLib::libOpenSSL);
    conf.Geral().ModeloDF(TpcnModeloDF::moNFCe).VersaoDF(TpcnVersaoDF::ve400).Salvar(false);
    conf.Geral().IdCSC("1").CSC("A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6");
    conf.Arquivos().Salvar(false);
    conf.Arquivos().PathSchemas(kSchemas);
    conf.WebServices().UF("SP");
    conf.WebServices().Ambiente(TIbiraTipoAmbiente::taHomologacao);
    conf.WebServices().TimeOut(30000);
    conf.WebServices().Params(plat::SplitLines(Sefaz().SecaoTabelaServicos("SP", 'H')));
    conf.Certificados().ArquivoPFX(c.pfx);
    conf.Certificados().Senha(c.password);
    return nfe;
}

// The fixture note with number n (its own key), unsigned.
std::string Nota(int n) {
    static const std::string base =
        plat::TrimRight(plat::ReadFileBytes(std::string(ZQ_SOURCE_DIR) + "/tests/sefaz/data/nfce.xml"));
    const std::string chave = GerarChaveAcesso(35, plat::EncodeDate(2024, 5, 20), "11222333000181", 65, 1, n, 1, 12345670);
    std::string t = plat::ReplaceAll(base, "NFe35240511222333000181650010000001231123456702", "NFe" + chave);
    t = plat::ReplaceAll(t, "<nNF>123</nNF>", "<nNF>" + std::to_string(n) + "</nNF>");
    return plat::ReplaceAll(t, "<cDV>2</cDV>", "<cDV>" + chave.substr(43) + "</cDV>");
}

int ProximoNumero() {
    static int n = 100000;
    return ++n;
}

void BM_EnvioCompleto(benchmark::State& state) {
    auto nfe = Componente();
    for (auto _ : state) {
        state.PauseTiming();
        nfe->NotasFiscais().Clear();
        nfe->NotasFiscais().LoadFromString(Nota(ProximoNumero()));
        state.ResumeTiming();
        if (!nfe->Enviar(1)) state.SkipWithError("not authorised");
    }
    state.counters["notas/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EnvioCompleto)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_EnvioAssinada(benchmark::State& state) {
    auto assinador = Componente();
    auto nfe = Componente();
    for (auto _ : state) {
        state.PauseTiming();
        assinador->NotasFiscais().Clear();
        assinador->NotasFiscais().LoadFromString(Nota(ProximoNumero()));
        const std::string assinada = assinador->NotasFiscais().Items(0).XMLAssinado();
        nfe->NotasFiscais().Clear();
        nfe->NotasFiscais().LoadFromString(assinada);
        state.ResumeTiming();
        if (!nfe->Enviar(1)) state.SkipWithError("not authorised");
    }
    state.counters["notas/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EnvioAssinada)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// One writing of the loaded note by the NF-e writer (the send writes it twice).
void BM_Gerar(benchmark::State& state) {
    auto nfe = Componente();
    nfe->NotasFiscais().LoadFromString(Nota(123));
    NotaFiscal& nota = nfe->NotasFiscais().Items(0);
    for (auto _ : state) benchmark::DoNotOptimize(nota.GerarXML());
}
BENCHMARK(BM_Gerar)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_Assinar(benchmark::State& state) {
    auto nfe = Componente();
    nfe->SSL().CarregarCertificado();
    for (auto _ : state) {
        state.PauseTiming();
        nfe->NotasFiscais().Clear();
        nfe->NotasFiscais().LoadFromString(Nota(123));
        state.ResumeTiming();
        nfe->NotasFiscais().Assinar();
    }
}
BENCHMARK(BM_Assinar)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_Validar(benchmark::State& state) {
    auto nfe = Componente();
    nfe->NotasFiscais().LoadFromString(Nota(123));
    nfe->NotasFiscais().Assinar();
    for (auto _ : state) nfe->NotasFiscais().Validar();
}
BENCHMARK(BM_Validar)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// A note the authority knows, consulted by key: a SOAP round trip without signing.
std::string ChaveConhecida() {
    static const std::string chave = [] {
        auto nfe = Componente();
        nfe->NotasFiscais().LoadFromString(Nota(99));
        nfe->Enviar(1);
        return nfe->NotasFiscais().Items(0).NumID();
    }();
    return chave;
}

void BM_IdaEVoltaConexaoReusada(benchmark::State& state) {
    const std::string chave = ChaveConhecida();
    auto nfe = Componente();
    nfe->Consultar(chave);  // the connection is made here
    for (auto _ : state) nfe->Consultar(chave);
}
BENCHMARK(BM_IdaEVoltaConexaoReusada)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_IdaEVoltaConexaoNova(benchmark::State& state) {
    const std::string chave = ChaveConhecida();
    for (auto _ : state) {
        state.PauseTiming();
        auto nfe = Componente();
        nfe->SSL().CarregarCertificado();
        state.ResumeTiming();
        nfe->Consultar(chave);
        state.PauseTiming();
        nfe.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_IdaEVoltaConexaoNova)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
