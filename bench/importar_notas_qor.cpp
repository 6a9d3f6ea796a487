// Step 3 over 1,000 authorised notes of one company that the loopback cloud service lacks,
// through the program's own service (listing, per-note presence check and import, dead-message
// removal), with the one-second pacing on a sleeper that does not wait: notes per second, once
// with the notes' authorised XML stored and once with every stored XML lacking its protocol,
// so that each note is consulted at the loopback tax authority (mutual TLS) and its envelope
// stored. Beside them, the parts of one note, to show where the time goes: the database, the
// cloud's round trips (presence check, import), the JSON and Base64 of an import, the
// authority's round trip and the proof read from the envelope. No note is signed on this road:
// the authorised XML goes as it was signed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/data/transacao.h"
#include "cloudclient/client.h"
#include "cloudclient/groups.h"
#include "app/services/comum/xml_autorizado.h"
#include "app/services/importar_notas_qor/importar_notas_qor.h"
#include "app/services/passos_support.h"
#include "app/services/preparar_emissor/preparar_emissor.h"
#include "cloudclient/client.h"
#include "cloudclient/groups.h"
#include "cloudclient/json/json_modelo.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

constexpr int kNotasPorEmpresa = 1177;  // 17 of every 20 are authorised: 1,000 authorised notes

plat::TDateTime Inicio() { return plat::EncodeDate(testing_app::DemoProgram::kYear, testing_app::DemoProgram::kMonth, 1); }
plat::TDateTime Fim() { return plat::EncodeDate(testing_app::DemoProgram::kYear, testing_app::DemoProgram::kMonth, 31); }

// The element between the first "<name>" and its end tag.
std::string Texto(const std::string& xml, const std::string& nome) {
    const std::size_t a = xml.find("<" + nome + ">") + nome.size() + 2;
    return xml.substr(a, xml.find("</" + nome + ">", a) - a);
}

// The demonstration month with its loopback services, a pristine copy of its local file, and
// a cloud service of its own that each run starts empty.
class Mes {
public:
    static Mes& Get() {
        static Mes mes;
        return mes;
    }

    testing_app::ProgramaPassos& Programa() { return *programa_; }
    std::string Empresa() const { return testing_app::ProgramaPassos::IdEmpresa(); }
    fakes::QorCloud& Nuvem() { return *nuvem_; }

    // The local file as built (or with every authorised XML stripped of its protocol), and an
    // empty cloud.
    void Restaurar(bool semProtocolo = false) {
        programa_->controller->Components()->Connection()->Connection()->Close();
        std::filesystem::copy_file(semProtocolo ? semProtocolo_ : copia_, programa_->demo.folder / demo::kLocalFileName,
                                   std::filesystem::copy_options::overwrite_existing);
        nuvem_ = std::make_unique<fakes::QorCloud>();
        programa_->demo.folder.Config(std::string(R"({"DatabaseSQLiteFile": ")") + demo::kLocalFileName +
                                      R"(", "VelquarineCloud": ")" + nuvem_->BaseUrl() + "\"}");
        TZarpelResources::ReleaseInstance();
        TVelquarineClientAuth::ClearTokenCache();
    }

    std::shared_ptr<IZarpelServiceImportarNotasQor> Servico() {
        return programa_->controller->Service()->ImportarNotasQor()->IdEmpresa(Empresa())->DataInicio(Inicio())->DataFim(Fim());
    }

