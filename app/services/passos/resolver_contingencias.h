#pragma once
// Step 1, "Resolver Contingências": the contingency transmission (transmitir_contingencia.h)
// of the notes pending in the period, after the operator's Sim, and then, whatever happened
// to it (declined, nothing pending, a run that stopped), the point-of-sale key correction of
// the period (pos/importar_vendas.h: notes authorised earlier may still carry their
// contingency key in their sale). The correction runs with the rebuild service's environment
// as it stands.
//
// Its lines: the service's count line; "Transmissão cancelada pelo usuário." on Não, or
// "Nenhuma nota de contingência pendente no período." with nothing pending (no question);
// then "Conferindo no Kova as contingências já resolvidas..." and "<n> nota(s) tiveram a chave
// corrigida no Kova." or "Nenhuma chave de contingência desatualizada no Kova.".
#include "app/services/passos/passo.h"

namespace app::passos {

void ResolverContingencias(const TZarpelPasso& passo);

}  // namespace app::passos
