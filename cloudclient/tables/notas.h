#pragma once
// The query parameters the NFC-e and NF-e note listings share.
#include <vector>

#include "cloudclient/operation.h"

namespace vq {

// The listing's filters, each only when set: four dates, "_id", "integrado", the NF-e's
// "devolucao" when asked for, "situacao". Arguments: the dates ("yyyy-MM-dd" or empty),
// "id", "integrado" and "devolucao" ("true"/"false" or empty), "situacao" (identifiers
// joined by "," or empty).
std::vector<Param> FiltrosNotas(bool devolucao);

// The error listing of the last month. The service spells the error situation of this
// listing its own way ("sneErro"). Arguments: "dataEmissaoInicio", "dataEmissaoFim".
std::vector<Param> FiltrosNotasComErro();

}  // namespace vq
