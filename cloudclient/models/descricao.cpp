/*
 * Lookups over the generated descriptions: an enumeration's ordinal by identifier, a member's
 * index through the porNome table sorted by name, and a class or enumeration by name through a
 * linear scan of the global lists, giving nullptr when none matches.
 */
#include "cloudclient/models/descricao.h"

#include <algorithm>

#include "platform/text.h"

namespace vq {

int TEnumeracao::Ordinal(std::string_view identificador) const {
    // The exact pass comes first, so an exact identifier wins over one that differs only in case.
    for (std::size_t i = 0; i < valores.size(); ++i)
        if (valores[i] == identificador) return static_cast<int>(i);
    for (std::size_t i = 0; i < valores.size(); ++i)
        if (plat::SameText(valores[i], identificador)) return static_cast<int>(i);
    return -1;
}

int TClasseModelo::Indice(std::string_view nome) const {
    // The binary search needs porNome sorted by the byte order of the member names, the order
    // string_view's operator< uses.
    const auto it = std::lower_bound(porNome.begin(), porNome.end(), nome,
                                     [this](uint16_t i, std::string_view n) { return membros[i].nome < n; });
    if (it == porNome.end() || membros[*it].nome != nome) return -1;
    return *it;
}

const TClasseModelo* ClasseModelo(std::string_view nome) {
    for (const TClasseModelo* c : ClassesModelo())
        if (c->nome == nome) return c;
    return nullptr;
}

const TEnumeracao* Enumeracao(std::string_view nome) {
    for (const TEnumeracao* e : Enumeracoes())
        if (e->nome == nome) return e;
    return nullptr;
}

}  // namespace vq
