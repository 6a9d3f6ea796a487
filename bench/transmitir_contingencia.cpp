// Step 1 over 1,000 pending contingency notes of one company against the loopback tax authority
// (mutual TLS) and the SQLite local store, through the program's own service: notes per
// second and the time of one note, beside its anchor measured in the same run: the authority's
// part of a note (its consult round trips and its transmission, `ancora_ms`). Then the parts
// of one note, to show where the time goes: the authority's round trip (a consult on the kept
// connection), a transmission (loading, schema validation, SOAP over TLS, the envelope), the
// schema validation alone, the database reads and the transaction that records the note (per
// note of a run, with empty dead-message queues and with 20,000 messages in each), the note's
// file, a log line, the outbox message's JSON, and the proof read from the envelope. No note is
// signed on this road: the contingency notes are signed already and go as they are.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/data/transacao.h"
#include "core/model/nota_json.h"
#include "app/services/comum/xml_autorizado.h"
#include "app/services/emissor/emissor_ibira.h"
#include "app/services/preparar_emissor/preparar_emissor.h"
#include "app/services/transmitir_contingencia/transmitir_contingencia.h"
#include "app/services/passos_support.h"
#include "platform/files.h"
#include "platform/format.h"
#include "sefaz/component/nfe_componente.h"
#include "sefaz/component/nfe_notas_fiscais.h"

namespace {

constexpr int kNotasPorEmpresa = 10000;  // 2 of every 20 are pending: 1,000 pending notes

plat::TDateTime Inicio() { return plat::EncodeDate(testing_app::DemoProgram::kYear, testing_app::DemoProgram::kMonth, 1); }
plat::TDateTime Fim() { return plat::EncodeDate(testing_app::DemoProgram::kYear, testing_app::DemoProgram::kMonth, 31); }

// The demonstration month with its loopback services, and a pristine copy of its local file.
class Mes {
public:
    static Mes& Get() {
        static Mes mes;
        return mes;
    }

    testing_app::ProgramaPassos& Programa() { return *programa_; }
    std::string Empresa() const { return testing_app::ProgramaPassos::IdEmpresa(); }

    // The local file as built, and a new authority that knows none of the notes.
    void Restaurar() {
        programa_->controller->Components()->Connection()->Connection()->Close();
        std::filesystem::copy_file(copia_, programa_->demo.folder / demo::kLocalFileName,
                                   std::filesystem::copy_options::overwrite_existing);
        for (const auto& f : plat::ListFiles(TZarpelResources::PathXmlNFCe(Empresa())))
            plat::DeleteFileIfExists(TZarpelResources::PathXmlNFCe(Empresa()) + f);
    }

    // Every pending note's contingency XML.
    const std::vector<std::string>& Xmls() {
        if (xmls_.empty()) {
            auto dao = programa_->controller->DAO()->IdEmpresa(Empresa())->NotaEletronica();
            for (const auto& n : dao->ListarContingenciasPendentes(taProducao, Inicio(), Fim()))
                xmls_.push_back(dao->XmlContent(n.ChaveEletronica()));
        }
        return xmls_;
    }

private:
    Mes() : programa_(std::make_unique<testing_app::ProgramaPassos>(kNotasPorEmpresa)) {
        copia_ = programa_->demo.folder / "copia.sqlite";
        std::filesystem::copy_file(programa_->demo.folder / demo::kLocalFileName, copia_);
        programa_->controller->Components()->Log()->OnLog(nullptr);
        std::fprintf(stderr, "%zu pending contingency notes\n", Xmls().size());
    }

    std::unique_ptr<testing_app::ProgramaPassos> programa_;
    std::string copia_;
    std::vector<std::string> xmls_;
};

// An adapter prepared as the step prepares it, against an authority of its own.
struct Emissor {
    fakes::SefazAutorizadora sefaz;
    std::unique_ptr<TZarpelComponentsEmissorIbira> emissor;
    explicit Emissor(Mes& mes)
        : sefaz([&] {
              fakes::ConfiguracaoSefaz c;
              c.caConfiavelPem = mes.Programa().AutoridadePem();
              return c;
          }()) {
        plat::WriteFileAtomic(mes.Programa().demo.folder / "IbiraNFeServicos.ini", sefaz.SecaoTabelaServicos("SP", 'P'));
        emissor = PrepararEmissor(mes.Empresa(), taProducao, mes.Programa().controller->DAO(),
                                  mes.Programa().controller->Components());
    }
};

// The mean of `n` runs of f, in milliseconds: the new connections a server's close asks for
// included, as the step meets them.
template <typename F>
double MediaMs(int n, F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) f(i);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / n;
}

