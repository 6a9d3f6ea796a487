/*
 * Converts whichever alternative a TIbiraVariant holds. Numbers and Booleans convert directly, and
 * anything else is read from AsString, so an empty value reads as "", 0 or false.
 */
#include "nfe/xml/variant.h"

#include <cmath>

#include "platform/format.h"
#include "platform/text.h"

std::string TIbiraVariant::AsString() const {
    if (auto s = std::get_if<std::string>(&v_)) return *s;
    if (auto i = std::get_if<int64_t>(&v_)) return std::to_string(*i);
    if (auto d = std::get_if<double>(&v_)) return plat::FloatToStrGeneral(*d);
    if (auto b = std::get_if<bool>(&v_)) return *b ? "True" : "False";
    return {};
}

int64_t TIbiraVariant::AsInt64() const {
    if (auto i = std::get_if<int64_t>(&v_)) return *i;
    if (auto b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
    // Floats and texts are read through their text, with 0 when it is no integer.
    return plat::StrToInt64Def(AsString(), 0);
}

double TIbiraVariant::AsDouble(bool* ok) const {
    if (ok) *ok = true;
    // NaN and infinities give 0 while ok stays true.
    if (auto d = std::get_if<double>(&v_)) return std::isfinite(*d) ? *d : 0.0;
    if (auto i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
    if (auto b = std::get_if<bool>(&v_)) return *b ? 1.0 : 0.0;
    double out = 0;
    // The text is trimmed first, and a parse that yields a non-finite number counts as a failure.
    if (plat::TryStrToFloat(plat::Trim(AsString()), out) && std::isfinite(out)) return out;
    if (ok) *ok = false;
    return 0;
}

bool TIbiraVariant::AsBoolean() const {
    if (auto b = std::get_if<bool>(&v_)) return *b;
    if (auto i = std::get_if<int64_t>(&v_)) return *i != 0;
    if (auto d = std::get_if<double>(&v_)) return *d != 0;
    // Only "true" in any letter case, blanks aside, is true.
    return plat::SameText(plat::Trim(AsString()), "true");
}
