#pragma once
// The NFS-e family's operations: the notes issued from an RPS, the company's NFS-e
// parameters, the series and the RPS numbering of a series. Every request carries the
// façade's NFS-e environment and the bearer token. A single result read from an answer
// without a JSON object is the model at its constructor values.
//
// Arguments: "numeroNFSe", "serieRP", "rp", "motivo" (the cancellation reason's identifier),
// "serie", "serieRPS", "numeroRPSVelquarine" (the number in the general form), "corpo" (a
// model's JSON object; for Parametros.Salvar the JSON text sent).
#include <vector>

#include "cloudclient/operation.h"
#include "cloudclient/tables/serie.h"

namespace vq::nfse {

extern const Operation NotaEletronicaAlterarSituacao;
extern const Operation NotaEletronicaBloquearRP;
extern const Operation NotaEletronicaBloquear;
extern const Operation NotaEletronicaCancelar;
extern const Operation NotaEletronicaDownloadPDF;
extern const Operation NotaEletronicaDownloadXML;
extern const Operation NotaEletronicaEnviarEmail;

extern const Operation ParametrosBuscar;
extern const Operation ParametrosSalvar;

extern const SerieRows Serie;

extern const Operation SerieNumeracaoListar;
extern const Operation SerieNumeracaoBuscar;
extern const Operation SerieNumeracaoInserir;
extern const Operation SerieNumeracaoAlterar;
extern const Operation SerieNumeracaoExcluir;

std::vector<const Operation*> All();

}  // namespace vq::nfse