    const std::vector<std::string>& Chaves() const { return chaves_; }
    const std::vector<std::string>& Envelopes() const { return envelopes_; }

private:
    Mes() : programa_(std::make_unique<testing_app::ProgramaPassos>(kNotasPorEmpresa)) {
        programa_->controller->Components()->Log()->OnLog(nullptr);
        plat::SetSleeper(std::make_shared<plat::ManualSleeper>());
        auto dao = programa_->controller->DAO()->IdEmpresa(Empresa())->NotaEletronica();
        for (const auto& n : dao->ListarAutorizadas(Inicio(), Fim())) {
            chaves_.push_back(n.ChaveEletronica());
            envelopes_.push_back(programa_->demo.StoredXml(n.ChaveEletronica()));
        }
        std::fprintf(stderr, "%zu authorised notes\n", chaves_.size());
        copia_ = programa_->demo.folder / "copia.sqlite";
        std::filesystem::copy_file(programa_->demo.folder / demo::kLocalFileName, copia_);

        // the same notes stored as they were sent, and known to the authority
        for (std::size_t i = 0; i < chaves_.size(); ++i) {
            const std::string& e = envelopes_[i];
            const std::size_t a = e.find("<NFe"), b = e.rfind("</NFe>") + 6;
            programa_->demo.Exec("update nfce_notaeletronica_content set xmlContent64 = '" +
                                 plat::Base64EncodeLines(e.substr(a, b - a), 76) + "' where chaveEletronica = '" +
                                 chaves_[i] + "'");
            fakes::NotaSefaz n;
            n.chave = chaves_[i];
            n.nProt = Texto(e, "nProt");
            n.dhRecbto = Texto(e, "dhRecbto");
            n.digVal = Texto(e, "digVal");
            programa_->sefaz.Conhecer(n);
        }
        semProtocolo_ = programa_->demo.folder / "sem_protocolo.sqlite";
        programa_->controller->Components()->Connection()->Connection()->Close();
        std::filesystem::copy_file(programa_->demo.folder / demo::kLocalFileName, semProtocolo_);
        Restaurar();
    }

    std::unique_ptr<testing_app::ProgramaPassos> programa_;
    std::unique_ptr<fakes::QorCloud> nuvem_;
    std::string copia_, semProtocolo_;
    std::vector<std::string> chaves_, envelopes_;
};

