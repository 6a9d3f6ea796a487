#include "app/services/importar_notas_qor/importar_notas_qor.h"

#include <optional>

#include "core/fim_de_execucao.h"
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

std::shared_ptr<IZarpelServiceImportarNotasQor> TZarpelServiceImportarNotasQor::Emissor(
    std::unique_ptr<TZarpelComponentsEmissorIbira> value) {
    if (value.get() == FEmissor.get())
        (void)value.release();  // the one already held: one owner only
    else
        FEmissor = std::move(value);
    return Encadear();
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
    return Encadear();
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

int32_t TZarpelServiceImportarNotasQor::QuantidadeMensagensMortas() {
    if (!FDAO) throw plat::Exception("Serviço de importação para o QOR sem acesso aos dados.");
    return FDAO->IdEmpresa(FIdEmpresa)->MensagemMorta()->Tipo(tmCloud)->Quantidade();
}

void TZarpelServiceImportarNotasQor::Executar() {
    FInterrompido = false;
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
    int enviadas = 0, jaNoQor = 0, erros = 0, tentadas = 0;
    std::optional<plat::AccessFailure> interrupcao;
    for (std::size_t i = 0; i < quantidade && i < FNotas.size(); ++i) {
        TZarpelModeloNotaEletronica& nota = FNotas[i];
        ++tentadas;
        try {
            plat::Sleeper().Sleep(1000);
            processador->Processar(nota);
            switch (processador->Resultado()) {
                case TZarpelResultadoNotaQor::rnImportada: ++enviadas; break;
                case TZarpelResultadoNotaQor::rnJaNoQor: ++jaNoQor; break;
                case TZarpelResultadoNotaQor::rnNenhum: ++erros; break;  // a failure an observer took
            }
        } catch (const std::exception& e) {
            ++erros;
            Log(plat::Format("Erro ao processar nota %s: %s", nota.ChaveEletronica(), std::string(e.what())));
            // every later note would fail alike: the cloud, the authority or the certificate
            if (const plat::AccessFailure* falha = plat::AccessFailureOf(e)) {
                interrupcao = *falha;
                break;
            }
        }
    }
    const int naoTentadas = static_cast<int>(quantidade) - tentadas;
    std::vector<app::servicos::TItemContagem> contagem = {
        {enviadas, "nota(s) enviada(s) ao QOR"}, {jaNoQor, "já estava(m) no QOR"}, {erros, "com erro"}};
    if (!interrupcao) {
        Log("Processamento concluído.");
    } else {
        FInterrompido = true;
        Log(app::servicos::LinhaInterrupcao(*interrupcao, naoTentadas));
        contagem.push_back({naoTentadas, "não tentada(s)"});
    }
    Log(app::servicos::LinhaContagem(contagem));
}
