/*
 * Runs one batch of step 4. Chaves parses and checks the pasted text and caches the list, Executar
 * walks the keys in order, and ProcessarChave decides each key's fate as one of four results that
 * Executar tallies. FConsultas is reloaded from the control file before the batch and checked
 * before every key, and each cloud query, failed or not, is recorded through RegistrarConsulta.
 * Pausar sleeps between keys, calling OnPulso each second, and Cancelar sets a flag that both the
 * loop and the pause check. Components must be set before anything logs, and the DAO factory
 * before a key is processed.
 */
#include "app/services/sincronizar_cloud_local/sincronizar_cloud_local.h"

#include <algorithm>

#include "core/data/transacao.h"
#include "app/services/comum/arquivo_xml.h"
#include "core/fim_de_execucao.h"
#include "app/services/comum/xml_autorizado.h"
#include "cloudclient/answer_reader.h"
#include "cloudclient/client.h"
#include "cloudclient/groups.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

// Logged both by the first lookup and by the recheck inside the transaction, so the two paths read
// alike.
constexpr const char* kJaExiste = "  Já existe na base local. Nada a fazer.";

// The keys of the pasted text: tabs, ";", ",", CR and LF separate them like blanks.
std::vector<std::string> Pedacos(std::string_view texto) {
    // Every separator becomes a blank so a single split on ' ' serves. Runs of separators leave
    // empty pieces that are dropped below, so "k1;\r\nk2" yields k1 and k2.
    std::string t(texto);
    for (char& c : t)
        if (c == '\t' || c == ';' || c == ',' || c == '\r' || c == '\n') c = ' ';
    std::vector<std::string> pedacos;
    for (const std::string& p : plat::Split(t, ' ')) {
        std::string pedaco = plat::Trim(p);
        if (!pedaco.empty()) pedacos.push_back(std::move(pedaco));
    }
    return pedacos;
}

// The XML as the cloud gives it: the text itself when it starts with "<", otherwise Base64.
std::string XmlDaNuvem(const std::string& texto) {
    // TrimLeft only tests the start; the untrimmed text is returned so the file keeps the cloud's
    // bytes.
    if (plat::StartsWith(plat::TrimLeft(texto), "<")) return texto;
    vq::TPluginModeloArquivo arquivo;
    arquivo.content(texto);
    return arquivo.decode();
}

}  // namespace

std::shared_ptr<IZarpelServiceSincronizarCloudLocal> TZarpelServiceSincronizarCloudLocal::New() {
    return std::make_shared<TZarpelServiceSincronizarCloudLocal>();
}

std::shared_ptr<IZarpelServiceSincronizarCloudLocal> NewServiceSincronizarCloudLocal() {
    return TZarpelServiceSincronizarCloudLocal::New();
}

std::shared_ptr<IZarpelServiceSincronizarCloudLocal> TZarpelServiceSincronizarCloudLocal::TextoChaves(std::string_view value) {
    // Clearing the cache is what makes the next Chaves parse the new text, since only an empty
    // FChaves triggers parsing.
    FTextoChaves = std::string(value);
    FChaves.clear();
    return Encadear();
}

std::shared_ptr<IZarpelServiceSincronizarCloudLocal> TZarpelServiceSincronizarCloudLocal::OnPulso(std::function<void()> value) {
    return Definir(FOnPulso, std::move(value));
}

const std::vector<std::string>& TZarpelServiceSincronizarCloudLocal::Chaves() {
    if (!FChaves.empty()) return FChaves;
    std::vector<std::string> chaves;
    for (const std::string& pedaco : Pedacos(FTextoChaves)) {
        // a refused text leaves no list behind: the next call refuses it again
        if (pedaco.size() != kTamanhoChave || !plat::IsAllDigits(pedaco))
            throw plat::Exception(
                plat::Format("Chave inválida: \"%s\". A chave de acesso tem %d dígitos.", pedaco, kTamanhoChave));
        // Duplicates keep their first position: pieces A B A give A B. The limit below counts
        // distinct keys, so 21 pieces with one repeat pass.
        if (std::find(chaves.begin(), chaves.end(), pedaco) == chaves.end()) chaves.push_back(pedaco);
    }
    if (chaves.empty()) throw plat::Exception("Informe ao menos uma chave de acesso.");
    if (static_cast<int>(chaves.size()) > kMaximoChaves)
        throw plat::Exception(plat::Format("São %d chaves; o lote aceita no máximo %d.", static_cast<int>(chaves.size()),
                                           kMaximoChaves));
    FChaves = std::move(chaves);
    return FChaves;
}

