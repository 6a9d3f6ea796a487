#pragma once
// The Reinf family's resource clients: linked entities, income statements, federal and
// social-security withholding entries and their summaries, the closing and reopening of the
// R2000 and R4000 periods, the transmissions of a period with their events, and the
// taxpayer registration (R1000). Every request carries the façade's Reinf environment and
// the bearer token; the operations are the rows of cloudclient/tables/reinf.h.
//
// "Or none" results (std::optional) are empty when the answer holds no JSON object, or no
// JSON array for a listing. Results are new objects handed to the caller.
#include <optional>
#include <string>

#include "cloudclient/client_padrao.h"
#include "cloudclient/tables/reinf.h"
#include "platform/memtable.h"

class TVelquarineClientReinfEntidadeLigada : public TVelquarineClientPadrao {
public:
    using Entidade = vq::TVelquarineModeloReinfEntidadeLigada;
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    // The answered object, when there is one, is read into `entidade` (members it lacks
    // keep the caller's values); an HTTP error leaves the entity as it was.
    void Incluir(Entidade& entidade);
    std::optional<Entidade> Excluir(const std::string& numeroDocumento);
    std::optional<Entidade> Buscar(const std::string& numeroDocumento);
    std::optional<vq::TObjectList<Entidade>> Listar();
    // Appends one row per entity to the caller's table, defining its five columns first
    // when it has none; rows already there stay. A failed listing leaves the table alone.
    void Listar(plat::MemoryTable& cds);
};

class TVelquarineClientReinfInformeRendimento : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    // The statement's "id" becomes the one the service answers (empty when the answered
    // object has none); an answer without an object leaves it as it was.
    void Gravar(vq::TVelquarineModeloReinfInformeRendimento& informeRendimento);
    std::optional<vq::TObjectList<vq::TVelquarineModeloReinfInformeRendimento>> Listar();
};

// The federal and the social-security entries: the same operations on each one's address.
template <class T>
class TVelquarineClientReinfLancamentos : public TVelquarineClientPadrao {
public:
    TVelquarineClientReinfLancamentos(TVelquarineClient& parent, const vq::reinf::LancamentoRows& rows)
        : TVelquarineClientPadrao(parent), FRows(rows) {}

    // Filters of the next Listar, reset by it whether it succeeds or fails.
    TVelquarineClientReinfLancamentos& DataEmissaoInicio(plat::TDateTime value) {
        FDataEmissaoInicio = value;
        return *this;
    }
    TVelquarineClientReinfLancamentos& DataEmissaoFim(plat::TDateTime value) {
        FDataEmissaoFim = value;
        return *this;
    }

    // The entry's "id" becomes the one the service answers, as for the income statements.
    void Gravar(T& lancamento) {
        const vq::Outcome out = Executar(FRows.Gravar, {{"corpo", ModelToJsonObject(lancamento)}});
        if (out.present) lancamento.id(out.text);
    }
    void Excluir(const std::string& id) { Executar(FRows.Excluir, {{"id", id}}); }
    // Without an object in the answer, the entry at its constructor values.
    T Buscar(const std::string& id) { return Modelo<T>(Executar(FRows.Buscar, {{"id", id}})); }
    std::optional<vq::TObjectList<T>> Listar() {
        return Consumindo(
            [&] {
                return ListaOuNada<T>(Executar(FRows.Listar, {{"dataEmissaoInicio", vq::DateArg(FDataEmissaoInicio)},
                                                              {"dataEmissaoFim", vq::DateArg(FDataEmissaoFim)}}));
            },
            [&] { FDataEmissaoInicio = FDataEmissaoFim = 0; });
    }

private:
    const vq::reinf::LancamentoRows& FRows;
    plat::TDateTime FDataEmissaoInicio = 0, FDataEmissaoFim = 0;
};

class TVelquarineClientReinfLancamentoFederal
    : public TVelquarineClientReinfLancamentos<vq::TVelquarineModeloReinfLancamentoFederal> {
public:
    explicit TVelquarineClientReinfLancamentoFederal(TVelquarineClient& parent);
};

class TVelquarineClientReinfLancamentoPrevidenciario
    : public TVelquarineClientReinfLancamentos<vq::TVelquarineModeloReinfLancamentoPrevidenciario> {
public:
    explicit TVelquarineClientReinfLancamentoPrevidenciario(TVelquarineClient& parent);
};

