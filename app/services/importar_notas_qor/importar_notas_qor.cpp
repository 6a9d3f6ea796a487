#include "app/services/importar_notas_qor/importar_notas_qor.h"

#include "app/services/importar_notas_qor/comandos.h"
#include "app/services/importar_notas_qor/nota.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/text.h"

std::shared_ptr<IZarpelServiceImportarNotasQor> TZarpelServiceImportarNotasQor::New() {
    return std::make_shared<TZarpelServiceImportarNotasQor>();
}

std::shared_ptr<IZarpelServiceImportarNotasQor> NewServiceImportarNotasQor() { return TZarpelServiceImportarNotasQor::New(); }

std::shared_ptr<IZarpelServiceImportarNotasQor> TZarpelServiceImportarNotasQor::Components(
    std::shared_ptr<IZarpelComponents> value) {
    FComponents = std::move(value);
    return shared_from_this();
}

std::shared_ptr<IZarpelServiceImportarNotasQor> TZarpelServiceImportarNotasQor::DAO(std::shared_ptr<IZarpelDAOFactory> value) {
    FDAO = std::move(value);
    return shared_from_this();
}

std::shared_ptr<IZarpelServiceImportarNotasQor> TZarpelServiceImportarNotasQor::IdEmpresa(std::string_view value) {
    FIdEmpresa = plat::LowerUtf8(value);
    return shared_from_this();
}

std::shared_ptr<IZarpelServiceImportarNotasQor> TZarpelServiceImportarNotasQor::DataInicio(plat::TDateTime value) {
    FDataInicio = value;
    return shared_from_this();
}

std::shared_ptr<IZarpelServiceImportarNotasQor> TZarpelServiceImportarNotasQor::DataFim(plat::TDateTime value) {
    FDataFim = value;
    return shared_from_this();
}

std::shared_ptr<IZarpelServiceImportarNotasQor> TZarpelServiceImportarNotasQor::Emissor(
    std::unique_ptr<TZarpelComponentsEmissorIbira> value) {
    if (value.get() == FEmissor.get())
        (void)value.release();  // the one already held: one owner only
    else
        FEmissor = std::move(value);
    return shared_from_this();
}

void TZarpelServiceImportarNotasQor::Log(std::string_view texto) {
    if (!FComponents) throw plat::Exception("Serviço de importação para o QOR sem componentes.");
    FComponents->Log()->Log(texto);
}

std::shared_ptr<IZarpelServiceImportarNotasQor> TZarpelServiceImportarNotasQor::AdicionarNotas(
    TZarpelModeloNotaEletronicaLista& lista, std::string_view origem) {
    Log(plat::Format("%d notas encontradas em %s; serão processadas todas (o XML será consultado na SEFAZ quando "
                     "faltar).",
                     static_cast<int>(lista.size()), std::string(origem)));
    for (auto& nota : lista) FNotas.push_back(std::move(nota));
    lista.clear();
    return shared_from_this();
}

void TZarpelServiceImportarNotasQor::ImportarNotasLocais() {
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
    TZarpelServiceImportarNotasQorInvoker::New(shared_from_this())
        ->Adicionar(TZarpelServiceImportarNotasQorCommandConsultarNotasNaQor::New(shared_from_this()))
        ->Executar();
    return static_cast<int32_t>(FNotas.size());
}

void TZarpelServiceImportarNotasQor::Executar() {
    if (FNotas.empty()) {
        Log("Processamento concluído.");
        return;
    }
    Log("Autenticando no QOR...");
    try {
        TZarpelServiceImportarNotasQorInvoker::New(shared_from_this())
            ->Adicionar(TZarpelServiceImportarNotasQorCommandPrepararEmissor::New(shared_from_this()))
            ->Executar();
    } catch (const std::exception& e) {
        Log(plat::Format("Erro ao consultar empresa/certificado no QOR: %s", std::string(e.what())));
        return;
    }

    const auto processador = TZarpelServiceImportarNotasQorNota::New();
    processador->AdicionarObserver(TZarpelServiceImportarNotasQorNotaObserverRemoverFilaMorta::New(processador))
        ->AdicionarObserverErro(TZarpelServiceImportarNotasQorNotaObserverExceptionLog::New(processador))
        ->Components(FComponents)
        ->DAO(FDAO)
        ->IdEmpresa(FIdEmpresa)
        ->Emissor(FEmissor.get());

    const std::size_t quantidade = FNotas.size();
    for (std::size_t i = 0; i < quantidade && i < FNotas.size(); ++i) {
        TZarpelModeloNotaEletronica& nota = FNotas[i];
        try {
            plat::Sleeper().Sleep(1000);
            processador->Processar(nota);
        } catch (const std::exception& e) {
            Log(plat::Format("Erro ao processar nota %s: %s", nota.ChaveEletronica(), std::string(e.what())));
        }
    }
    Log("Processamento concluído.");
}
