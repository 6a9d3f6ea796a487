/*
 * Client calls for received electronic notes: distribution queries and manifestation events, the
 * history of those queries, note listings, details, files, conference and integration, attachments
 * of a note's items, and batch processes. Each method fills the arguments of one operation row of
 * cloudclient/tables/mde.h, runs it through Executar, and converts the answer with Modelo, Lista,
 * Arquivo, Fluxo or the raw packet. The history and note clients keep filter state across calls.
 * Each listing hands a reset or clearing step to Consumindo next to the request, and the note
 * client's key queue is handled the same way by Integrar.
 */
#include "cloudclient/clients/mde.h"

#include "cloudclient/client.h"
#include "cloudclient/clients/filtros.h"
#include "cloudclient/tables/mde.h"
#include "platform/files.h"

using Nota = vq::TVelquarineModeloNotaEletronica;


// ---- Distribution ----

vq::TVelquarineModeloRetornoConsultaDistribuicao TVelquarineClientMDeDistribuicao::ConsultaPorUltimoNSU() {
    // Takes no arguments; the operation row and the parent's request settings decide what is asked
    // for.
    return Modelo<vq::TVelquarineModeloRetornoConsultaDistribuicao>(
        Executar(vq::mde::DistribuicaoConsultaPorUltimoNSU));
}

Nota TVelquarineClientMDeDistribuicao::ConsultaPorNSUEspecifico(const std::string& nsu) {
    return Modelo<Nota>(Executar(vq::mde::DistribuicaoConsultaPorNSUEspecifico, {{"nsu", nsu}}));
}

Nota TVelquarineClientMDeDistribuicao::ConsultaPorChaveEletronica(const std::string& chaveEletronica) {
    return Modelo<Nota>(Executar(vq::mde::DistribuicaoConsultaPorChaveEletronica, {{"chave", chaveEletronica}}));
}

Nota TVelquarineClientMDeDistribuicao::Manifesto(vq::TVQSituacaoManifesto manifesto, const std::string& chaveEletronica,
                                                 const std::string& justificativa) {
    // The event kind goes out as the enumeration's identifier text in "tipo". The note that comes
    // back is marked as an NF-e model, whatever model the answer carried.
    Nota nota = Modelo<Nota>(Executar(vq::mde::DistribuicaoManifesto, {{"chave", chaveEletronica},
                                                                        {"tipo", std::string(vq::EnumName(manifesto))},
                                                                        {"justificativa", justificativa}}));
    nota.modelo(vq::TVQModeloEmissao::meNFe);
    return nota;
}

Nota TVelquarineClientMDeDistribuicao::Ciencia(const std::string& chaveEletronica, const std::string& justificativa) {
    // This and the next three methods only fix the event kind and delegate to Manifesto, so their
    // answers are marked NF-e too.
    return Manifesto(vq::TVQSituacaoManifesto::smCiencia, chaveEletronica, justificativa);
}

Nota TVelquarineClientMDeDistribuicao::Confirmacao(const std::string& chaveEletronica,
                                                   const std::string& justificativa) {
    return Manifesto(vq::TVQSituacaoManifesto::smConfirmacao, chaveEletronica, justificativa);
}

Nota TVelquarineClientMDeDistribuicao::Desconhecimento(const std::string& chaveEletronica,
                                                       const std::string& justificativa) {
    return Manifesto(vq::TVQSituacaoManifesto::smDesconhecimento, chaveEletronica, justificativa);
}

Nota TVelquarineClientMDeDistribuicao::OperacaoNaoRealizada(const std::string& chaveEletronica,
                                                            const std::string& justificativa) {
    return Manifesto(vq::TVQSituacaoManifesto::smOperacaoNaoRealizada, chaveEletronica, justificativa);
}

// ---- History of the distribution queries ----

TVelquarineClientMDeHistoricoConsulta& TVelquarineClientMDeHistoricoConsulta::AddTipo(
    vq::TVQTipoConsultaDistribuicao value) {
    // A kind already queued is not added again, so the "tipo" filter never repeats an identifier.
    vq::AcrescentarUmaVez(FTipos, value);
    return *this;
}

