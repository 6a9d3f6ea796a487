/*
 * Implements the ERP import step. Carregar finds the company's 14-digit CNPJ in the local base and
 * asks the named ERP database for the notes of the environment and period that the local base
 * lacks. Executar walks that list through ImportarNota and tallies what became of each note.
 * ImportarNota checks the key, the authorisation protocol, the CNPJ inside the key and the
 * environment. It then stages the XML file, writes the row and content in one local transaction,
 * commits the file and, when asked, uploads through EnviarNota. The Destino passed by reference
 * lets Executar tell a note recorded before an upload failed from one never recorded. FNotas
 * carries the list from Carregar to Executar and is emptied when a run completes.
 */
#include "app/services/importar_notas_erp/importar_notas_erp.h"

#include "core/data/transacao.h"
#include "app/services/comum/arquivo_xml.h"
#include "core/fim_de_execucao.h"
#include "cloudclient/client.h"
#include "cloudclient/groups.h"
#include "app/services/comum/xml_autorizado.h"
#include "cloudclient/rest_request.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

std::shared_ptr<IZarpelServiceImportarNotasERP> TZarpelServiceImportarNotasERP::New() {
    return std::make_shared<TZarpelServiceImportarNotasERP>();
}

std::shared_ptr<IZarpelServiceImportarNotasERP> NewServiceImportarNotasERP() {
    return TZarpelServiceImportarNotasERP::New();
}

std::shared_ptr<IZarpelServiceImportarNotasERP> TZarpelServiceImportarNotasERP::BancoERP(std::string_view value) {
    return Definir(FBancoERP, plat::Trim(value));
}

std::shared_ptr<IZarpelServiceImportarNotasERP> TZarpelServiceImportarNotasERP::EnviarParaQor(bool value) {
    return Definir(FEnviarParaQor, value);
}

// Raises when no DAO was set; otherwise every data access is scoped to the service's company id.
std::shared_ptr<IZarpelDAOFactory> TZarpelServiceImportarNotasERP::Dao() {
    if (!FDAO) throw plat::Exception("Serviço de importação do ERP sem acesso aos dados.");
    return FDAO->IdEmpresa(FIdEmpresa);
}

std::shared_ptr<IZarpelComponentsLog> TZarpelServiceImportarNotasERP::Log() {
    if (!FComponents) throw plat::Exception("Serviço de importação do ERP sem componentes.");
    return FComponents->Log();
}

std::string TZarpelServiceImportarNotasERP::CnpjDaEmpresa() {
    const auto empresa = Dao()->Empresa()->Buscar(FIdEmpresa);
    if (!empresa) throw plat::Exception("Empresa não encontrada localmente em velquarine_empresa.");
    // Only the digits of the document are kept: "12.345.678/0001-90" becomes 14 digits and passes,
    // while an 11-digit or empty document raises, since the ERP's notes are separated by this
    // CNPJ.
    const std::string cnpj = plat::OnlyDigits(empresa->NumDocumento());
    if (cnpj.size() != 14)
        throw plat::Exception(plat::Format("A empresa selecionada não tem CNPJ válido (%s). Sem ele não dá para separar "
                                           "as notas dela no banco do ERP.",
                                           cnpj));
    return cnpj;
}

int32_t TZarpelServiceImportarNotasERP::Carregar() {
    // Cleared before the CNPJ lookup, so a load that raises leaves no notes of an earlier load
    // behind.
    FNotas.clear();
    FCnpjEmpresa = CnpjDaEmpresa();
    auto dao = Dao();
    Log()->Log("Comparando as NFC-e do CNPJ %s no banco %s com a base local...", FCnpjEmpresa, FBancoERP);
    FNotas = dao->ERP()->Banco(FBancoERP)->ListarAusentes(FAmbiente, FCnpjEmpresa, FDataInicio, FDataFim);
    const auto quantidade = static_cast<int32_t>(FNotas.size());
    Log()->Log("%d nota(s) presente(s) no ERP e ausente(s) na base local.", quantidade);
    return quantidade;
}

