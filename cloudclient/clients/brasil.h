#pragma once
// The company registry's resource clients (the "Brasil" family): the company with its
// certificate and logo, the system users, the accounts and their logs, and the tax and
// product registers. Every request carries the façade's NFS-e environment (the registry has
// none of its own) and the bearer token; the operations are the rows of
// cloudclient/tables/brasil.h.
//
// Results are new objects handed to the caller (models by value, lists owning their items).
// A blank id where an address needs one is refused before anything is sent (never sent as
// an empty path segment, which would address the whole collection).
#include <string>
#include <vector>

#include "cloudclient/client_padrao.h"
#include "platform/property.h"

// The company and its certificate and logo. The company id always comes from the argument
// or the model, never from the façade. A registry that does not know the company answers
// 404 (ERestStatusException with that status); a blank id is refused before the request
// with "Id da empresa não informado.", so the two are never confused.
class TVelquarineClientBrasilEmpresa : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    // POST the company (its JSON text); the answer's "_id" becomes the model's. An answer
    // without one is an invalid answer and leaves the model's as it was.
    void Incluir(vq::TVelquarineModeloEmpresa& empresa);
    // PUT the company (its JSON text) at its "_id".
    void Alterar(const vq::TVelquarineModeloEmpresa& empresa);
    vq::TVelquarineModeloEmpresa Consultar(const std::string& id);
    vq::TVelquarineModeloInfoCertificado InfoCertificado(const std::string& idEmpresa);
    // Uploads a PFX file with its password; a missing file fails before anything is sent.
    void EnviarCertificado(const std::string& idEmpresa, const std::string& arquivoCertificado,
                           const std::string& senha);
    // Uploads a logo file; a missing file fails before anything is sent.
    void EnviarLogoTipo(const std::string& idEmpresa, const std::string& arquivoLogo);
    // Every company of the service, and those with NFS-e.
    vq::TObjectList<vq::TVelquarineModeloEmpresa> ListAll();
    vq::TObjectList<vq::TVelquarineModeloEmpresa> ListNFSe();
};

class TVelquarineClientBrasilUsuarioSistema : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    // POST the user (its JSON text) to the façade's company under "velquarine_brasil"; an
    // answer 404 there is tried once more under "vqmanager", whose error, a second 404
    // included, reaches the caller. Any other failure of the first attempt reaches the
    // caller at once.
    void Gravar(const vq::TVelquarineModeloUsuarioSistema& usuario);
    // The companies the authenticated user serves.
    vq::TObjectList<vq::TVelquarineModeloEmpresa> ListarEmpresas();
};

// Accounts of the façade's company. Filters and queues are kept for the next request: a
// listing consumes and clears the filters, an issue the id queue, an integration both
// queues, whether the request succeeds or fails. One caller at a time per client.
class TVelquarineClientBrasilConta : public TVelquarineClientPadrao {
public:
    using Conta = vq::TVelquarineModeloConta;

    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    ZQ_PROPERTY(TVelquarineClientBrasilConta, plat::TDateTime, DataEmissaoInicio, 0)
    ZQ_PROPERTY(TVelquarineClientBrasilConta, plat::TDateTime, DataEmissaoFim, 0)
    ZQ_PROPERTY(TVelquarineClientBrasilConta, plat::TDateTime, DataBloqueioInicio, 0)
    ZQ_PROPERTY(TVelquarineClientBrasilConta, plat::TDateTime, DataBloqueioFim, 0)
    ZQ_PROPERTY(TVelquarineClientBrasilConta, plat::TDateTime, DataAutorizacaoInicio, 0)
    ZQ_PROPERTY(TVelquarineClientBrasilConta, plat::TDateTime, DataAutorizacaoFim, 0)
    ZQ_PROPERTY(TVelquarineClientBrasilConta, plat::TDateTime, DataCancelamentoInicio, 0)
    ZQ_PROPERTY(TVelquarineClientBrasilConta, plat::TDateTime, DataCancelamentoFim, 0)
    ZQ_PROPERTY(TVelquarineClientBrasilConta, std::string, _Id, "")

public:
    TVelquarineClientBrasilConta& Integrado(bool value);
    // A situation already in its list is not added again.
    TVelquarineClientBrasilConta& AddSituacaoRP(vq::TVQSituacaoRP value);
    TVelquarineClientBrasilConta& AddNFSeSituacao(vq::TVQSituacaoNota value);
    // Queues an account id for the next issue or integration (once), or an account by its
    // series and RP for the next integration.
    TVelquarineClientBrasilConta& AddConta(double idConta);
    TVelquarineClientBrasilConta& AddConta(std::string serie, std::string rp);

