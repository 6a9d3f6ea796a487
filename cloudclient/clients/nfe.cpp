/*
 * Implements the NF-e clients for notes, accounts and series. The notes client owns an NFC-e notes
 * client on the same façade and mirrors each shared filter setter into it. This lets List(true)
 * fetch the NFC-e notes with the same filters before its own request and return both kinds in one
 * list. Filtros turns its own filters into arguments, and LimparFiltros resets them after each
 * listing through Consumindo, on success or failure. Notes read from answers are stamped meNFe by
 * NotaNFe or in place.
 */
#include "cloudclient/clients/nfe.h"

#include "cloudclient/clients/filtros.h"
#include "cloudclient/tables/nfe.h"

using Nota = vq::TVelquarineModeloNotaEletronica;

namespace {

// Returns the note with modelo meNFe, so in a mixed list NF-e notes can be told from NFC-e ones.
Nota NotaNFe(Nota nota) {
    nota.modelo(vq::TVQModeloEmissao::meNFe);
    return nota;
}

}  // namespace

// ---- Notes ----

TVelquarineClientNFeNotaFiscal::TVelquarineClientNFeNotaFiscal(TVelquarineClient& parent)
    : TVelquarineClientPadrao(parent), FClientNFCe(std::make_unique<TVelquarineClientNFCeNotaFiscal>(parent)) {}

// Defined here, where the NFC-e client is a complete type, which std::unique_ptr needs in order to
// delete it.
TVelquarineClientNFeNotaFiscal::~TVelquarineClientNFeNotaFiscal() = default;

TVelquarineClientNFeNotaFiscal& TVelquarineClientNFeNotaFiscal::App(std::string value) {
    // The copy goes to the NFC-e client before value is moved into FApp; reversing the two would
    // hand it a moved-from string.
    FClientNFCe->App(value);
    FApp = std::move(value);
    return *this;
}

TVelquarineClientNFeNotaFiscal& TVelquarineClientNFeNotaFiscal::Id(std::string value) {
    // Same order as App: copy first, move last.
    FClientNFCe->Id(value);
    FId = std::move(value);
    return *this;
}

TVelquarineClientNFeNotaFiscal& TVelquarineClientNFeNotaFiscal::DataEmissaoInicio(plat::TDateTime value) {
    FClientNFCe->DataEmissaoInicio(value);
    FDataEmissaoInicio = value;
    return *this;
}

TVelquarineClientNFeNotaFiscal& TVelquarineClientNFeNotaFiscal::DataEmissaoFim(plat::TDateTime value) {
    FClientNFCe->DataEmissaoFim(value);
    FDataEmissaoFim = value;
    return *this;
}

TVelquarineClientNFeNotaFiscal& TVelquarineClientNFeNotaFiscal::DataCancelamentoInicio(plat::TDateTime value) {
    FClientNFCe->DataCancelamentoInicio(value);
    FDataCancelamentoInicio = value;
    return *this;
}

TVelquarineClientNFeNotaFiscal& TVelquarineClientNFeNotaFiscal::DataCancelamentoFim(plat::TDateTime value) {
    FClientNFCe->DataCancelamentoFim(value);
    FDataCancelamentoFim = value;
    return *this;
}

// Not mirrored, because the NFC-e client has no devolucao filter; FUseDevolucao is what makes
// Filtros send it at all.
TVelquarineClientNFeNotaFiscal& TVelquarineClientNFeNotaFiscal::Devolucao(bool value) {
    FDevolucao = value;
    FUseDevolucao = true;
    return *this;
}

TVelquarineClientNFeNotaFiscal& TVelquarineClientNFeNotaFiscal::Integrado(bool value) {
    // Mirrored so that an NFC-e listing made by List(true) filters the same way.
    FClientNFCe->Integrado(value);
    FIntegrado = value;
    FUseIntegrado = true;
    return *this;
}

TVelquarineClientNFeNotaFiscal& TVelquarineClientNFeNotaFiscal::AddSituacao(vq::TVQSituacaoNota value) {
    // Both lists skip duplicates through AcrescentarUmaVez.
    FClientNFCe->AddSituacao(value);
    vq::AcrescentarUmaVez(FSituacao, value);
    return *this;
}

TVelquarineClientNFeNotaFiscal& TVelquarineClientNFeNotaFiscal::AddChaveEletronica(std::string value) {
    FClientNFCe->AddChaveEletronica(value);
    vq::AcrescentarUmaVez(FChaveEletronica, std::move(value));
    return *this;
}