// The authority's part of a note, measured in the same run against an authority of its own:
// one consult round trip and one transmission (each through the adapter, on its kept TLS
// connection), weighed by the exchanges a note of the step makes.
struct Ancora {
    double consultaMs = 0, transmissaoMs = 0;
    explicit Ancora(Mes& mes) {
        Emissor e(mes);
        const std::string chave = app::servicos::ChaveDoXml(mes.Xmls().front());
        e.emissor->ConsultarChave(chave, "");  // the connection made
        consultaMs = MediaMs(200, [&](int) { benchmark::DoNotOptimize(e.emissor->ConsultarChave(chave, "")); });
        transmissaoMs = MediaMs(200, [&](int i) {
            benchmark::DoNotOptimize(e.emissor->Transmitir(mes.Xmls()[static_cast<std::size_t>(i) % mes.Xmls().size()]));
        });
    }
};

void BM_Passo1_MilNotas(benchmark::State& state) {
    Mes& mes = Mes::Get();
    const Ancora ancora(mes);
    int64_t notas = 0, consultas = 0, transmissoes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mes.Restaurar();
        fakes::SefazAutorizadora sefaz([&] {
            fakes::ConfiguracaoSefaz c;
            c.caConfiavelPem = mes.Programa().AutoridadePem();
            return c;
        }());
        plat::WriteFileAtomic(mes.Programa().demo.folder / "IbiraNFeServicos.ini", sefaz.SecaoTabelaServicos("SP", 'P'));
        auto servico = mes.Programa().controller->Service()->TransmitirContingencia();
        servico->IdEmpresa(mes.Empresa())->Ambiente(taProducao)->DataInicio(Inicio())->DataFim(Fim())->ChaveEletronica("");
        notas = servico->Carregar();
        state.ResumeTiming();
        servico->Executar();
        state.PauseTiming();
        for (const auto& r : sefaz.Requisicoes())
            ++(r.path == fakes::SefazAutorizadora::kCaminhoConsulta ? consultas : transmissoes);
        if (static_cast<int64_t>(sefaz.Notas().size()) != notas) {
            state.SkipWithError("not every note was authorised");
            break;
        }
        state.ResumeTiming();
    }
    const double total = static_cast<double>(notas * state.iterations());
    state.counters["notas"] = static_cast<double>(notas);
    state.counters["notas/s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
    state.counters["por_nota"] = benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // beside it, the authority's part of a note: its consults and its transmission
    const double consultasPorNota = static_cast<double>(consultas) / total;
    const double transmissoesPorNota = static_cast<double>(transmissoes) / total;
    state.counters["consulta_ms"] = ancora.consultaMs;
    state.counters["transmissao_ms"] = ancora.transmissaoMs;
    state.counters["consultas_nota"] = consultasPorNota;
    state.counters["ancora_ms"] = consultasPorNota * ancora.consultaMs + transmissoesPorNota * ancora.transmissaoMs;
}
BENCHMARK(BM_Passo1_MilNotas)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

// The authority's round trip on the kept TLS connection: the consult by key.
void BM_Parte_ConsultaTls(benchmark::State& state) {
    Mes& mes = Mes::Get();
    Emissor e(mes);
    const std::string chave = app::servicos::ChaveDoXml(mes.Xmls().front());
    for (auto _ : state) benchmark::DoNotOptimize(e.emissor->ConsultarChave(chave, ""));
}
BENCHMARK(BM_Parte_ConsultaTls)->Unit(benchmark::kMillisecond)->UseRealTime();

