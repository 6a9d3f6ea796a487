#pragma once
// Step 2, "Kova/ERP -> QOR Local": the ERP import (importar_notas_erp.h) of the period's sales
// in the database `bancoERP` (blanks at both ends dropped; none raises "Informe o banco do
// Kova.") that the local base lacks, after the operator's Sim. It never sends to the cloud:
// step 3 does.
//
// Its lines: the service's own; "Nenhuma divergência: todas as notas do Kova/ERP já estão na
// base local." with nothing missing (no question), or "Importação cancelada pelo usuário." on
// Não.
#include <string_view>

#include "app/services/passos/passo.h"

namespace app::passos {

void ImportarKovaParaLocal(const TZarpelPasso& passo, std::string_view bancoERP);

}  // namespace app::passos
