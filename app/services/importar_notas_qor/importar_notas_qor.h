#pragma once
// Step 3: the local-to-cloud import. Brings the cloud service up to date with a company's
// local notes: it loads the notes to process through small commands (the notes of the cloud
// dead-message queue, the authorised local notes of a period that the cloud does not list,
// or every authorised contingency note of the period), prepares the emitter once per run for
// the first note's environment, and hands each note, one second after the previous one (also
// before the first), to the per-note processor (nota.h), which makes sure the note's
// authorised XML is known and imports it into the cloud.
//
// A cloud note counts as present only when it is authorised or cancelled there: a note the
// cloud holds in error, pending or in any other state does not hide the authorised local one.
//
// The pause goes through the process's sleeper (platform/clock.h), so tests and benchmarks
// run without waiting.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/components.h"
#include "core/data/interfaces.h"
#include "core/model/classes.h"
#include "core/encadeavel.h"
#include "app/services/emissor/emissor_ibira.h"
#include "platform/datetime.h"
#include "platform/exception.h"

class IZarpelServiceImportarNotasQor {
public:
    virtual ~IZarpelServiceImportarNotasQor() = default;
    virtual std::shared_ptr<IZarpelServiceImportarNotasQor> Components(std::shared_ptr<IZarpelComponents> value) = 0;
    virtual std::shared_ptr<IZarpelComponents> Components() = 0;
    virtual std::shared_ptr<IZarpelServiceImportarNotasQor> DAO(std::shared_ptr<IZarpelDAOFactory> value) = 0;
    virtual std::shared_ptr<IZarpelDAOFactory> DAO() = 0;
    // Kept lower-cased.
    virtual std::shared_ptr<IZarpelServiceImportarNotasQor> IdEmpresa(std::string_view value) = 0;
    virtual std::string IdEmpresa() = 0;
    virtual std::shared_ptr<IZarpelServiceImportarNotasQor> DataInicio(plat::TDateTime value) = 0;
    virtual plat::TDateTime DataInicio() = 0;
    virtual std::shared_ptr<IZarpelServiceImportarNotasQor> DataFim(plat::TDateTime value) = 0;
    virtual plat::TDateTime DataFim() = 0;
    // The notes of the last load, in the order they are processed.
    virtual TZarpelModeloNotaEletronicaLista& Notas() = 0;
    // Holds the adapter of the current run (the previous one is freed; the one already held
    // is kept as it is).
    virtual std::shared_ptr<IZarpelServiceImportarNotasQor> Emissor(std::unique_ptr<TZarpelComponentsEmissorIbira> value) = 0;
    // The adapter of the last preparation; null before the first.
    virtual TZarpelComponentsEmissorIbira* Emissor() = 0;
    // Logs how many notes came from `origem` and moves them to the end of Notas (`lista` ends
    // empty).
    virtual std::shared_ptr<IZarpelServiceImportarNotasQor> AdicionarNotas(TZarpelModeloNotaEletronicaLista& lista,
                                                                           std::string_view origem) = 0;
    // Every authorised contingency note of the period, then Executar. No window calls it.
    virtual void ImportarNotasLocais() = 0;
    // The notes of the cloud dead-message queue, then Executar.
    virtual void ImportarMensagensMortas() = 0;
    // Loads the authorised local notes of the period that the cloud lacks; their number. Nothing
    // is processed. A cloud that cannot be reached at all (plat::AccessFailure) ends the load
    // with a line naming it and the counts of a run that tried none of the local notes (as
    // Executar stops), Interrompido true, and 0; any other failing listing passes on. Either way
    // Notas is left empty.
    virtual int32_t ConsultarPendentes() = 0;
    // The company's messages in the cloud dead-message queue: what ImportarMensagensMortas
    // processes. The local queue is not counted: its contingency notes are step 1's.
    virtual int32_t QuantidadeMensagensMortas() = 0;
    // Processes the loaded notes; errors of one note are logged and the next follows, except a
    // failure every later note would repeat (the cloud or the authority unreachable, the
    // certificate unreadable: plat::AccessFailure), which ends the run with a line naming it in
    // place of "Processamento concluído." (core/fim_de_execucao.h). A run with notes then logs
    // their counts: "<n> nota(s) enviada(s) ao QOR, <n> já estava(m) no QOR, <n> com erro" and,
    // after a stop, ", <n> não tentada(s)". A preparation of the emitter that fails tries no
    // note and leaves them loaded: the cloud out of reach (for the company's certificate) stops
    // the run as above; any other failure logs "Erro ao consultar empresa/certificado no QOR:
    // <message>" and the counts, every note not tried.
    virtual void Executar() = 0;
    // True when the last load or run stopped at such a failure (its line "Processamento
    // interrompido: ..."); false before any and after any other.
    virtual bool Interrompido() = 0;
};

// A step of a load or of a run, run by the invoker.
class IZarpelServiceImportarNotasQorCommand {
public:
    virtual ~IZarpelServiceImportarNotasQorCommand() = default;
    // The class name the invoker logs.
    virtual std::string Nome() const = 0;
    virtual void Executar() = 0;
};

// Runs its commands in the order added, each after the line "Executando Command <name>."; the
// first failure passes on and the commands after it do not run.
class IZarpelServiceImportarNotasQorInvoker {
public:
    virtual ~IZarpelServiceImportarNotasQorInvoker() = default;
    virtual std::shared_ptr<IZarpelServiceImportarNotasQorInvoker> Adicionar(
        std::shared_ptr<IZarpelServiceImportarNotasQorCommand> command) = 0;
    virtual void Executar() = 0;
};

class TZarpelServiceImportarNotasQor
    : public TZarpelEncadeavel<IZarpelServiceImportarNotasQor, TZarpelServiceImportarNotasQor, TZarpelComComponents,
                               TZarpelComDAO, TZarpelComIdEmpresaMinuscula, TZarpelComPeriodo> {
public:
    static std::shared_ptr<IZarpelServiceImportarNotasQor> New();

    TZarpelModeloNotaEletronicaLista& Notas() override { return FNotas; }
    std::shared_ptr<IZarpelServiceImportarNotasQor> Emissor(std::unique_ptr<TZarpelComponentsEmissorIbira> value) override;
    TZarpelComponentsEmissorIbira* Emissor() override { return FEmissor.get(); }
    std::shared_ptr<IZarpelServiceImportarNotasQor> AdicionarNotas(TZarpelModeloNotaEletronicaLista& lista,
                                                                   std::string_view origem) override;
    void ImportarNotasLocais() override;
    void ImportarMensagensMortas() override;
    int32_t ConsultarPendentes() override;
    int32_t QuantidadeMensagensMortas() override;
    void Executar() override;
    bool Interrompido() override { return FInterrompido; }

    // What a run did with its notes.
    struct Contagem {
        int enviadas = 0, jaNoQor = 0, erros = 0;
    };

private:
    void Log(std::string_view texto);
    // The run's last lines (core/fim_de_execucao.h); a stop at `interrupcao` marks the service
    // Interrompido.
    void Encerrar(const Contagem& contagem, const plat::AccessFailure* interrupcao, int naoTentadas);

    TZarpelModeloNotaEletronicaLista FNotas;
    std::unique_ptr<TZarpelComponentsEmissorIbira> FEmissor;
    bool FInterrompido = false;
};

// The same as TZarpelServiceImportarNotasQor::New.
std::shared_ptr<IZarpelServiceImportarNotasQor> NewServiceImportarNotasQor();
