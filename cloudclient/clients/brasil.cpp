/*
 * Wraps operation rows from cloudclient/tables/brasil.h as typed methods for companies,
 * certificates, system users, accounts, account logs, tax and product registers and fiscal rules.
 * Each method packs its values into named arguments, often with a model serialized as "corpo",
 * runs the row through Executar and reads the answer with Modelo or Lista. The account client
 * keeps state between calls: filter setters and the Add methods build up dates, situations and
 * account ids. The listing, emission or integration that uses this state then clears it through
 * Consumindo, both on success and when it raises. Filters and queues therefore apply to one call
 * only.
 */
#include "cloudclient/clients/brasil.h"

#include <algorithm>

#include "cloudclient/client.h"
#include "cloudclient/tables/brasil.h"
#include "platform/exception.h"

namespace {

template <class E>
std::string Identificadores(const std::vector<E>& valores) {
    std::string out;
    for (E v : valores) {
        if (!out.empty()) out += ',';
        out += vq::EnumName(v);
    }
    return out;
}

template <class E>
void AcrescentarUmaVez(std::vector<E>& lista, E valor) {
    // A linear search keeps insertion order and drops repeats; for doubles only exactly equal ids
    // count as repeats.
    if (std::find(lista.begin(), lista.end(), valor) == lista.end()) lista.push_back(valor);
}

}  // namespace

// ---- Company and certificate ----

void TVelquarineClientBrasilEmpresa::Incluir(vq::TVelquarineModeloEmpresa& empresa) {
    // The text of the answer becomes the model's _id, so the caller's model holds the new record's
    // id afterwards.
    empresa._id(Executar(vq::brasil::EmpresaIncluir, {{"corpo", ModelToJsonString(empresa)}}).text);
}

void TVelquarineClientBrasilEmpresa::Alterar(const vq::TVelquarineModeloEmpresa& empresa) {
    Executar(vq::brasil::EmpresaAlterar, {{"id", empresa._id()}, {"corpo", ModelToJsonString(empresa)}});
}

vq::TVelquarineModeloEmpresa TVelquarineClientBrasilEmpresa::Consultar(const std::string& id) {
    return Modelo<vq::TVelquarineModeloEmpresa>(Executar(vq::brasil::EmpresaConsultar, {{"id", id}}));
}

vq::TVelquarineModeloInfoCertificado TVelquarineClientBrasilEmpresa::InfoCertificado(const std::string& idEmpresa) {
    return Modelo<vq::TVelquarineModeloInfoCertificado>(
        Executar(vq::brasil::EmpresaInfoCertificado, {{"id", idEmpresa}}));
}

void TVelquarineClientBrasilEmpresa::EnviarCertificado(const std::string& idEmpresa,
                                                       const std::string& arquivoCertificado,
                                                       const std::string& senha) {
    RequireBaseUrl();  // the address comes first, then the file
    vq::TVelquarineModeloCertificadoDigital certificado;
    certificado.fileName(arquivoCertificado).password(senha);
    certificado.ToBase64();
    Executar(vq::brasil::EmpresaEnviarCertificado, {{"id", idEmpresa}, {"corpo", ModelToJsonString(certificado)}});
}

void TVelquarineClientBrasilEmpresa::EnviarLogoTipo(const std::string& idEmpresa, const std::string& arquivoLogo) {
    // The base URL is checked before the logo file is turned into Base64, as in EnviarCertificado.
    RequireBaseUrl();
    vq::TPluginModeloArquivo logo;
    logo.fileName(arquivoLogo).content(vq::TPluginModeloArquivo::ToBase64(arquivoLogo));
    Executar(vq::brasil::EmpresaEnviarLogoTipo, {{"id", idEmpresa}, {"corpo", ModelToJsonString(logo)}});
}

vq::TObjectList<vq::TVelquarineModeloEmpresa> TVelquarineClientBrasilEmpresa::ListAll() {
    return Lista<vq::TVelquarineModeloEmpresa>(Executar(vq::brasil::EmpresaListAll));
}

vq::TObjectList<vq::TVelquarineModeloEmpresa> TVelquarineClientBrasilEmpresa::ListNFSe() {
    return Lista<vq::TVelquarineModeloEmpresa>(Executar(vq::brasil::EmpresaListNFSe));
}

// ---- System users ----

