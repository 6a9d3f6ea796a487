/*
 * Holds the commands of the cloud import step and the invoker that runs them, all sharing the
 * parent service's state: note list, period, company, DAO and components. The invoker runs the
 * added commands in the order added, logging each name first. The two load commands replace the
 * parent's list with authorised notes, contingency ones included, from the local notes table, or
 * with the notes of the dead cloud messages. The emitter command needs a load to have left at
 * least one note, since it reads the first note's environment. The consult command keeps only the
 * local authorised notes that the cloud does not list as authorised or cancelled.
 */
#include "app/services/importar_notas_qor/comandos.h"

#include <algorithm>
#include <set>

#include "app/services/preparar_emissor/preparar_emissor.h"
#include "cloudclient/client.h"
#include "cloudclient/groups.h"
#include "platform/format.h"

namespace {

// Every data access is scoped to the parent's company id.
std::shared_ptr<IZarpelDAOFactory> Dao(IZarpelServiceImportarNotasQor& servico) {
    return servico.DAO()->IdEmpresa(servico.IdEmpresa());
}

void Log(IZarpelServiceImportarNotasQor& servico, std::string_view texto) { servico.Components()->Log()->Log(texto); }

// The cloud holds the note as the local base should see it: authorised, or cancelled since.
bool PresenteNaQor(vq::TVQSituacaoNota situacao) {
    return situacao == vq::TVQSituacaoNota::snAutorizada || situacao == vq::TVQSituacaoNota::snCancelada;
}

}  // namespace

std::shared_ptr<IZarpelServiceImportarNotasQorInvoker> TZarpelServiceImportarNotasQorInvoker::New(
    std::shared_ptr<IZarpelServiceImportarNotasQor> parent) {
    return std::make_shared<TZarpelServiceImportarNotasQorInvoker>(std::move(parent));
}

// Commands run in the order they were added; returns the invoker for chaining.
std::shared_ptr<IZarpelServiceImportarNotasQorInvoker> TZarpelServiceImportarNotasQorInvoker::Adicionar(
    std::shared_ptr<IZarpelServiceImportarNotasQorCommand> command) {
    FCommands.push_back(std::move(command));
    return Encadear();
}

// An exception from one command stops the rest, and no later command runs.
void TZarpelServiceImportarNotasQorInvoker::Executar() {
    for (const auto& command : FCommands) {
        Log(*FParent, plat::Format("Executando Command %s.", command->Nome()));
        command->Executar();
    }
}

std::shared_ptr<IZarpelServiceImportarNotasQorCommand> TZarpelServiceImportarNotasQorCommandCarregarNotas::New(
    std::shared_ptr<IZarpelServiceImportarNotasQor> parent) {
    return std::make_shared<TZarpelServiceImportarNotasQorCommandCarregarNotas>(std::move(parent));
}

void TZarpelServiceImportarNotasQorCommandCarregarNotas::Executar() {
    FParent->Notas().clear();
    // The second argument names the table the notes came from.
    auto notas = Dao(*FParent)->NotaEletronica()->ListarAutorizadasComContingencia(FParent->DataInicio(), FParent->DataFim());
    FParent->AdicionarNotas(notas, "nfce_notaeletronica");
}

std::shared_ptr<IZarpelServiceImportarNotasQorCommand> TZarpelServiceImportarNotasQorCommandCarregarNotasMensagensMortas::New(
    std::shared_ptr<IZarpelServiceImportarNotasQor> parent) {
    return std::make_shared<TZarpelServiceImportarNotasQorCommandCarregarNotasMensagensMortas>(std::move(parent));
}

void TZarpelServiceImportarNotasQorCommandCarregarNotasMensagensMortas::Executar() {
    FParent->Notas().clear();
    auto notas = Dao(*FParent)->MensagemMorta()->Tipo(tmCloud)->ListarNotas();
    FParent->AdicionarNotas(notas, "nfce_mensagemcloud_morta");
}

std::shared_ptr<IZarpelServiceImportarNotasQorCommand> TZarpelServiceImportarNotasQorCommandPrepararEmissor::New(
    std::shared_ptr<IZarpelServiceImportarNotasQor> parent) {
    return std::make_shared<TZarpelServiceImportarNotasQorCommandPrepararEmissor>(std::move(parent));
}

void TZarpelServiceImportarNotasQorCommandPrepararEmissor::Executar() {
    // Uses the environment of the first loaded note for the whole run; an empty list here has no
    // front element.
    FParent->Emissor(PrepararEmissor(FParent->IdEmpresa(), FParent->Notas().front().Ambiente(), FParent->DAO(),
                                     FParent->Components()));
}

std::shared_ptr<IZarpelServiceImportarNotasQorCommand> TZarpelServiceImportarNotasQorCommandConsultarNotasNaQor::New(
    std::shared_ptr<IZarpelServiceImportarNotasQor> parent) {
    return std::make_shared<TZarpelServiceImportarNotasQorCommandConsultarNotasNaQor>(std::move(parent));
}

void TZarpelServiceImportarNotasQorCommandConsultarNotasNaQor::Executar() {
    FParent->Notas().clear();
    // The parent's list was cleared first, so with no local notes it stays empty and the cloud is
    // not asked.
    auto locais = Dao(*FParent)->NotaEletronica()->ListarAutorizadas(FParent->DataInicio(), FParent->DataFim());
    Log(*FParent, plat::Format("%d notas autorizadas encontradas localmente no período.", static_cast<int>(locais.size())));
    if (locais.empty()) return;

    // Distinct environments in the order first seen, so the cloud is listed once per environment:
    // notes in production, homologation, production give two listings.
    std::vector<TNFCeAmbiente> ambientes;
    for (const auto& nota : locais)
        if (std::find(ambientes.begin(), ambientes.end(), nota.Ambiente()) == ambientes.end())
            ambientes.push_back(nota.Ambiente());

    // every local note stays pending until the cloud lists it: a listing that fails leaves
    // them all in Notas, none of them compared
    for (auto& nota : locais) FParent->Notas().push_back(std::move(nota));
    std::set<std::string> naQor;
    // Keys from every environment go into one set, and each local note is then matched by key
    // alone.
    for (const TNFCeAmbiente ambiente : ambientes) {
        TVelquarineClient& client = FParent->Components()->Client(ambiente);
        client.IdEmpresa(FParent->IdEmpresa());
        const auto notas = client.NFCe()
                               .NotaFiscal()
                               .DataEmissaoInicio(FParent->DataInicio())
                               .DataEmissaoFim(FParent->DataFim())
                               .List();
        Log(*FParent, plat::Format("%d notas encontradas no QOR (ambiente %s).", static_cast<int>(notas.Count()),
                                   AmbienteParaTexto(ambiente)));
        // Only cloud notes that are authorised or cancelled count as present; a note listed in any
        // other situation leaves its local copy pending.
        for (int i = 0; i < notas.Count(); ++i)
            if (PresenteNaQor(notas[i].situacao())) naQor.insert(notas[i].chaveEletronica());
    }

    auto& notas = FParent->Notas();
    const auto listada = [&](const TZarpelModeloNotaEletronica& nota) { return naQor.count(nota.ChaveEletronica()) > 0; };
    // Erasing the listed notes keeps the remaining pending notes in their local order.
    notas.erase(std::remove_if(notas.begin(), notas.end(), listada), notas.end());
    Log(*FParent, plat::Format("%d nota(s) não encontrada(s) no QOR (pendente(s) de importação).",
                               static_cast<int>(FParent->Notas().size())));
}