vq::Args TVelquarineClientNFeNotaFiscal::Filtros() const {
    // The NFC-e filters plus "devolucao", which, like "integrado", stays an empty string until its
    // setter is called.
    return {{"dataEmissaoInicio", vq::DateArg(FDataEmissaoInicio)},
            {"dataEmissaoFim", vq::DateArg(FDataEmissaoFim)},
            {"dataCancelamentoInicio", vq::DateArg(FDataCancelamentoInicio)},
            {"dataCancelamentoFim", vq::DateArg(FDataCancelamentoFim)},
            {"id", FId},
            {"integrado", FUseIntegrado ? vq::BoolArg(FIntegrado) : std::string()},
            {"devolucao", FUseDevolucao ? vq::BoolArg(FDevolucao) : std::string()},
            {"situacao", vq::Identificadores(FSituacao)}};
}

void TVelquarineClientNFeNotaFiscal::LimparFiltros() {
    // Clears only this client's filters; the mirrored NFC-e client clears its own when its List
    // runs.
    FDataEmissaoInicio = FDataEmissaoFim = FDataCancelamentoInicio = FDataCancelamentoFim = 0;
    FSituacao.clear();
    FDevolucao = FUseDevolucao = FIntegrado = FUseIntegrado = false;
    FId.clear();
}

vq::TObjectList<Nota> TVelquarineClientNFeNotaFiscal::List(bool ambosModelos) {
    return Consumindo(
        [&] {
            vq::TObjectList<Nota> notas;
            // NFC-e notes come first, already stamped meNFCe by that client, which also resets its
            // own filters.
            if (ambosModelos) notas = FClientNFCe->List();
            // Each NF-e note is moved out of the read list, stamped meNFe and appended after the
            // NFC-e ones. For example, 2 NFC-e and 3 NF-e notes give a list of 5, with the NF-e
            // notes at positions 2 to 4.
            for (Nota& n : Lista<Nota>(Executar(vq::nfe::NotaFiscalList, Filtros()))) notas.Add(NotaNFe(std::move(n)));
            return notas;
        },
        [&] { LimparFiltros(); });
}

std::string TVelquarineClientNFeNotaFiscal::ListOle() {
    // Only the NF-e listing; nothing here corresponds to ambosModelos.
    return Consumindo([&] { return Executar(vq::nfe::NotaFiscalListOle, Filtros()).packet; }, [&] { LimparFiltros(); });
}

vq::TObjectList<Nota> TVelquarineClientNFeNotaFiscal::NotasComErro() {
    // The last month's period comes from UltimoMes; the filters are neither sent nor reset.
    vq::TObjectList<Nota> notas = Lista<Nota>(Executar(vq::nfe::NotaFiscalNotasComErro, vq::UltimoMes()));
    for (Nota& n : notas) n.modelo(vq::TVQModeloEmissao::meNFe);
    return notas;
}

std::string TVelquarineClientNFeNotaFiscal::NotasComErroOle() {
    return Executar(vq::nfe::NotaFiscalNotasComErroOle, vq::UltimoMes()).packet;
}

Nota TVelquarineClientNFeNotaFiscal::ConsultarChaveNFe(const std::string& chave) {
    return NotaNFe(Modelo<Nota>(Executar(vq::nfe::NotaFiscalConsultarChaveNFe, {{"chave", chave}})));
}

Nota TVelquarineClientNFeNotaFiscal::ConsultarPorRP(const std::string& rp, const std::string& serie) {
    return NotaNFe(Modelo<Nota>(Executar(vq::nfe::NotaFiscalConsultarPorRP, {{"rp", rp}, {"serie", serie}})));
}

vq::TPluginModeloArquivo TVelquarineClientNFeNotaFiscal::ArquivoEnvLot(const std::string& rp, const std::string& serie) {
    return Arquivo(Executar(vq::nfe::NotaFiscalArquivoEnvLot, {{"rp", rp}, {"serie", serie}}));
}

vq::TPluginModeloArquivo TVelquarineClientNFeNotaFiscal::Danfe(const std::string& chave) {
    return Arquivo(Executar(vq::nfe::NotaFiscalDanfe, {{"chave", chave}}));
}

vq::TPluginModeloArquivo TVelquarineClientNFeNotaFiscal::XmlDestinatario(const std::string& chave) {
    return Arquivo(Executar(vq::nfe::NotaFiscalXmlDestinatario, {{"chave", chave}}));
}

void TVelquarineClientNFeNotaFiscal::XmlDestinatario(const std::string& chave, const std::string& saveAs) {
    // A failed request throws before saveToFile is reached, so nothing is written.
    XmlDestinatario(chave).saveToFile(saveAs);
}

