/*
 * Implements the NFC-e clients on top of the shared executor. Each method picks its row from
 * cloudclient/tables/nfce.h, builds the named arguments and reads the answer as a model, a list, a
 * file, a stream, text or a table packet. The notes client keeps filters that Filtros turns into
 * arguments. List, ListEach and ListOle run inside Consumindo, whose second step, LimparFiltros,
 * resets those filters after the request whether it succeeded or threw. The key list is separate
 * state that only Integrar consumes. Notes read from answers are stamped meNFCe on the way out,
 * except the one from ResolverContingencia.
 */
#include "cloudclient/clients/nfce.h"

#include <algorithm>

#include "cloudclient/clients/filtros.h"
#include "cloudclient/tables/nfce.h"

using Nota = vq::TVelquarineModeloNotaEletronica;

// ---- Notes ----

TVelquarineClientNFCeNotaFiscal& TVelquarineClientNFCeNotaFiscal::Integrado(bool value) {
    // Records the value and, separately, that it was chosen, so Filtros can tell an explicit false
    // from no filter at all.
    FIntegrado = value;
    FUseIntegrado = true;
    return *this;
}

// AcrescentarUmaVez skips a value already present, so adding the same situation twice still sends
// it once in "situacao".
TVelquarineClientNFCeNotaFiscal& TVelquarineClientNFCeNotaFiscal::AddSituacao(vq::TVQSituacaoNota value) {
    vq::AcrescentarUmaVez(FSituacao, value);
    return *this;
}

// LimparFiltros leaves the key list alone; only Integrar empties it, so keys gathered across
// several listings are all sent together.
TVelquarineClientNFCeNotaFiscal& TVelquarineClientNFCeNotaFiscal::AddChaveEletronica(std::string value) {
    vq::AcrescentarUmaVez(FChaveEletronica, std::move(value));
    return *this;
}

vq::Args TVelquarineClientNFCeNotaFiscal::Filtros() const {
    // Every filter goes in as a named argument. "integrado" stays an empty string until Integrado
    // has been called. Consumindo runs this before LimparFiltros, so the values sent are the ones
    // set before the call.
    return {{"dataEmissaoInicio", vq::DateArg(DataEmissaoInicio_)},
            {"dataEmissaoFim", vq::DateArg(DataEmissaoFim_)},
            {"dataCancelamentoInicio", vq::DateArg(DataCancelamentoInicio_)},
            {"dataCancelamentoFim", vq::DateArg(DataCancelamentoFim_)},
            {"id", Id_},
            {"integrado", FUseIntegrado ? vq::BoolArg(FIntegrado) : std::string()},
            {"situacao", vq::Identificadores(FSituacao)}};
}

void TVelquarineClientNFCeNotaFiscal::LimparFiltros() {
    // Returns the listing filters to the properties' starting values (0 dates, blank id). App and
    // the key list are kept, since the sends and Integrar use them.
    DataEmissaoInicio_ = DataEmissaoFim_ = DataCancelamentoInicio_ = DataCancelamentoFim_ = 0;
    FSituacao.clear();
    FIntegrado = FUseIntegrado = false;
    Id_.clear();
}

// Takes the note by value and returns it with modelo meNFCe, so a read note says which family it
// came from.
Nota TVelquarineClientNFCeNotaFiscal::NotaNFCe(Nota nota) {
    nota.modelo(vq::TVQModeloEmissao::meNFCe);
    return nota;
}

// Stamps each note of the list in place before handing the list back.
vq::TObjectList<Nota> TVelquarineClientNFCeNotaFiscal::NotasNFCe(vq::TObjectList<Nota> notas) {
    for (Nota& n : notas) n.modelo(vq::TVQModeloEmissao::meNFCe);
    return notas;
}

vq::TObjectList<Nota> TVelquarineClientNFCeNotaFiscal::List() {
    // Consumindo runs the request first and LimparFiltros after it, even when Executar or the
    // reading throws, so a failed listing leaves no stale filters for the next call.
    return Consumindo([&] { return NotasNFCe(Lista<Nota>(Executar(vq::nfce::NotaFiscalList, Filtros()))); },
                      [&] { LimparFiltros(); });
}

