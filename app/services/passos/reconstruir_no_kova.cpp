#include "app/services/passos/reconstruir_no_kova.h"

#include "platform/format.h"

namespace app::passos {

void ReconstruirNoKova(const TZarpelPasso& passo) {
    // its log is the façade's, already routed to the step memo by the step's frame
    auto servico = passo.Service->ImportarVendasKova();
    servico->Empresa(passo.IdEmpresa)->DataInicio(passo.DataInicio)->DataFim(passo.DataFim);
    const int32_t faltantes = servico->ListarNotasFaltantes();
    ConfirmarEExecutar(passo, faltantes, "Todas as notas autorizadas do período já constam no Kova.",
                       plat::Format("%d nota(s) autorizada(s) na base local não constam no Kova.\r\n"
                                    "Reconstruir essas vendas no Kova agora?",
                                    faltantes),
                       "Importação cancelada pelo usuário.", [&] { servico->ReconstruirVendas(); });
}

}  // namespace app::passos