Nota TVelquarineClientNFeNotaFiscal::Cancelar(const std::string& chave, const std::string& justificativa) {
    return NotaNFe(
        Modelo<Nota>(Executar(vq::nfe::NotaFiscalCancelar, {{"chave", chave}, {"justificativa", justificativa}})));
}

Nota TVelquarineClientNFeNotaFiscal::Enviar(const vq::TVelquarineModeloNotaFiscal& notaFiscal) {
    // FApp goes as "app"; unlike the NFC-e send, there is no contingency flag.
    return NotaNFe(
        Modelo<Nota>(Executar(vq::nfe::NotaFiscalEnviar, {{"app", FApp}, {"corpo", ModelToJsonString(notaFiscal)}})));
}

vq::TVelquarineModeloCCe TVelquarineClientNFeNotaFiscal::EnviarCCe(const std::string& chave,
                                                                  const std::string& correcao) {
    // The answer is read as a CC-e model, then its chaveEletronica is set to the key asked for,
    // whatever the answer held.
    vq::TVelquarineModeloCCe cce = Modelo<vq::TVelquarineModeloCCe>(
        Executar(vq::nfe::NotaFiscalEnviarCCe, {{"app", FApp}, {"chave", chave}, {"correcao", correcao}}));
    cce.chaveEletronica(chave);
    return cce;
}

Nota TVelquarineClientNFeNotaFiscal::EnviarDevolucao(const std::string& chaveDevolvida, const std::string& motivo,
                                                     const vq::TVelquarineModeloNotaFiscal& notaFiscal) {
    // ordered_json keeps "motivo" before "notaFiscal" in the body, which dump writes compact with
    // non-ASCII characters escaped.
    nlohmann::ordered_json corpo;
    corpo["motivo"] = motivo;
    corpo["notaFiscal"] = vq::ModelToJsonValue(notaFiscal);
    return NotaNFe(Modelo<Nota>(Executar(
        vq::nfe::NotaFiscalEnviarDevolucao,
        {{"app", FApp}, {"chaveDevolvida", chaveDevolvida}, {"corpo", corpo.dump(-1, ' ', true)}})));
}

void TVelquarineClientNFeNotaFiscal::EnviarEmail(const vq::TVelquarineModeloEmail& email) {
    Executar(vq::nfe::NotaFiscalEnviarEmail, {{"app", FApp}, {"corpo", ModelToJsonString(email)}});
}

void TVelquarineClientNFeNotaFiscal::EnviarEmail(const std::string& chave) {
    vq::TVelquarineModeloEmail email;
    // The key goes in numeroNFSe, as in the NFC-e client.
    email.numeroNFSe().push_back(chave);
    EnviarEmail(email);
}

void TVelquarineClientNFeNotaFiscal::Integrar(bool integrado) {
    Consumindo(
        [&] {
            // No keys means no request, but Consumindo still empties the list afterwards.
            if (FChaveEletronica.empty()) return;
            Executar(vq::nfe::NotaFiscalIntegrar, {{"app", FApp},
                                                   {"integrado", vq::BoolArg(integrado)},
                                                   {"corpo", vq::ArrayDeTextos(FChaveEletronica)}});
        },
        [&] { FChaveEletronica.clear(); });
}

// ---- Accounts ----

Nota TVelquarineClientNFeConta::Enviar(const vq::TVelquarineModeloConta& conta, bool offline) {
    // Unlike the NFC-e account client, this one takes the account as const and does not update it
    // from the note.
    return NotaNFe(Modelo<Nota>(
        Executar(vq::nfe::ContaEnviar, {{"offline", vq::BoolArg(offline)}, {"corpo", ModelToJsonString(conta)}})));
}

void TVelquarineClientNFeConta::AtualizarNotaEletronica(double idConta, const std::string& chaveEletronica) {
    Executar(vq::nfe::ContaAtualizarNotaEletronica, {{"idConta", vq::NumberArg(idConta)}, {"chave", chaveEletronica}});
}

// ---- Series ----

TVelquarineClientNFeSerie::TVelquarineClientNFeSerie(TVelquarineClient& parent)
    : TVelquarineClientSeriePadrao(parent, vq::nfe::Serie) {}

// The base receives the common series operations as vq::nfe::Serie; voiding a range goes as JSON
// text, with the range's own serie() naming the series.
vq::TVelquarineModeloInfoInutilizacao TVelquarineClientNFeSerie::InutilizarFaixa(
    const vq::TVelquarineModeloFaixaInutilizacao& faixa) {
    return Modelo<vq::TVelquarineModeloInfoInutilizacao>(
        Executar(vq::nfe::SerieInutilizarFaixa, {{"serie", faixa.serie()}, {"corpo", ModelToJsonString(faixa)}}));
}
