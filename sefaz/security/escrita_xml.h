#pragma once
// What the two writers of a tree's text share, the canonical form of an element and the
// document's own text: qualified names, and text copied in runs with the bytes each form
// escapes written as their references (which bytes, and how, is each form's own).
#include <libxml/tree.h>

#include <cstddef>
#include <string>

namespace sefaz::sec::escrita {

inline const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

inline bool Vazio(const xmlChar* s) { return !s || !*s; }

// Appends `nome` with the prefix of `ns` before it, when it has one.
inline void NomeQualificado(std::string& out, const xmlNs* ns, const xmlChar* nome) {
    if (ns && ns->prefix) {
        out += C(ns->prefix);
        out += ':';
    }
    out += C(nome);
}

// Appends `texto`, each byte for which `referencia` gives a reference written as it.
template <typename Referencia>
void Escapar(std::string& out, const xmlChar* texto, Referencia referencia) {
    const char* s = C(texto);
    const char* run = s;
    for (; *s; ++s) {
        const char* ref = referencia(*s);
        if (!ref) continue;
        out.append(run, static_cast<std::size_t>(s - run));
        out += ref;
        run = s + 1;
    }
    out.append(run, static_cast<std::size_t>(s - run));
}

}  // namespace sefaz::sec::escrita