// One transmission: the note loaded, validated against the schema, sent, its envelope made.
void BM_Parte_Transmissao(benchmark::State& state) {
    Mes& mes = Mes::Get();
    Emissor e(mes);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto r = e.emissor->Transmitir(mes.Xmls()[i++ % mes.Xmls().size()]);
        if (!r.Autorizada) state.SkipWithError("not authorised");
    }
}
BENCHMARK(BM_Parte_Transmissao)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);

// The schema validation of a loaded note alone.
void BM_Parte_ValidacaoSchema(benchmark::State& state) {
    Mes& mes = Mes::Get();
    TZarpelComponentsEmissorIbira emissor;
    TIbiraNFe& nfe = emissor.Componente();
    nfe.NotasFiscais().LoadFromString(mes.Xmls().front());
    for (auto _ : state) nfe.NotasFiscais().Items(0).Validar();
}
BENCHMARK(BM_Parte_ValidacaoSchema)->Unit(benchmark::kMillisecond)->UseRealTime();

// The dead-message queues of a run: every message of the company gone, then `porFila` in each
// table, each the note JSON the local product writes: with `dasPendentes`, one naming each
// pending note (by key in the local table, by contingency key in the cloud one) and the rest
// other notes; without, all of them other notes.
void EncherFilas(Mes& mes, const TZarpelModeloNotaEletronicaLista& notas, int porFila, bool dasPendentes) {
    auto components = mes.Programa().controller->Components();
    app::data::EmTransacaoLocal(*components, [&] {
        for (const TZarpelTipoMensagem tipo : {tmLocal, tmCloud}) {
            const std::string tabela = TabelaMensagemMorta(tipo);
            components->Connection()->Query()->Add("delete from " + tabela).ExecSQL();
            for (int i = 0; i < porFila; ++i) {
                TZarpelModeloNotaEletronica nota;
                if (dasPendentes && i < static_cast<int>(notas.size())) {
                    const auto& pendente = notas[static_cast<std::size_t>(i)];
                    nota = pendente;
                    if (tipo == tmCloud) nota.ChaveEletronica("").ChaveContingencia(pendente.ChaveContingencia());
                } else {
                    nota.ChaveEletronica(plat::Format("3526031845639200016365901%010d1%08d", i, i))
                        .ChaveContingencia(plat::Format("3526031845639200016365901%010d9%08d", i, i))
                        .NumeroNota(i)
                        .Serie("1")
                        .ValorTotal(12.5);
                }
                components->Connection()
                    ->Query()
                    ->AddFormat("insert into %s (Id, IdEmpresa, Mensagem) values (:id, :e, :m)", tabela)
                    .ParamText("id", plat::Format("%c%08d", tipo == tmLocal ? 'L' : 'C', i))
                    .ParamText("e", mes.Empresa())
                    .ParamText("m", app::NotaEletronicaParaJson(nota))
                    .ExecSQL();
            }
        }
    });
}