void TVelquarineClientNFCeNotaFiscal::ListEach(const std::function<void(const Nota&)>& cada) {
    Consumindo(
        [&] {
            // Each note is stamped meNFCe before `cada` sees it; ListaCada reads the answer one
            // note at a time instead of building the whole list.
            ListaCada<Nota>(vq::nfce::NotaFiscalList, Filtros(), [&](Nota& nota) {
                nota.modelo(vq::TVQModeloEmissao::meNFCe);
                cada(nota);
            });
        },
        [&] { LimparFiltros(); });
}

std::string TVelquarineClientNFCeNotaFiscal::ListOle() {
    // The answer's packet is returned as it came; the filters are reset as in List.
    return Consumindo([&] { return Executar(vq::nfce::NotaFiscalListOle, Filtros()).packet; }, [&] { LimparFiltros(); });
}

vq::TObjectList<Nota> TVelquarineClientNFCeNotaFiscal::NotasComErro() {
    // UltimoMes supplies the period as the only arguments, so the filters set on this client are
    // neither sent nor cleared.
    return NotasNFCe(Lista<Nota>(Executar(vq::nfce::NotaFiscalNotasComErro, vq::UltimoMes())));
}

std::string TVelquarineClientNFCeNotaFiscal::NotasComErroOle() {
    return Executar(vq::nfce::NotaFiscalNotasComErroOle, vq::UltimoMes()).packet;
}

Nota TVelquarineClientNFCeNotaFiscal::ConsultarChaveNFCe(const std::string& chave) {
    return NotaNFCe(Modelo<Nota>(Executar(vq::nfce::NotaFiscalConsultarChaveNFCe, {{"chave", chave}})));
}

Nota TVelquarineClientNFCeNotaFiscal::ConsultarPorRP(const std::string& rp, const std::string& serie) {
    return NotaNFCe(Modelo<Nota>(Executar(vq::nfce::NotaFiscalConsultarPorRP, {{"rp", rp}, {"serie", serie}})));
}

vq::TPluginModeloArquivo TVelquarineClientNFCeNotaFiscal::ArquivoEnvLot(const std::string& rp, const std::string& serie) {
    return Arquivo(Executar(vq::nfce::NotaFiscalArquivoEnvLot, {{"rp", rp}, {"serie", serie}}));
}

std::string TVelquarineClientNFCeNotaFiscal::Cupom(const std::string& chave) {
    // The coupon comes back as the answer's text, not as a file model.
    return Executar(vq::nfce::NotaFiscalCupom, {{"chave", chave}}).text;
}

vq::TPluginModeloArquivo TVelquarineClientNFCeNotaFiscal::Danfe(const std::string& chave) {
    return Arquivo(Executar(vq::nfce::NotaFiscalDanfe, {{"chave", chave}}));
}

vq::TPluginModeloArquivo TVelquarineClientNFCeNotaFiscal::XmlDestinatario(const std::string& chave) {
    return Arquivo(Executar(vq::nfce::NotaFiscalXmlDestinatario, {{"chave", chave}}));
}

void TVelquarineClientNFCeNotaFiscal::XmlDestinatario(const std::string& chave, const std::string& saveAs) {
    // A failed request throws before saveToFile is reached, so nothing is written.
    XmlDestinatario(chave).saveToFile(saveAs);
}

Nota TVelquarineClientNFCeNotaFiscal::Cancelar(const std::string& chave, const std::string& justificativa) {
    return NotaNFCe(
        Modelo<Nota>(Executar(vq::nfce::NotaFiscalCancelar, {{"chave", chave}, {"justificativa", justificativa}})));
}

Nota TVelquarineClientNFCeNotaFiscal::Enviar(const vq::TVelquarineModeloNotaFiscal& notaFiscal, bool contingencia) {
    // App_ goes as "app", contingencia becomes "offline" through BoolArg, and the sale travels as
    // its JSON text in "corpo".
    return NotaNFCe(Modelo<Nota>(Executar(
        vq::nfce::NotaFiscalEnviar,
        {{"app", App_}, {"offline", vq::BoolArg(contingencia)}, {"corpo", ModelToJsonString(notaFiscal)}})));
}

void TVelquarineClientNFCeNotaFiscal::EnviarEmail(const vq::TVelquarineModeloEmail& email) {
    Executar(vq::nfce::NotaFiscalEnviarEmail, {{"app", App_}, {"corpo", ModelToJsonString(email)}});
}

