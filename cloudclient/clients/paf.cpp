/*
 * Implements the PAF register clients, each method pairing an operation row from tables/paf.h with
 * named arguments for Executar. Buscar parses one model with Modelo and Listar a list with Lista;
 * ListarOle returns the answer's packet field as the service sent it, while BuscarOle builds a
 * one-row packet locally through UmaLinha. Clients with filter fields run listings inside
 * Consumindo with a reset step, so the filters a caller sets serve exactly one Listar, ListarOle
 * or Z9 Buscar and must be set again before the next. Filter dates go through DateArg; dates the
 * operation always needs go through DayArg.
 */
#include "cloudclient/clients/paf.h"

#include "cloudclient/models/tabela.h"
#include "cloudclient/tables/paf.h"

namespace {

// The data packet of one register: one row.
template <class T>
std::string UmaLinha(const T& modelo, const vq::TDefinicaoTabela& tabela) {
    // PacoteDeDados works on a list, so the single model goes into a one-element list to give a
    // packet with exactly one row of the table's definition.
    vq::TObjectList<T> lista;
    lista.Add(modelo);
    return vq::PacoteDeDados(lista, tabela);
}

}  // namespace

// ---- Company and developer company ----

vq::TVelquarineModeloEmpresa TVelquarineClientPAFEmpresa::Buscar() {
    return Modelo<vq::TVelquarineModeloEmpresa>(Executar(vq::paf::EmpresaBuscar));
}

// Each call fetches again; if Buscar throws, no packet is built.
std::string TVelquarineClientPAFEmpresa::BuscarOle() { return UmaLinha(Buscar(), vq::TabelaPAFEmpresa()); }

vq::TVelquarineModeloPAFEmpresaDesenvolvedora TVelquarineClientPAFEmpresaDesenvolvedora::Buscar() {
    return Modelo<vq::TVelquarineModeloPAFEmpresaDesenvolvedora>(Executar(vq::paf::EmpresaDesenvolvedoraBuscar));
}

std::string TVelquarineClientPAFEmpresaDesenvolvedora::BuscarOle() {
    return UmaLinha(Buscar(), vq::TabelaPAFEmpresaDesenvolvedora());
}

// ---- DAV documents, items and item changes ----

vq::TVelquarineModeloPAFDAVD2 TVelquarineClientPAFDAVD2::Buscar(const std::string& numeroDAV) {
    return Modelo<vq::TVelquarineModeloPAFDAVD2>(Executar(vq::paf::DAVD2Buscar, {{"numeroDAV", numeroDAV}}));
}

// Static and stateless, so D2 listings have no filters to reset; Listar(t, 0) sends t's day as
// both start and end.
vq::Args TVelquarineClientPAFDAVD2::Periodo(plat::TDateTime dataInicio, plat::TDateTime dataFim) {
    if (dataFim == 0) dataFim = dataInicio;
    return {{"dataDAVInicio", vq::DayArg(dataInicio)}, {"dataDAVFim", vq::DayArg(dataFim)}};
}

vq::TObjectList<vq::TVelquarineModeloPAFDAVD2> TVelquarineClientPAFDAVD2::Listar(plat::TDateTime dataInicio,
                                                                                plat::TDateTime dataFim) {
    return Lista<vq::TVelquarineModeloPAFDAVD2>(Executar(vq::paf::DAVD2Listar, Periodo(dataInicio, dataFim)));
}

std::string TVelquarineClientPAFDAVD2::ListarOle(plat::TDateTime dataInicio, plat::TDateTime dataFim) {
    // The packet is taken from the outcome as answered, with no parsing into models.
    return Executar(vq::paf::DAVD2ListarOle, Periodo(dataInicio, dataFim)).packet;
}

void TVelquarineClientPAFDAVD2::Salvar(const vq::TVelquarineModeloPAFDAVD2& value) {
    // ModelToJsonString sends the register as JSON text rather than the JSON object the NFS-e
    // clients use.
    Executar(vq::paf::DAVD2Salvar, {{"corpo", ModelToJsonString(value)}});
}

vq::TVelquarineModeloPAFDAVD3 TVelquarineClientPAFDAVD3::Buscar(const std::string& numeroDAV, const std::string& id) {
    return Modelo<vq::TVelquarineModeloPAFDAVD3>(Executar(vq::paf::DAVD3Buscar, {{"numeroDAV", numeroDAV}, {"id", id}}));
}

vq::Args TVelquarineClientPAFDAVD3::Filtros() const {
    // Unset text filters go as empty strings; the item dates go through DateArg, not the DayArg
    // used for required dates.
    return {{"numeroDAV", NumeroDAV_},
            {"id", _Id_},
            {"dataInclusaoItemInicio", vq::DateArg(DataInclusaoItemInicio_)},
            {"dataInclusaoItemFim", vq::DateArg(DataInclusaoItemFim_)}};
}

