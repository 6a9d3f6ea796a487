#pragma once
// Step 5, "QOR Local -> Kova": the point-of-sale sale rebuild (pos/importar_vendas.h) of the
// period's authorised local notes that have no sale there, after the operator's Sim. The
// rebuild runs with the service's environment as it stands.
//
// Its lines: the service's own; "Todas as notas autorizadas do período já constam no Kova."
// with nothing missing (no question), or "Importação cancelada pelo usuário." on Não.
#include "app/services/passos/passo.h"

namespace app::passos {

void ReconstruirNoKova(const TZarpelPasso& passo);

}  // namespace app::passos