void TZarpelServiceImportarNotasERP::Executar() {
    // Loads only when nothing is loaded yet; an empty result logs "Nada a importar." and returns
    // before any counts are printed.
    if (FNotas.empty()) Carregar();
    if (FNotas.empty()) {
        Log()->Log("Nada a importar.");
        return;
    }
    int gravadas = 0, jaLocais = 0, ignoradas = 0, erros = 0, naoEnviadas = 0;
    bool qorInacessivel = false;
    for (auto& nota : FNotas) {
        Destino destino = Destino::Ignorada;
        bool falhou = false;
        // Fixed per note before its import: once qorInacessivel is set, every later note is
        // recorded without an upload.
        const bool enviar = FEnviarParaQor && !qorInacessivel;
        try {
            ImportarNota(nota, enviar, destino);
        } catch (const std::exception& e) {
            falhou = true;
            ++erros;
            const plat::AccessFailure* falha = plat::AccessFailureOf(e);
            // Uploads are switched off only for an access failure raised after the note was
            // recorded with an upload attempted, i.e. by EnviarNota; any other error, such as
            // reading the ERP's XML, is logged against this note alone.
            if (falha && destino == Destino::Gravada && enviar) {
                // every later upload would fail alike; the notes themselves need no cloud
                qorInacessivel = true;
                Log()->Log("  Envio ao QOR interrompido: %s. As notas seguintes são gravadas só na base local, sem envio "
                           "ao QOR.",
                           app::servicos::DescricaoFalhaDeAcesso(*falha));
            } else {
                Log()->Log("  Erro ao importar a nota %.0f: %s", nota.NumeroNota(), std::string(e.what()));
            }
        }
        // destino survives an exception, so a recorded note whose upload failed counts both here
        // and in erros. With uploads on and note 2 of 5 failing to reach the cloud, notes 3 to 5,
        // if recorded, count as gravadas and naoEnviadas = 3.
        if (destino == Destino::Gravada) {
            ++gravadas;
            if (FEnviarParaQor && !enviar) ++naoEnviadas;
        } else if (destino == Destino::JaLocal) {
            ++jaLocais;
        } else if (!falhou) {
            ++ignoradas;
        }
    }
    Log()->Log("Importação concluída.");
    std::vector<app::servicos::TItemContagem> contagem = {{gravadas, "nota(s) gravada(s) na base local"},
                                                          {jaLocais, "já na base local"},
                                                          {ignoradas, "ignorada(s)"},
                                                          {erros, "com erro"}};
    // The "não enviada(s)" count is appended only when uploads were cut off during this run.
    if (qorInacessivel) contagem.push_back({naoEnviadas, "não enviada(s) ao QOR"});
    Log()->Log(app::servicos::LinhaContagem(contagem));
    FNotas.clear();
}