void TVelquarineClientPAFDAVD3::Limpar() {
    // Returns each filter to its ZQ_PROPERTY default ("" and 0), the state a new client starts in.
    NumeroDAV_.clear();
    _Id_.clear();
    DataInclusaoItemInicio_ = DataInclusaoItemFim_ = 0;
}

vq::TObjectList<vq::TVelquarineModeloPAFDAVD3> TVelquarineClientPAFDAVD3::Listar() {
    // Limpar runs as the reset step, so calling ListarOle right after Listar sends empty filters
    // unless they are set again.
    return Consumindo([&] { return Lista<vq::TVelquarineModeloPAFDAVD3>(Executar(vq::paf::DAVD3Listar, Filtros())); },
                      [&] { Limpar(); });
}

std::string TVelquarineClientPAFDAVD3::ListarOle() {
    return Consumindo([&] { return Executar(vq::paf::DAVD3ListarOle, Filtros()).packet; }, [&] { Limpar(); });
}

void TVelquarineClientPAFDAVD3::Salvar(const vq::TVelquarineModeloPAFDAVD3& value) {
    Executar(vq::paf::DAVD3Salvar, {{"corpo", ModelToJsonString(value)}});
}

vq::TVelquarineModeloPAFDAVD4 TVelquarineClientPAFDAVD4::Buscar(const std::string& numeroDAV, const std::string& id) {
    return Modelo<vq::TVelquarineModeloPAFDAVD4>(Executar(vq::paf::DAVD4Buscar, {{"numeroDAV", numeroDAV}, {"id", id}}));
}

vq::Args TVelquarineClientPAFDAVD4::Filtros() const {
    // Same shape as the D3 filters, keyed on the change dates instead of the inclusion dates.
    return {{"numeroDAV", NumeroDAV_},
            {"id", _Id_},
            {"dataAlteracaoInicio", vq::DateArg(DataAlteracaoInicio_)},
            {"dataAlteracaoFim", vq::DateArg(DataAlteracaoFim_)}};
}

void TVelquarineClientPAFDAVD4::Limpar() {
    NumeroDAV_.clear();
    _Id_.clear();
    DataAlteracaoInicio_ = DataAlteracaoFim_ = 0;
}

vq::TObjectList<vq::TVelquarineModeloPAFDAVD4> TVelquarineClientPAFDAVD4::Listar() {
    // Consumed like D3: NumeroDAV, _Id and both change dates are back at their defaults after this
    // call.
    return Consumindo([&] { return Lista<vq::TVelquarineModeloPAFDAVD4>(Executar(vq::paf::DAVD4Listar, Filtros())); },
                      [&] { Limpar(); });
}

std::string TVelquarineClientPAFDAVD4::ListarOle() {
    return Consumindo([&] { return Executar(vq::paf::DAVD4ListarOle, Filtros()).packet; }, [&] { Limpar(); });
}

void TVelquarineClientPAFDAVD4::Salvar(const vq::TVelquarineModeloPAFDAVD4& value) {
    Executar(vq::paf::DAVD4Salvar, {{"corpo", ModelToJsonString(value)}});
}

// ---- PAF files ----

TVelquarineClientPAFArquivo& TVelquarineClientPAFArquivo::DataInicio(plat::TDateTime value) {
    // DateOf drops the time of day, so a value at 14:30 is stored as 00:00 of that day and the
    // filter carries whole days.
    FDataInicio = plat::DateOf(value);
    return *this;
}

TVelquarineClientPAFArquivo& TVelquarineClientPAFArquivo::DataFim(plat::TDateTime value) {
    FDataFim = plat::DateOf(value);
    return *this;
}

TVelquarineClientPAFArquivo& TVelquarineClientPAFArquivo::Tipo(vq::TVQTipoArquivoPAF value) {
    FTipo = value;
    return *this;
}

vq::Args TVelquarineClientPAFArquivo::Filtros() const {
    // For tipo, taNull means no kind chosen and sends an empty value; any other kind goes as its
    // identifier name.
    return {{"dataInicio", vq::DateArg(FDataInicio)},
            {"dataFim", vq::DateArg(FDataFim)},
            {"tipo", FTipo != vq::TVQTipoArquivoPAF::taNull ? std::string(vq::EnumName(FTipo)) : std::string()}};
}

void TVelquarineClientPAFArquivo::Limpar() {
    // taNull here is the same no-kind value Filtros tests for.
    FDataInicio = FDataFim = 0;
    FTipo = vq::TVQTipoArquivoPAF::taNull;
}

