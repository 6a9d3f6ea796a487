#pragma once
// The per-note cloud upload of step 3. For each note the processor:
//  1. makes sure its authorised XML is known: the stored XML, else the note's sending file
//     (a refusal of what the file holds names the file). An XML that proves the note's
//     authorisation (a protNFe of the note's own key with status 100 or 150, read from the
//     envelope) goes up as the notes collection reads it, UTF-8 behind the UTF-8 declaration,
//     stored or from the file alike; otherwise the tax authority is consulted and
//     the authorised XML it gives (the note as sent plus the authority's protNFe) is stored
//     as the note's content, in its own transaction, before the cloud is asked: a later
//     cloud failure keeps it;
//  2. asks the cloud for the note's key and imports the note unless the cloud holds it
//     authorised or cancelled;
//  3. runs its observers, which remove the note's messages from the cloud dead-message
//     queue, all in one transaction;
//  4. offers any failure to its error observers and, when none handles it, passes it on.
// Every sub-step writes a log line.
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/components.h"
#include "core/data/interfaces.h"
#include "core/model/classes.h"
#include "core/encadeavel.h"
#include "app/services/emissor/emissor_ibira.h"
#include "platform/format.h"

class IZarpelServiceImportarNotasQorNotaObserver;
class IZarpelServiceImportarNotasQorNotaObserverException;

// What the last Processar did with its note.
enum class TZarpelResultadoNotaQor {
    rnNenhum,     // nothing yet, or a failure an error observer handled
    rnImportada,  // imported into the cloud
    rnJaNoQor,    // the cloud held it already
};

class IZarpelServiceImportarNotasQorNota {
public:
    virtual ~IZarpelServiceImportarNotasQorNota() = default;
    virtual std::shared_ptr<IZarpelServiceImportarNotasQorNota> Components(std::shared_ptr<IZarpelComponents> value) = 0;
    virtual std::shared_ptr<IZarpelComponents> Components() = 0;
    virtual std::shared_ptr<IZarpelServiceImportarNotasQorNota> DAO(std::shared_ptr<IZarpelDAOFactory> value) = 0;
    virtual std::shared_ptr<IZarpelDAOFactory> DAO() = 0;
    // Kept lower-cased.
    virtual std::shared_ptr<IZarpelServiceImportarNotasQorNota> IdEmpresa(std::string_view value) = 0;
    virtual std::string IdEmpresa() = 0;
    // Borrowed from the import service, never freed here.
    virtual std::shared_ptr<IZarpelServiceImportarNotasQorNota> Emissor(TZarpelComponentsEmissorIbira* value) = 0;
    // The adapter set to the current note's environment (and that environment's CSC pair).
    virtual TZarpelComponentsEmissorIbira& Emissor() = 0;
    virtual std::shared_ptr<IZarpelServiceImportarNotasQorNota> XmlAutorizado(std::string value) = 0;
    virtual const std::string& XmlAutorizado() = 0;
    // The note being processed.
    virtual TZarpelModeloNotaEletronica& Nota() = 0;
    // Processes the note (borrowed for the call).
    virtual void Processar(TZarpelModeloNotaEletronica& nota) = 0;
    // What the last Processar did; rnNenhum until it went through.
    virtual TZarpelResultadoNotaQor Resultado() = 0;
    virtual std::shared_ptr<IZarpelServiceImportarNotasQorNota> AdicionarObserver(
        std::shared_ptr<IZarpelServiceImportarNotasQorNotaObserver> observer) = 0;
    virtual std::shared_ptr<IZarpelServiceImportarNotasQorNota> AdicionarObserverErro(
        std::shared_ptr<IZarpelServiceImportarNotasQorNotaObserverException> observer) = 0;
    // Writes a log line through the component façade.
    virtual void Log(std::string_view texto) = 0;
};

// Run after a note went through.
class IZarpelServiceImportarNotasQorNotaObserver {
public:
    virtual ~IZarpelServiceImportarNotasQorNotaObserver() = default;
    virtual std::string Nome() const = 0;
    virtual IZarpelServiceImportarNotasQorNotaObserver& Nota(const TZarpelModeloNotaEletronica& nota) = 0;
    virtual void Executar() = 0;
};

