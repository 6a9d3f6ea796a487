#pragma once
// Data access to the companies of the local database.
#include <memory>

#include "core/data/dao_base.h"
#include "core/data/interfaces.h"

class TZarpelDAOEmpresa : public TZarpelDAOBase<TZarpelModeloEmpresa>, public IZarpelDAOEmpresa {
public:
    static std::shared_ptr<IZarpelDAOEmpresa> New(std::shared_ptr<IZarpelComponents> components);
    using TZarpelDAOBase::TZarpelDAOBase;

    TZarpelModeloEmpresaLista Listar() override;
    std::optional<TZarpelModeloEmpresa> Buscar(std::string_view id) override;

protected:
    // Id lower-cased without braces; the other columns only when the result has `UF`.
    std::optional<TZarpelModeloEmpresa> DataSetToEntity(const plat::db::DataSet& dataSet) override;
};
