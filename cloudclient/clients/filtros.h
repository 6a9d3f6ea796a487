#pragma once
// What the resource clients' filters and key queues share: a list that takes a value
// once, the identifiers of a list of enumeration values as one query value, the JSON array
// of queued keys, and the period of the error listings.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cloudclient/json_text.h"
#include "cloudclient/models/modelos.h"
#include "cloudclient/operation.h"
#include "platform/clock.h"

namespace vq {

// Appends the value unless the list already holds it.
template <class T>
void AcrescentarUmaVez(std::vector<T>& lista, T valor) {
    if (std::find(lista.begin(), lista.end(), valor) == lista.end()) lista.push_back(std::move(valor));
}

// The values' identifiers joined by "," in the order added ("snAutorizada,snCancelada");
// empty for none.
template <class E>
std::string Identificadores(const std::vector<E>& valores) {
    std::string texto;
    for (E v : valores) {
        if (!texto.empty()) texto += ',';
        texto += EnumName(v);
    }
    return texto;
}

// The JSON array of the texts, in order.
inline std::string ArrayDeTextos(const std::vector<std::string>& textos) {
    std::string array = "[";
    for (const std::string& t : textos) {
        if (array.size() > 1) array += ',';
        AppendJsonString(array, t);
    }
    return array + ']';
}

// The error listings' period: today one month back to today, by the local clock.
inline Args UltimoMes() {
    const plat::TDateTime hoje = plat::Today();
    return {{"dataEmissaoInicio", DateArg(plat::IncMonth(hoje, -1))}, {"dataEmissaoFim", DateArg(hoje)}};
}

}  // namespace vq