// The database of a run, per note: each pending note's contingency XML read, then its
// authorisation recorded in one transaction (row, content, outbox under a savepoint, both
// dead-message tables, found as the step finds them: each table read once a run into an index
// of the keys its messages name, each note's messages deleted by id). Arguments: messages in
// each queue, and whether the pending notes have one each among them. With no dead message,
// with 20,000 of other notes (the queue's size alone: against none, what reading it once a run
// costs each note), with each pending note's own message alone (1,000) and with those among
// 20,000 (against 1,000: the queue's size again, now with each note's own messages deleted;
// what 1,000 adds to none is that deletion, the note's own work).
void BM_Parte_BancoDeDados(benchmark::State& state) {
    Mes& mes = Mes::Get();
    auto components = mes.Programa().controller->Components();
    auto dao = mes.Programa().controller->DAO()->IdEmpresa(mes.Empresa());
    const std::string envelope = mes.Xmls().front();
    int64_t notasProcessadas = 0, removidas = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mes.Restaurar();
        const auto notas = dao->NotaEletronica()->ListarContingenciasPendentes(taProducao, Inicio(), Fim());
        EncherFilas(mes, notas, static_cast<int>(state.range(0)), state.range(1) != 0);
        // the filling is put into the file now (a write-ahead log is emptied when its last
        // connection closes), not by a note's commit
        components->Connection()->Connection()->Close();
        state.ResumeTiming();
        std::optional<TZarpelIndiceMensagensMortas> indices[2];
        for (TZarpelModeloNotaEletronica nota : notas) {
            benchmark::DoNotOptimize(dao->NotaEletronica()->XmlContent(nota.ChaveEletronica()));
            app::data::EmTransacaoLocal(*components, [&] {
                dao->NotaEletronica()->MarcarAutorizada(nota.ChaveEletronica(), nota.ChaveEletronica(), "",
                                                        "135260000000001", 100);
                dao->NotaEletronicaContent()->Salvar(nota, nota.ChaveEletronica(), envelope);
                app::data::SobSavepointLocal(*components, "integracao_qor",
                                             [&] { dao->MensagemCloud()->EnfileirarIntegracao(nota); });
                for (const TZarpelTipoMensagem tipo : {tmLocal, tmCloud}) {
                    auto mortas = dao->MensagemMorta()->Tipo(tipo);
                    if (!indices[tipo]) indices[tipo] = mortas->Indexar();
                    const auto ids = indices[tipo]->Ids(nota.ChaveEletronica(), nota.ChaveContingencia());
                    if (!ids.empty() && mortas->RemoverIds(ids)) ++removidas;
                }
            });
        }
        notasProcessadas += static_cast<int64_t>(notas.size());
    }
    if (removidas != (state.range(1) != 0 ? 2 * notasProcessadas : 0))
        state.SkipWithError("the dead messages deleted are not the pending notes' own");
    state.counters["notas"] = static_cast<double>(notasProcessadas) / static_cast<double>(state.iterations());
    state.counters["por_nota"] =
        benchmark::Counter(static_cast<double>(notasProcessadas), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Parte_BancoDeDados)
    ->ArgNames({"mortas", "proprias"})
    ->Args({0, 0})
    ->Args({20000, 0})
    ->Args({1000, 1})
    ->Args({20000, 1})
    ->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

// The note's XML file: written under a temporary name, flushed, renamed after the commit.
void BM_Parte_ArquivoXml(benchmark::State& state) {
    Mes& mes = Mes::Get();
    const std::string pasta = TZarpelResources::PathXmlNFCe(mes.Empresa());
    const std::string xml = mes.Xmls().front();
    for (auto _ : state) {
        plat::StagedFile arquivo(pasta + "bench-nfe.xml", xml);
        arquivo.Commit();
    }
    plat::DeleteFileIfExists(pasta + "bench-nfe.xml");
}
BENCHMARK(BM_Parte_ArquivoXml)->Unit(benchmark::kMillisecond)->UseRealTime();

// One log line: the daily file opened, appended to and closed (a note writes about ten).
void BM_Parte_LinhaDeLog(benchmark::State& state) {
    auto log = Mes::Get().Programa().controller->Components()->Log();
    for (auto _ : state) log->Log("  SEFAZ: retorno %d - %s.", 100, std::string("Autorizado o uso da NF-e"));
}
BENCHMARK(BM_Parte_LinhaDeLog)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The outbox message's JSON.
void BM_Parte_JsonFila(benchmark::State& state) {
    TZarpelModeloNotaEletronica nota;
    nota.ChaveEletronica("35260318456392000163659010000000071123456785").NumeroNota(7).Serie("1").ValorTotal(12.5);
    for (auto _ : state) benchmark::DoNotOptimize(app::NotaEletronicaParaJson(nota));
}
BENCHMARK(BM_Parte_JsonFila)->Unit(benchmark::kMicrosecond);

// The proof of authorisation read from an envelope, before it is stored.
void BM_Parte_ProvaDeAutorizacao(benchmark::State& state) {
    Mes& mes = Mes::Get();
    Emissor e(mes);
    const auto r = e.emissor->Transmitir(mes.Xmls().back());
    for (auto _ : state) benchmark::DoNotOptimize(app::servicos::XmlAutorizado(r.XmlAutorizado, r.ChaveAutorizada));
}
BENCHMARK(BM_Parte_ProvaDeAutorizacao)->Unit(benchmark::kMicrosecond);

}  // namespace
