#pragma once
// The cloud service's models and enumerations (namespace vq), generated from
// models/modelos.txt: each model is a plain class with a getter `m()` and a fluent setter
// `m(value)` per member, named as its JSON member; owned objects live inside their owner and
// owned lists are TObjectList. The hand-written methods are in models/*.cpp.
#include <string>
#include <string_view>

#include "cloudclient/models/modelos_generated.h"

namespace vq {

// The identifier of an enumeration value ("snAutorizada"), as JSON carries it.
template <class E>
std::string_view EnumName(E value) {
    return EnumInfo<E>::Dados().valores[static_cast<std::size_t>(value)];
}

// The value's text: its ToString text where the enumeration has one ("Em Aberto"), its
// identifier otherwise.
template <class E>
std::string_view ToString(E value) {
    const TEnumeracao& d = EnumInfo<E>::Dados();
    const auto i = static_cast<std::size_t>(value);
    return d.textos.empty() ? d.valores[i] : d.textos[i];
}

// The value of an identifier (exact, else without regard to ASCII case); false and `value`
// unchanged when no value has it.
template <class E>
bool EnumValue(std::string_view identificador, E& value) {
    const int i = EnumInfo<E>::Dados().Ordinal(identificador);
    if (i < 0) return false;
    value = static_cast<E>(i);
    return true;
}

}  // namespace vq
