/*
 * Drives the local-to-cloud import. Each public entry point builds a one-command invoker over the
 * service itself and lets that command fill FNotas; every entry point except ConsultarPendentes
 * then calls Executar. Executar prepares the emitter through another command, then wires a
 * per-note processor with the dead-queue observer, the logging error observer, the components, the
 * data access, the company and the borrowed emitter, and feeds it the loaded notes one by one.
 * Outcomes accumulate in a Contagem, and Encerrar writes the closing lines and sets FInterrompido,
 * which Executar and ConsultarPendentes reset on entry.
 */
#include "app/services/importar_notas_qor/importar_notas_qor.h"

#include <optional>

#include "core/fim_de_execucao.h"
#include "app/services/importar_notas_qor/comandos.h"
#include "app/services/importar_notas_qor/nota.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

// The three counts in the order the closing line reports them; a default Contagem gives three
// zeros, as used when no note was tried.
std::vector<app::servicos::TItemContagem> ItensContagem(const TZarpelServiceImportarNotasQor::Contagem& c) {
    return {{c.enviadas, "nota(s) enviada(s) ao QOR"}, {c.jaNoQor, "já estava(m) no QOR"}, {c.erros, "com erro"}};
}

}  // namespace

// Built through make_shared because every operation passes shared_from_this() to its invoker and
// commands.
std::shared_ptr<IZarpelServiceImportarNotasQor> TZarpelServiceImportarNotasQor::New() {
    return std::make_shared<TZarpelServiceImportarNotasQor>();
}

std::shared_ptr<IZarpelServiceImportarNotasQor> NewServiceImportarNotasQor() { return TZarpelServiceImportarNotasQor::New(); }

std::shared_ptr<IZarpelServiceImportarNotasQor> TZarpelServiceImportarNotasQor::Emissor(
    std::unique_ptr<TZarpelComponentsEmissorIbira> value) {
    if (value.get() == FEmissor.get())
        (void)value.release();  // the one already held: one owner only
    else
        FEmissor = std::move(value);
    return Encadear();
}

// Every logging path needs components set first; without them any operation that logs throws.
void TZarpelServiceImportarNotasQor::Log(std::string_view texto) {
    if (!FComponents) throw plat::Exception("Serviço de importação para o QOR sem componentes.");
    FComponents->Log()->Log(texto);
}

// Appends rather than replaces, so several sources can feed one run, and the count is logged
// before the move. Clearing afterwards drops the moved-from elements, so the caller's list ends
// empty.
std::shared_ptr<IZarpelServiceImportarNotasQor> TZarpelServiceImportarNotasQor::AdicionarNotas(
    TZarpelModeloNotaEletronicaLista& lista, std::string_view origem) {
    Log(plat::Format("%d notas encontradas em %s; serão processadas todas (o XML será consultado na SEFAZ quando "
                     "faltar).",
                     static_cast<int>(lista.size()), std::string(origem)));
    for (auto& nota : lista) FNotas.push_back(std::move(nota));
    lista.clear();
    return Encadear();
}

void TZarpelServiceImportarNotasQor::ImportarNotasLocais() {
    // If the load command throws, the exception leaves here and Executar never runs.
    TZarpelServiceImportarNotasQorInvoker::New(shared_from_this())
        ->Adicionar(TZarpelServiceImportarNotasQorCommandCarregarNotas::New(shared_from_this()))
        ->Executar();
    Executar();
}

void TZarpelServiceImportarNotasQor::ImportarMensagensMortas() {
    TZarpelServiceImportarNotasQorInvoker::New(shared_from_this())
        ->Adicionar(TZarpelServiceImportarNotasQorCommandCarregarNotasMensagensMortas::New(shared_from_this()))
        ->Executar();
    Executar();
}

int32_t TZarpelServiceImportarNotasQor::ConsultarPendentes() {
    // Reset so a stop from an earlier load or run does not linger; only Encerrar sets it again.
    FInterrompido = false;
    try {
        TZarpelServiceImportarNotasQorInvoker::New(shared_from_this())
            ->Adicionar(TZarpelServiceImportarNotasQorCommandConsultarNotasNaQor::New(shared_from_this()))
            ->Executar();
    } catch (const std::exception& e) {
        // the notes still held are those the listing never got to compare
        const int naoComparadas = static_cast<int>(FNotas.size());
        // Cleared before deciding whether to rethrow, so a failure that is not an access failure
        // also leaves no half-compared list behind.
        FNotas.clear();
        const plat::AccessFailure* falha = plat::AccessFailureOf(e);
        if (!falha) throw;
        Encerrar({}, falha, naoComparadas);
        return 0;
    }
    return static_cast<int32_t>(FNotas.size());
}