int32_t TZarpelServiceSincronizarCloudLocal::ConsultasNaUltimaHora() {
    // Reloads the file so that queries recorded by other runs or instances count.
    FConsultas.Carregar();
    return static_cast<int32_t>(FConsultas.Consultas().size());
}

int32_t TZarpelServiceSincronizarCloudLocal::ConsultasDisponiveis() {
    // Clamped at 0 in case more than 20 times are held.
    return std::max(0, TZarpelControleConsultasCloud::kMaximoPorHora - ConsultasNaUltimaHora());
}

plat::TDateTime TZarpelServiceSincronizarCloudLocal::UltimaConsulta() {
    FConsultas.Carregar();
    return FConsultas.Ultima();
}

// No reload here: it answers from whatever the last Carregar or Registrar left in memory.
plat::TDateTime TZarpelServiceSincronizarCloudLocal::ProximaVaga() { return FConsultas.ProximaVaga(); }

void TZarpelServiceSincronizarCloudLocal::Log(std::string_view texto) {
    // Because of this check, every method that logs, Executar included, needs Components set
    // first.
    if (!FComponents) throw plat::Exception("Sincronização QOR Cloud -> QOR Local sem componentes.");
    FComponents->Log()->Log(texto);
}

void TZarpelServiceSincronizarCloudLocal::Executar() {
    // Reset at the start, so a rerun of the same service begins uncancelled with its own count,
    // and a Cancelar made before Executar has no effect.
    FCancelado = false;
    FSincronizadas = 0;
    // A key error throws here, before any query or log line.
    const std::vector<std::string> chaves = Chaves();
    FConsultas.Carregar();

    const int total = static_cast<int>(chaves.size());
    Log(plat::Format("=== QOR Cloud -> QOR Local | %d chave(s) | ambiente %s ===", total, AmbienteParaTexto(FAmbiente)));
    // ConsultasNaUltimaHora reloads the file once more, so this line reflects the file as it is
    // now.
    Log(plat::Format("Consultas na última hora: %d de %d.", ConsultasNaUltimaHora(),
                     TZarpelControleConsultasCloud::kMaximoPorHora));
    int jaLocais = 0, naoTrazidas = 0, erros = 0, processadas = 0;
    for (int i = 0; i < total; ++i) {
        if (FCancelado) {
            Log("Cancelado pelo usuário.");
            break;
        }
        Log(plat::Format("[%d/%d] %s", i + 1, total, chaves[static_cast<std::size_t>(i)]));
        // Checked before every key, whether or not the key turns out to be local. When the quota
        // is full the batch stops rather than waits.
        if (!FConsultas.TemVaga()) {
            Log(plat::Format("  Limite de %d consultas por hora atingido. A próxima vaga abre às %s.",
                             TZarpelControleConsultasCloud::kMaximoPorHora,
                             plat::FormatDateTime("hh:nn", FConsultas.ProximaVaga())));
            break;
        }
        // Counts the keys that passed the quota check. If 20 keys stop at the 8th for the quota,
        // processadas is 7 and 13 are reported as not consulted.
        ++processadas;
        Resultado resultado = Resultado::Erro;
        try {
            resultado = ProcessarChave(chaves[static_cast<std::size_t>(i)]);
        } catch (const std::exception& e) {
            // the cloud out of reach: every later key would fail alike
            const plat::AccessFailure* falha = plat::AccessFailureOf(e);
            // Any other exception leaves Executar, so the closing lines are not logged.
            if (!falha) throw;
            // The interrupted key counts as processed and as an error, so the figure given covers
            // only the keys after it: failing on key 3 of 10 leaves 7.
            ++erros;
            Log(plat::Format("  Interrompido: %s. As %d chave(s) seguintes não foram consultadas.",
                             app::servicos::DescricaoFalhaDeAcesso(*falha), total - processadas));
            break;
        }
        switch (resultado) {
            case Resultado::Gravada: ++FSincronizadas; break;
            case Resultado::JaLocal: ++jaLocais; break;
            case Resultado::NaoTrazida: ++naoTrazidas; break;
            case Resultado::Erro: ++erros; break;
        }
        // No pause after the last key or once cancelled, so a cancel between keys takes effect at
        // the top of the loop without waiting.
        if (i + 1 < total && !FCancelado) Pausar();
    }
    Log(plat::Format("Concluído: %d nota(s) gravada(s) na base local.", FSincronizadas));
    std::string contagem = plat::Format("%d chave(s): %d gravada(s), %d já na base local, %d não trazida(s), %d com erro",
                                        total, FSincronizadas, jaLocais, naoTrazidas, erros);
    // Appears only when the loop broke early, whether for the quota, a cancel or an access
    // failure.
    if (processadas < total) contagem += plat::Format(", %d não consultada(s)", total - processadas);
    Log(contagem + ".");
}

