#pragma once
// Data access to the cloud outbox: messages that the local issuing product works off.
#include <memory>
#include <string>

#include "core/data/dao_base.h"
#include "core/data/interfaces.h"
#include "core/encadeavel.h"

class TZarpelDAOMensagemCloud
    : public TZarpelDAOBase<app::data::SemEntidade>,
      public TZarpelEncadeavel<IZarpelDAOMensagemCloud, TZarpelDAOMensagemCloud, TZarpelComIdEmpresa> {
public:
    static std::shared_ptr<IZarpelDAOMensagemCloud> New(std::shared_ptr<IZarpelComponents> components);
    using TZarpelDAOBase::TZarpelDAOBase;

    void EnfileirarIntegracao(const TZarpelModeloNotaEletronica& nota) override;
    void EnfileirarNumeracao(TNFCeAmbiente ambiente, std::string_view serie, int32_t numero,
                             std::string_view pathXml) override;

    static constexpr const char* kAcaoIntegrarNota = "AC_INTEGRAR_NOTA_ELETRONICA";
    static constexpr const char* kAcaoAtualizarNumeracao = "AC_ATUALIZAR_NUMERACAO";

private:
    // One outbox row: a new id, now, the next execution 3 s later, no attempt yet.
    void Enfileirar(std::string_view acao, const std::string& mensagem);

};