// Offered a failure; true when it has handled it.
class IZarpelServiceImportarNotasQorNotaObserverException {
public:
    virtual ~IZarpelServiceImportarNotasQorNotaObserverException() = default;
    virtual IZarpelServiceImportarNotasQorNotaObserverException& Nota(const TZarpelModeloNotaEletronica& nota) = 0;
    virtual IZarpelServiceImportarNotasQorNotaObserverException& Erro(std::exception_ptr erro) = 0;
    virtual bool Executar() = 0;
};

// A step of a note (the tax-authority consult), run by the note's invoker.
class IZarpelServiceImportarNotasQorNotaCommand {
public:
    virtual ~IZarpelServiceImportarNotasQorNotaCommand() = default;
    virtual std::string Nome() const = 0;
    virtual void Executar(TZarpelModeloNotaEletronica& nota) = 0;
};

class IZarpelServiceImportarNotasQorNotaInvoker {
public:
    virtual ~IZarpelServiceImportarNotasQorNotaInvoker() = default;
    virtual std::shared_ptr<IZarpelServiceImportarNotasQorNotaInvoker> Adicionar(
        std::shared_ptr<IZarpelServiceImportarNotasQorNotaCommand> command) = 0;
    // Each command after the line "Executando Command <name>."; the first failure passes on.
    virtual void Executar(TZarpelModeloNotaEletronica& nota) = 0;
};

class TZarpelServiceImportarNotasQorNota
    : public TZarpelEncadeavel<IZarpelServiceImportarNotasQorNota, TZarpelServiceImportarNotasQorNota,
                               TZarpelComComponents, TZarpelComDAO, TZarpelComIdEmpresaMinuscula> {
public:
    static std::shared_ptr<IZarpelServiceImportarNotasQorNota> New();

    std::shared_ptr<IZarpelServiceImportarNotasQorNota> Emissor(TZarpelComponentsEmissorIbira* value) override;
    TZarpelComponentsEmissorIbira& Emissor() override;
    std::shared_ptr<IZarpelServiceImportarNotasQorNota> XmlAutorizado(std::string value) override;
    const std::string& XmlAutorizado() override { return FXmlAutorizado; }
    TZarpelModeloNotaEletronica& Nota() override;
    void Processar(TZarpelModeloNotaEletronica& nota) override;
    TZarpelResultadoNotaQor Resultado() override { return FResultado; }
    std::shared_ptr<IZarpelServiceImportarNotasQorNota> AdicionarObserver(
        std::shared_ptr<IZarpelServiceImportarNotasQorNotaObserver> observer) override;
    std::shared_ptr<IZarpelServiceImportarNotasQorNota> AdicionarObserverErro(
        std::shared_ptr<IZarpelServiceImportarNotasQorNotaObserverException> observer) override;
    void Log(std::string_view texto) override;

private:
    // True when the cloud holds the note authorised or cancelled.
    bool ExisteNaQor();
    void Importar();
    void ExecutarObservers();

    TZarpelComponentsEmissorIbira* FEmissor = nullptr;
    TZarpelModeloNotaEletronica* FNota = nullptr;
    std::string FXmlAutorizado;
    TZarpelResultadoNotaQor FResultado = TZarpelResultadoNotaQor::rnNenhum;
    std::vector<std::shared_ptr<IZarpelServiceImportarNotasQorNotaObserver>> FObservers;
    std::vector<std::shared_ptr<IZarpelServiceImportarNotasQorNotaObserverException>> FObserversErro;
};