void TZarpelServiceSincronizarCloudLocal::Pausar() {
    int segundos = kPausaMinima + plat::Random().Next(kPausaMaxima - kPausaMinima + 1);
    Log(plat::Format("  Aguardando %d s antes da próxima consulta...", segundos));
    // One-second slices keep a cancel's delay to about a second. OnPulso after each slice lets the
    // window run its messages, which is how a Cancelar from the window gets in.
    while (segundos > 0 && !FCancelado) {
        plat::Sleeper().Sleep(1000);
        --segundos;
        if (FOnPulso) FOnPulso();
    }
}

void TZarpelServiceSincronizarCloudLocal::RegistrarConsulta() {
    // Failing to write the file only warns: the query already happened, and Registrar appended it
    // to the held list before writing, so TemVaga still counts it.
    try {
        FConsultas.Registrar();
    } catch (const std::exception& e) {
        Log(plat::Format("  Aviso: não foi possível gravar o controle de consultas (%s).", std::string(e.what())));
    }
}

TZarpelServiceSincronizarCloudLocal::Resultado TZarpelServiceSincronizarCloudLocal::ProcessarChave(
    const std::string& chave) {
    if (!FDAO) throw plat::Exception("Sincronização QOR Cloud -> QOR Local sem acesso aos dados.");
    auto dao = FDAO->IdEmpresa(FIdEmpresa);
    // Checked before any cloud query, so keys that are already local use none of the quota.
    if (dao->NotaEletronica()->Existe(chave)) {
        Log(kJaExiste);
        return Resultado::JaLocal;
    }

    // Components are already known to be set, because Executar logged before calling here.
    TVelquarineClient& client = FComponents->Client(FAmbiente);
    client.IdEmpresa(FIdEmpresa);
    vq::TVelquarineModeloNotaEletronica naQor;
    try {
        naQor = client.NFCe().NotaFiscal().ConsultarChaveNFCe(chave);
    } catch (const ERestInvalidResponseException&) {
        // An answer in an unexpected format is still a query made, so it is recorded. The key
        // counts as an error and the batch goes on.
        RegistrarConsulta();
        Log("  O QOR respondeu em formato inesperado (verifique autenticação e disponibilidade).");
        return Resultado::Erro;
    } catch (const std::exception& e) {
        // Recorded before the access-failure test, so even the failure that stops the batch counts
        // against the quota.
        RegistrarConsulta();
        // the cloud out of reach: the line that stops the batch names it
        if (plat::AccessFailureOf(e)) throw;
        Log(plat::Format("  Erro ao consultar no QOR: %s", std::string(e.what())));
        return Resultado::Erro;
    }
    RegistrarConsulta();

    // an answer about another key is no answer about this one
    if (plat::Trim(naQor.chaveEletronica()).empty() || plat::Trim(naQor.chaveEletronica()) != chave) {
        Log("  O QOR não devolveu a nota para esta chave.");
        return Resultado::NaoTrazida;
    }
    const bool cancelada = naQor.situacao() == vq::TVQSituacaoNota::snCancelada;
    if (naQor.situacao() != vq::TVQSituacaoNota::snAutorizada && !cancelada) {
        Log(plat::Format("  Nota está como %s no QOR; só autorizada ou cancelada é trazida.",
                         std::string(vq::EnumName(naQor.situacao()))));
        return Resultado::NaoTrazida;
    }

    std::string xml = naQor.xmlContent();
    // When the note carries no XML content, the recipient XML of the same key is fetched instead.
    if (plat::Trim(xml).empty()) xml = client.NFCe().NotaFiscal().XmlDestinatario(chave).content();
    xml = XmlDaNuvem(xml);
    if (!app::servicos::XmlAutorizado(xml, chave)) {
        Log("  XML sem protocolo de autorização. Nota não gravada.");
        return Resultado::NaoTrazida;
    }

    TZarpelModeloNotaEletronica nota;
    std::string rp = plat::Trim(naQor.RP());
    // Positions 35 to 42 of an access key hold its eight-digit numeric code, which stands in as
    // the RP when the cloud sends none.
    if (rp.empty()) rp = chave.substr(35, 8);
    nota.IdEmpresa(FIdEmpresa)
        .Ambiente(FAmbiente)
        .ChaveEletronica(chave)
        .Serie(plat::Trim(naQor.serie()))
        .NumeroNota(naQor.numeroNota())
        .DataEmissao(naQor.dataEmissao())
        .Protocolo(naQor.protocolo())
        .ValorTotal(naQor.valorTotal().ToDouble())
        .NumeroRP(rp)
        .FormaEmissao(chave[34] == '9' ? "OFFLINE" : "NORMAL")
        .Situacao(cancelada ? snCancelada : snAutorizada)
        .Status(cancelada ? 101 : 100);

    // The file waits under a temporary name until the rows are committed; a series or RP
    // from the cloud that is no name of digits refuses the note before anything is written.
    try {
        // Called only for its check; the name is discarded, but an exception refuses the note
        // before any file or row exists.
        app::servicos::NomeArquivoXmlNota(nota.Serie(), nota.NumeroRP(), nota.NumeroNota(), chave);
    } catch (const std::exception& e) {
        Log(plat::Format("  %s", std::string(e.what())));
        return Resultado::NaoTrazida;
    }
    plat::StagedFile arquivo(
        app::servicos::CaminhoArquivoXmlNota(FIdEmpresa, nota.Serie(), nota.NumeroRP(), nota.NumeroNota(), chave), xml);
    nota.PathXml(arquivo.Path());
    // recorded while the cloud was asked (another operator bringing the same key): asked again
    // under the transaction, which on SQLite holds the write lock from its start
    const bool jaLocal = app::data::EmTransacaoLocal(*FComponents, [&] {
        auto d = FDAO->IdEmpresa(FIdEmpresa);
        if (d->NotaEletronica()->Existe(chave)) return true;
        d->NotaEletronica()->Inserir(nota);
        // The row and its content are written in the same transaction, so neither is committed
        // without the other.
        d->NotaEletronicaContent()->Salvar(nota, chave, xml);
        return false;
    });
    if (jaLocal) {
        Log(kJaExiste);
        return Resultado::JaLocal;
    }
    try {
        // The file is committed after the transaction. If this fails the key still counts as
        // Gravada, because the row and content are already committed.
        arquivo.Commit();
    } catch (const std::exception& e) {
        Log(plat::Format("  Não foi possível salvar o XML em disco (%s); a nota já está gravada na base local.",
                         std::string(e.what())));
    }
    // NumeroNota is a double, hence %.0f.
    Log(plat::Format("  Gravada: nota %.0f série %s, R$ %s, emitida em %s.", nota.NumeroNota(), nota.Serie(),
                     plat::FormatFloatBR("#,##0.00", nota.ValorTotal()), plat::DateTimeToStr(nota.DataEmissao())));
    return Resultado::Gravada;
}