class TVelquarineClientReinfResumoLancamentos : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    // Both dates are always sent, 0 as 1899-12-30.
    std::optional<vq::TObjectList<vq::TVelquarineModeloReinfResumoLancamentos>> Listar(
        plat::TDateTime dataApuracaoInicio, plat::TDateTime dataApuracaoFim);
};

// Closing and reopening of the periods of a record series (R2000, R4000). Without an object
// in the answer, the state at its constructor values.
class TVelquarineClientReinfFechamentoReabertura : public TVelquarineClientPadrao {
public:
    using Periodo = vq::TVelquarineModeloReinfFechamentoPeriodo;
    using Envio = vq::TVelquarineModeloReinfTransmissaoEnvio;

    TVelquarineClientReinfFechamentoReabertura(TVelquarineClient& parent, const vq::reinf::FechamentoRows& rows)
        : TVelquarineClientPadrao(parent), FRows(rows) {}

    Periodo Consulta(int ano, int mes);
    // The period's JSON object (a month or year of 0 left out).
    Periodo Fechamento(const Envio& envio);
    Periodo Fechamento(int ano, int mes);
    Periodo Reabertura(const Envio& envio);
    Periodo Reabertura(int ano, int mes);

private:
    const vq::reinf::FechamentoRows& FRows;
};

class TVelquarineClientReinfFechamentoReaberturaR2000 : public TVelquarineClientReinfFechamentoReabertura {
public:
    explicit TVelquarineClientReinfFechamentoReaberturaR2000(TVelquarineClient& parent);
};

class TVelquarineClientReinfFechamentoReaberturaR4000 : public TVelquarineClientReinfFechamentoReabertura {
public:
    explicit TVelquarineClientReinfFechamentoReaberturaR4000(TVelquarineClient& parent);
};

class TVelquarineClientReinfTransmissao : public TVelquarineClientPadrao {
public:
    using Transmissao = vq::TVelquarineModeloReinfTransmissao;
    using Envio = vq::TVelquarineModeloReinfTransmissaoEnvio;
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    // The header "filialNumeroDocumento" goes when the branch's document is not blank (as
    // given, untrimmed).
    std::optional<Transmissao> TransmitirPeriodo(const Envio& transmissao, const std::string& filialDocumento);
    std::optional<Transmissao> TransmitirPeriodo(int ano, int mes, const std::string& filialDocumento);
    std::optional<Transmissao> Consultar(const std::string& id);
    // Each date only when set.
    std::optional<vq::TObjectList<Transmissao>> Listar(plat::TDateTime dataInicio, plat::TDateTime dataFim);
    // The first and last day of the month; a month or year that makes no date raises the
    // date error before anything is sent.
    std::optional<vq::TObjectList<Transmissao>> Listar(int ano, int mes);
    std::optional<vq::TObjectList<vq::TVelquarineModeloReinfLancamentoFederal>> LancamentosFederais(
        const std::string& idTransmissao, const std::string& idEvento);
    std::optional<vq::TObjectList<vq::TVelquarineModeloReinfLancamentoPrevidenciario>> LancamentosPrevidenciarios(
        const std::string& idTransmissao, const std::string& idEvento);
};

class TVelquarineClientReinfTransmissaoEvento : public TVelquarineClientPadrao {
public:
    using Evento = vq::TVelquarineModeloReinfTransmissaoEvento;
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    std::optional<Evento> Consultar(const std::string& idEvento);
    std::optional<Evento> Excluir(const std::string& idEvento);
    std::optional<vq::TObjectList<vq::TVelquarineModeloReinfLancamentoFederal>> LancamentosFederais(
        const std::string& idEvento);
    std::optional<vq::TObjectList<vq::TVelquarineModeloReinfLancamentoPrevidenciario>> LancamentosPrevidenciarios(
        const std::string& idEvento);
};

class TVelquarineClientReinfTransmissaoR1000 : public TVelquarineClientPadrao {
public:
    using R1000 = vq::TVelquarineModeloReinfTransmissaoR1000;
    using Envio = vq::TVelquarineModeloReinfTransmissaoEnvio;
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    std::optional<R1000> Incluir(const Envio& transmissao);
    std::optional<R1000> Incluir(int ano, int mes);
    std::optional<R1000> Consultar(const std::string& id);
    // "periodoExato" "true" or "false".
    std::optional<R1000> Consultar(int ano, int mes, bool periodoExato);
    // The period gives the address alone; no body.
    std::optional<R1000> Excluir(const Envio& transmissao);
    std::optional<R1000> Excluir(int ano, int mes);
    std::optional<R1000> Importar();
};