vq::Args TVelquarineClientMDeHistoricoConsulta::Filtros() const {
    // A status of 0 is sent as empty text, so status 0 itself cannot be filtered for; status 3 is
    // sent as "3". Unset dates go through DateArg as 0, and "tipo" is empty when no kind was
    // added.
    return {{"dataInicio", vq::DateArg(DataInicio_)},
            {"dataFim", vq::DateArg(DataFim_)},
            {"valorConsultado", Valor_},
            {"status", Status_ != 0 ? std::to_string(Status_) : std::string()},
            {"tipo", vq::Identificadores(FTipos)}};
}

void TVelquarineClientMDeHistoricoConsulta::Reset() {
    // Restores the defaults: page 1, limit 100, no dates, status or value, and no kinds. The
    // history listings pass this to Consumindo, so paging also goes back to its defaults after
    // each listing.
    Page_ = 1;
    Limit_ = 100;
    DataInicio_ = DataFim_ = 0;
    Status_ = 0;
    Valor_.clear();
    FTipos.clear();
}

vq::TVelquarineModeloControleConsultaDistribuicaoDFe TVelquarineClientMDeHistoricoConsulta::ControleConsultaDistribuicao() {
    // Sends no filters, and the filter state is left untouched.
    return Modelo<vq::TVelquarineModeloControleConsultaDistribuicaoDFe>(
        Executar(vq::mde::HistoricoConsultaControleConsultaDistribuicao));
}

vq::TObjectList<vq::TVelquarineModeloHistoricoDistribuicao> TVelquarineClientMDeHistoricoConsulta::HistoricoDistribuicao() {
    // The filters are read when the request is built; Reset is given to Consumindo as the step
    // that follows.
    return Consumindo(
        [&] {
            return Lista<vq::TVelquarineModeloHistoricoDistribuicao>(
                Executar(vq::mde::HistoricoConsultaHistoricoDistribuicao, Filtros()));
        },
        [&] { Reset(); });
}

std::string TVelquarineClientMDeHistoricoConsulta::HistoricoDistribuicaoOle() {
    // Returns the answer's raw data packet instead of models, with the same filters and the same
    // reset.
    return Consumindo([&] { return Executar(vq::mde::HistoricoConsultaHistoricoDistribuicaoOle, Filtros()).packet; },
                      [&] { Reset(); });
}

// ---- Notes ----

TVelquarineClientMDeNotaEletronica& TVelquarineClientMDeNotaEletronica::Integrado(bool value) {
    // The flag only reaches the request once it has been set here; until then "integrado" goes out
    // empty and does not filter.
    FIntegrado = value;
    FUseIntegrado = true;
    return *this;
}

TVelquarineClientMDeNotaEletronica& TVelquarineClientMDeNotaEletronica::AddSituacao(vq::TVQSituacaoNota value) {
    vq::AcrescentarUmaVez(FSituacao, value);
    return *this;
}

TVelquarineClientMDeNotaEletronica& TVelquarineClientMDeNotaEletronica::AddSituacaoDevolucao(
    vq::TVQSituacaoDevolucao value) {
    vq::AcrescentarUmaVez(FSituacaoDevolucao, value);
    return *this;
}

TVelquarineClientMDeNotaEletronica& TVelquarineClientMDeNotaEletronica::AddSituacaoManifesto(
    vq::TVQSituacaoManifesto value) {
    vq::AcrescentarUmaVez(FSituacaoManifesto, value);
    return *this;
}

TVelquarineClientMDeNotaEletronica& TVelquarineClientMDeNotaEletronica::AddChaveEletronica(std::string value) {
    vq::AcrescentarUmaVez(FChaveEletronica, std::move(value));
    return *this;
}