vq::TObjectList<vq::TVelquarineModeloPAFArquivo> TVelquarineClientPAFArquivo::Listar() {
    // The setters return *this for chaining, and the chained filters last only for this listing.
    return Consumindo(
        [&] { return Lista<vq::TVelquarineModeloPAFArquivo>(Executar(vq::paf::ArquivoListar, Filtros())); },
        [&] { Limpar(); });
}

std::string TVelquarineClientPAFArquivo::ListarOle() {
    return Consumindo([&] { return Executar(vq::paf::ArquivoListarOle, Filtros()).packet; },
                      [&] { Limpar(); });
}

void TVelquarineClientPAFArquivo::ValidarPeriodo(const vq::TVelquarineModeloPAFArquivo& arquivo) {
    // Checks run in this order, so a model with neither date reports the missing start; equal
    // dates pass, as only a start strictly after the end is refused.
    if (arquivo.dataInicio() == 0) throw plat::Exception("Informe a Data Início.");
    if (arquivo.dataFim() == 0) throw plat::Exception("Informe a Data Fim.");
    if (arquivo.dataInicio() > arquivo.dataFim()) throw plat::Exception("Data Fim deve ser maior que a Data Início.");
}

void TVelquarineClientPAFArquivo::Gerar(const vq::TVelquarineModeloPAFArquivo& arquivo, bool reprocessar) {
    // Validation comes first so a bad period throws before any request; Gerar reads the model, not
    // the filter fields, which it neither uses nor resets.
    ValidarPeriodo(arquivo);
    Executar(vq::paf::ArquivoGerar, {{"corpo", ModelToJsonString(arquivo)}, {"reprocessar", vq::BoolArg(reprocessar)}});
}

vq::TPluginModeloArquivo TVelquarineClientPAFArquivo::Download(const vq::TVelquarineModeloPAFArquivo& arquivo) {
    ValidarPeriodo(arquivo);
    // Both dates are always sent through DayArg, and the kind by its name with no empty case as in
    // Filtros.
    return Arquivo(Executar(vq::paf::ArquivoDownload, {{"tipo", std::string(vq::EnumName(arquivo.tipo()))},
                                                        {"dataInicio", vq::DayArg(arquivo.dataInicio())},
                                                        {"dataFim", vq::DayArg(arquivo.dataFim())}}));
}

// ---- Stock, payments and goods ----

vq::TVelquarineModeloPAFEstoqueE2 TVelquarineClientPAFEstoqueE2::Buscar(const std::string& id,
                                                                       plat::TDateTime dataEstoque) {
    // The stock register is addressed by id together with its stock day.
    return Modelo<vq::TVelquarineModeloPAFEstoqueE2>(
        Executar(vq::paf::EstoqueE2Buscar, {{"id", id}, {"dataEstoque", vq::DayArg(dataEstoque)}}));
}

vq::TObjectList<vq::TVelquarineModeloPAFEstoqueE2> TVelquarineClientPAFEstoqueE2::Listar(plat::TDateTime dataEstoque) {
    return Lista<vq::TVelquarineModeloPAFEstoqueE2>(
        Executar(vq::paf::EstoqueE2Listar, {{"dataEstoque", vq::DayArg(dataEstoque)}}));
}

std::string TVelquarineClientPAFEstoqueE2::ListarOle(plat::TDateTime dataEstoque) {
    return Executar(vq::paf::EstoqueE2ListarOle, {{"dataEstoque", vq::DayArg(dataEstoque)}}).packet;
}

void TVelquarineClientPAFEstoqueE2::Salvar(const vq::TVelquarineModeloPAFEstoqueE2& value) {
    Executar(vq::paf::EstoqueE2Salvar, {{"corpo", ModelToJsonString(value)}});
}

vq::Args TVelquarineClientPAFPagamentoA2::Filtros() const {
    // For meioPagamento, fpNull means no payment means chosen and sends an empty value.
    return {{"dataInicio", vq::DateArg(DataInicio_)},
            {"dataFim", vq::DateArg(DataFim_)},
            {"meioPagamento", MeioPagamento_ != vq::TVQFormaPagamento::fpNull ? std::string(vq::EnumName(MeioPagamento_))
                                                                                : std::string()}};
}

void TVelquarineClientPAFPagamentoA2::Limpar() {
    DataInicio_ = DataFim_ = 0;
    MeioPagamento_ = vq::TVQFormaPagamento::fpNull;
}

vq::TObjectList<vq::TVelquarineModeloPAFPagamentoA2> TVelquarineClientPAFPagamentoA2::Listar() {
    // Consumed: both dates and the payment means return to 0 and fpNull after this listing.
    return Consumindo(
        [&] { return Lista<vq::TVelquarineModeloPAFPagamentoA2>(Executar(vq::paf::PagamentoA2Listar, Filtros())); },
        [&] { Limpar(); });
}

