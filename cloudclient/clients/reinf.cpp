/*
 * Implements each Reinf client method as one call to the inherited Executar, naming an operation
 * row from the Reinf table and its arguments. The resulting Outcome is then converted with Modelo,
 * ModeloOuNada or ListaOuNada. Models travel as a "corpo" argument built by ModelToJsonObject.
 * Year-and-month overloads build the transmission model with EnvioDe, or the arguments with
 * AnoMes, and then delegate, so both overloads send the same request. The paired period clients
 * and the paired entry clients share one implementation and differ only in the row set passed to
 * their base constructor.
 */
#include "cloudclient/clients/reinf.h"

#include <string>

namespace {

using Envio = vq::TVelquarineModeloReinfTransmissaoEnvio;

// Only ano and mes are set; every other member of the model keeps its default value.
Envio EnvioDe(int ano, int mes) {
    Envio envio;
    envio.ano(ano).mes(mes);
    return envio;
}

// Plain std::to_string values, so month 3 goes as "3" with no leading zero, in the order ano, mes.
vq::Args AnoMes(int ano, int mes) { return {{"ano", std::to_string(ano)}, {"mes", std::to_string(mes)}}; }

}  // namespace

// ---- Linked entities ----

void TVelquarineClientReinfEntidadeLigada::Incluir(Entidade& entidade) {
    // The same caller object is both serialized for the body and, when the answer holds one,
    // overwritten from the answered object.
    const vq::Outcome out = Executar(vq::reinf::EntidadeLigadaIncluir, {{"corpo", ModelToJsonObject(entidade)}});
    if (out.present) JsonToModel(entidade, out);
}

std::optional<vq::TVelquarineModeloReinfEntidadeLigada> TVelquarineClientReinfEntidadeLigada::Excluir(
    const std::string& numeroDocumento) {
    return ModeloOuNada<Entidade>(Executar(vq::reinf::EntidadeLigadaExcluir, {{"numeroDocumento", numeroDocumento}}));
}

std::optional<vq::TVelquarineModeloReinfEntidadeLigada> TVelquarineClientReinfEntidadeLigada::Buscar(
    const std::string& numeroDocumento) {
    return ModeloOuNada<Entidade>(Executar(vq::reinf::EntidadeLigadaBuscar, {{"numeroDocumento", numeroDocumento}}));
}

std::optional<vq::TObjectList<vq::TVelquarineModeloReinfEntidadeLigada>> TVelquarineClientReinfEntidadeLigada::Listar() {
    return ListaOuNada<Entidade>(Executar(vq::reinf::EntidadeLigadaListar));
}

void TVelquarineClientReinfEntidadeLigada::Listar(plat::MemoryTable& cds) {
    // The rows are read whole before the first is appended: a failure leaves the table alone.
    plat::MemoryTable linhas = cds;
    // Executar appends into the copy through its third argument; the move below is reached only if
    // it returns, so an exception skips it.
    Executar(vq::reinf::EntidadeLigadaListarDataSet, {}, &linhas);
    cds = std::move(linhas);
}

// ---- Income statements, entries and summaries ----

void TVelquarineClientReinfInformeRendimento::Gravar(vq::TVelquarineModeloReinfInformeRendimento& informeRendimento) {
    const vq::Outcome out =
        Executar(vq::reinf::InformeRendimentoGravar, {{"corpo", ModelToJsonObject(informeRendimento)}});
    // Here the outcome's text itself becomes the id, not a member read from a parsed object.
    if (out.present) informeRendimento.id(out.text);
}

std::optional<vq::TObjectList<vq::TVelquarineModeloReinfInformeRendimento>>
TVelquarineClientReinfInformeRendimento::Listar() {
    return ListaOuNada<vq::TVelquarineModeloReinfInformeRendimento>(Executar(vq::reinf::InformeRendimentoListar));
}

TVelquarineClientReinfLancamentoFederal::TVelquarineClientReinfLancamentoFederal(TVelquarineClient& parent)
    : TVelquarineClientReinfLancamentos(parent, vq::reinf::LancamentoFederal) {}

TVelquarineClientReinfLancamentoPrevidenciario::TVelquarineClientReinfLancamentoPrevidenciario(
    TVelquarineClient& parent)
    : TVelquarineClientReinfLancamentos(parent, vq::reinf::LancamentoPrevidenciario) {}

std::optional<vq::TObjectList<vq::TVelquarineModeloReinfResumoLancamentos>>
TVelquarineClientReinfResumoLancamentos::Listar(plat::TDateTime dataApuracaoInicio, plat::TDateTime dataApuracaoFim) {
    return ListaOuNada<vq::TVelquarineModeloReinfResumoLancamentos>(
        Executar(vq::reinf::ResumoLancamentosListar, {{"dataApuracaoInicio", vq::DayArg(dataApuracaoInicio)},
                                                      {"dataApuracaoFim", vq::DayArg(dataApuracaoFim)}}));
}

