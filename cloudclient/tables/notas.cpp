#include "cloudclient/tables/notas.h"

namespace vq {

std::vector<Param> FiltrosNotas(bool devolucao) {
    std::vector<Param> filtros = {
        {"dataEmissaoInicio", "{dataEmissaoInicio}", When::NotBlank},
        {"dataEmissaoFim", "{dataEmissaoFim}", When::NotBlank},
        {"dataCancelamentoInicio", "{dataCancelamentoInicio}", When::NotBlank},
        {"dataCancelamentoFim", "{dataCancelamentoFim}", When::NotBlank},
        {"_id", "{id}", When::NotBlank},
        {"integrado", "{integrado}", When::NotBlank},
    };
    if (devolucao) filtros.push_back({"devolucao", "{devolucao}", When::NotBlank});
    filtros.push_back({"situacao", "{situacao}", When::NotBlank});
    return filtros;
}

std::vector<Param> FiltrosNotasComErro() {
    return {{"situacao", "sneErro"},
            {"dataEmissaoInicio", "{dataEmissaoInicio}"},
            {"dataEmissaoFim", "{dataEmissaoFim}"}};
}

}  // namespace vq
