#include "app/services/passos/importar_kova_para_local.h"

#include "platform/exception.h"
#include "platform/format.h"
#include "platform/text.h"

namespace app::passos {

void ImportarKovaParaLocal(const TZarpelPasso& passo, std::string_view bancoERP) {
    const std::string banco = plat::Trim(bancoERP);
    if (banco.empty()) throw plat::Exception("Informe o banco do Kova.");
    auto servico = passo.Service->ImportarNotasERP();
    servico->IdEmpresa(passo.IdEmpresa)
        ->Ambiente(passo.Ambiente)
        ->BancoERP(banco)
        ->DataInicio(passo.DataInicio)
        ->DataFim(passo.DataFim)
        ->EnviarParaQor(false);
    const int32_t ausentes = servico->Carregar();
    if (ausentes == 0) {
        passo.Log->Log("Nenhuma divergência: todas as notas do Kova/ERP já estão na base local.");
        return;
    }
    if (passo.Dialogs->Confirm(plat::Format("%d nota(s) do Kova/ERP não estão na base local.\r\nImportar agora? (a "
                                            "subida para o QOR é o passo 3)",
                                            ausentes)))
        servico->Executar();
    else
        passo.Log->Log("Importação cancelada pelo usuário.");
}

}  // namespace app::passos