void TZarpelServiceImportarNotasERP::ImportarNota(TZarpelModeloNotaEletronica& nota, bool enviarParaQor,
                                                  Destino& destino) {
    const std::string chave = nota.ChaveEletronica();
    Log()->Log("Nota %.0f (%s) emitida em %s.", nota.NumeroNota(), chave, plat::DateTimeToStr(nota.DataEmissao()));
    // The access key has 44 digits; the substrings taken below rely on that length.
    if (chave.size() != 44) {
        Log()->Log("  Chave inválida no ERP. Nota ignorada.");
        return;
    }
    const std::string xml = Dao()->ERP()->Banco(FBancoERP)->Xml(chave);
    const auto leitura = app::servicos::LerNotaXml(xml);
    // The XML must parse and carry an authorisation protocol for this very key; otherwise the note
    // is left out without an error.
    if (!leitura || !app::servicos::ProtocoloAutorizacao(*leitura, chave)) {
        Log()->Log("  XML do ERP não tem protocolo de autorização. Nota ignorada.");
        return;
    }
    // Positions 6 to 19 of the key hold the issuer's CNPJ, after the 2-digit state code and the
    // 4-digit year-month.
    const std::string cnpjChave = chave.substr(6, 14);
    if (cnpjChave != FCnpjEmpresa) {
        Log()->Log("  Chave é do CNPJ %s e a empresa selecionada é %s. Nota ignorada.", cnpjChave, FCnpjEmpresa);
        return;
    }
    // the note's own environment (ide/tpAmb, found by namespace whatever its prefix), not the
    // protocol's nor any text that happens to look like it
    if (leitura->tpAmb != (FAmbiente == taProducao ? "1" : "2")) {
        Log()->Log("  XML do ERP é de outro ambiente. Nota ignorada.");
        return;
    }

    // NumeroRP takes the 8-digit numeric code at positions 35 to 42, and position 34 is the
    // emission type, where 9 marks offline contingency.
    nota.IdEmpresa(FIdEmpresa)
        .Ambiente(FAmbiente)
        .NumeroRP(chave.substr(35, 8))
        .FormaEmissao(chave[34] == '9' ? "OFFLINE" : "NORMAL")
        .Situacao(snAutorizada)
        .Status(100);
    // Applied in order, so a note flagged both cancelled and inutilizada ends as inutilizada with
    // status 102.
    if (nota.Cancelada()) nota.Situacao(snCancelada).Status(101);
    if (nota.Inutilizada()) nota.Situacao(snInutilizada).Status(102);

    // The file waits under a temporary name until the rows are committed; a name made of
    // anything but digits refuses the note before anything is written.
    plat::StagedFile arquivo(app::servicos::CaminhoArquivoXmlNota(FIdEmpresa, plat::Trim(nota.Serie()),
                                                                  nota.NumeroRP(), nota.NumeroNota(), chave),
                             xml);
    // Set before the transaction so the inserted row carries the file's path.
    nota.PathXml(arquivo.Path());
    // recorded since the load (another program, another operator): asked again under the
    // transaction, which on SQLite holds the write lock from its start
    const bool jaLocal = app::data::EmTransacaoLocal(*FComponents, [&] {
        if (Dao()->NotaEletronica()->Existe(chave)) return true;
        Dao()->NotaEletronica()->Inserir(nota);
        Dao()->NotaEletronicaContent()->Salvar(nota, chave, xml);
        return false;
    });
    if (jaLocal) {
        destino = Destino::JaLocal;
        Log()->Log("  Já existe na base local. Nada a fazer.");
        return;
    }
    destino = Destino::Gravada;
    Log()->Log("  Gravada na base local como %s.", SituacaoParaTexto(nota.Situacao()));
    try {
        // The rows are already committed, so a failure to put the file in place is only logged:
        // the note stays counted as recorded and is still uploaded.
        arquivo.Commit();
    } catch (const std::exception& e) {
        Log()->Log("  Não foi possível salvar o XML em disco (%s); a nota já está gravada na base local.",
                   std::string(e.what()));
    }

    if (enviarParaQor) EnviarNota(nota, xml);
}

// Uploads through the client of the service's environment, scoped to the company. A 409 status, or
// a message containing "já existe" in any letter case, counts as already present; any other REST
// error propagates and Executar counts it as an error.
void TZarpelServiceImportarNotasERP::EnviarNota(const TZarpelModeloNotaEletronica& nota, const std::string& xml) {
    Log()->Log("  Integrando no QOR...");
    TVelquarineClient& client = FComponents->Client(FAmbiente);
    client.IdEmpresa(FIdEmpresa);
    try {
        const auto integrada = client.NFCe().NotaFiscal().Importar(nota.NumeroRP(), nota.ChaveEletronica(), xml);
        Log()->Log("  QOR: integrada (situação %s, protocolo %s).", std::string(vq::EnumName(integrada.situacao())),
                   integrada.protocolo());
    } catch (const ERestStatusException& e) {
        if (e.StatusCode() != 409 && plat::LowerUtf8(e.what()).find("já existe") == std::string::npos) throw;
        Log()->Log("  QOR: nota já existia (HTTP %d).", e.StatusCode());
    }
}
