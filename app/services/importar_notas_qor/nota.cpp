/*
 * Handles one note at a time for the import run. Processar points the processor at the caller's
 * note, clears the previous XML and result, and runs a one-command invoker. That command makes
 * sure an authorised XML is known: either the stored or file copy already carrying this key's
 * protocol, or one fetched from the authority and saved locally. Processar then asks the cloud,
 * under the note's environment and company, whether the key is present as authorised or cancelled,
 * imports it when it is not, and runs the success observers inside one local transaction. Any
 * failure goes to the error observers in order; the first that reports handling it ends the call
 * quietly, otherwise the exception passes on.
 */
#include "app/services/importar_notas_qor/nota.h"

#include "core/data/transacao.h"
#include "app/services/comum/arquivo_xml.h"
#include "cloudclient/groups.h"
#include "app/services/comum/xml_autorizado.h"
#include "cloudclient/client.h"
#include "cloudclient/groups.h"
#include "cloudclient/rest_request.h"
#include "platform/exception.h"
#include "platform/text.h"

// Made shared because Processar hands shared_from_this() to its invoker and command.
std::shared_ptr<IZarpelServiceImportarNotasQorNota> TZarpelServiceImportarNotasQorNota::New() {
    return std::make_shared<TZarpelServiceImportarNotasQorNota>();
}

std::shared_ptr<IZarpelServiceImportarNotasQorNota> TZarpelServiceImportarNotasQorNota::Emissor(
    TZarpelComponentsEmissorIbira* value) {
    return Definir(FEmissor, value);
}

// Each fetch switches the borrowed emitter to the current note's environment, so the one emitter
// prepared for the first note follows every later note's environment; it throws when no emitter
// was set.
TZarpelComponentsEmissorIbira& TZarpelServiceImportarNotasQorNota::Emissor() {
    if (!FEmissor) throw plat::Exception("Emissor não preparado para a nota.");
    if (FNota) FEmissor->Ambiente(FNota->Ambiente());
    return *FEmissor;
}

std::shared_ptr<IZarpelServiceImportarNotasQorNota> TZarpelServiceImportarNotasQorNota::XmlAutorizado(std::string value) {
    return Definir(FXmlAutorizado, std::move(value));
}

TZarpelModeloNotaEletronica& TZarpelServiceImportarNotasQorNota::Nota() {
    if (!FNota) throw plat::Exception("Nenhuma nota em processamento.");
    return *FNota;
}

std::shared_ptr<IZarpelServiceImportarNotasQorNota> TZarpelServiceImportarNotasQorNota::AdicionarObserver(
    std::shared_ptr<IZarpelServiceImportarNotasQorNotaObserver> observer) {
    FObservers.push_back(std::move(observer));
    return Encadear();
}

std::shared_ptr<IZarpelServiceImportarNotasQorNota> TZarpelServiceImportarNotasQorNota::AdicionarObserverErro(
    std::shared_ptr<IZarpelServiceImportarNotasQorNotaObserverException> observer) {
    FObserversErro.push_back(std::move(observer));
    return Encadear();
}

void TZarpelServiceImportarNotasQorNota::Log(std::string_view texto) {
    if (!FComponents) throw plat::Exception("Processamento de nota sem componentes.");
    FComponents->Log()->Log(texto);
}

void TZarpelServiceImportarNotasQorNota::Processar(TZarpelModeloNotaEletronica& nota) {
    // The note is held by address until the next call, so it must stay alive while the processor
    // works on it. The XML and result are reset so nothing from the previous note is imported or
    // reported.
    FNota = &nota;
    FXmlAutorizado.clear();
    FResultado = TZarpelResultadoNotaQor::rnNenhum;
    Log(plat::Format("Processando nota %s.", nota.ChaveEletronica()));
    try {
        TZarpelServiceImportarNotasQorNotaInvoker::New(shared_from_this())
            ->Adicionar(TZarpelServiceImportarNotasQorNotaCommandConsultarSefaz::New(shared_from_this()))
            ->Executar(nota);
        const bool jaNoQor = ExisteNaQor();
        if (jaNoQor)
            Log(plat::Format("Nota %s já existe no QOR, pulando.", nota.ChaveEletronica()));
        else
            Importar();
        // Observers run for a note already in the cloud as well as for an imported one; an
        // observer failure lands in the catch below like any other.
        ExecutarObservers();
        // Set only after every step succeeded; a failure absorbed by an error observer leaves
        // rnNenhum.
        FResultado = jaNoQor ? TZarpelResultadoNotaQor::rnJaNoQor : TZarpelResultadoNotaQor::rnImportada;
    } catch (const std::exception&) {
        const std::exception_ptr erro = std::current_exception();
        // Observers are asked in the order added; the first returning true swallows the error and
        // ends the call.
        for (const auto& observer : FObserversErro)
            if (observer->Nota(nota).Erro(erro).Executar()) return;
        throw;
    }
}

bool TZarpelServiceImportarNotasQorNota::ExisteNaQor() {
    const TZarpelModeloNotaEletronica& nota = Nota();
    Log(plat::Format("Consultando nota %s no QOR...", nota.ChaveEletronica()));
    TVelquarineClient& client = FComponents->Client(nota.Ambiente());
    client.IdEmpresa(FIdEmpresa);
    try {
        const auto naQor = client.NFCe().NotaFiscal().ConsultarChaveNFCe(nota.ChaveEletronica());
        Log(plat::Format("QOR: nota encontrada (situação %s).", std::string(vq::EnumName(naQor.situacao()))));
        // held there in error, pending or the like, it is not the authorised note: import it
        return naQor.situacao() == vq::TVQSituacaoNota::snAutorizada ||
               naQor.situacao() == vq::TVQSituacaoNota::snCancelada;
    } catch (const ERestStatusException& e) {
        // Absence is a 404, or a 400 whose lower-cased message contains "encontrada", e.g. a 400
        // saying "Nota não Encontrada"; any other status is logged and passed on.
        const bool ausente = e.StatusCode() == 404 ||
                             (e.StatusCode() == 400 && plat::LowerUtf8(e.what()).find("encontrada") != std::string::npos);
        if (!ausente) {
            Log(plat::Format("QOR: erro ao consultar (HTTP %d - %s).", e.StatusCode(), std::string(e.what())));
            throw;
        }
        Log("QOR: nota não encontrada (ainda não importada).");
        return false;
    }
}

void TZarpelServiceImportarNotasQorNota::Importar() {
    const TZarpelModeloNotaEletronica& nota = Nota();
    Log(plat::Format("Integrando nota %s no QOR...", nota.ChaveEletronica()));
    TVelquarineClient& client = FComponents->Client(nota.Ambiente());
    client.IdEmpresa(FIdEmpresa);
    // Sends FXmlAutorizado, which the SEFAZ command filled for this note during the same Processar
    // call.
    const auto importada = client.NFCe().NotaFiscal().Importar(nota.NumeroRP(), nota.ChaveEletronica(), FXmlAutorizado);
    Log(plat::Format("QOR: integração concluída (situação %s, protocolo %s).",
                     std::string(vq::EnumName(importada.situacao())), importada.protocolo()));
    Log(plat::Format("Nota %s importada com sucesso.", nota.ChaveEletronica()));
}

void TZarpelServiceImportarNotasQorNota::ExecutarObservers() {
    // what the observers write is one unit: all of it, or none
    app::data::EmTransacaoLocal(*FComponents, [&] {
        for (const auto& observer : FObservers) {
            Log(plat::Format("Executando Observer %s.", observer->Nome()));
            observer->Nota(Nota()).Executar();
        }
    });
}

std::shared_ptr<IZarpelServiceImportarNotasQorNotaInvoker> TZarpelServiceImportarNotasQorNotaInvoker::New(
    std::shared_ptr<IZarpelServiceImportarNotasQorNota> parent) {
    return std::make_shared<TZarpelServiceImportarNotasQorNotaInvoker>(std::move(parent));
}

std::shared_ptr<IZarpelServiceImportarNotasQorNotaInvoker> TZarpelServiceImportarNotasQorNotaInvoker::Adicionar(
    std::shared_ptr<IZarpelServiceImportarNotasQorNotaCommand> command) {
    FCommands.push_back(std::move(command));
    return Encadear();
}

// Each command runs after its name is logged; the first that throws stops the rest, and the
// exception reaches Processar.
void TZarpelServiceImportarNotasQorNotaInvoker::Executar(TZarpelModeloNotaEletronica& nota) {
    for (const auto& command : FCommands) {
        FParent->Log(plat::Format("Executando Command %s.", command->Nome()));
        command->Executar(nota);
    }
}

std::shared_ptr<IZarpelServiceImportarNotasQorNotaCommand> TZarpelServiceImportarNotasQorNotaCommandConsultarSefaz::New(
    std::shared_ptr<IZarpelServiceImportarNotasQorNota> parent) {
    return std::make_shared<TZarpelServiceImportarNotasQorNotaCommandConsultarSefaz>(std::move(parent));
}

void TZarpelServiceImportarNotasQorNotaCommandConsultarSefaz::Executar(TZarpelModeloNotaEletronica& nota) {
    const std::string chave = nota.ChaveEletronica();
    FParent->Log(plat::Format("Buscando XML content da nota %s...", chave));
    // The stored XML, else the sending file's bytes as they are: the tree and the emitter's
    // collection read them once, in the encoding the one rule gives them.
    const app::servicos::TXmlDaNota lido = app::servicos::XmlDaNota(
        FParent->DAO()->IdEmpresa(FParent->IdEmpresa())->NotaEletronica()->XmlContent(chave), {nota.PathXmlEnvio()});
    const std::string& xml = lido.xml;

    // read from the envelope: a protNFe of this note's key that authorises it
    if (app::servicos::XmlAutorizado(xml, chave)) {
        FParent->Log("  XML local já tem protocolo de autorização; usando sem consultar a SEFAZ.");
        // uploaded, stored or from its file, as the notes collection reads it
        FParent->XmlAutorizado(app::servicos::TextoDaNota(lido));
        return;
    }
    const bool comXml = !xml.empty();
    FParent->Log(comXml ? "  XML local sem protocolo de autorização; consultando na SEFAZ."
                        : "  XML local indisponível; consultando direto na SEFAZ pela chave.");
    // Fetched only on this path, so a note whose local XML is already authorised needs no emitter.
    TZarpelComponentsEmissorIbira& emissor = FParent->Emissor();
    // With its XML the note is consulted under the key inside it, which need not be the row's: a
    // note authorised under the key first tried online keeps the XML of its contingency key.
    // Both lines then say which key the authority was asked about.
    const std::string chaveXml = comXml ? emissor.CarregarNota(xml, lido.arquivo) : std::string();
    std::string consultada;
    // Example: with row key A and an XML key B equal to the trimmed contingency key, the suffix is
    // " (consultada pela chave de contingência B)". When the keys match or no XML was loaded, the
    // suffix is empty.
    if (!chaveXml.empty() && chaveXml != chave)
        consultada = plat::Format(" (consultada pela %s %s)",
                                  std::string(chaveXml == plat::Trim(nota.ChaveContingencia()) ? "chave de contingência"
                                                                                               : "chave do XML local"),
                                  chaveXml);
    FParent->Log(plat::Format("Consultando nota %s na SEFAZ...%s", chave, consultada));
    // With XML, the loaded note is consulted; without it, the authority is asked by the row key
    // alone.
    const std::string autorizado = comXml ? emissor.ConsultarNotaCarregada() : emissor.ConsultarChave(chave, "");
    FParent->Log(plat::Format("SEFAZ: retorno %d - %s.%s", emissor.UltimoStatus(), emissor.UltimoMotivo(), consultada));
    // Whatever key was consulted, the answer must authorise the row's key, or the note fails here.
    if (!app::servicos::XmlAutorizado(autorizado, chave))
        throw plat::Exception("Não foi possível obter os dados de autorização na SEFAZ.");

    FParent->Log(plat::Format("Atualizando XML content da nota %s.", chave));
    auto components = FParent->Components();
    // Saved before it is handed to the processor: if the save throws, XmlAutorizado stays empty
    // and the failure goes to Processar's catch.
    app::data::EmTransacaoLocal(*components, [&] {
        FParent->DAO()->IdEmpresa(FParent->IdEmpresa())->NotaEletronicaContent()->Salvar(nota, chave, autorizado);
    });
    FParent->XmlAutorizado(autorizado);
}

std::shared_ptr<IZarpelServiceImportarNotasQorNotaObserver> TZarpelServiceImportarNotasQorNotaObserverRemoverFilaMorta::New(
    std::weak_ptr<IZarpelServiceImportarNotasQorNota> parent) {
    return std::make_shared<TZarpelServiceImportarNotasQorNotaObserverRemoverFilaMorta>(std::move(parent));
}

IZarpelServiceImportarNotasQorNotaObserver& TZarpelServiceImportarNotasQorNotaObserverRemoverFilaMorta::Nota(
    const TZarpelModeloNotaEletronica& nota) {
    FNota = nota;
    return *this;
}

void TZarpelServiceImportarNotasQorNotaObserverRemoverFilaMorta::Executar() {
    // Held weakly because the processor owns its observers; once the processor is gone this does
    // nothing.
    auto parent = FParent.lock();
    if (!parent) return;
    // Removal is asked with both the electronic and the contingency key; the line is logged only
    // when something was removed.
    const bool removida = parent->DAO()
                              ->IdEmpresa(parent->IdEmpresa())
                              ->MensagemMorta()
                              ->Tipo(tmCloud)
                              ->Remover(FNota.ChaveEletronica(), FNota.ChaveContingencia());
    if (removida)
        Log("Mensagem morta da nota %s removida de nfce_mensagemcloud_morta.", FNota.ChaveEletronica());
}

std::shared_ptr<IZarpelServiceImportarNotasQorNotaObserverException>
TZarpelServiceImportarNotasQorNotaObserverExceptionLog::New(std::weak_ptr<IZarpelServiceImportarNotasQorNota> parent) {
    return std::make_shared<TZarpelServiceImportarNotasQorNotaObserverExceptionLog>(std::move(parent));
}

IZarpelServiceImportarNotasQorNotaObserverException& TZarpelServiceImportarNotasQorNotaObserverExceptionLog::Nota(
    const TZarpelModeloNotaEletronica& nota) {
    FNota = nota;
    return *this;
}

// Nota and Erro return the observer itself, so Processar can chain them into Executar.
IZarpelServiceImportarNotasQorNotaObserverException& TZarpelServiceImportarNotasQorNotaObserverExceptionLog::Erro(
    std::exception_ptr erro) {
    FError = std::move(erro);
    return *this;
}
