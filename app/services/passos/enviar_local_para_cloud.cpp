#include "app/services/passos/enviar_local_para_cloud.h"

#include "platform/format.h"

namespace app::passos {

void EnviarLocalParaCloud(const TZarpelPasso& passo) {
    auto servico = passo.Service->ImportarNotasQor();
    servico->IdEmpresa(passo.IdEmpresa)->DataInicio(passo.DataInicio)->DataFim(passo.DataFim);
    // only the cloud queue: it is the one this step processes (the local one is step 1's)
    const int32_t mortas = servico->QuantidadeMensagensMortas();
    int32_t faltantes = servico->ConsultarPendentes();
    // the cloud out of reach: the service's lines already close the step, and nothing is asked
    if (servico->Interrompido()) return;
    if (mortas == 0 && faltantes == 0) {
        passo.Log->Log("Nada pendente: sem mensagens mortas na fila do QOR (nuvem) e sem notas faltantes no QOR.");
        return;
    }
    if (!passo.Dialogs->Confirm(plat::Format("%d mensagem(ns) morta(s) na fila do QOR (nuvem) e %d nota(s) do período "
                                             "ainda fora do QOR.\r\nProcessar agora?",
                                             mortas, faltantes))) {
        passo.Log->Log("Sincronização cancelada pelo usuário.");
        return;
    }
    if (mortas > 0) {
        // the dead messages first; the notes they bring up no longer count as missing afterwards
        servico = passo.Service->ImportarNotasQor();
        servico->IdEmpresa(passo.IdEmpresa);
        servico->ImportarMensagensMortas();
        // the missing notes would stop at the same failure: its lines already close the step
        if (servico->Interrompido()) return;
        faltantes = servico->ConsultarPendentes();
        if (servico->Interrompido()) return;
    }
    if (faltantes != 0)
        servico->Executar();
    else
        passo.Log->Log("Nenhuma nota faltante restante após as mensagens mortas.");
}

}  // namespace app::passos
