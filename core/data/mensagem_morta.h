#pragma once
// Data access to the two dead-message tables, one company at a time.
#include <memory>
#include <string>

#include "core/data/dao_base.h"
#include "core/data/interfaces.h"
#include "core/encadeavel.h"

class TZarpelDAOMensagemMorta
    : public TZarpelDAOBase<app::data::SemEntidade>,
      public TZarpelEncadeavel<IZarpelDAOMensagemMorta, TZarpelDAOMensagemMorta, TZarpelComIdEmpresa> {
public:
    static std::shared_ptr<IZarpelDAOMensagemMorta> New(std::shared_ptr<IZarpelComponents> components);
    using TZarpelDAOBase::TZarpelDAOBase;

    std::shared_ptr<IZarpelDAOMensagemMorta> Tipo(TZarpelTipoMensagem tipo) override;
    bool Remover(std::string_view chave, std::string_view chaveContingencia) override;
    TZarpelIndiceMensagensMortas Indexar() override;
    bool RemoverIds(const std::vector<std::string>& ids) override;
    TZarpelModeloNotaEletronicaLista ListarNotas() override;
    int32_t Quantidade() override;

private:
    // The company's messages of the note, after the table's first line.
    void CondicaoDaNota(std::string_view chave, std::string_view chaveContingencia);
    // "where Id in (...)" over ids[inicio, fim), after the table's first line.
    void CondicaoDosIds(const std::vector<std::string>& ids, size_t inicio, size_t fim);

    TZarpelTipoMensagem FTipo = tmLocal;
};

namespace app::data {

// The LIKE pattern that finds a message holding the member with exactly that value, written
// without blanks around the colon: %"member":"value"%.
std::string PadraoMensagem(std::string_view membro, std::string_view valor);

}  // namespace app::data
