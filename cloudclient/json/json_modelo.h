#pragma once
// The one JSON engine of the cloud models: any model becomes JSON and back through its
// member descriptions (models/descricao.h), by the service's rules:
//  - members named exactly as the model's, in declaration order (a derived model's own
//    first, then its base's);
//  - texts as JSON strings, integers and fixed-point values as plain decimals (12.5, 1200,
//    no ".0"), doubles in the general form of 15 significant digits, Booleans as true/false,
//    enumerations as their identifier ("snAutorizada"), date-times as "yyyy-mm-dd" (time of
//    day 0), "yyyy-mm-ddThh:nn:ss", "Thh:nn:ss" (date part 0) or "" (0), whole seconds,
//    local time without zone; owned objects nested, owned lists as arrays.
// Two written forms:
//  - the JSON text of a model (ModelToJsonString) keeps every member: "" for empty texts and
//    dates, 0 for zeros, [] for empty lists; it is UTF-8, with control characters escaped;
//  - the JSON object of a model (ModelToJsonObject), the form a request body made as an
//    object takes: empty texts, numbers whose text is 0, empty arrays and objects left empty
//    by that clean-up are dropped, at every level; false and every enumeration value stay.
//    It is compact plain ASCII, every character below 32 or above 127 as a \u escape.
// Reading (JsonToModel and the list forms) fills a model member by member in declaration
// order from the first JSON member of the same name; absent and null members, and members
// the model lacks, leave the model as it was. Numbers are read from their literal text.
// An owned list gets the array's elements appended to what it holds.
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloudclient/models/descricao.h"
#include "cloudclient/models/lista.h"
#include "platform/exception.h"

namespace vq {

// The engine's error. Its text is for the operator: in Portuguese, or the service's
// "Error on read property %s from json: %s" for a member that could not be read.
class EJsonModelo : public plat::Exception {
public:
    enum class Motivo {
        NaoJson,    // the text is not JSON
        NaoObjeto,  // JSON, but not the object expected
        NaoLista,   // JSON, but not the array expected
        Leitura,    // a member could not be read ("Error on read property ...")
        Valor,      // a value that cannot be written or read (a NaN, an unknown identifier)
    };
    EJsonModelo(Motivo motivo, const std::string& mensagem) : plat::Exception(mensagem), motivo_(motivo) {}
    Motivo motivo() const { return motivo_; }

private:
    Motivo motivo_;
};

enum class TFormaJson {
    Texto,   // every member, UTF-8
    Objeto,  // empty values dropped, ASCII
};

// The generic walks, over a description and an object of its class.
std::string EscreverJson(const TClasseModelo& classe, const void* modelo, TFormaJson forma);
std::string EscreverJsonLista(const TClasseModelo& classe, std::span<const void* const> modelos, TFormaJson forma);
void LerJson(const TClasseModelo& classe, void* modelo, std::string_view json);
// Reads a JSON array of objects: `novo(lista)` appends a new model and returns it.
void LerJsonLista(const TClasseModelo& classe, std::string_view json, void* lista, void* (*novo)(void*));
// Reads a JSON array of objects one element at a time: each element is read into a new model
// by the same rules, handed to `cada(contexto, modelo)` (which may change it) and freed, so a
// long array never stands
// whole in memory, neither as a tree nor as models. The same errors as LerJsonLista, but the
// elements before the fault have been handed over by then.
void LerJsonListaCada(const TClasseModelo& classe, std::string_view json, void* contexto,
                      void (*cada)(void* contexto, void* modelo));

// ---- Typed forms for the client layer ----

template <class T>
std::string ModelToJsonString(const T& modelo) {
    return EscreverJson(T::Descricao(), &modelo, TFormaJson::Texto);
}
template <class T>
std::string ModelToJsonObject(const T& modelo) {
    return EscreverJson(T::Descricao(), &modelo, TFormaJson::Objeto);
}
// The JSON object of a model as a value, to add members before sending it (members keep
// their order; dump(-1, ' ', true) gives the ASCII body again).
template <class T>
nlohmann::ordered_json ModelToJsonValue(const T& modelo) {
    return nlohmann::ordered_json::parse(ModelToJsonObject(modelo));
}
// Fills `modelo` from a JSON object text. Raises EJsonModelo: NaoJson, NaoObjeto, Leitura
// (the model keeps the members read before the failure).
template <class T>
void JsonToModel(T& modelo, std::string_view json) {
    LerJson(T::Descricao(), &modelo, json);
}
// A new model, made by its constructor, filled from a JSON object text.
template <class T>
T JsonParaModelo(std::string_view json) {
    T modelo;
    JsonToModel(modelo, json);
    return modelo;
}

template <class T>
std::string ListToJsonArray(const TObjectList<T>& lista, TFormaJson forma = TFormaJson::Texto) {
    std::vector<const void*> modelos;
    modelos.reserve(static_cast<std::size_t>(lista.Count()));
    for (const T& m : lista) modelos.push_back(&m);
    return EscreverJsonLista(T::Descricao(), modelos, forma);
}
// Appends one new model per element of a JSON array of objects. Raises EJsonModelo:
// NaoJson, NaoLista, NaoObjeto (an element that is no object), Leitura.
template <class T>
void JsonToList(TObjectList<T>& lista, std::string_view json) {
    LerJsonLista(T::Descricao(), json, &lista, [](void* l) -> void* { return &static_cast<TObjectList<T>*>(l)->Add(); });
}
// The same models, one at a time: `cada(T&)` sees each before it is freed.
template <class T, class F>
void JsonListaCada(std::string_view json, F&& cada) {
    LerJsonListaCada(T::Descricao(), json, const_cast<void*>(static_cast<const void*>(&cada)),
                     [](void* c, void* m) { (*static_cast<std::remove_reference_t<F>*>(c))(*static_cast<T*>(m)); });
}
template <class T>
TObjectList<T> JsonParaLista(std::string_view json) {
    TObjectList<T> lista;
    JsonToList(lista, json);
    return lista;
}

// The date-time texts of the rules above, for the callers that put a date into JSON or
// read one from it by the same rules. DataParaJson(0) is "". JsonParaData gives 0 for a
// text of another length or out of range, and raises plat::EConvertError for a day the
// month does not have.
std::string DataParaJson(plat::TDateTime valor);
plat::TDateTime JsonParaData(std::string_view texto);

}  // namespace vq
