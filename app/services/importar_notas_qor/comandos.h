#pragma once
// The invoker and the commands of the local-to-cloud import. Each is made for one operation
// of the service and released at its end; each holds the service, so the service lives at
// least as long as the operation.
#include <memory>
#include <string>
#include <vector>

#include "core/encadeavel.h"
#include "app/services/importar_notas_qor/importar_notas_qor.h"

class TZarpelServiceImportarNotasQorInvoker
    : public TZarpelEncadeavel<IZarpelServiceImportarNotasQorInvoker, TZarpelServiceImportarNotasQorInvoker> {
public:
    static std::shared_ptr<IZarpelServiceImportarNotasQorInvoker> New(std::shared_ptr<IZarpelServiceImportarNotasQor> parent);
    explicit TZarpelServiceImportarNotasQorInvoker(std::shared_ptr<IZarpelServiceImportarNotasQor> parent)
        : FParent(std::move(parent)) {}

    std::shared_ptr<IZarpelServiceImportarNotasQorInvoker> Adicionar(
        std::shared_ptr<IZarpelServiceImportarNotasQorCommand> command) override;
    void Executar() override;

private:
    std::shared_ptr<IZarpelServiceImportarNotasQor> FParent;
    std::vector<std::shared_ptr<IZarpelServiceImportarNotasQorCommand>> FCommands;
};

// The base of the commands: the service they work on.
class TZarpelServiceImportarNotasQorCommand : public IZarpelServiceImportarNotasQorCommand {
public:
    explicit TZarpelServiceImportarNotasQorCommand(std::shared_ptr<IZarpelServiceImportarNotasQor> parent)
        : FParent(std::move(parent)) {}

protected:
    std::shared_ptr<IZarpelServiceImportarNotasQor> FParent;
};

// Every authorised note of the period that carries a contingency key ("nfce_notaeletronica").
class TZarpelServiceImportarNotasQorCommandCarregarNotas : public TZarpelServiceImportarNotasQorCommand {
public:
    using TZarpelServiceImportarNotasQorCommand::TZarpelServiceImportarNotasQorCommand;
    static std::shared_ptr<IZarpelServiceImportarNotasQorCommand> New(std::shared_ptr<IZarpelServiceImportarNotasQor> parent);
    std::string Nome() const override { return "TZarpelServiceImportarNotasQorCommandCarregarNotas"; }
    void Executar() override;
};

// The notes of the cloud dead-message queue ("nfce_mensagemcloud_morta").
class TZarpelServiceImportarNotasQorCommandCarregarNotasMensagensMortas : public TZarpelServiceImportarNotasQorCommand {
public:
    using TZarpelServiceImportarNotasQorCommand::TZarpelServiceImportarNotasQorCommand;
    static std::shared_ptr<IZarpelServiceImportarNotasQorCommand> New(std::shared_ptr<IZarpelServiceImportarNotasQor> parent);
    std::string Nome() const override { return "TZarpelServiceImportarNotasQorCommandCarregarNotasMensagensMortas"; }
    void Executar() override;
};

// A new emitter adapter for the company and the first note's environment.
class TZarpelServiceImportarNotasQorCommandPrepararEmissor : public TZarpelServiceImportarNotasQorCommand {
public:
    using TZarpelServiceImportarNotasQorCommand::TZarpelServiceImportarNotasQorCommand;
    static std::shared_ptr<IZarpelServiceImportarNotasQorCommand> New(std::shared_ptr<IZarpelServiceImportarNotasQor> parent);
    std::string Nome() const override { return "TZarpelServiceImportarNotasQorCommandPrepararEmissor"; }
    void Executar() override;
};

// The authorised local notes of the period whose key the cloud does not list as authorised or
// cancelled, in any environment found among them (one listing per environment). A listing that
// fails passes on, every local note left in Notas: none was compared.
class TZarpelServiceImportarNotasQorCommandConsultarNotasNaQor : public TZarpelServiceImportarNotasQorCommand {
public:
    using TZarpelServiceImportarNotasQorCommand::TZarpelServiceImportarNotasQorCommand;
    static std::shared_ptr<IZarpelServiceImportarNotasQorCommand> New(std::shared_ptr<IZarpelServiceImportarNotasQor> parent);
    std::string Nome() const override { return "TZarpelServiceImportarNotasQorCommandConsultarNotasNaQor"; }
    void Executar() override;
};