// "integrado" is BoolArg(FIntegrado) only after Integrado was called, so Integrado(false) filters
// for non-integrated notes rather than being ignored. Each list of enumeration values becomes one
// comma-joined text, for example "snAutorizada,snCancelada".
vq::Args TVelquarineClientMDeNotaEletronica::Filtros() const {
    return {{"dataEmissaoInicio", vq::DateArg(DataEmissaoInicio_)},
            {"dataEmissaoFim", vq::DateArg(DataEmissaoFim_)},
            {"dataConferenciaInicio", vq::DateArg(DataConferenciaInicio_)},
            {"dataConferenciaFim", vq::DateArg(DataConferenciaFim_)},
            {"dataDevolucaoInicio", vq::DateArg(DataDevolucaoInicio_)},
            {"dataDevolucaoFim", vq::DateArg(DataDevolucaoFim_)},
            {"nomeEmitente", NomeEmitente_},
            {"numeroDocumentoEmitente", NumeroDocumentoEmitente_},
            {"integrado", FUseIntegrado ? vq::BoolArg(FIntegrado) : std::string()},
            {"situacao", vq::Identificadores(FSituacao)},
            {"devolucaoSituacao", vq::Identificadores(FSituacaoDevolucao)},
            {"manifestoTipo", vq::Identificadores(FSituacaoManifesto)}};
}

void TVelquarineClientMDeNotaEletronica::LimparFiltros() {
    // The key queue FChaveEletronica is left alone because it belongs to Integrar, not to the
    // listings.
    DataEmissaoInicio_ = DataEmissaoFim_ = DataConferenciaInicio_ = DataConferenciaFim_ = 0;
    DataDevolucaoInicio_ = DataDevolucaoFim_ = 0;
    FIntegrado = FUseIntegrado = false;
    NumeroDocumentoEmitente_.clear();
    NomeEmitente_.clear();
    FSituacao.clear();
    FSituacaoDevolucao.clear();
    FSituacaoManifesto.clear();
}

vq::TObjectList<Nota> TVelquarineClientMDeNotaEletronica::List() {
    return Consumindo(
        [&] {
            vq::TObjectList<Nota> notas = Lista<Nota>(Executar(vq::mde::NotaEletronicaList, Filtros()));
            // Every listed note is marked as an NF-e model after conversion, whatever the answer
            // held.
            for (Nota& n : notas) n.modelo(vq::TVQModeloEmissao::meNFe);
            return notas;
        },
        [&] { LimparFiltros(); });
}

std::string TVelquarineClientMDeNotaEletronica::ListOle() {
    return Consumindo([&] { return Executar(vq::mde::NotaEletronicaListOle, Filtros()).packet; },
                      [&] { LimparFiltros(); });
}

Nota TVelquarineClientMDeNotaEletronica::Consultar(const std::string& chave) {
    return Modelo<Nota>(Executar(vq::mde::NotaEletronicaConsultar, {{"chave", chave}}));
}

vq::TVelquarineModeloNotaFiscal TVelquarineClientMDeNotaEletronica::NotaFiscal(const std::string& chave) {
    vq::TVelquarineModeloNotaFiscal nota =
        Modelo<vq::TVelquarineModeloNotaFiscal>(Executar(vq::mde::NotaEletronicaNotaFiscal, {{"chave", chave}}));
    // The key asked for is written into the result, overriding any key in the answer.
    nota.chaveEletronica(chave);
    return nota;
}

vq::TPluginModeloArquivo TVelquarineClientMDeNotaEletronica::XmlDestinatario(const std::string& chave) {
    return Arquivo(Executar(vq::mde::NotaEletronicaXmlDestinatario, {{"chave", chave}}));
}

std::string TVelquarineClientMDeNotaEletronica::XMLContent(const std::string& chave) {
    // Decodes the fetched file's content and writes nothing to disk.
    return XmlDestinatario(chave).decode();
}

std::string TVelquarineClientMDeNotaEletronica::XmlDestinatario(const std::string& chave, const std::string& saveAs) {
    // The file is saved first and then decoded from the same object, so a save failure stops the
    // call before any text is returned.
    const vq::TPluginModeloArquivo arquivo = XmlDestinatario(chave);
    arquivo.saveToFile(saveAs);
    return arquivo.decode();
}

vq::TPluginModeloArquivo TVelquarineClientMDeNotaEletronica::PDF(const std::string& chave) {
    return Arquivo(Executar(vq::mde::NotaEletronicaPDF, {{"chave", chave}}));
}

