#pragma once
// What the writer's tests share: one writing of a note, and looking into its text.
#include <functional>
#include <string>
#include <vector>

#include "nfe/writer/nfe_xml_writer.h"

namespace escrita_teste {

struct Escrita {
    std::string xml;
    std::vector<std::string> alertas;
    std::string chave;
};

// A writer of the note, set by `ajustar`, writes it once.
inline Escrita Escrever(nfe::nota::TNFe& nfe, const std::function<void(TNFeXmlWriter&)>& ajustar = {}) {
    TNFeXmlWriter w(nfe);
    if (ajustar) ajustar(w);
    w.GerarXml();
    return {w.Document().Xml(), w.ListaDeAlertas(), w.pChaveNFe};
}

inline bool Tem(const std::string& texto, const std::string& trecho) { return texto.find(trecho) != std::string::npos; }

// The first element of that name, whole; empty when there is none.
inline std::string Elemento(const std::string& xml, const std::string& nome) {
    const auto ini = xml.find("<" + nome + ">");
    if (ini == std::string::npos) return {};
    const auto fim = xml.find("</" + nome + ">", ini);
    return fim == std::string::npos ? std::string() : xml.substr(ini, fim + nome.size() + 3 - ini);
}

// The alerts one per line, for failure messages.
inline std::string Linhas(const std::vector<std::string>& linhas) {
    std::string s;
    for (const auto& l : linhas) s += l + "\n";
    return s;
}

}  // namespace escrita_teste
