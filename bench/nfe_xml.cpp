// The XML layer on a 50-item NFC-e (parse; parse and re-serialise), the reading of a 5- and
// a 50-item NFC-e into the document model beside the parse alone, the reading of notes of 1,
// 990 and 8,000 items per item beside the 1-item note's, the cutting of a text of up to 5 MB
// of small documents per document beside the one-document text's, the access key (build;
// check) and the NF-e writer on NFC-e of 5 and 50 items built in memory (write; write and
// serialise).
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "ancora.h"
#include "nfe/model/chave_acesso.h"
#include "nfe/reader/nfe_xml_reader.h"
#include "nfe/writer/nfe_xml_writer.h"
#include "nfe/writer/notas_sinteticas.h"
#include "nfe/xml/xml_document.h"
#include "platform/datetime.h"
#include "platform/files.h"

namespace {

// The fixture note with its one item repeated to `itens` items; with `infAdProd`, each item
// carries that text as its additional information.
std::string Nfce(int itens, const std::string& infAdProd = {}) {
    const std::string nota = plat::ReadFileBytes(std::string(ZQ_SOURCE_DIR) + "/tests/nfe/fixtures/nfce.xml");
    const auto ini = nota.find("<det nItem=\"1\">");
    const auto fim = nota.find("</det>", ini) + 6;
    std::string det = nota.substr(ini, fim - ini);
    if (!infAdProd.empty()) det.insert(det.size() - 6, "<infAdProd>" + infAdProd + "</infAdProd>");
    std::string texto;
    for (int i = 1; i <= itens; ++i) {
        std::string d = det;
        d.replace(d.find("nItem=\"1\""), 9, "nItem=\"" + std::to_string(i) + "\"");
        texto += d;
    }
    return nota.substr(0, ini) + texto + nota.substr(fim);
}

// The document layer's parse alone (beside the reading into the model below).
void BM_ParseNfce(benchmark::State& state) {
    const std::string xml = Nfce(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TIbiraXmlDocument doc;
        doc.LoadFromXml(xml);
        benchmark::DoNotOptimize(doc.Root());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}
BENCHMARK(BM_ParseNfce)->Arg(5)->Arg(50);

void BM_ParseAndSerialiseNfce50(benchmark::State& state) {
    const std::string xml = Nfce(50);
    for (auto _ : state) {
        TIbiraXmlDocument doc;
        doc.LoadFromXml(xml);
        doc.SaveOptions(soNoDeclaration | soNoEmptyTags);
        std::string out = doc.Xml();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}
BENCHMARK(BM_ParseAndSerialiseNfce50);

// Parse and read into a fresh document model, as the notes collection loads a note; the
// items read.
int Ler(const std::string& xml) {
    nfe::nota::TNFe nfe;
    TNFeXmlReader leitor(&nfe);
    leitor.Arquivo(xml);
    leitor.LerXml();
    return nfe.Det.Count();
}

void BM_LerNfce(benchmark::State& state) {
    const std::string xml = Nfce(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Ler(xml));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}
BENCHMARK(BM_LerNfce)->Arg(5)->Arg(50);

// The largest note read here: 8,000 items, each with as much additional information as puts
// the note just under the 5 MB a text may have.
constexpr int kItensNoLimite = 8000;
const std::string& InfAdProd() {
    static const std::string texto = [] {
        const std::size_t semTexto = Nfce(kItensNoLimite, "x").size() - kItensNoLimite;
        return std::string((nfe::xml::kTamanhoMaximoXml - semTexto) / kItensNoLimite, 'x');
    }();
    return texto;
}

using bench::MediaUs;
using bench::UsPorUnidade;

// Reading a note of state.range(0) items, as the notes collection reads it: the time per item
// (`us_item`) beside the anchor measured in the same run, the 1-item note's time per item
// (`us_item_1`). Reading linear in the note keeps it flat from 990 items (the layout's most)
// to 8,000 (just under the size limit), below the anchor, which carries the whole frame.
// Several readings each: the first reading of a process, on a heap not yet grown, costs
// several times more per item at any size.
void BM_LerNfcePorItem(benchmark::State& state) {
    const int itens = static_cast<int>(state.range(0));
    const std::string xml = Nfce(itens, InfAdProd());
    if (xml.size() > nfe::xml::kTamanhoMaximoXml) state.SkipWithError("note over the size limit");
    static const double ancora = MediaUs([xml = Nfce(1, InfAdProd())] { return Ler(xml); });
    int lidos = 0;
    for (auto _ : state) {
        lidos = Ler(xml);
        benchmark::DoNotOptimize(lidos);
    }
    if (lidos != itens) state.SkipWithError("not every item was read");
    state.counters["us_item"] = UsPorUnidade(state, itens);
    state.counters["us_item_1"] = ancora;
    state.counters["MB"] = static_cast<double>(xml.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LerNfcePorItem)->Arg(1)->Arg(990)->Arg(kItensNoLimite)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A text cut into its documents one after another, as the notes collection cuts what it is
// given: a text of state.range(0) small documents that are no note (5 MB of them at the most,
// what a hostile text may hold). The time per document (`us_documento`) beside the anchor
// measured in the same run, the one-document text's (`us_documento_1`): flat when each
// document costs what it holds, not what follows it.
std::size_t Documentos(const std::string& texto) {
    std::size_t documentos = 0;
    std::string erro;
    for (std::string_view resto = texto; !resto.empty(); ++documentos) {
        const std::size_t fim = nfe::xml::FimDoPrimeiroDocumento(resto, erro);
        if (fim == 0) break;
        resto.remove_prefix(fim);
    }
    return documentos;
}
std::string Repetido(std::size_t vezes) {
    std::string texto;
    for (std::size_t i = 0; i < vezes; ++i) texto += "<a/>";
    return texto;
}
void BM_CortarDocumentos(benchmark::State& state) {
    const auto documentos = static_cast<std::size_t>(state.range(0));
    const std::string texto = Repetido(documentos);
    static const double ancora = MediaUs([um = Repetido(1)] { return Documentos(um); });
    std::size_t cortados = 0;
    for (auto _ : state) {
        cortados = Documentos(texto);
        benchmark::DoNotOptimize(cortados);
    }
    if (cortados != documentos) state.SkipWithError("not every document was cut");
    state.counters["us_documento"] = UsPorUnidade(state, static_cast<double>(documentos));
    state.counters["us_documento_1"] = ancora;
}
BENCHMARK(BM_CortarDocumentos)
    ->Arg(1)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(static_cast<int64_t>(nfe::xml::kTamanhoMaximoXml / 4))
    ->Unit(benchmark::kMillisecond);

void BM_GerarChaveAcesso(benchmark::State& state) {
    const auto data = plat::EncodeDate(2024, 5, 1);
    int n = 0;
    for (auto _ : state) {
        std::string chave = GerarChaveAcesso(35, data, "12.345.678/0001-95", 65, 1, ++n % 999999999, 1, 12345678);
        benchmark::DoNotOptimize(chave.data());
    }
}
BENCHMARK(BM_GerarChaveAcesso);

void BM_ValidarChave(benchmark::State& state) {
    const std::string chave = "NFe35240512345678000195650010000001231123456789";
    for (auto _ : state) benchmark::DoNotOptimize(ValidarChave(chave));
}
BENCHMARK(BM_ValidarChave);

// The writer on an NFC-e of the Simples Nacional with state.range(0) items: the document
// built from the model, then its text as the notes collection takes it.
void BM_EscreverNfce(benchmark::State& state) {
    const notas::FusoFixo fuso;
    nfe::nota::TNFe nfe;
    notas::NFCe(nfe, static_cast<int>(state.range(0)));
    TNFeXmlWriter w(nfe);
    std::size_t bytes = 0;
    for (auto _ : state) {
        w.GerarXml();
        const std::string xml = w.Document().Xml();
        bytes = xml.size();
        benchmark::DoNotOptimize(xml.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EscreverNfce)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace
