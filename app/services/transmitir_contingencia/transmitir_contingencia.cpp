/*
 * Transmits the contingency NFC-e notes still pending for a period. Carregar lists them, narrowed
 * to one key when one is set, and Executar prepares the emitter once and then runs ProcessarNota
 * on each note. ProcessarNota consults the authority by the loaded XML's key, the row's access key
 * and the contingency key, and sends the XML only when none of them is authorised and the statuses
 * show no record there. Any authorisation goes through RegistrarAutorizacao, which updates the
 * row, stores the content, queues the cloud integration and removes dead messages in one local
 * transaction, committing the XML file afterwards. FEmissor carries the emitter's loaded note and
 * last answer between these calls, and FMortas caches dead-message indexes for one run.
 */
#include "app/services/transmitir_contingencia/transmitir_contingencia.h"

#include <optional>

#include "core/data/transacao.h"
#include "app/services/comum/arquivo_xml.h"
#include "core/fim_de_execucao.h"
#include "app/services/comum/xml_autorizado.h"
#include "app/services/preparar_emissor/preparar_emissor.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "sefaz/component/nfe_componente.h"

namespace {

// The authority holds no such note (217), or did not answer with a status (0, 999).
bool SemRegistroNaSefaz(int32_t status) { return status == 0 || status == 217 || status == 999; }

}  // namespace

std::shared_ptr<IZarpelServiceTransmitirContingencia> TZarpelServiceTransmitirContingencia::New() {
    return std::make_shared<TZarpelServiceTransmitirContingencia>();
}

std::shared_ptr<IZarpelServiceTransmitirContingencia> NewServiceTransmitirContingencia() {
    return TZarpelServiceTransmitirContingencia::New();
}

std::shared_ptr<IZarpelServiceTransmitirContingencia> TZarpelServiceTransmitirContingencia::ChaveEletronica(
    std::string_view value) {
    // Trimmed so that a pasted key with blanks still matches in Carregar. An empty key means every
    // pending note.
    return Definir(FChaveEletronica, plat::Trim(value));
}

std::shared_ptr<IZarpelDAOFactory> TZarpelServiceTransmitirContingencia::Dao() {
    if (!FDAO) throw plat::Exception("Serviço de contingência sem acesso aos dados.");
    return FDAO->IdEmpresa(FIdEmpresa);
}

std::shared_ptr<IZarpelComponentsLog> TZarpelServiceTransmitirContingencia::Log() {
    if (!FComponents) throw plat::Exception("Serviço de contingência sem componentes.");
    return FComponents->Log();
}

int32_t TZarpelServiceTransmitirContingencia::Carregar() {
    FNotas.clear();
    // The period and environment narrow the query; the key filter is applied below, in memory.
    auto pendentes = Dao()->NotaEletronica()->ListarContingenciasPendentes(FAmbiente, FDataInicio, FDataFim);
    for (auto& nota : pendentes)
        if (FChaveEletronica.empty() || nota.ChaveEletronica() == FChaveEletronica) FNotas.push_back(std::move(nota));
    const auto quantidade = static_cast<int32_t>(FNotas.size());
    Log()->Log("%d nota(s) de contingência pendente(s) no período.", quantidade);
    return quantidade;
}

void TZarpelServiceTransmitirContingencia::Executar() {
    // Notes a caller already loaded are reused, so Carregar followed by Executar reads the base
    // once. An empty list triggers a load.
    if (FNotas.empty()) Carregar();
    if (FNotas.empty()) {
        Log()->Log("Nada a transmitir.");
        return;
    }
    // Cleared so each run builds its dead-message indexes again from the current tables.
    FMortas.clear();
    Log()->Log("Preparando emissor Ibira...");
    // Dropped before preparing, so a failed preparation leaves no emitter from an earlier run
    // behind.
    FEmissor.reset();
    int autorizadas = 0, naoAutorizadas = 0, erros = 0, tentadas = 0;
    std::optional<plat::AccessFailure> interrupcao;
    // Closes both exit paths with the same summary. The last argument counts the notes never
    // tried: with 10 loaded and a stop at the 4th, 6 remain.
    auto encerrar = [&] {
        for (const std::string& linha : app::servicos::LinhasDeEncerramento(
                 "Processamento concluído.",
                 {{autorizadas, "nota(s) autorizada(s)"}, {naoAutorizadas, "não autorizada(s)"}, {erros, "com erro"}},
                 interrupcao ? &*interrupcao : nullptr, static_cast<int>(FNotas.size()) - tentadas))
            Log()->Log(linha);
    };
    try {
        FEmissor = PrepararEmissor(FIdEmpresa, FAmbiente, FDAO, FComponents);
    } catch (const std::exception& e) {
        // the cloud out of reach for the certificate: no note tried, and they stay loaded
        const plat::AccessFailure* falha = plat::AccessFailureOf(e);
        // Any other failure propagates with FNotas untouched.
        if (!falha) throw;
        interrupcao = *falha;
        encerrar();
        // Returns without clearing FNotas, so the next Executar retries the same notes without
        // reloading.
        return;
    }
    for (auto& nota : FNotas) {
        // Counted before the try, so a note that throws counts as tried as well as an error.
        ++tentadas;
        try {
            if (ProcessarNota(nota))
                ++autorizadas;
            else
                ++naoAutorizadas;
        } catch (const std::exception& e) {
            ++erros;
            // every later note would fail alike: the authority or the certificate, not this note;
            // the line that ends the run names it
            if (const plat::AccessFailure* falha = plat::AccessFailureOf(e)) {
                interrupcao = *falha;
                // Stops the loop, and the notes after this one are reported as not tried.
                break;
            }
            Log()->Log("  Erro ao processar a nota %.0f: %s", nota.NumeroNota(), std::string(e.what()));
        }
    }
    encerrar();
    // Cleared only after a run that reached the loop, so the next Executar loads again.
    FNotas.clear();
}

app::servicos::TXmlDaNota TZarpelServiceTransmitirContingencia::ObterXmlContingencia(
    const TZarpelModeloNotaEletronica& nota) {
    std::string xml;
    try {
        // The base is read first. A failure only logs, and the two disk paths go to XmlDaNota with
        // the contingency path first.
        xml = Dao()->NotaEletronica()->XmlContent(nota.ChaveEletronica());
    } catch (const std::exception& e) {
        Log()->Log("  XML content indisponível no banco (%s). Buscando em disco.", std::string(e.what()));
    }
    return app::servicos::XmlDaNota(std::move(xml), {nota.PathXmlContingencia(), nota.PathXmlEnvio()});
}

bool TZarpelServiceTransmitirContingencia::ProcessarNota(TZarpelModeloNotaEletronica& nota) {
    Log()->Log("Nota %.0f (%s) emitida em %s - situação %s.", nota.NumeroNota(), nota.ChaveEletronica(),
               plat::DateTimeToStr(nota.DataEmissao()), SituacaoParaTexto(nota.Situacao()));
    const app::servicos::TXmlDaNota xml = ObterXmlContingencia(nota);
    const std::string chave = plat::Trim(nota.ChaveEletronica());
    const std::string contingencia = plat::Trim(nota.ChaveContingencia());
    // The XML is read once, here: the emitter keeps its note for the consult by XML and the
    // send below. It is consulted by the key it holds, which need not be the row's access key.
    const bool comXml = !xml.xml.empty();
    // Loads the XML into the emitter and takes the key it holds. Without XML the emitter holds no
    // note, so only consults by key follow.
    const std::string chaveXml = comXml ? FEmissor->CarregarNota(xml.xml, xml.arquivo) : std::string();
    const std::string primeira = chaveXml.empty() ? chave : chaveXml;
    // Names the key in the log: "chave eletrônica" for the row's access key, "chave de
    // contingência" for the contingency key, otherwise "chave do XML de contingência".
    const std::string descricao = primeira == chave          ? "chave eletrônica"
                                  : primeira == contingencia ? "chave de contingência"
                                                             : "chave do XML de contingência";

    // With XML, the first consult goes through the loaded note rather than by key.
    if (Consultar(nota, primeira, descricao, comXml)) return true;
    const int32_t statusPrimeira = FEmissor->UltimoStatus();
    FStatusChaveEletronica = statusPrimeira;
    if (primeira != chave) {
        if (Consultar(nota, chave, "chave eletrônica", false)) return true;
        FStatusChaveEletronica = FEmissor->UltimoStatus();
    }
    // The contingency key is consulted only when it differs from both keys already tried.
    if (!contingencia.empty() && contingencia != chave && contingencia != primeira &&
        Consultar(nota, contingencia, "chave de contingência", false))
        return true;

    // Sends only when both the first and the access-key status mean no record (0, 217 or 999). Any
    // other status, such as a rejection, leaves the note. The contingency key's status is not part
    // of this test.
    if (!SemRegistroNaSefaz(FStatusChaveEletronica) || !SemRegistroNaSefaz(statusPrimeira)) {
        Log()->Log("  Consulta retornou situação que exige análise manual. Nota ignorada.");
        return false;
    }
    if (!comXml) {
        Log()->Log(
            "  XML de contingência não encontrado (banco e disco). A nota não consta na SEFAZ e não há o que "
            "transmitir.");
        return false;
    }
    return Transmitir(nota, primeira);
}

bool TZarpelServiceTransmitirContingencia::Consultar(TZarpelModeloNotaEletronica& nota, const std::string& chave,
                                                    const std::string& descricao, bool pelaNotaCarregada) {
    Log()->Log("  Consultando na SEFAZ a %s (%s)...", descricao, chave);
    std::string xmlAutorizado =
        pelaNotaCarregada ? FEmissor->ConsultarNotaCarregada() : FEmissor->ConsultarChave(chave, "");
    Log()->Log("  SEFAZ: retorno %d - %s.", FEmissor->UltimoStatus(), FEmissor->UltimoMotivo());
    // Any status that is not an authorisation returns false, and ProcessarNota reads UltimoStatus
    // to decide what follows.
    if (!TIbiraNFe::CstatAutorizado(FEmissor->UltimoStatus())) return false;
    Log()->Log("  A %s já está autorizada na SEFAZ; atualizando a base local.", descricao);
    std::string chaveAutorizada = plat::Trim(FEmissor->UltimaChaveAutorizada());
    // Falls back to the consulted key when the emitter reports no authorised key.
    if (chaveAutorizada.empty()) chaveAutorizada = chave;
    RegistrarAutorizacao(nota, {chaveAutorizada, std::move(xmlAutorizado), FEmissor->UltimoProtocolo(),
                                FEmissor->UltimoStatus()});
    return true;
}

bool TZarpelServiceTransmitirContingencia::Transmitir(TZarpelModeloNotaEletronica& nota, const std::string& chaveXml) {
    Log()->Log("  Transmitindo o XML de contingência...");
    TZarpelRetornoTransmissao retorno = FEmissor->TransmitirNotaCarregada();
    Log()->Log("  SEFAZ: retorno %d - %s.", retorno.Status, retorno.Motivo);
    if (!retorno.Autorizada) {
        Log()->Log("  Nota não autorizada. A base local não foi alterada.");
        return false;
    }
    std::string chaveAutorizada = plat::Trim(retorno.ChaveAutorizada);
    if (chaveAutorizada.empty()) chaveAutorizada = chaveXml;
    RegistrarAutorizacao(nota, {chaveAutorizada, std::move(retorno.XmlAutorizado), retorno.Protocolo, retorno.Status});
    return true;
}

void TZarpelServiceTransmitirContingencia::RegistrarAutorizacao(TZarpelModeloNotaEletronica& nota,
                                                               Autorizacao autorizacao) {
    // the row's keys as they stood before this step
    const std::string chaveRegistro = nota.ChaveEletronica();
    const std::string chaveContingencia = nota.ChaveContingencia();
    const std::string& chave = autorizacao.chave;

    std::string xml = std::move(autorizacao.xml);
    // The XML is checked against the authorised key, which may differ from the row's. An XML that
    // does not prove it is dropped, while the authorisation is still recorded.
    if (!plat::Trim(xml).empty() && !app::servicos::XmlAutorizado(xml, chave)) {
        Log()->Log("  O XML recebido não comprova a autorização da chave %s; ele não será gravado.", chave);
        xml.clear();
    }
    const bool temXml = !plat::Trim(xml).empty();

    // The file waits under a temporary name until the rows are committed.
    std::unique_ptr<plat::StagedFile> arquivo;
    if (temXml) {
        try {
            // A staging failure loses only the file: caminho stays empty, and the row is marked
            // authorised with no path.
            arquivo = std::make_unique<plat::StagedFile>(
                app::servicos::CaminhoArquivoXmlNota(FIdEmpresa, plat::Trim(nota.Serie()), plat::Trim(nota.NumeroRP()),
                                                     nota.NumeroNota(), chave),
                xml);
        } catch (const std::exception& e) {
            Log()->Log("  Não foi possível salvar o XML em disco (%s). A nota será marcada como autorizada mesmo assim.",
                       std::string(e.what()));
        }
    }
    const std::string caminho = arquivo ? arquivo->Path() : std::string();

    // What the transaction did is logged once it is committed.
    std::vector<std::string> linhas;
    app::data::EmTransacaoLocal(*FComponents, [&] {
        // Takes the row's former key and the authorised key, so the row is found by the old key
        // and can take the new one.
        Dao()->NotaEletronica()->MarcarAutorizada(chaveRegistro, chave, caminho, autorizacao.protocolo,
                                                  autorizacao.status);
        if (temXml)
            Dao()->NotaEletronicaContent()->Salvar(nota, chave, xml);
        else
            linhas.push_back("  XML autorizado não veio na consulta; a custódia fica incompleta para esta nota.");
        linhas.push_back(plat::Format("  Nota %.0f atualizada como AUTORIZADA. Chave %s, protocolo %s.",
                                      nota.NumeroNota(), chave, autorizacao.protocolo));

        // A copy, so nota keeps its original keys while the integration message carries the
        // authorised key, status, protocol and offline form.
        TZarpelModeloNotaEletronica integrada = nota;
        integrada.ChaveEletronica(chave)
            .Situacao(snAutorizada)
            .Status(autorizacao.status)
            .Protocolo(autorizacao.protocolo)
            .FormaEmissao("OFFLINE");
        try {
            // Under a savepoint whose exception is caught here, so a failure to queue the
            // integration is logged while the rest of the transaction still commits.
            app::data::SobSavepointLocal(*FComponents, "integracao_qor",
                                         [&] { Dao()->MensagemCloud()->EnfileirarIntegracao(integrada); });
            linhas.push_back("  Integração ao QOR enfileirada (AC_INTEGRAR_NOTA_ELETRONICA).");
        } catch (const std::exception& e) {
            linhas.push_back(
                plat::Format("  Não foi possível enfileirar a integração ao QOR: %s", std::string(e.what())));
        }

        // Both kinds of dead message are searched by the row's former key and its contingency key.
        if (RemoverMortas(tmLocal, chaveRegistro, chaveContingencia))
            linhas.push_back("  Mensagem morta de resolução de contingência removida (nfce_mensagem_morta).");
        if (RemoverMortas(tmCloud, chaveRegistro, chaveContingencia))
            linhas.push_back("  Mensagem morta de integração ao QOR removida (nfce_mensagemcloud_morta).");
    });

    if (arquivo) {
        try {
            // Committed only after the transaction, so the file appears only once the rows exist.
            // A failure here is logged and does not undo the authorisation.
            arquivo->Commit();
        } catch (const std::exception& e) {
            linhas.push_back(plat::Format("  Não foi possível salvar o XML em disco (%s); a nota já está gravada como "
                                          "AUTORIZADA.",
                                          std::string(e.what())));
        }
    }
    // Logged only here, once the transaction has committed.
    for (const std::string& linha : linhas) Log()->Log(linha);
}

bool TZarpelServiceTransmitirContingencia::RemoverMortas(TZarpelTipoMensagem tipo, const std::string& chave,
                                                          const std::string& chaveContingencia) {
    const auto mortas = Dao()->MensagemMorta()->Tipo(tipo);
    // When the index cannot cover these keys, the table removes by key directly.
    if (!TZarpelIndiceMensagensMortas::Cobre(chave, chaveContingencia)) return mortas->Remover(chave, chaveContingencia);
    auto it = FMortas.find(tipo);
    // Each type's index is built once per run, the first time it is needed, and reused for later
    // notes.
    if (it == FMortas.end()) it = FMortas.emplace(tipo, mortas->Indexar()).first;
    // Ids another note's removal already took, or that a rolled-back note left, are counted
    // again by the table itself.
    const std::vector<std::string> ids = it->second.Ids(chave, chaveContingencia);
    // True only when there were ids to remove and the removal reported success.
    return !ids.empty() && mortas->RemoverIds(ids);
}
