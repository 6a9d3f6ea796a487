// An element's end tag looked for in a text's bytes, in every form a program may write it, at
// any byte, outside the stretches a reader read.
#include "nfe/xml/fim_de_elemento.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/codificado.h"
#include "fakes/custo.h"

namespace {

using namespace std::string_literals;
using nfe::xml::TEscrita;
using nfe::xml::TTrecho;

// How a program may write a text.
struct Forma {
    const char* nome;
    TEscrita escrita;
    std::size_t largura = 1;
    bool be = false;
};
const Forma kFormas[] = {{"bytes", TEscrita::Bytes},          {"UTF-16LE", TEscrita::Utf16, 2},
                         {"UTF-16BE", TEscrita::Utf16, 2, true}, {"UTF-32LE", TEscrita::Utf32, 4},
                         {"UTF-32BE", TEscrita::Utf32, 4, true}, {"EBCDIC", TEscrita::Ebcdic}};

// The ASCII text written in that form.
std::string Escrito(const std::string& ascii, const Forma& forma) {
    if (forma.escrita == TEscrita::Ebcdic) return fakes::Codificado(ascii, "IBM037");
    std::string out;
    for (char c : ascii) {
        std::string unidade(forma.largura, '\0');
        unidade[forma.be ? forma.largura - 1 : 0] = c;
        out += unidade;
    }
    return out;
}

TEST(FimDeElemento, AnEndTagIsFoundInEveryFormAtAnyByte) {
    for (const Forma& escrita : kFormas) {
        SCOPED_TRACE(escrita.nome);
        for (const std::string& fim : {"</NFe>"s, "</n:NFe >"s, "</nfe:NFe\r\n\t>"s}) {
            // at every byte offset, after UTF-8 text and before more
            for (std::size_t deslocamento = 0; deslocamento < 5; ++deslocamento) {
                const std::string antes = "log \xC3\xA7" + std::string(deslocamento, 'x');
                const std::string texto = antes + Escrito("<NFe>a" + fim, escrita) + "\r\n2024 fim";
                const auto achado = nfe::xml::FimDeElementoFora(texto, "NFe", {});
                ASSERT_TRUE(achado) << fim << " +" << deslocamento;
                // the byte that holds its "<"
                const std::size_t menor = escrita.be ? escrita.largura - 1 : 0;
                EXPECT_EQ(achado->posicao, antes.size() + Escrito("<NFe>a", escrita).size() + menor);
                EXPECT_EQ(achado->escrita, escrita.escrita);
                // inside a stretch read, it is no concern
                const std::vector<TTrecho> lido = {{antes.size(), texto.size() - antes.size() - 10}};
                EXPECT_FALSE(nfe::xml::FimDeElementoFora(texto, "NFe", lido));
            }
        }
        // what is no end tag of the element
        for (const std::string& nao : {"<NFe>"s, "<NFe/>"s, "</NFeX>"s, "</nfe>"s, "</ NFe>"s, "</NFe"s, "</XNFe>"s,
                                       "</:>"s, "</NFe x>"s, "</n:NFe:>"s, "<//NFe>"s})
            EXPECT_FALSE(nfe::xml::FimDeElementoFora("a" + Escrito(nao, escrita) + "b", "NFe", {})) << nao;
    }
}

// The first one outside what was read, whatever comes before or after it: stretches read on
// both sides, a "<" before it, a long prefix.
TEST(FimDeElemento, TheFirstEndTagOutsideTheStretchesReadIsTheOneTold) {
    const std::string nota = "<NFe><infNFe/></NFe>";
    const std::string texto = nota + "<!-- " + nota + " -->" + nota + "<<</" + std::string(3000, 'p') + ":NFe>";
    const std::size_t segunda = nota.size() + 5, terceira = segunda + nota.size() + 4;
    const std::vector<TTrecho> lidas = {{0, nota.size()}, {terceira, nota.size()}};
    auto achado = nfe::xml::FimDeElementoFora(texto, "NFe", lidas);
    ASSERT_TRUE(achado);
    EXPECT_EQ(achado->posicao, segunda + nota.size() - 6);
    EXPECT_EQ(achado->escrita, TEscrita::Bytes);
    const std::vector<TTrecho> tambemOComentario = {{0, terceira + nota.size()}};
    achado = nfe::xml::FimDeElementoFora(texto, "NFe", tambemOComentario);
    ASSERT_TRUE(achado);
    EXPECT_EQ(achado->posicao, terceira + nota.size() + 2);
    EXPECT_FALSE(nfe::xml::FimDeElementoFora(texto, "NFe", {{0, texto.size()}}));
    // a UTF-16 note inside a UTF-8 comment: found, though a UTF-8 reader sees no tag there
    const std::string utf16 = "<!-- " + Escrito(nota, kFormas[1]) + " -->";
    achado = nfe::xml::FimDeElementoFora(nota + utf16, "NFe", {{0, nota.size()}});
    ASSERT_TRUE(achado);
    EXPECT_EQ(achado->escrita, TEscrita::Utf16);
}

// The text is gone through a bounded number of times, whatever the number of forms: over a text
// of ASCII "<" alone, each a "<" a tag may begin with in a byte a character and, at one
// alignment or another, in UTF-16 and UTF-32, the check costs a few times what finding each
// "<" once costs (a memchr from each to the next: about seven times with the sanitisers); a
// pass of its own for each of its thirteen readings costs about forty times as much.
TEST(FimDeElemento, TheTextIsGoneThroughOnceForAllForms) {
    const std::string menores(1 << 20, '<');
    std::size_t achados = 0;
    const double razao = fakes::RazaoDeCustos(
        "o fim de uma nota procurado num texto de \"<\" / cada \"<\" achado uma vez", 9,
        [&] { EXPECT_FALSE(nfe::xml::FimDeElementoFora(menores, "NFe", {})); },
        [&] {
            const char* fim = menores.data() + menores.size();
            achados = 0;
            for (const char* p = menores.data(); p < fim; ++p) {
                p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(fim - p)));
                if (!p) break;
                ++achados;
            }
        });
    EXPECT_EQ(achados, menores.size());
    EXPECT_LT(razao, 16);
}

}  // namespace
