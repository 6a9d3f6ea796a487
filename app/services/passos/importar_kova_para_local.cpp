/*
 * Runs step 2. It trims the ERP database name and sets up the ERP import service for the step's
 * company, environment and period with cloud sending off. It then counts the notes the local base
 * lacks and hands that count to the shared confirm-then-run shape.
 */
#include "app/services/passos/importar_kova_para_local.h"

#include "platform/exception.h"
#include "platform/format.h"
#include "platform/text.h"

namespace app::passos {

void ImportarKovaParaLocal(const TZarpelPasso& passo, std::string_view bancoERP) {
    // A name made only of blanks trims to empty and is refused here, before any service is fetched
    // or configured.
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
    ConfirmarEExecutar(passo, ausentes, "Nenhuma divergência: todas as notas do Kova/ERP já estão na base local.",
                       plat::Format("%d nota(s) do Kova/ERP não estão na base local.\r\nImportar agora? (a "
                                    "subida para o QOR é o passo 3)",
                                    ausentes),
                       "Importação cancelada pelo usuário.", [&] { servico->Executar(); });
}

}  // namespace app::passos