void TVelquarineClientMDeNotaEletronica::PDF(const std::string& chave, const std::string& saveAs, bool abrir) {
    // The PDF is saved in every case; it is opened only when abrir is true and the parent has an
    // open-file handler.
    PDF(chave).saveToFile(saveAs);
    if (abrir && Parent().OnOpenFile()) Parent().OnOpenFile()(saveAs);
}

Nota TVelquarineClientMDeNotaEletronica::PedidoDevolucao(const std::string& chave) {
    return Modelo<Nota>(Executar(vq::mde::NotaEletronicaPedidoDevolucao, {{"chave", chave}}));
}

void TVelquarineClientMDeNotaEletronica::Conferencia(
    const vq::TVelquarineModeloNotaEletronicaConferencia& conferencia) {
    // The key in the path comes from the conference model itself, so the model must carry it.
    Executar(vq::mde::NotaEletronicaConferencia,
             {{"chave", conferencia.chaveEletronica()}, {"corpo", ModelToJsonObject(conferencia)}});
}

template <class Itens>
void TVelquarineClientMDeNotaEletronica::ConferirItens(const std::string& chave, const std::string& observacao,
                                                      const Itens& itens) {
    // Builds one conference entry per item from its number and its own conference fields, in the
    // items' order. Itens is any range of TVelquarineModeloItemNota.
    vq::TVelquarineModeloNotaEletronicaConferencia conferencia;
    conferencia.chaveEletronica(chave).observacao(observacao);
    for (const vq::TVelquarineModeloItemNota& item : itens) {
        const vq::TVelquarineModeloItemConferencia& c = item.conferencia();
        conferencia.AddItem(item.numeroItem(), c.quantidadeConferida(), c.unidadeConferida(), c.dataValidade(),
                            c.observacao());
    }
    Conferencia(conferencia);
}

void TVelquarineClientMDeNotaEletronica::Conferencia(const Nota& notaEletronica) {
    // Uses the note's own conference observation; the overload below takes the caller's
    // observation instead.
    ConferirItens(notaEletronica.chaveEletronica(), notaEletronica.conferencia().observacao(), notaEletronica.itens());
}

void TVelquarineClientMDeNotaEletronica::Conferencia(const vq::TVelquarineModeloNotaFiscal& notaFiscal,
                                                     const std::string& observacao) {
    ConferirItens(notaFiscal.chaveEletronica(), observacao, notaFiscal.itens());
}

void TVelquarineClientMDeNotaEletronica::AtualizarStatusConferencia(const std::string& chave,
                                                                    vq::TVQStatusConferencia status,
                                                                    const std::string& observacao) {
    // The status goes out as the enumeration's identifier text.
    Executar(vq::mde::NotaEletronicaAtualizarStatusConferencia,
             {{"chave", chave}, {"observacao", observacao}, {"status", std::string(vq::EnumName(status))}});
}

void TVelquarineClientMDeNotaEletronica::Integrar(bool integrado) {
    Consumindo(
        [&] {
            // An empty queue sends nothing, but the clearing step is still handed to Consumindo.
            if (FChaveEletronica.empty()) return;
            // ordered_json keeps "integrado" before "chavesEletronicas". dump(-1, ' ', true)
            // writes compact JSON with non-ASCII characters escaped.
            nlohmann::ordered_json corpo;
            corpo["integrado"] = integrado;
            corpo["chavesEletronicas"] = FChaveEletronica;
            Executar(vq::mde::NotaEletronicaIntegrar, {{"app", App_}, {"corpo", corpo.dump(-1, ' ', true)}});
        },
        [&] { FChaveEletronica.clear(); });
}

// ---- Attachments of a note's item ----

void TVelquarineClientMDeNotaEletronicaAnexo::Inserir(const std::string& chaveEletronica, int numeroItem,
                                                      vq::TVelquarineModeloAnexo& anexo) {
    // The answer's raw text becomes the attachment's id, so the model passed in is changed in
    // place.
    anexo._id(Executar(vq::mde::NotaEletronicaAnexoInserir, {{"chave", chaveEletronica},
                                                             {"numeroItem", std::to_string(numeroItem)},
                                                             {"corpo", ModelToJsonObject(anexo)}})
                  .text);
}