// ---- Period closing and reopening ----

vq::TVelquarineModeloReinfFechamentoPeriodo TVelquarineClientReinfFechamentoReabertura::Consulta(int ano, int mes) {
    // Consulta sends ano and mes as arguments, whereas closing and reopening send the whole period
    // model as the body.
    return Modelo<Periodo>(Executar(FRows.Consulta, AnoMes(ano, mes)));
}

vq::TVelquarineModeloReinfFechamentoPeriodo TVelquarineClientReinfFechamentoReabertura::Fechamento(const Envio& envio) {
    return Modelo<Periodo>(Executar(FRows.Fechamento, {{"corpo", ModelToJsonObject(envio)}}));
}

vq::TVelquarineModeloReinfFechamentoPeriodo TVelquarineClientReinfFechamentoReabertura::Fechamento(int ano, int mes) {
    // Same request as the model overload, with a model whose only set members are ano and mes.
    return Fechamento(EnvioDe(ano, mes));
}

vq::TVelquarineModeloReinfFechamentoPeriodo TVelquarineClientReinfFechamentoReabertura::Reabertura(const Envio& envio) {
    return Modelo<Periodo>(Executar(FRows.Reabertura, {{"corpo", ModelToJsonObject(envio)}}));
}

vq::TVelquarineModeloReinfFechamentoPeriodo TVelquarineClientReinfFechamentoReabertura::Reabertura(int ano, int mes) {
    return Reabertura(EnvioDe(ano, mes));
}

TVelquarineClientReinfFechamentoReaberturaR2000::TVelquarineClientReinfFechamentoReaberturaR2000(
    TVelquarineClient& parent)
    : TVelquarineClientReinfFechamentoReabertura(parent, vq::reinf::FechamentoReaberturaR2000) {}

TVelquarineClientReinfFechamentoReaberturaR4000::TVelquarineClientReinfFechamentoReaberturaR4000(
    TVelquarineClient& parent)
    : TVelquarineClientReinfFechamentoReabertura(parent, vq::reinf::FechamentoReaberturaR4000) {}

// ---- Transmissions and their events ----

std::optional<vq::TVelquarineModeloReinfTransmissao> TVelquarineClientReinfTransmissao::TransmitirPeriodo(
    const Envio& transmissao, const std::string& filialDocumento) {
    return ModeloOuNada<Transmissao>(
        Executar(vq::reinf::TransmissaoTransmitirPeriodo,
                 {{"corpo", ModelToJsonObject(transmissao)}, {"filialNumeroDocumento", filialDocumento}}));
}

std::optional<vq::TVelquarineModeloReinfTransmissao> TVelquarineClientReinfTransmissao::TransmitirPeriodo(
    int ano, int mes, const std::string& filialDocumento) {
    return TransmitirPeriodo(EnvioDe(ano, mes), filialDocumento);
}

std::optional<vq::TVelquarineModeloReinfTransmissao> TVelquarineClientReinfTransmissao::Consultar(
    const std::string& id) {
    return ModeloOuNada<Transmissao>(Executar(vq::reinf::TransmissaoConsultar, {{"id", id}}));
}

std::optional<vq::TObjectList<vq::TVelquarineModeloReinfTransmissao>> TVelquarineClientReinfTransmissao::Listar(
    plat::TDateTime dataInicio, plat::TDateTime dataFim) {
    return ListaOuNada<Transmissao>(Executar(
        vq::reinf::TransmissaoListar, {{"dataInicio", vq::DateArg(dataInicio)}, {"dataFim", vq::DateArg(dataFim)}}));
}

std::optional<vq::TObjectList<vq::TVelquarineModeloReinfTransmissao>> TVelquarineClientReinfTransmissao::Listar(
    int ano, int mes) {
    // EncodeDate gives the start of day 1. The end is the last day from DaysInMonth taken to the
    // end of that day, so transmissions made on the final day are included: month 4 gives day 1
    // through the end of day 30.
    const plat::TDateTime inicio = plat::EncodeDate(ano, mes, 1);
    return Listar(inicio, plat::EndOfTheDay(plat::EncodeDate(ano, mes, plat::DaysInMonth(ano, mes))));
}

std::optional<vq::TObjectList<vq::TVelquarineModeloReinfLancamentoFederal>>
TVelquarineClientReinfTransmissao::LancamentosFederais(const std::string& idTransmissao, const std::string& idEvento) {
    return ListaOuNada<vq::TVelquarineModeloReinfLancamentoFederal>(Executar(
        vq::reinf::TransmissaoLancamentosFederais, {{"idTransmissao", idTransmissao}, {"idEvento", idEvento}}));
}