int32_t TZarpelServiceImportarNotasQor::QuantidadeMensagensMortas() {
    if (!FDAO) throw plat::Exception("Serviço de importação para o QOR sem acesso aos dados.");
    return FDAO->IdEmpresa(FIdEmpresa)->MensagemMorta()->Tipo(tmCloud)->Quantidade();
}

void TZarpelServiceImportarNotasQor::Executar() {
    FInterrompido = false;
    // With no notes there is a single closing line and no counts, and FInterrompido stays false.
    if (FNotas.empty()) {
        Log("Processamento concluído.");
        return;
    }
    Log("Autenticando no QOR...");
    // Fixed before the loop: it bounds the iteration and is the base of naoTentadas.
    const int quantidade = static_cast<int>(FNotas.size());
    try {
        TZarpelServiceImportarNotasQorInvoker::New(shared_from_this())
            ->Adicionar(TZarpelServiceImportarNotasQorCommandPrepararEmissor::New(shared_from_this()))
            ->Executar();
    } catch (const std::exception& e) {
        // no note tried; they stay loaded
        if (const plat::AccessFailure* falha = plat::AccessFailureOf(e)) {
            Encerrar({}, falha, quantidade);
            return;
        }
        Log(plat::Format("Erro ao consultar empresa/certificado no QOR: %s", std::string(e.what())));
        std::vector<app::servicos::TItemContagem> itens = ItensContagem({});
        itens.push_back({quantidade, "não tentada(s)"});
        Log(app::servicos::LinhaContagem(itens));
        return;
    }

    const auto processador = TZarpelServiceImportarNotasQorNota::New();
    processador->AdicionarObserver(TZarpelServiceImportarNotasQorNotaObserverRemoverFilaMorta::New(processador))
        ->AdicionarObserverErro(TZarpelServiceImportarNotasQorNotaObserverExceptionLog::New(processador))
        ->Components(FComponents)
        ->DAO(FDAO)
        ->IdEmpresa(FIdEmpresa)
        ->Emissor(FEmissor.get());

    Contagem contagem;
    int tentadas = 0;
    std::optional<plat::AccessFailure> interrupcao;
    // The second bound keeps the index valid if FNotas shrinks during the run.
    for (std::size_t i = 0; i < static_cast<std::size_t>(quantidade) && i < FNotas.size(); ++i) {
        TZarpelModeloNotaEletronica& nota = FNotas[i];
        // Counted before the attempt, so a note that stops the run counts as tried and as an
        // error. With 5 notes and an access failure on the third, tentadas is 3, erros includes
        // that note, and 2 are reported not tried.
        ++tentadas;
        try {
            plat::Sleeper().Sleep(1000);
            processador->Processar(nota);
            switch (processador->Resultado()) {
                case TZarpelResultadoNotaQor::rnImportada: ++contagem.enviadas; break;
                case TZarpelResultadoNotaQor::rnJaNoQor: ++contagem.jaNoQor; break;
                case TZarpelResultadoNotaQor::rnNenhum: ++contagem.erros; break;  // a failure an observer took
            }
        } catch (const std::exception& e) {
            ++contagem.erros;
            // every later note would fail alike: the cloud, the authority or the certificate; the
            // line that ends the run names it
            if (const plat::AccessFailure* falha = plat::AccessFailureOf(e)) {
                interrupcao = *falha;
                break;
            }
            Log(plat::Format("Erro ao processar nota %s: %s", nota.ChaveEletronica(), std::string(e.what())));
        }
    }
    Encerrar(contagem, interrupcao ? &*interrupcao : nullptr, quantidade - tentadas);
}

void TZarpelServiceImportarNotasQor::Encerrar(const Contagem& contagem, const plat::AccessFailure* interrupcao,
                                              int naoTentadas) {
    if (interrupcao) FInterrompido = true;
    for (const std::string& linha :
         app::servicos::LinhasDeEncerramento("Processamento concluído.", ItensContagem(contagem), interrupcao, naoTentadas))
        Log(linha);
}
