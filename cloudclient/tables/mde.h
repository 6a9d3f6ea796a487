#pragma once
// The recipient-document family's operations (MDe): notes other issuers addressed to the
// company, fetched from the distribution service, manifested on, checked item by item,
// returned and given attachments, and the batch processes over them. Every request carries
// the façade's recipient-document environment and the bearer token, except the one that
// starts a batch process, which carries the NFS-e environment.
//
// Arguments: "chave", "nsu", "tipo" (a manifest's identifier), "justificativa",
// "observacao", "status" (a conference status's identifier), "app", "corpo" (a model's JSON
// object, or the JSON object built for Integrar), "numeroItem" (decimal), "idAnexo", "id"
// (a process), "reprocessar" ("true" or empty), the history filters ("dataInicio",
// "dataFim", "valorConsultado", "status" decimal or empty, "tipo" identifiers joined by
// ","), the note filters (six dates "yyyy-MM-dd" or empty, "nomeEmitente",
// "numeroDocumentoEmitente", "integrado" "true"/"false" or empty, "situacao",
// "devolucaoSituacao", "manifestoTipo" identifiers joined by ","), the process listing's
// "dataInicio" and "dataFim".
#include <vector>

#include "cloudclient/operation.h"

namespace vq::mde {

extern const Operation DistribuicaoConsultaPorUltimoNSU;
extern const Operation DistribuicaoConsultaPorNSUEspecifico;
extern const Operation DistribuicaoConsultaPorChaveEletronica;
extern const Operation DistribuicaoManifesto;

extern const Operation HistoricoConsultaControleConsultaDistribuicao;
extern const Operation HistoricoConsultaHistoricoDistribuicao;
extern const Operation HistoricoConsultaHistoricoDistribuicaoOle;

extern const Operation NotaEletronicaList;
extern const Operation NotaEletronicaListOle;
extern const Operation NotaEletronicaConsultar;
extern const Operation NotaEletronicaNotaFiscal;
extern const Operation NotaEletronicaXmlDestinatario;
extern const Operation NotaEletronicaPDF;
extern const Operation NotaEletronicaPedidoDevolucao;
extern const Operation NotaEletronicaConferencia;
extern const Operation NotaEletronicaAtualizarStatusConferencia;
extern const Operation NotaEletronicaIntegrar;

extern const Operation NotaEletronicaAnexoInserir;
extern const Operation NotaEletronicaAnexoAlterar;
extern const Operation NotaEletronicaAnexoConsultar;
extern const Operation NotaEletronicaAnexoExcluir;

extern const Operation ProcessoGerarProcesso;
extern const Operation ProcessoConsultar;
extern const Operation ProcessoDownload;
extern const Operation ProcessoListar;
extern const Operation ProcessoListarDataSet;

std::vector<const Operation*> All();

}  // namespace vq::mde
