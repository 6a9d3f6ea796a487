#pragma once
// Values of a parsed answer of the authority, looked up among an element's direct children
// by local name (any namespace prefix) and converted by the value parser: an absent element
// gives the empty text, 0 or the zero date. What the component's own readers share.
#include <string>
#include <string_view>

#include "nfe/codes/codes.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_writer.h"

namespace sefaz::xml {

inline const TIbiraXmlNode* Filho(const TIbiraXmlNode* no, std::string_view nome) {
    return no ? no->Childrens().FindAnyNs(nome) : nullptr;
}

inline TIbiraVariant Valor(const TIbiraXmlNode* no, std::string_view nome, TIbiraTipoCampo tipo) {
    return ObterConteudoTag(Filho(no, nome), tipo);
}

inline std::string Texto(const TIbiraXmlNode* no, std::string_view nome) {
    return Valor(no, nome, TIbiraTipoCampo::tcStr).AsString();
}

inline int Inteiro(const TIbiraXmlNode* no, std::string_view nome) {
    return static_cast<int>(Valor(no, nome, TIbiraTipoCampo::tcInt).AsInt64());
}

// A date-time as written (offset dropped).
inline plat::TDateTime DataHora(const TIbiraXmlNode* no, std::string_view nome) {
    return Valor(no, nome, TIbiraTipoCampo::tcDatHor).AsDouble();
}

inline std::string Atributo(const TIbiraXmlNode* no, std::string_view nome) {
    return no ? ObterConteudoAtributo(no->Attributes().Items(nome)) : std::string();
}

// The child tpAmb: "1" production, "2" homologation; production when neither.
inline TIbiraTipoAmbiente Ambiente(const TIbiraXmlNode* no) {
    bool ok = false;
    const TIbiraTipoAmbiente v = StrToTpAmb(ok, Texto(no, "tpAmb"));
    return ok ? v : TIbiraTipoAmbiente::taProducao;
}

}  // namespace sefaz::xml