void TVelquarineClientBrasilUsuarioSistema::Gravar(const vq::TVelquarineModeloUsuarioSistema& usuario) {
    const vq::Args corpo = {{"corpo", ModelToJsonString(usuario)}};
    // The same body is reused for the fallback row.
    try {
        Executar(vq::brasil::UsuarioSistemaGravar, corpo);
    } catch (const ERestStatusException& e) {
        // Only a 404 from the first row leads to the second row; by then ExecuteRequest has
        // already run OnError for that 404, and errors of the second row propagate.
        if (e.StatusCode() != 404) throw;
        Executar(vq::brasil::UsuarioSistemaGravarVqManager, corpo);
    }
}

vq::TObjectList<vq::TVelquarineModeloEmpresa> TVelquarineClientBrasilUsuarioSistema::ListarEmpresas() {
    return Lista<vq::TVelquarineModeloEmpresa>(Executar(vq::brasil::UsuarioSistemaListarEmpresas));
}

// ---- Accounts ----

TVelquarineClientBrasilConta& TVelquarineClientBrasilConta::Integrado(bool value) {
    // The flag makes the filter send false too; without it, "integrado" is passed empty.
    FIntegrado = value;
    FUseIntegrado = true;
    return *this;
}

TVelquarineClientBrasilConta& TVelquarineClientBrasilConta::AddSituacaoRP(vq::TVQSituacaoRP value) {
    AcrescentarUmaVez(FSituacaoRP, value);
    return *this;
}

TVelquarineClientBrasilConta& TVelquarineClientBrasilConta::AddNFSeSituacao(vq::TVQSituacaoNota value) {
    AcrescentarUmaVez(FNFSeSituacao, value);
    return *this;
}

TVelquarineClientBrasilConta& TVelquarineClientBrasilConta::AddConta(double idConta) {
    AcrescentarUmaVez(FContas, idConta);
    return *this;
}

TVelquarineClientBrasilConta& TVelquarineClientBrasilConta::AddConta(std::string serie, std::string rp) {
    // Unlike the id overload, this one keeps duplicate serie and RP pairs.
    FContasId.Add().serie(std::move(serie)).RP(std::move(rp));
    return *this;
}

void TVelquarineClientBrasilConta::Preparar(Conta& conta) const {
    // The environment is always overwritten with the owner's NFSe environment, and a normal
    // account has its cancellation reason and date cleared before it is serialized.
    conta.ambiente(Parent().AmbienteNFSe());
    if (conta.situacaoRP() == vq::TVQSituacaoRP::srNormal) conta.motivoCancelamento("").dataCancelamento(0);
}

void TVelquarineClientBrasilConta::Incluir(Conta& conta) {
    Preparar(conta);
    Executar(vq::brasil::ContaIncluir, {{"corpo", ModelToJsonString(conta)}});
}

// Same request as Incluir, Preparar included.
void TVelquarineClientBrasilConta::Enviar(Conta& conta) { Incluir(conta); }

void TVelquarineClientBrasilConta::Alterar(Conta& conta) {
    Preparar(conta);
    Executar(vq::brasil::ContaAlterar,
             {{"idConta", vq::NumberArg(conta.idConta())}, {"corpo", ModelToJsonString(conta)}});
}

void TVelquarineClientBrasilConta::Excluir(double idConta) {
    Executar(vq::brasil::ContaExcluir, {{"idConta", vq::NumberArg(idConta)}});
}

void TVelquarineClientBrasilConta::Cancelar(double idConta) {
    Executar(vq::brasil::ContaCancelar, {{"idConta", vq::NumberArg(idConta)}});
}

void TVelquarineClientBrasilConta::Bloquear(double idConta, const std::string& motivo) {
    Executar(vq::brasil::ContaBloquear, {{"idConta", vq::NumberArg(idConta)}, {"motivo", motivo}});
}

vq::TVelquarineModeloConta TVelquarineClientBrasilConta::Find(const std::string& id) {
    return Modelo<Conta>(Executar(vq::brasil::ContaFindId, {{"id", id}}));
}

vq::TVelquarineModeloConta TVelquarineClientBrasilConta::Find(double idConta) {
    return Modelo<Conta>(Executar(vq::brasil::ContaFind, {{"idConta", vq::NumberArg(idConta)}}));
}

