#pragma once
// The NF-e family's operations (model 55): notes, accounts and series on the family's own
// paths. Every request carries the façade's NF-e environment and the bearer token.
//
// Arguments: "chave", "rp", "serie", "app", "offline" ("true"/"false"), "justificativa",
// "correcao", "chaveDevolvida", "idConta" (general number form), "integrado"
// ("true"/"false"), "corpo" (a model's JSON text, or for the compact bodies a JSON object
// or array), the listing filters (dates "yyyy-MM-dd" or empty, "id", "integrado" and
// "devolucao" "true"/"false" or empty, "situacao" the identifiers joined by "," or empty).
#include <vector>

#include "cloudclient/operation.h"
#include "cloudclient/tables/serie.h"

namespace vq::nfe {

extern const Operation NotaFiscalList;
extern const Operation NotaFiscalListOle;
extern const Operation NotaFiscalNotasComErro;
extern const Operation NotaFiscalNotasComErroOle;
extern const Operation NotaFiscalConsultarChaveNFe;
extern const Operation NotaFiscalConsultarPorRP;
extern const Operation NotaFiscalArquivoEnvLot;
extern const Operation NotaFiscalDanfe;
extern const Operation NotaFiscalXmlDestinatario;
extern const Operation NotaFiscalCancelar;
extern const Operation NotaFiscalEnviar;
extern const Operation NotaFiscalEnviarCCe;
extern const Operation NotaFiscalEnviarDevolucao;
extern const Operation NotaFiscalEnviarEmail;
extern const Operation NotaFiscalIntegrar;

extern const Operation ContaEnviar;
extern const Operation ContaAtualizarNotaEletronica;

extern const SerieRows Serie;
extern const Operation SerieInutilizarFaixa;

std::vector<const Operation*> All();

}  // namespace vq::nfe
