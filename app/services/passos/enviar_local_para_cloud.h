#pragma once
// Step 3, "QOR Local -> QOR Cloud": the local-to-cloud import (importar_notas_qor.h). It counts
// the messages of the cloud dead-message queue (the local queue's contingency notes are step
// 1's) and the authorised notes of the period the cloud lacks, and after the operator's Sim
// processes the dead messages first, counts the missing notes again (the notes the messages
// brought up no longer count) and processes those.
//
// A dead-message run that stopped at a failure every later note would repeat (its line
// "Processamento interrompido: ...") ends the step there: the cloud is not asked again for a
// run that would stop alike. So does a cloud listing that cannot reach the cloud at all, before
// the question or after the dead messages: the service's lines name the address and count the
// notes left untried.
//
// Its lines: the service's own; "Nada pendente: sem mensagens mortas na fila do QOR (nuvem) e
// sem notas faltantes no QOR." with nothing to do (no question); "Sincronização cancelada pelo
// usuário." on Não; "Nenhuma nota faltante restante após as mensagens mortas." when the
// messages left nothing missing.
#include "app/services/passos/passo.h"

namespace app::passos {

void EnviarLocalParaCloud(const TZarpelPasso& passo);

}  // namespace app::passos