class TZarpelServiceImportarNotasQorNotaInvoker
    : public TZarpelEncadeavel<IZarpelServiceImportarNotasQorNotaInvoker, TZarpelServiceImportarNotasQorNotaInvoker> {
public:
    static std::shared_ptr<IZarpelServiceImportarNotasQorNotaInvoker> New(
        std::shared_ptr<IZarpelServiceImportarNotasQorNota> parent);
    explicit TZarpelServiceImportarNotasQorNotaInvoker(std::shared_ptr<IZarpelServiceImportarNotasQorNota> parent)
        : FParent(std::move(parent)) {}

    std::shared_ptr<IZarpelServiceImportarNotasQorNotaInvoker> Adicionar(
        std::shared_ptr<IZarpelServiceImportarNotasQorNotaCommand> command) override;
    void Executar(TZarpelModeloNotaEletronica& nota) override;

private:
    std::shared_ptr<IZarpelServiceImportarNotasQorNota> FParent;
    std::vector<std::shared_ptr<IZarpelServiceImportarNotasQorNotaCommand>> FCommands;
};

// The note's authorised XML: stored, else its sending file, else the tax authority's.
class TZarpelServiceImportarNotasQorNotaCommandConsultarSefaz : public IZarpelServiceImportarNotasQorNotaCommand {
public:
    static std::shared_ptr<IZarpelServiceImportarNotasQorNotaCommand> New(
        std::shared_ptr<IZarpelServiceImportarNotasQorNota> parent);
    explicit TZarpelServiceImportarNotasQorNotaCommandConsultarSefaz(std::shared_ptr<IZarpelServiceImportarNotasQorNota> parent)
        : FParent(std::move(parent)) {}
    std::string Nome() const override { return "TZarpelServiceImportarNotasQorNotaCommandConsultarSefaz"; }
    void Executar(TZarpelModeloNotaEletronica& nota) override;

private:
    std::shared_ptr<IZarpelServiceImportarNotasQorNota> FParent;
};

// The base of the observers: the processor, held weakly (the processor owns its observers);
// a line is logged only while the processor exists.
class TZarpelServiceImportarNotasQorNotaObserver : public IZarpelServiceImportarNotasQorNotaObserver {
public:
    explicit TZarpelServiceImportarNotasQorNotaObserver(std::weak_ptr<IZarpelServiceImportarNotasQorNota> parent)
        : FParent(std::move(parent)) {}

protected:
    template <typename... Args>
    void Log(std::string_view formato, const Args&... args) {
        if (auto parent = FParent.lock()) parent->Log(plat::Format(formato, args...));
    }
    std::weak_ptr<IZarpelServiceImportarNotasQorNota> FParent;
};

// Removes the note's messages from the cloud dead-message queue.
class TZarpelServiceImportarNotasQorNotaObserverRemoverFilaMorta : public TZarpelServiceImportarNotasQorNotaObserver {
public:
    static std::shared_ptr<IZarpelServiceImportarNotasQorNotaObserver> New(
        std::weak_ptr<IZarpelServiceImportarNotasQorNota> parent);
    using TZarpelServiceImportarNotasQorNotaObserver::TZarpelServiceImportarNotasQorNotaObserver;
    std::string Nome() const override { return "TZarpelServiceImportarNotasQorNotaObserverRemoverFilaMorta"; }
    IZarpelServiceImportarNotasQorNotaObserver& Nota(const TZarpelModeloNotaEletronica& nota) override;
    void Executar() override;

private:
    TZarpelModeloNotaEletronica FNota;
};

// Handles nothing: every failure reaches the import service, which logs it.
class TZarpelServiceImportarNotasQorNotaObserverExceptionLog : public IZarpelServiceImportarNotasQorNotaObserverException {
public:
    static std::shared_ptr<IZarpelServiceImportarNotasQorNotaObserverException> New(
        std::weak_ptr<IZarpelServiceImportarNotasQorNota> parent);
    explicit TZarpelServiceImportarNotasQorNotaObserverExceptionLog(std::weak_ptr<IZarpelServiceImportarNotasQorNota> parent)
        : FParent(std::move(parent)) {}
    IZarpelServiceImportarNotasQorNotaObserverException& Nota(const TZarpelModeloNotaEletronica& nota) override;
    IZarpelServiceImportarNotasQorNotaObserverException& Erro(std::exception_ptr erro) override;
    bool Executar() override { return false; }

private:
    std::weak_ptr<IZarpelServiceImportarNotasQorNota> FParent;
    TZarpelModeloNotaEletronica FNota;
    std::exception_ptr FError;
};
