#pragma once
// The reader of the "Relatório 65", the point-of-sale report of the model-65 coupons of a
// period: the second source of the period comparison.
//
// On SQL Server the report is a stored procedure. A database of the web edition (its name
// begins with "BORVEN") that carries Proc_Rel_65_Cupons is read through it; any other gets the
// program's own usp_R065_Cupons, installed from the embedded script "UspR065Cupons" when
// missing, and, in a database of the web edition's naming, replaced when its definition lacks
// the marker of the current script. Elsewhere an installed procedure is kept whatever its version.
//
// On a SQLite point-of-sale file (demonstration, tests) the report is one query that gives the
// columns of usp_R065_Cupons for the same parameters.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/components.h"
#include "pos/dao_kova_base.h"
#include "pos/modelos.h"

class IZarpelDAOKovaRelatorio65 {
public:
    virtual ~IZarpelDAOKovaRelatorio65() = default;
    // The rows of the report for the parameters, in the order the report gives them. Raises
    // for a connection that stands on a system database, and passes every database error on.
    virtual TZarpelModeloKovaRelatorio65Lista Listar(const TZarpelModeloKovaRelatorio65Params& params) = 0;
    // The same rows handed one at a time as they are read, none of them held: a busy month's
    // report need not fit in memory twice. A row is valid only during the call; an error
    // part-way raises after the rows before it were handed.
    virtual void Percorrer(const TZarpelModeloKovaRelatorio65Params& params,
                           const std::function<void(const TZarpelModeloKovaRelatorio65Linha&)>& linha) = 0;
};

class TZarpelDAOKovaRelatorio65 : public TZarpelDAOKovaBase<app::data::SemEntidade>, public IZarpelDAOKovaRelatorio65 {
public:
    static std::shared_ptr<IZarpelDAOKovaRelatorio65> New(std::shared_ptr<IZarpelComponents> components);
    using TZarpelDAOKovaBase::TZarpelDAOKovaBase;

    TZarpelModeloKovaRelatorio65Lista Listar(const TZarpelModeloKovaRelatorio65Params& params) override;
    void Percorrer(const TZarpelModeloKovaRelatorio65Params& params,
                   const std::function<void(const TZarpelModeloKovaRelatorio65Linha&)>& linha) override;

private:
    std::string BancoAtual();
    bool ExisteProcedure(std::string_view nome);
    bool TemVersaoAtual();
    void Instalar(const std::string& banco);
    // The call of the program's own procedure; the parameters are bound by the caller, as for
    // the SQLite query.
    void ExecutarPropria();
    void ExecutarWeb(const TZarpelModeloKovaRelatorio65Params& params);
    void ConsultarSqlite(const TZarpelModeloKovaRelatorio65Params& params);
};

// The same as TZarpelDAOKovaRelatorio65::New; the comparison takes a new reader for every run.
std::shared_ptr<IZarpelDAOKovaRelatorio65> NewDAOKovaRelatorio65(std::shared_ptr<IZarpelComponents> components);

namespace pos {

inline constexpr std::string_view kProcedurePropria = "usp_R065_Cupons";
inline constexpr std::string_view kProcedureWeb = "Proc_Rel_65_Cupons";
// The text whose presence in the installed definition tells the current script from an older one.
inline constexpr std::string_view kMarcaVersao = "OBJECT_ID('dbo.NotasCanceladasContingencia') IS NOT NULL";
// The embedded script of usp_R065_Cupons.
inline constexpr std::string_view kRecursoProcedure = "UspR065Cupons";

// The SQLite text of the report (the columns of usp_R065_Cupons), for the same parameters.
std::string TextoRelatorio65Sqlite();

}  // namespace pos
