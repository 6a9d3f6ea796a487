#pragma once
// The three-source period comparison (step 6): one company's NFC-e of a period, note by note,
// across three sources, always in this order: the authorised notes of the local base, the
// point-of-sale "Relatório 65" report and the cloud's note list. Each source counts and totals
// its distinct access keys; every key goes through the company and series filter first, and a
// contingency key of a note the local base holds authorised counts as its authorised key.
// Each key that a consulted source lacks becomes a divergence with its advice, in key order.
//
// The point-of-sale report and the cloud's list are read while the local base is, each on a
// thread of its own; what each source logs, counts and raises still comes in that order.
//
// A source that fails is logged with its message and marked as not consulted; the other sources
// are still read, and the verdict says the period is not closed. A service that cannot be
// reached at all (plat::AccessFailure: the cloud's address refused) is said as every step says
// it, "  QOR (nuvem): não foi possível conectar a <address> (<driver's text>).", and that is
// the source's error. The period closes only when every source answered, the counts and totals
// agree with the local base and no key is missing anywhere: two sources that each lack a
// different key of the same value still show both keys.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/components.h"
#include "core/data/interfaces.h"
#include "core/model/types.h"
#include "core/encadeavel.h"
#include "pos/modelos.h"

class IZarpelServiceCompararRelatorio65 {
public:
    virtual ~IZarpelServiceCompararRelatorio65() = default;
    virtual std::shared_ptr<IZarpelServiceCompararRelatorio65> Components(std::shared_ptr<IZarpelComponents> value) = 0;
    virtual std::shared_ptr<IZarpelServiceCompararRelatorio65> DAO(std::shared_ptr<IZarpelDAOFactory> value) = 0;
    // Kept lower-cased.
    virtual std::shared_ptr<IZarpelServiceCompararRelatorio65> IdEmpresa(std::string_view value) = 0;
    virtual std::shared_ptr<IZarpelServiceCompararRelatorio65> Ambiente(TNFCeAmbiente value) = 0;
    // The report's parameters and the period (their dates); kept as a copy for the runs that follow.
    virtual std::shared_ptr<IZarpelServiceCompararRelatorio65> Parametros(const TZarpelModeloKovaRelatorio65Params& value) = 0;
    // The series filter as the operator typed it: parts separated by "," or ";", each padded
    // with zeros to three characters ("1" keeps the keys of series 001); empty keeps every series.
    virtual std::shared_ptr<IZarpelServiceCompararRelatorio65> Serie(std::string_view value) = 0;

    // Runs the comparison from a clean state. Raises before touching anything when no
    // parameters were given; the company lookup, the log and the divergences are not guarded.
    virtual void Executar() = 0;
    // The summary of the last run (every source not consulted, counts and totals 0, before any).
    virtual const TZarpelModeloKovaComparativoR65& Resumo() = 0;
    // The divergences of the last run, by access key.
    virtual const TZarpelModeloKovaDivergenciaR65Lista& Divergencias() = 0;
};

class TZarpelServiceCompararRelatorio65
    : public TZarpelEncadeavel<IZarpelServiceCompararRelatorio65, TZarpelServiceCompararRelatorio65,
                               TZarpelComComponents, TZarpelComDAO, TZarpelComIdEmpresaMinuscula, TZarpelComAmbiente> {
public:
    static std::shared_ptr<IZarpelServiceCompararRelatorio65> New();

    std::shared_ptr<IZarpelServiceCompararRelatorio65> Parametros(const TZarpelModeloKovaRelatorio65Params& value) override;
    std::shared_ptr<IZarpelServiceCompararRelatorio65> Serie(std::string_view value) override;
    void Executar() override;
    const TZarpelModeloKovaComparativoR65& Resumo() override;
    const TZarpelModeloKovaDivergenciaR65Lista& Divergencias() override;

    // The series filter's parts: split at "," and ";", trimmed, empty parts skipped, shorter
    // ones padded with "0" on the left to three characters.
    static std::vector<std::string> SeriesDoFiltro(std::string_view texto);
    // The company's document as the keys carry it: its letters (upper case) and digits only,
    // so a CNPJ written with punctuation, numeric or alphanumeric, still filters.
    static std::string DocumentoDasChaves(std::string_view numDocumento);

private:
    std::shared_ptr<IZarpelComponentsLog> Log() const;
    std::shared_ptr<IZarpelDAOFactory> Dao() const;
    void Limpar();
    void PrepararFiltros();
    // Reads one source inside the consult frame: a failure is logged and leaves it not consulted.
    template <typename Leitura>
    void Consultar(TZarpelKovaFonteComparativo fonte, const char* descricao, Leitura leitura);
    void LerLantero();
    void MontarDivergencias();
    void Veredito();

    bool ChaveAceita(const std::string& chave) const;
    std::string ChaveAutorizada(const std::string& chave) const;
    void Contar(TZarpelKovaFonteComparativo fonte, const std::string& chave, double valor, double numero,
                const std::string& serie, plat::TDateTime data);

    std::string FSerie;
    std::string FDocumentoEmpresa;
    std::vector<std::string> FSeriesFiltradas;
    std::optional<TZarpelModeloKovaRelatorio65Params> FParametros;
    std::optional<TZarpelModeloKovaComparativoR65> FResumo;
    TZarpelModeloKovaDivergenciaR65Lista FDivergencias;
    // the keys each source counted, with their values, by source
    std::unordered_map<std::string, double> FChaves[3];
    // number, series, date and value of every key, from the first source that counted it
    std::unordered_map<std::string, TZarpelModeloKovaDivergenciaR65> FDadosDaChave;
    std::unordered_map<std::string, std::string> FChaveAutorizadaPorContingencia;
};

// The same as TZarpelServiceCompararRelatorio65::New.
std::shared_ptr<IZarpelServiceCompararRelatorio65> NewServiceCompararRelatorio65();
