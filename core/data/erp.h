#pragma once
// Data access to the ERP's sale-custody table, read across databases through the local
// connection. On SQL Server the table is "[<banco>].dbo.SaleCustody"; on a SQLite local
// database the ERP database is the SQLite file of that name beside the local file
// (app::SqliteDatabaseFile), attached under the name, and the table is "[<banco>].SaleCustody".
#include <memory>
#include <string>

#include "core/data/dao_base.h"
#include "core/data/interfaces.h"
#include "core/encadeavel.h"

class TZarpelDAOERP
    : public TZarpelDAOBase<TZarpelModeloNotaEletronica>,
      public TZarpelEncadeavel<IZarpelDAOERP, TZarpelDAOERP, TZarpelComIdEmpresa> {
public:
    static std::shared_ptr<IZarpelDAOERP> New(std::shared_ptr<IZarpelComponents> components);
    using TZarpelDAOBase::TZarpelDAOBase;

    std::shared_ptr<IZarpelDAOERP> Banco(std::string_view banco) override;
    TZarpelModeloNotaEletronicaLista ListarAusentes(TNFCeAmbiente ambiente, std::string_view cnpj,
                                                   plat::TDateTime inicio, plat::TDateTime fim) override;
    std::string Xml(std::string_view chave) override;

protected:
    std::optional<TZarpelModeloNotaEletronica> DataSetToEntity(const plat::db::DataSet& dataSet) override;

private:
    // The table's name in SQL text, after the database name was checked (which raises "Banco
    // do ERP não informado." or "Nome de banco inválido: %s"); on SQLite the ERP file is
    // attached first.
    std::string Tabela();
    void AnexarSqlite();

    std::string FBanco;
    std::string anexado_;  // the ERP database this object attached on SQLite
};