void TVelquarineClientBrasilConta::Emitir(double idConta, const vq::Operation& linha) {
    // The id joins any ids already queued with AddConta, so all of them go out in this one
    // emission, and the queue is emptied even when the send raises.
    AddConta(idConta);
    Consumindo(
        [&] {
            if (FContas.empty()) throw plat::Exception("Informe pelo menos uma conta para emitir.");
            std::string contas = "[";
            for (double id : FContas) {
                // A comma goes before each element except the first, so two ids give
                // [{"idConta":A},{"idConta":B}], where A and B are their NumberArg texts.
                if (contas.size() > 1) contas += ',';
                contas += "{\"idConta\":" + vq::NumberArg(id) + "}";
            }
            contas += ']';
            Executar(linha, {{"corpo", contas}});
        },
        [&] { FContas.clear(); });
}

void TVelquarineClientBrasilConta::Emitir(double idConta) { Emitir(idConta, vq::brasil::ContaEmitir); }
void TVelquarineClientBrasilConta::EmitirNFCe(double idConta) { Emitir(idConta, vq::brasil::ContaEmitirNFCe); }
void TVelquarineClientBrasilConta::EmitirNFe(double idConta) { Emitir(idConta, vq::brasil::ContaEmitirNFe); }

void TVelquarineClientBrasilConta::IntegrarIds(bool integrado) {
    Consumindo(
        [&] {
            // An empty queue raises before anything is sent, and the cleanup still runs.
            if (FContas.empty())
                throw plat::Exception("Informe pelo menos uma Conta para integrar pelo método AddIdConta.");
            std::string ids = "[";
            for (double id : FContas) {
                if (ids.size() > 1) ids += ',';
                // The body is a bare array of NumberArg texts, such as [A,B].
                ids += vq::NumberArg(id);
            }
            ids += ']';
            Executar(vq::brasil::ContaIntegrarIds, {{"integrado", vq::BoolArg(integrado)}, {"corpo", ids}});
        },
        [&] { FContas.clear(); });
}

void TVelquarineClientBrasilConta::IntegrarRPSerie(bool integrado) {
    Consumindo(
        [&] {
            // The serie and RP pairs are sent as an array of JSON objects, and the list is reset
            // by assigning an empty one.
            if (FContasId.Empty())
                throw plat::Exception("Informe pelo menos uma Conta para integrar pelo método AddIdConta.");
            Executar(vq::brasil::ContaIntegrarRPSerie,
                     {{"integrado", vq::BoolArg(integrado)}, {"corpo", vq::ListToJsonArray(FContasId, vq::TFormaJson::Objeto)}});
        },
        [&] { FContasId = {}; });
}

void TVelquarineClientBrasilConta::Integrar(bool integrado) {
    // Up to two requests are sent; if the id integration raises, the pair queue is kept and not
    // sent.
    if (!FContas.empty()) IntegrarIds(integrado);
    if (!FContasId.Empty()) IntegrarRPSerie(integrado);
}

vq::Args TVelquarineClientBrasilConta::Filtros() const {
    // Every filter is always passed; zero dates and empty lists go through DateArg or as empty
    // text, and the row's conditions decide which ones are dropped.
    return {{"dataEmissaoInicio", vq::DateArg(DataEmissaoInicio_)},
            {"dataEmissaoFim", vq::DateArg(DataEmissaoFim_)},
            {"dataBloqueioInicio", vq::DateArg(DataBloqueioInicio_)},
            {"dataBloqueioFim", vq::DateArg(DataBloqueioFim_)},
            {"dataAutorizacaoInicio", vq::DateArg(DataAutorizacaoInicio_)},
            {"dataAutorizacaoFim", vq::DateArg(DataAutorizacaoFim_)},
            {"dataCancelamentoInicio", vq::DateArg(DataCancelamentoInicio_)},
            {"dataCancelamentoFim", vq::DateArg(DataCancelamentoFim_)},
            {"nfseSituacao", Identificadores(FNFSeSituacao)},
            {"situacaoRP", Identificadores(FSituacaoRP)},
            {"integrado", FUseIntegrado ? vq::BoolArg(FIntegrado) : std::string()},
            {"id", _Id_}};
}