    // POST / PUT the account's JSON text after preparing it in place: its environment
    // becomes the façade's NFS-e one, and an account in the normal situation carries no
    // cancellation reason or date.
    void Incluir(Conta& conta);
    void Enviar(Conta& conta);
    void Alterar(Conta& conta);
    void Excluir(double idConta);
    void Cancelar(double idConta);
    void Bloquear(double idConta, const std::string& motivo);
    // By registry id ("tipoId" "_id") or by numeric id.
    Conta Find(const std::string& id);
    Conta Find(double idConta);
    // Issues the queued accounts and this one as NFS-e, NFC-e or NF-e.
    void Emitir(double idConta);
    void EmitirNFCe(double idConta);
    void EmitirNFe(double idConta);
    // Marks the queued accounts: first the ids, then the (series, RP) pairs; a queue that is
    // empty sends nothing. A failure of the first request leaves the second queue filled.
    void Integrar(bool integrado);
    vq::TObjectList<Conta> List();
    vq::TObjectList<Conta> List(plat::TDateTime dataInicial, plat::TDateTime dataFinal);
    vq::TObjectList<Conta> ListarContasBloqueadas(plat::TDateTime dataInicial, plat::TDateTime dataFinal);
    vq::TObjectList<Conta> ListarContasNFSe(plat::TDateTime dataInicial, plat::TDateTime dataFinal);
    vq::TObjectList<Conta> ListarContasNFSeCanceladas(plat::TDateTime dataInicial, plat::TDateTime dataFinal);
    // The account's JSON text, as Incluir would send it before the preparation.
    std::string GerarJsonConta(const Conta& conta) const;

private:
    void Preparar(Conta& conta) const;
    void Emitir(double idConta, const vq::Operation& linha);
    void IntegrarIds(bool integrado);
    void IntegrarRPSerie(bool integrado);
    vq::Args Filtros() const;
    void LimparFiltros();

    bool FIntegrado = false;
    bool FUseIntegrado = false;
    std::vector<vq::TVQSituacaoRP> FSituacaoRP;
    std::vector<vq::TVQSituacaoNota> FNFSeSituacao;
    std::vector<double> FContas;
    vq::TObjectList<vq::TVelquarineModeloContaId> FContasId;
};

// The log of account closings of the façade's company.
class TVelquarineClientBrasilContaLog : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    // The logs from the filter's start date (required) up to its end date when one is set.
    // No filter: "Filtro não informado."; no start date: "Informe a Data Encerramento
    // Inicial.", both before anything is sent.
    vq::TObjectList<vq::TVelquarineModeloContaLog> List(const vq::TVelquarineModeloContaLogFiltro* filtro);
    // The same as the data packet of the logs' in-memory table.
    std::string ListOle(const vq::TVelquarineModeloContaLogFiltro* filtro);
    void Excluir(double idConta);

private:
    vq::Args Periodo(const vq::TVelquarineModeloContaLogFiltro* filtro) const;
};

// The three plain registers share one shape: a model with an "_id", kept under the
// company's registry path.
template <class T>
class TVelquarineClientBrasilRegistro : public TVelquarineClientPadrao {
public:
    struct Linhas {
        const vq::Operation& incluir;
        const vq::Operation& alterar;
        const vq::Operation& buscar;
        const vq::Operation& excluir;
        const vq::Operation& listar;
    };

    TVelquarineClientBrasilRegistro(TVelquarineClient& parent, Linhas linhas)
        : TVelquarineClientPadrao(parent), FLinhas(linhas) {}

    void Incluir(const T& value) { Executar(FLinhas.incluir, {{"corpo", ModelToJsonString(value)}}); }
    void Alterar(const T& value) {
        Executar(FLinhas.alterar, {{"id", value._id()}, {"corpo", ModelToJsonString(value)}});
    }
    T Buscar(const std::string& id) { return Modelo<T>(Executar(FLinhas.buscar, {{"id", id}})); }
    void Excluir(const std::string& id) { Executar(FLinhas.excluir, {{"id", id}}); }
    vq::TObjectList<T> Listar() { return Lista<T>(Executar(FLinhas.listar)); }

private:
    Linhas FLinhas;
};

class TVelquarineClientBrasilImposto : public TVelquarineClientBrasilRegistro<vq::TVelquarineModeloImposto> {
public:
    explicit TVelquarineClientBrasilImposto(TVelquarineClient& parent);
};

class TVelquarineClientBrasilItem : public TVelquarineClientBrasilRegistro<vq::TVelquarineModeloItem> {
public:
    explicit TVelquarineClientBrasilItem(TVelquarineClient& parent);
};

class TVelquarineClientBrasilTipoDebCred : public TVelquarineClientBrasilRegistro<vq::TVelquarineModeloTipoDebCred> {
public:
    explicit TVelquarineClientBrasilTipoDebCred(TVelquarineClient& parent);
};

class TVelquarineClientBrasilProdutoParametros : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    vq::TVelquarineModeloProdutoParametros Buscar();
};

// Tax rules, addressed by their NCM, CEST and NBS codes inside the path
// ("?ncm=<ncm>/cest=<cest>/nbs=<nbs>", the empty codes after the NCM left out) or by their
// id. A blank NCM: "NCM vazio ou não informado."; a blank id: "O Id da regra deve ser
// informado.", both before anything is sent.
class TVelquarineClientBrasilRegraFiscal : public TVelquarineClientPadrao {
public:
    using Regra = vq::TVelquarineModeloRegraFiscal;

    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    void Incluir(const Regra& value);
    // Addressed by the rule's codes, not by its id.
    void Alterar(const Regra& value);
    Regra Buscar(const std::string& ncm, const std::string& cest, const std::string& nbs);
    Regra BuscarPorId(const std::string& id);
    void Excluir(const std::string& ncm, const std::string& cest, const std::string& nbs);
    void ExcluirPorId(const std::string& id);
    // The first page of 1000 rules changed since the date (0: any), and only the deleted
    // ones when `excluido`; no further page is asked for.
    vq::TObjectList<Regra> Listar(plat::TDateTime dataAlteracaoInicio, bool excluido);
    vq::TObjectList<Regra> ListarRegraPorNCM(const std::string& ncm, const std::string& cest, const std::string& nbs);
};
