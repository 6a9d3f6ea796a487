#pragma once
// The PAF registers' operations: the company and the program's developer company, the DAV
// documents with their items and item changes (D2, D3, D4), the PAF files of a period, stock
// (E2), payments (A2), goods (P2), NFC-e issued (J1) and issued in contingency (J2), sales
// totals (Z4) and the file total (Z9). Every request carries the bearer token and an
// "ambiente": the NFC-e environment, except A2, J1, J2, Z4 and Z9, which carry the NFS-e one.
//
// The request (and a login it needs) is built before the address, so a façade without
// company id fails after that login; the file download alone works out its address first.
// A single register read from an answer without a JSON object is the model at its
// constructor values.
//
// Arguments: "numeroDAV", "id", "corpo" (a model's JSON text), the listing filters (dates
// "yyyy-MM-dd", texts as stored, each empty when not set; "tipo" and "meioPagamento" an
// identifier or empty; "numeroNota" the number's general form or empty), "reprocessar"
// ("true"/"false"), the file's "tipo", "dataInicio" and "dataFim" in its address, and
// "dataEstoque".
#include <vector>

#include "cloudclient/operation.h"

namespace vq::paf {

extern const Operation EmpresaBuscar;
extern const Operation EmpresaDesenvolvedoraBuscar;

extern const Operation DAVD2Buscar;
extern const Operation DAVD2Listar;
extern const Operation DAVD2ListarOle;
extern const Operation DAVD2Salvar;
extern const Operation DAVD3Buscar;
extern const Operation DAVD3Listar;
extern const Operation DAVD3ListarOle;
extern const Operation DAVD3Salvar;
extern const Operation DAVD4Buscar;
extern const Operation DAVD4Listar;
extern const Operation DAVD4ListarOle;
extern const Operation DAVD4Salvar;

extern const Operation ArquivoListar;
extern const Operation ArquivoListarOle;
extern const Operation ArquivoGerar;
extern const Operation ArquivoDownload;

extern const Operation EstoqueE2Buscar;
extern const Operation EstoqueE2Listar;
extern const Operation EstoqueE2ListarOle;
extern const Operation EstoqueE2Salvar;
extern const Operation PagamentoA2Listar;
extern const Operation PagamentoA2ListarOle;
extern const Operation MercadoriaP2Buscar;
extern const Operation MercadoriaP2Listar;
extern const Operation MercadoriaP2ListarOle;
extern const Operation MercadoriaP2Salvar;
extern const Operation NFCeEmitidaJ1Listar;
extern const Operation NFCeEmitidaJ1ListarOle;
extern const Operation NFCeContingenciaJ2Listar;
extern const Operation NFCeContingenciaJ2ListarOle;
extern const Operation TotalizacaoVendasZ4Listar;
extern const Operation TotalizacaoVendasZ4ListarOle;
extern const Operation TotalizacaoArquivoZ9Buscar;

std::vector<const Operation*> All();

}  // namespace vq::paf