void TVelquarineClientBrasilConta::LimparFiltros() {
    // The id queues are not touched here; they belong to emission and integration.
    DataEmissaoInicio_ = DataEmissaoFim_ = DataBloqueioInicio_ = DataBloqueioFim_ = 0;
    DataAutorizacaoInicio_ = DataAutorizacaoFim_ = DataCancelamentoInicio_ = DataCancelamentoFim_ = 0;
    FUseIntegrado = false;
    FSituacaoRP.clear();
    FNFSeSituacao.clear();
    _Id_.clear();
}

vq::TObjectList<vq::TVelquarineModeloConta> TVelquarineClientBrasilConta::List() {
    // Filters are cleared after the listing even when it raises, so the next listing starts
    // unfiltered.
    return Consumindo([&] { return Lista<Conta>(Executar(vq::brasil::ContaList, Filtros())); },
                      [&] { LimparFiltros(); });
}

vq::TObjectList<vq::TVelquarineModeloConta> TVelquarineClientBrasilConta::List(plat::TDateTime dataInicial,
                                                                                plat::TDateTime dataFinal) {
    return DataEmissaoInicio(dataInicial).DataEmissaoFim(dataFinal).List();
}

vq::TObjectList<vq::TVelquarineModeloConta> TVelquarineClientBrasilConta::ListarContasBloqueadas(
    plat::TDateTime dataInicial, plat::TDateTime dataFinal) {
    // srBloqueado is added to any situations already set, so a situation set earlier by the caller
    // is sent as well.
    return DataBloqueioInicio(dataInicial).DataBloqueioFim(dataFinal).AddSituacaoRP(vq::TVQSituacaoRP::srBloqueado).List();
}

vq::TObjectList<vq::TVelquarineModeloConta> TVelquarineClientBrasilConta::ListarContasNFSe(plat::TDateTime dataInicial,
                                                                                            plat::TDateTime dataFinal) {
    return DataAutorizacaoInicio(dataInicial)
        .DataAutorizacaoFim(dataFinal)
        .AddNFSeSituacao(vq::TVQSituacaoNota::snAutorizada)
        .List();
}

vq::TObjectList<vq::TVelquarineModeloConta> TVelquarineClientBrasilConta::ListarContasNFSeCanceladas(
    plat::TDateTime dataInicial, plat::TDateTime dataFinal) {
    return DataCancelamentoInicio(dataInicial)
        .DataCancelamentoFim(dataFinal)
        .AddNFSeSituacao(vq::TVQSituacaoNota::snCancelada)
        .List();
}

// Preparar is not applied here, so the environment and cancellation fields are serialized as the
// caller left them.
std::string TVelquarineClientBrasilConta::GerarJsonConta(const Conta& conta) const { return ModelToJsonString(conta); }

// ---- Account logs ----

vq::Args TVelquarineClientBrasilContaLog::Periodo(const vq::TVelquarineModeloContaLogFiltro* filtro) const {
    // A null filter and a zero initial closing date both raise before anything is sent; the
    // initial date is formatted as yyyy-mm-dd and the final date goes through DateArg.
    if (filtro == nullptr) throw plat::Exception("Filtro não informado.");
    if (filtro->dataEncerramentoInicial() == 0) throw plat::Exception("Informe a Data Encerramento Inicial.");
    return {{"inicial", plat::FormatDateTime("yyyy-mm-dd", filtro->dataEncerramentoInicial())},
            {"final", vq::DateArg(filtro->dataEncerramentoFinal())}};
}

vq::TObjectList<vq::TVelquarineModeloContaLog> TVelquarineClientBrasilContaLog::List(
    const vq::TVelquarineModeloContaLogFiltro* filtro) {
    return Lista<vq::TVelquarineModeloContaLog>(Executar(vq::brasil::ContaLogList, Periodo(filtro)));
}

std::string TVelquarineClientBrasilContaLog::ListOle(const vq::TVelquarineModeloContaLogFiltro* filtro) {
    // Returns the packet text of the answer rather than models.
    return Executar(vq::brasil::ContaLogListOle, Periodo(filtro)).packet;
}

void TVelquarineClientBrasilContaLog::Excluir(double idConta) {
    Executar(vq::brasil::ContaLogExcluir, {{"idConta", vq::NumberArg(idConta)}});
}

// ---- Tax and product registers ----

