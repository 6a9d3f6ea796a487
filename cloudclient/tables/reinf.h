#pragma once
// The Reinf family's operations: linked entities, income statements, federal and
// social-security withholding entries and their summaries, the closing and reopening of the
// R2000 and R4000 periods, the transmissions of a period with their events, and the
// taxpayer registration (R1000). Every request carries the façade's Reinf environment and
// the bearer token; bodies are models' JSON objects.
//
// "Or none" results give nothing for an answer without the JSON value read. Where a row
// says so, the request (and a login it needs) is built before the address, so a façade
// without company id fails after that login.
//
// Arguments: "numeroDocumento", "id", "idTransmissao", "idEvento", "ano" and "mes"
// (decimal), "periodoExato" ("true"/"false"), "filialNumeroDocumento", "corpo", the
// listing filters ("dataEmissaoInicio", "dataEmissaoFim", "dataInicio", "dataFim":
// "yyyy-MM-dd" or empty; "dataApuracaoInicio", "dataApuracaoFim": always a date).
#include <vector>

#include "cloudclient/operation.h"

namespace vq::reinf {

extern const Operation EntidadeLigadaIncluir;
extern const Operation EntidadeLigadaExcluir;
extern const Operation EntidadeLigadaBuscar;
extern const Operation EntidadeLigadaListar;
extern const Operation EntidadeLigadaListarDataSet;

extern const Operation InformeRendimentoGravar;
extern const Operation InformeRendimentoListar;

// The entry clients: the same four operations on each one's address.
struct LancamentoRows {
    Operation Gravar;
    Operation Excluir;
    Operation Buscar;
    Operation Listar;
};
extern const LancamentoRows LancamentoFederal;
extern const LancamentoRows LancamentoPrevidenciario;

extern const Operation ResumoLancamentosListar;

// Closing and reopening of a period series (R2000, R4000).
struct FechamentoRows {
    Operation Consulta;
    Operation Fechamento;
    Operation Reabertura;
};
extern const FechamentoRows FechamentoReaberturaR2000;
extern const FechamentoRows FechamentoReaberturaR4000;

extern const Operation TransmissaoTransmitirPeriodo;
extern const Operation TransmissaoConsultar;
extern const Operation TransmissaoListar;
extern const Operation TransmissaoLancamentosFederais;
extern const Operation TransmissaoLancamentosPrevidenciarios;

extern const Operation TransmissaoEventoConsultar;
extern const Operation TransmissaoEventoExcluir;
extern const Operation TransmissaoEventoLancamentosFederais;
extern const Operation TransmissaoEventoLancamentosPrevidenciarios;

extern const Operation TransmissaoR1000Incluir;
extern const Operation TransmissaoR1000Consultar;
extern const Operation TransmissaoR1000ConsultarPeriodo;
extern const Operation TransmissaoR1000Excluir;
extern const Operation TransmissaoR1000Importar;

std::vector<const Operation*> All();

}  // namespace vq::reinf