void TVelquarineClientNFCeNotaFiscal::EnviarEmail(const std::string& chave) {
    vq::TVelquarineModeloEmail email;
    // Builds a fresh e-mail model holding only this key in numeroNFSe; the other overload then
    // sends it with the client's App.
    email.numeroNFSe().push_back(chave);
    EnviarEmail(email);
}

Nota TVelquarineClientNFCeNotaFiscal::Importar(const std::string& rp, const std::string& chave, const std::string& xml) {
    // The XML text is turned into Base64 before sending; for example, 3 bytes of XML become 4
    // Base64 characters.
    const std::string base64 = vq::TPluginModeloArquivo::ContentToBase64(xml)->content();
    return NotaNFCe(Modelo<Nota>(Executar(vq::nfce::NotaFiscalImportar,
                                          {{"app", App_}, {"rp", rp}, {"chave", chave}, {"xmlAutorizado", base64}})));
}

Nota TVelquarineClientNFCeNotaFiscal::Importar(const Nota& notaEletronica, const std::string& xml) {
    // ordered_json keeps the model's own key order, so "xmlAutorizado" lands after every field of
    // the note.
    nlohmann::ordered_json corpo = vq::ModelToJsonValue(notaEletronica);
    corpo["xmlAutorizado"] = vq::TPluginModeloArquivo::ContentToBase64(xml)->content();
    return NotaNFCe(Modelo<Nota>(
        Executar(vq::nfce::NotaFiscalImportarNotaEletronica, {{"app", App_}, {"corpo", corpo.dump(-1, ' ', true)}})));
}

void TVelquarineClientNFCeNotaFiscal::Integrar(bool integrado) {
    Consumindo(
        [&] {
            // With no keys the request is skipped, yet Consumindo still runs the clearing step.
            if (FChaveEletronica.empty()) return;
            Executar(vq::nfce::NotaFiscalIntegrar, {{"app", App_},
                                                    {"integrado", vq::BoolArg(integrado)},
                                                    {"corpo", vq::ArrayDeTextos(FChaveEletronica)}});
        },
        [&] { FChaveEletronica.clear(); });
}

Nota TVelquarineClientNFCeNotaFiscal::ResolverContingencia(const std::string& chave, bool ignoraConta) {
    // The model is returned as read, with no meNFCe stamp.
    return Modelo<Nota>(
        Executar(vq::nfce::NotaFiscalResolverContingencia, {{"chave", chave}, {"ignoraConta", vq::FlagArg(ignoraConta)}}));
}

// ---- Accounts ----

Nota TVelquarineClientNFCeConta::Enviar(vq::TVelquarineModeloConta& conta, bool offline) {
    // The account is only changed after this returns; a failing request throws here and leaves
    // conta untouched.
    Nota nota = Modelo<Nota>(
        Executar(vq::nfce::ContaEnviar, {{"offline", vq::BoolArg(offline)}, {"corpo", ModelToJsonString(conta)}}));
    nota.modelo(vq::TVQModeloEmissao::meNFCe);
    // Copies the issued note's fields into the account's contaNFCe; the note number goes through
    // NumberArg to become the RP text.
    conta.contaNFCe()
        .rpVelquarine(vq::NumberArg(nota.numeroNota()))
        .dataAutorizacao(nota.dataEmissao())
        .protocolo(nota.protocolo())
        .serie(nota.serie())
        .numeroEletronico(nota.chaveEletronica())
        .situacao(nota.situacao());
    return nota;
}

void TVelquarineClientNFCeConta::AtualizarNotaEletronica(double idConta, const std::string& chaveEletronica) {
    // idConta is a double and goes through NumberArg to become text, like the note number in
    // Enviar.
    Executar(vq::nfce::ContaAtualizarNotaEletronica, {{"idConta", vq::NumberArg(idConta)}, {"chave", chaveEletronica}});
}

// ---- Tax-burden table and integration triggers ----

std::unique_ptr<std::stringstream> TVelquarineClientNFCeIBPT::Download(const std::string& versao) {
    // Fluxo hands the answer's bytes back as a stream the caller owns.
    return Fluxo(Executar(vq::nfce::IBPTDownload, {{"versao", versao}}));
}

void TVelquarineClientNFCeIntegracao::IntegrarEmpresa(const std::string& idEmpresa) {
    Executar(vq::nfce::IntegracaoIntegrarEmpresa, {{"idEmpresa", idEmpresa}});
}