std::string TVelquarineClientPAFPagamentoA2::ListarOle() {
    return Consumindo([&] { return Executar(vq::paf::PagamentoA2ListarOle, Filtros()).packet; }, [&] { Limpar(); });
}

vq::TVelquarineModeloPAFMercadoriaP2 TVelquarineClientPAFMercadoriaP2::Buscar(const std::string& id) {
    return Modelo<vq::TVelquarineModeloPAFMercadoriaP2>(Executar(vq::paf::MercadoriaP2Buscar, {{"id", id}}));
}

vq::TObjectList<vq::TVelquarineModeloPAFMercadoriaP2> TVelquarineClientPAFMercadoriaP2::Listar() {
    // Goods take no filters, so there is nothing to reset and no Consumindo.
    return Lista<vq::TVelquarineModeloPAFMercadoriaP2>(Executar(vq::paf::MercadoriaP2Listar));
}

std::string TVelquarineClientPAFMercadoriaP2::ListarOle() { return Executar(vq::paf::MercadoriaP2ListarOle).packet; }

void TVelquarineClientPAFMercadoriaP2::Salvar(const vq::TVelquarineModeloPAFMercadoriaP2& value) {
    Executar(vq::paf::MercadoriaP2Salvar, {{"corpo", ModelToJsonString(value)}});
}

// ---- Notes and totals ----

vq::TObjectList<vq::TVelquarineModeloPAFNFCeEmitidaJ1> TVelquarineClientPAFNFCeEmitidaJ1::Listar() {
    // Listando, from the shared note base, sends and then resets this J1 client's own filters; a
    // J2 client keeps its filters apart.
    return Lista<vq::TVelquarineModeloPAFNFCeEmitidaJ1>(Listando(vq::paf::NFCeEmitidaJ1Listar));
}

std::string TVelquarineClientPAFNFCeEmitidaJ1::ListarOle() { return Listando(vq::paf::NFCeEmitidaJ1ListarOle).packet; }

vq::TObjectList<vq::TVelquarineModeloPAFNFCeContingenciaJ2> TVelquarineClientPAFNFCeContingenciaJ2::Listar() {
    // Same path as J1 with the contingency operation row.
    return Lista<vq::TVelquarineModeloPAFNFCeContingenciaJ2>(Listando(vq::paf::NFCeContingenciaJ2Listar));
}

std::string TVelquarineClientPAFNFCeContingenciaJ2::ListarOle() {
    return Listando(vq::paf::NFCeContingenciaJ2ListarOle).packet;
}

vq::Args TVelquarineClientPAFTotalizacaoVendasZ4::Filtros() const {
    return {{"dataEmissaoInicio", vq::DateArg(DataEmissaoInicio_)}, {"dataEmissaoFim", vq::DateArg(DataEmissaoFim_)}};
}

void TVelquarineClientPAFTotalizacaoVendasZ4::Limpar() { DataEmissaoInicio_ = DataEmissaoFim_ = 0; }

vq::TObjectList<vq::TVelquarineModeloPAFTotalizacaoVendasZ4> TVelquarineClientPAFTotalizacaoVendasZ4::Listar() {
    // Only the emission dates filter Z4; Limpar zeroes both after this call.
    return Consumindo(
        [&] {
            return Lista<vq::TVelquarineModeloPAFTotalizacaoVendasZ4>(
                Executar(vq::paf::TotalizacaoVendasZ4Listar, Filtros()));
        },
        [&] { Limpar(); });
}

std::string TVelquarineClientPAFTotalizacaoVendasZ4::ListarOle() {
    return Consumindo([&] { return Executar(vq::paf::TotalizacaoVendasZ4ListarOle, Filtros()).packet; },
                      [&] { Limpar(); });
}

vq::TVelquarineModeloPAFTotalizacaoArquivoZ9 TVelquarineClientPAFTotalizacaoArquivoZ9::Buscar() {
    // Z9 resets its dates inline rather than through a Limpar, after sending both by DayArg.
    return Consumindo(
        [&] {
            return Modelo<vq::TVelquarineModeloPAFTotalizacaoArquivoZ9>(
                Executar(vq::paf::TotalizacaoArquivoZ9Buscar, {{"dataEmissaoInicio", vq::DayArg(DataEmissaoInicio_)},
                                                                {"dataEmissaoFim", vq::DayArg(DataEmissaoFim_)}}));
        },
        [&] { DataEmissaoInicio_ = DataEmissaoFim_ = 0; });
}

std::string TVelquarineClientPAFTotalizacaoArquivoZ9::BuscarOle() {
    // BuscarOle goes through Buscar, so it consumes the emission dates as well.
    return UmaLinha(Buscar(), vq::TabelaPAFTotalizacaoArquivoZ9());
}
