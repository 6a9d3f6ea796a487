#pragma once
// The NFC-e family's operations: notes, accounts, the tax-burden table, the integration
// triggers and the series. Every request carries the façade's NFC-e environment and the
// bearer token.
//
// Arguments: "chave", "rp", "serie", "app", "offline" ("true"/"false"), "justificativa",
// "corpo" (a model's JSON text, or for the compact bodies its JSON object or array),
// "xmlAutorizado" (Base64), "ignoraConta" ("true" or empty), the listing filters (dates as
// "yyyy-MM-dd" or empty, "integrado" as "true"/"false" or empty, "situacao" the identifiers
// joined by "," or empty, "id"), "versao", "uf", "numero", "numeroInicial", "numeroFinal",
// "idConta"; "idEmpresa" for the integration triggers, whose company is their argument.
#include <vector>

#include "cloudclient/operation.h"

namespace vq::nfce {

extern const Operation NotaFiscalList;
extern const Operation NotaFiscalListOle;
extern const Operation NotaFiscalNotasComErro;
extern const Operation NotaFiscalNotasComErroOle;
extern const Operation NotaFiscalConsultarChaveNFCe;
extern const Operation NotaFiscalConsultarPorRP;
extern const Operation NotaFiscalArquivoEnvLot;
extern const Operation NotaFiscalCupom;
extern const Operation NotaFiscalDanfe;
extern const Operation NotaFiscalXmlDestinatario;
extern const Operation NotaFiscalCancelar;
extern const Operation NotaFiscalEnviar;
extern const Operation NotaFiscalEnviarEmail;
extern const Operation NotaFiscalImportar;
extern const Operation NotaFiscalImportarNotaEletronica;
extern const Operation NotaFiscalIntegrar;
extern const Operation NotaFiscalResolverContingencia;

extern const Operation ContaEnviar;
extern const Operation ContaAtualizarNotaEletronica;

extern const Operation IBPTDownload;

extern const Operation IntegracaoIntegrarEmpresa;
extern const Operation IntegracaoIntegrarRegraFiscal;
extern const Operation IntegracaoIntegrarSerie;
extern const Operation IntegracaoIntegrarIBPT;

extern const Operation SerieListar;
extern const Operation SerieBuscar;
extern const Operation SerieInserir;
extern const Operation SerieAlterar;
extern const Operation SerieExcluir;
extern const Operation SerieBuscarNumeracao;
extern const Operation SerieInserirNumeracao;
extern const Operation SerieAtualizarStatus;
extern const Operation SerieInutilizarFaixa;

std::vector<const Operation*> All();

}  // namespace vq::nfce