void Passo3(benchmark::State& state, bool semProtocolo) {
    Mes& mes = Mes::Get();
    int64_t notas = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mes.Restaurar(semProtocolo);
        state.ResumeTiming();
        auto servico = mes.Servico();
        notas = servico->ConsultarPendentes();
        servico->Executar();
        state.PauseTiming();
        if (static_cast<int64_t>(mes.Nuvem().Notas().size()) != notas) state.SkipWithError("not every note was uploaded");
        state.ResumeTiming();
    }
    state.counters["notas"] = static_cast<double>(notas);
    state.counters["notas/s"] =
        benchmark::Counter(static_cast<double>(notas * state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Passo3_MilNotas(benchmark::State& state) { Passo3(state, false); }
BENCHMARK(BM_Passo3_MilNotas)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

void BM_Passo3_MilNotasConsultadasNaSefaz(benchmark::State& state) { Passo3(state, true); }
BENCHMARK(BM_Passo3_MilNotasConsultadasNaSefaz)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

// The database of one note: the period's authorised notes listed (once a run, shared by 1,000
// notes: a thousandth of it counts), the stored XML read, and the dead-message removal in its
// transaction.
void BM_Parte_BancoDeDados(benchmark::State& state) {
    Mes& mes = Mes::Get();
    mes.Restaurar();
    auto components = mes.Programa().controller->Components();
    auto dao = mes.Programa().controller->DAO()->IdEmpresa(mes.Empresa());
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& chave = mes.Chaves()[i++ % mes.Chaves().size()];
        benchmark::DoNotOptimize(dao->NotaEletronica()->XmlContent(chave));
        app::data::EmTransacaoLocal(*components, [&] { dao->MensagemMorta()->Tipo(tmCloud)->Remover(chave, ""); });
    }
}
BENCHMARK(BM_Parte_BancoDeDados)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Parte_ListagemLocal(benchmark::State& state) {
    Mes& mes = Mes::Get();
    auto dao = mes.Programa().controller->DAO()->IdEmpresa(mes.Empresa());
    for (auto _ : state) benchmark::DoNotOptimize(dao->NotaEletronica()->ListarAutorizadas(Inicio(), Fim()));
}
BENCHMARK(BM_Parte_ListagemLocal)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cloud's presence check: one HTTP round trip on the loopback, its answer read into a model.
void BM_Parte_ConsultaQor(benchmark::State& state) {
    Mes& mes = Mes::Get();
    mes.Restaurar();
    TVelquarineClient& client = mes.Programa().controller->Components()->Client(taProducao);
    client.IdEmpresa(mes.Empresa());
    client.NFCe().NotaFiscal().Importar("1", mes.Chaves().front(), mes.Envelopes().front());
    for (auto _ : state) benchmark::DoNotOptimize(client.NFCe().NotaFiscal().ConsultarChaveNFCe(mes.Chaves().front()));
}
BENCHMARK(BM_Parte_ConsultaQor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cloud import: Base64 of the XML, the JSON body, the round trip, the answer read.
void BM_Parte_ImportacaoQor(benchmark::State& state) {
    Mes& mes = Mes::Get();
    // Restaurar starts a new cloud on another port: the client is asked for again after each
    // one, as the services do before every use, so that it points at the new address.
    auto cliente = [&]() -> TVelquarineClient& {
        TVelquarineClient& c = mes.Programa().controller->Components()->Client(taProducao);
        c.IdEmpresa(mes.Empresa());
        return c;
    };
    mes.Restaurar();
    TVelquarineClient* client = &cliente();
    std::size_t i = 0;
    for (auto _ : state) {
        if (i == mes.Chaves().size()) {
            state.PauseTiming();
            mes.Restaurar();
            client = &cliente();
            i = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(client->NFCe().NotaFiscal().Importar("1", mes.Chaves()[i], mes.Envelopes()[i]));
        ++i;
    }
}
BENCHMARK(BM_Parte_ImportacaoQor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Of the import, the client's own work: the XML's Base64 and the answer's JSON read into a note.
void BM_Parte_JsonEBase64(benchmark::State& state) {
    Mes& mes = Mes::Get();
    const std::string resposta = R"({"_id":"a1","RP":"1","numeroNota":1,"serie":"1","dataEmissao":"2026-03-01T00:00:00",)"
                                 R"("valorTotal":112.68,"situacao":"snAutorizada","protocolo":"135260000000001",)"
                                 R"("chaveEletronica":")" + mes.Chaves().front() + R"(","status":100,"modelo":"meNFCe",)"
                                 R"("xmlContent":)" + nlohmann::json(mes.Envelopes().front()).dump() + "}";
    for (auto _ : state) {
        benchmark::DoNotOptimize(plat::Base64Encode(mes.Envelopes().front()));
        benchmark::DoNotOptimize(vq::JsonParaModelo<vq::TVelquarineModeloNotaEletronica>(resposta));
    }
}
BENCHMARK(BM_Parte_JsonEBase64)->Unit(benchmark::kMicrosecond);

// The authority's round trip on the kept TLS connection: the consult of a note as it was sent,
// which gives its envelope.
void BM_Parte_ConsultaSefazTls(benchmark::State& state) {
    Mes& mes = Mes::Get();
    auto emissor = PrepararEmissor(mes.Empresa(), taProducao, mes.Programa().controller->DAO(),
                                   mes.Programa().controller->Components());
    const std::string& e = mes.Envelopes().front();
    const std::string enviado = e.substr(e.find("<NFe"), e.rfind("</NFe>") + 6 - e.find("<NFe"));
    for (auto _ : state) benchmark::DoNotOptimize(emissor->ConsultarChave(mes.Chaves().front(), enviado));
}
BENCHMARK(BM_Parte_ConsultaSefazTls)->Unit(benchmark::kMillisecond)->UseRealTime();

// The proof of authorisation read from a stored envelope.
void BM_Parte_ProvaDeAutorizacao(benchmark::State& state) {
    Mes& mes = Mes::Get();
    for (auto _ : state)
        benchmark::DoNotOptimize(app::servicos::XmlAutorizado(mes.Envelopes().front(), mes.Chaves().front()));
}
BENCHMARK(BM_Parte_ProvaDeAutorizacao)->Unit(benchmark::kMicrosecond);

}  // namespace
