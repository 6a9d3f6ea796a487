#pragma once
// Data access to the stored XML of the notes: insert or replace one company's content of a
// key.
#include <memory>
#include <string>

#include "core/data/dao_base.h"
#include "core/data/interfaces.h"
#include "core/encadeavel.h"

class TZarpelDAONotaEletronicaContent
    : public TZarpelDAOBase<app::data::SemEntidade>,
      public TZarpelEncadeavel<IZarpelDAONotaEletronicaContent, TZarpelDAONotaEletronicaContent, TZarpelComIdEmpresa> {
public:
    static std::shared_ptr<IZarpelDAONotaEletronicaContent> New(std::shared_ptr<IZarpelComponents> components);
    using TZarpelDAOBase::TZarpelDAOBase;

    void Salvar(const TZarpelModeloNotaEletronica& nota, std::string_view chave, std::string_view xml) override;
};