void TVelquarineClientMDeNotaEletronicaAnexo::Alterar(const std::string& chaveEletronica, int numeroItem,
                                                      const vq::TVelquarineModeloAnexo& anexo) {
    // The attachment is addressed by the model's own "_id", which Inserir sets.
    Executar(vq::mde::NotaEletronicaAnexoAlterar, {{"chave", chaveEletronica},
                                                   {"numeroItem", std::to_string(numeroItem)},
                                                   {"idAnexo", anexo._id()},
                                                   {"corpo", ModelToJsonObject(anexo)}});
}

vq::TVelquarineModeloAnexo TVelquarineClientMDeNotaEletronicaAnexo::Consultar(const std::string& chaveEletronica,
                                                                             int numeroItem,
                                                                             const std::string& idAnexo) {
    return Modelo<vq::TVelquarineModeloAnexo>(
        Executar(vq::mde::NotaEletronicaAnexoConsultar,
                 {{"chave", chaveEletronica}, {"numeroItem", std::to_string(numeroItem)}, {"idAnexo", idAnexo}}));
}

void TVelquarineClientMDeNotaEletronicaAnexo::Excluir(const std::string& chaveEletronica, int numeroItem,
                                                      const std::string& idAnexo) {
    Executar(vq::mde::NotaEletronicaAnexoExcluir,
             {{"chave", chaveEletronica}, {"numeroItem", std::to_string(numeroItem)}, {"idAnexo", idAnexo}});
}

// ---- Batch processes ----

void TVelquarineClientMDeProcesso::GerarProcesso(const vq::TVelquarineModeloProcesso& processo, bool reprocessar) {
    // reprocessar goes out through FlagArg, and the process model as its JSON object.
    Executar(vq::mde::ProcessoGerarProcesso,
             {{"reprocessar", vq::FlagArg(reprocessar)}, {"corpo", ModelToJsonObject(processo)}});
}

void TVelquarineClientMDeProcesso::GerarLoteXML(plat::TDateTime dataInicio, plat::TDateTime dataFim, bool reprocessar) {
    vq::TVelquarineModeloProcesso processo;
    // A batch process of the XML-download kind over the given period; the dates pass through
    // unchecked.
    processo.tipo(vq::TVQProcessoTipo::ptDownloadXML).dataInicio(dataInicio).dataFim(dataFim);
    GerarProcesso(processo, reprocessar);
}

vq::TVelquarineModeloProcesso TVelquarineClientMDeProcesso::Consultar(const std::string& id) {
    return Modelo<vq::TVelquarineModeloProcesso>(Executar(vq::mde::ProcessoConsultar, {{"id", id}}));
}

std::unique_ptr<std::stringstream> TVelquarineClientMDeProcesso::Download(const std::string& id) {
    // Returns the answer as a stream the caller owns.
    return Fluxo(Executar(vq::mde::ProcessoDownload, {{"id", id}}));
}

void TVelquarineClientMDeProcesso::Downalod(const std::string& id, const std::string& saveAs) {
    // The whole downloaded content goes to saveAs through WriteFileAtomic.
    plat::WriteFileAtomic(saveAs, Download(id)->str());
}

vq::TObjectList<vq::TVelquarineModeloProcesso> TVelquarineClientMDeProcesso::Listar(plat::TDateTime dataInicio,
                                                                                    plat::TDateTime dataFim) {
    // Both dates go through DateArg, so a date of 0 is sent as DateArg gives it.
    return Lista<vq::TVelquarineModeloProcesso>(Executar(
        vq::mde::ProcessoListar, {{"dataInicio", vq::DateArg(dataInicio)}, {"dataFim", vq::DateArg(dataFim)}}));
}

void TVelquarineClientMDeProcesso::Listar(plat::TDateTime dataInicio, plat::TDateTime dataFim,
                                          plat::MemoryTable& dataSet) {
    // Replaces the caller's table wholesale with one built from the answer's data packet.
    dataSet = plat::MemoryTable::FromDataPacket(
        Executar(vq::mde::ProcessoListarDataSet,
                 {{"dataInicio", vq::DateArg(dataInicio)}, {"dataFim", vq::DateArg(dataFim)}})
            .packet);
}