std::optional<vq::TObjectList<vq::TVelquarineModeloReinfLancamentoPrevidenciario>>
TVelquarineClientReinfTransmissao::LancamentosPrevidenciarios(const std::string& idTransmissao,
                                                             const std::string& idEvento) {
    return ListaOuNada<vq::TVelquarineModeloReinfLancamentoPrevidenciario>(Executar(
        vq::reinf::TransmissaoLancamentosPrevidenciarios, {{"idTransmissao", idTransmissao}, {"idEvento", idEvento}}));
}

std::optional<vq::TVelquarineModeloReinfTransmissaoEvento> TVelquarineClientReinfTransmissaoEvento::Consultar(
    const std::string& idEvento) {
    return ModeloOuNada<Evento>(Executar(vq::reinf::TransmissaoEventoConsultar, {{"idEvento", idEvento}}));
}

std::optional<vq::TVelquarineModeloReinfTransmissaoEvento> TVelquarineClientReinfTransmissaoEvento::Excluir(
    const std::string& idEvento) {
    return ModeloOuNada<Evento>(Executar(vq::reinf::TransmissaoEventoExcluir, {{"idEvento", idEvento}}));
}

std::optional<vq::TObjectList<vq::TVelquarineModeloReinfLancamentoFederal>>
TVelquarineClientReinfTransmissaoEvento::LancamentosFederais(const std::string& idEvento) {
    return ListaOuNada<vq::TVelquarineModeloReinfLancamentoFederal>(
        Executar(vq::reinf::TransmissaoEventoLancamentosFederais, {{"idEvento", idEvento}}));
}

std::optional<vq::TObjectList<vq::TVelquarineModeloReinfLancamentoPrevidenciario>>
TVelquarineClientReinfTransmissaoEvento::LancamentosPrevidenciarios(const std::string& idEvento) {
    return ListaOuNada<vq::TVelquarineModeloReinfLancamentoPrevidenciario>(
        Executar(vq::reinf::TransmissaoEventoLancamentosPrevidenciarios, {{"idEvento", idEvento}}));
}

// ---- Taxpayer registration ----

std::optional<vq::TVelquarineModeloReinfTransmissaoR1000> TVelquarineClientReinfTransmissaoR1000::Incluir(
    const Envio& transmissao) {
    return ModeloOuNada<R1000>(
        Executar(vq::reinf::TransmissaoR1000Incluir, {{"corpo", ModelToJsonObject(transmissao)}}));
}

std::optional<vq::TVelquarineModeloReinfTransmissaoR1000> TVelquarineClientReinfTransmissaoR1000::Incluir(int ano,
                                                                                                         int mes) {
    return Incluir(EnvioDe(ano, mes));
}

std::optional<vq::TVelquarineModeloReinfTransmissaoR1000> TVelquarineClientReinfTransmissaoR1000::Consultar(
    const std::string& id) {
    return ModeloOuNada<R1000>(Executar(vq::reinf::TransmissaoR1000Consultar, {{"id", id}}));
}

std::optional<vq::TVelquarineModeloReinfTransmissaoR1000> TVelquarineClientReinfTransmissaoR1000::Consultar(
    int ano, int mes, bool periodoExato) {
    vq::Args args = AnoMes(ano, mes);
    // Appended after AnoMes, so the request carries three arguments: ano, mes, then periodoExato.
    args.emplace_back("periodoExato", vq::BoolArg(periodoExato));
    return ModeloOuNada<R1000>(Executar(vq::reinf::TransmissaoR1000ConsultarPeriodo, args));
}

std::optional<vq::TVelquarineModeloReinfTransmissaoR1000> TVelquarineClientReinfTransmissaoR1000::Excluir(
    const Envio& transmissao) {
    return ModeloOuNada<R1000>(
        Executar(vq::reinf::TransmissaoR1000Excluir, AnoMes(transmissao.ano(), transmissao.mes())));
}

std::optional<vq::TVelquarineModeloReinfTransmissaoR1000> TVelquarineClientReinfTransmissaoR1000::Excluir(int ano,
                                                                                                         int mes) {
    // Builds a model only for the overload above to unpack ano and mes again.
    return Excluir(EnvioDe(ano, mes));
}

std::optional<vq::TVelquarineModeloReinfTransmissaoR1000> TVelquarineClientReinfTransmissaoR1000::Importar() {
    // Sends the operation with no arguments at all; the result is empty when the answer holds no
    // object.
    return ModeloOuNada<R1000>(Executar(vq::reinf::TransmissaoR1000Importar));
}