TVelquarineClientBrasilImposto::TVelquarineClientBrasilImposto(TVelquarineClient& parent)
    : TVelquarineClientBrasilRegistro(parent, {vq::brasil::ImpostoIncluir, vq::brasil::ImpostoAlterar,
                                               vq::brasil::ImpostoBuscar, vq::brasil::ImpostoExcluir,
                                               vq::brasil::ImpostoListar}) {}

// Each register passes its rows in the same order (include, alter, fetch, delete, list) to the
// shared register base.
TVelquarineClientBrasilItem::TVelquarineClientBrasilItem(TVelquarineClient& parent)
    : TVelquarineClientBrasilRegistro(parent, {vq::brasil::ItemIncluir, vq::brasil::ItemAlterar,
                                               vq::brasil::ItemBuscar, vq::brasil::ItemExcluir,
                                               vq::brasil::ItemListar}) {}

TVelquarineClientBrasilTipoDebCred::TVelquarineClientBrasilTipoDebCred(TVelquarineClient& parent)
    : TVelquarineClientBrasilRegistro(parent, {vq::brasil::TipoDebCredIncluir, vq::brasil::TipoDebCredAlterar,
                                               vq::brasil::TipoDebCredBuscar, vq::brasil::TipoDebCredExcluir,
                                               vq::brasil::TipoDebCredListar}) {}

vq::TVelquarineModeloProdutoParametros TVelquarineClientBrasilProdutoParametros::Buscar() {
    return Modelo<vq::TVelquarineModeloProdutoParametros>(Executar(vq::brasil::ProdutoParametrosBuscar));
}

namespace {

vq::Args Codigos(const std::string& ncm, const std::string& cest, const std::string& nbs) {
    // All three codes are always passed, and the row decides what to do with blank ones.
    return {{"ncm", ncm}, {"cest", cest}, {"nbs", nbs}};
}

}  // namespace

void TVelquarineClientBrasilRegraFiscal::Incluir(const Regra& value) {
    Executar(vq::brasil::RegraFiscalIncluir, {{"corpo", ModelToJsonString(value)}});
}

void TVelquarineClientBrasilRegraFiscal::Alterar(const Regra& value) {
    vq::Args args = Codigos(value.ncm(), value.cest(), value.nbs());
    // The model's own codes locate the record, and the body carries the full model.
    args.emplace_back("corpo", ModelToJsonString(value));
    Executar(vq::brasil::RegraFiscalAlterar, args);
}

vq::TVelquarineModeloRegraFiscal TVelquarineClientBrasilRegraFiscal::Buscar(const std::string& ncm,
                                                                            const std::string& cest,
                                                                            const std::string& nbs) {
    return Modelo<Regra>(Executar(vq::brasil::RegraFiscalBuscar, Codigos(ncm, cest, nbs)));
}

vq::TVelquarineModeloRegraFiscal TVelquarineClientBrasilRegraFiscal::BuscarPorId(const std::string& id) {
    return Modelo<Regra>(Executar(vq::brasil::RegraFiscalBuscarPorId, {{"id", id}}));
}

void TVelquarineClientBrasilRegraFiscal::Excluir(const std::string& ncm, const std::string& cest,
                                                 const std::string& nbs) {
    Executar(vq::brasil::RegraFiscalExcluir, Codigos(ncm, cest, nbs));
}

void TVelquarineClientBrasilRegraFiscal::ExcluirPorId(const std::string& id) {
    Executar(vq::brasil::RegraFiscalExcluirPorId, {{"id", id}});
}

vq::TObjectList<vq::TVelquarineModeloRegraFiscal> TVelquarineClientBrasilRegraFiscal::Listar(
    plat::TDateTime dataAlteracaoInicio, bool excluido) {
    // The start date goes through DataParaJson and the deleted flag through FlagArg, not DateArg
    // and BoolArg as elsewhere.
    return Lista<Regra>(Executar(vq::brasil::RegraFiscalListar, {{"dataAlteracaoInicio", vq::DataParaJson(dataAlteracaoInicio)},
                                                                 {"excluido", vq::FlagArg(excluido)}}));
}

vq::TObjectList<vq::TVelquarineModeloRegraFiscal> TVelquarineClientBrasilRegraFiscal::ListarRegraPorNCM(
    const std::string& ncm, const std::string& cest, const std::string& nbs) {
    return Lista<Regra>(Executar(vq::brasil::RegraFiscalListarRegraPorNCM, Codigos(ncm, cest, nbs)));
}