void TVelquarineClientNFCeIntegracao::IntegrarRegraFiscal(const std::string& idEmpresa) {
    Executar(vq::nfce::IntegracaoIntegrarRegraFiscal, {{"idEmpresa", idEmpresa}});
}

void TVelquarineClientNFCeIntegracao::IntegrarSerie(const std::string& idEmpresa) {
    Executar(vq::nfce::IntegracaoIntegrarSerie, {{"idEmpresa", idEmpresa}});
}

void TVelquarineClientNFCeIntegracao::IntegrarIBPT(const std::string& uf) {
    Executar(vq::nfce::IntegracaoIntegrarIBPT, {{"uf", uf}});
}

// ---- Series ----

vq::TObjectList<vq::TVelquarineModeloSerie> TVelquarineClientNFCeSerie::Listar() {
    return Lista<vq::TVelquarineModeloSerie>(Executar(vq::nfce::SerieListar));
}

vq::TVelquarineModeloSerie TVelquarineClientNFCeSerie::Buscar(const std::string& serie) {
    return Modelo<vq::TVelquarineModeloSerie>(Executar(vq::nfce::SerieBuscar, {{"serie", serie}}));
}

void TVelquarineClientNFCeSerie::Inserir(const vq::TVelquarineModeloSerie& serie) {
    // The body is the series as a JSON object, whereas InutilizarFaixa sends JSON text.
    Executar(vq::nfce::SerieInserir, {{"corpo", ModelToJsonObject(serie)}});
}

void TVelquarineClientNFCeSerie::Alterar(const vq::TVelquarineModeloSerie& serie) {
    // The model's own serie() names the series to change, and the same model is the body.
    Executar(vq::nfce::SerieAlterar, {{"serie", serie.serie()}, {"corpo", ModelToJsonObject(serie)}});
}

void TVelquarineClientNFCeSerie::Excluir(const std::string& serie) {
    Executar(vq::nfce::SerieExcluir, {{"serie", serie}});
}

vq::TVelquarineModeloProdutoSerieNumeracao TVelquarineClientNFCeSerie::BuscarNumeracao(const std::string& serie,
                                                                                        int numero) {
    // The number is sent as decimal text.
    return Modelo<vq::TVelquarineModeloProdutoSerieNumeracao>(
        Executar(vq::nfce::SerieBuscarNumeracao, {{"serie", serie}, {"numero", std::to_string(numero)}}));
}

void TVelquarineClientNFCeSerie::InserirNumeracao(const std::string& serie, int numeroInicial, int numeroFinal) {
    // Both ends go as decimal text; for example, 10 and 20 are sent as "10" and "20".
    Executar(vq::nfce::SerieInserirNumeracao, {{"serie", serie},
                                                {"numeroInicial", std::to_string(numeroInicial)},
                                                {"numeroFinal", std::to_string(numeroFinal)}});
}

void TVelquarineClientNFCeSerie::InserirNumeracao(const std::string& serie, int numero) {
    // A single number is a range of one: InserirNumeracao(serie, 15) sends both numeroInicial and
    // numeroFinal as "15".
    InserirNumeracao(serie, numero, numero);
}

void TVelquarineClientNFCeSerie::AtualizarStatus(const std::string& serie,
                                                 const vq::TVelquarineModeloProdutoSerieNumeracaoStatus& status) {
    // Wraps the status in a numbering whose note number and emission date come from the status
    // itself; that note number also picks the numbering to update.
    vq::TVelquarineModeloProdutoSerieNumeracao numeracao;
    numeracao.numeroNota(status.numeroNota()).dataEmissao(status.data()).status(status);
    Executar(vq::nfce::SerieAtualizarStatus, {{"serie", serie},
                                               {"numero", std::to_string(status.numeroNota())},
                                               {"corpo", ModelToJsonObject(numeracao)}});
}

vq::TVelquarineModeloInfoInutilizacao TVelquarineClientNFCeSerie::InutilizarFaixa(
    const vq::TVelquarineModeloFaixaInutilizacao& faixa) {
    // The range goes as JSON text, and its own serie() names the series.
    return Modelo<vq::TVelquarineModeloInfoInutilizacao>(
        Executar(vq::nfce::SerieInutilizarFaixa, {{"serie", faixa.serie()}, {"corpo", ModelToJsonString(faixa)}}));
}
