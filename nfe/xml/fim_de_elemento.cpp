#include "nfe/xml/fim_de_elemento.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/text.h"

namespace nfe::xml {

namespace {

// EBCDIC as its most common code page (IBM037) reads each byte. Its markup and its letters
// stand where the other EBCDIC pages have them; the system's converter tells the table.
const std::array<char32_t, 256>& Ebcdic() {
    static const std::array<char32_t, 256> tabela = [] {
        std::array<char32_t, 256> t{};
        for (int b = 0; b < 256; ++b) {
            std::string utf8;
            const char c = static_cast<char>(b);
            if (plat::DecodeToUtf8(std::string_view(&c, 1), "IBM037", utf8) == plat::DecodeResult::Ok) {
                const std::u32string cp = plat::Utf8ToCodePoints(utf8);
                t[static_cast<std::size_t>(b)] = cp.empty() ? 0 : cp.front();
            }
        }
        return t;
    }();
    return tabela;
}

enum class Forma { Bytes, Utf16LE, Utf16BE, Utf32LE, Utf32BE, Ebcdic };

// One way of reading the text: a form, its width, and where in a unit the byte that tells a
// "<" stands. Where its units start (the alignment) is the byte a "<" found tells.
struct Leitura {
    Forma forma;
    std::size_t largura;
    std::size_t byteDoMenor;

    // The character of the unit at `p` (p + largura <= size).
    char32_t Em(std::string_view t, std::size_t p) const {
        const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(t[p + i])); };
        switch (forma) {
            case Forma::Bytes: return b(0);
            case Forma::Ebcdic: return Ebcdic()[b(0)];
            case Forma::Utf16LE: return b(0) | b(1) << 8;
            case Forma::Utf16BE: return b(0) << 8 | b(1);
            case Forma::Utf32LE: return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
            case Forma::Utf32BE: return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
        }
        return 0;
    }

    // The form as a message tells it: either order alike.
    TEscrita Escrita() const {
        switch (forma) {
            case Forma::Bytes: return TEscrita::Bytes;
            case Forma::Ebcdic: return TEscrita::Ebcdic;
            case Forma::Utf16LE:
            case Forma::Utf16BE: return TEscrita::Utf16;
            default: return TEscrita::Utf32;
        }
    }
};

constexpr Leitura kBytes{Forma::Bytes, 1, 0}, kEbcdic{Forma::Ebcdic, 1, 0};
// UTF-16 and UTF-32: their "<" of an ASCII name is the byte "<" beside NULs.
constexpr Leitura kLargas[] = {{Forma::Utf16LE, 2, 0}, {Forma::Utf16BE, 2, 1}, {Forma::Utf32LE, 4, 0},
                               {Forma::Utf32BE, 4, 3}};

// XML's blanks; EBCDIC's line end (NEL) among them.
bool Branco(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x85; }
// A character of a name: ASCII letters, digits, "-", "_", ".", ":" and every one beyond ASCII.
bool DoNome(char32_t c) {
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
}

// Whether an end tag of `nome` begins at the unit at `p` of reading `l`.
bool FimEm(std::string_view t, std::string_view nome, const Leitura& l, std::size_t p) {
    const std::size_t w = l.largura;
    if (t.size() - p < w || l.Em(t, p) != '<') return false;
    p += w;
    if (t.size() - p < w || l.Em(t, p) != '/') return false;
    p += w;
    // the name, its local part compared as it comes (what follows a ":" starts it anew)
    std::size_t local = 0, tamanho = 0;
    bool igual = true;
    for (; t.size() - p >= w; p += w) {
        const char32_t c = l.Em(t, p);
        if (!DoNome(c)) break;
        ++tamanho;
        if (c == ':') {
            local = 0;
            igual = true;
            continue;
        }
        igual = igual && local < nome.size() && c == static_cast<unsigned char>(nome[local]);
        ++local;
    }
    if (tamanho == 0 || !igual || local != nome.size()) return false;
    while (t.size() - p >= w && Branco(l.Em(t, p))) p += w;
    return t.size() - p >= w && l.Em(t, p) == '>';
}

// Whether the byte `p` stands inside a stretch of `dentro` (in order, not overlapping).
bool Dentro(const std::vector<TTrecho>& dentro, std::size_t p) {
    const auto s = std::partition_point(dentro.begin(), dentro.end(),
                                        [p](const TTrecho& d) { return d.inicio + d.tamanho <= p; });
    return s != dentro.end() && s->inicio <= p;
}

// The first end tag of `nome` outside `dentro` whose "<" is a byte `menor`: every such byte of
// the text found once, and each reading of the list tried where that byte may hold its "<"
// (`largas` only where a NUL stands beside it); its unit is what must stand outside.
std::optional<TFimDeElemento> PrimeiroFora(std::string_view t, std::string_view nome,
                                           const std::vector<TTrecho>& dentro, unsigned char menor,
                                           const Leitura& estreita, bool largas) {
    const char* const inicio = t.data();
    const char* const fim = inicio + t.size();
    const auto tentar = [&](const Leitura& l, std::size_t i) {
        return i >= l.byteDoMenor && FimEm(t, nome, l, i - l.byteDoMenor) && !Dentro(dentro, i - l.byteDoMenor);
    };
    for (const char* a = static_cast<const char*>(std::memchr(inicio, menor, t.size())); a;
         a = a + 1 < fim ? static_cast<const char*>(std::memchr(a + 1, menor, static_cast<std::size_t>(fim - a - 1)))
                         : nullptr) {
        const std::size_t i = static_cast<std::size_t>(a - inicio);
        if (tentar(estreita, i)) return TFimDeElemento{i, estreita.Escrita()};
        if (!largas || !((a > inicio && a[-1] == '\0') || (a + 1 < fim && a[1] == '\0'))) continue;
        for (const Leitura& l : kLargas)
            if (tentar(l, i)) return TFimDeElemento{i, l.Escrita()};
    }
    return std::nullopt;
}

}  // namespace

std::optional<TFimDeElemento> FimDeElementoFora(std::string_view texto, std::string_view nome,
                                                const std::vector<TTrecho>& dentro) {
    // The "<" of ASCII, a byte a character, in UTF-16 and UTF-32, found in one pass; EBCDIC's,
    // another byte, in a second. (Two bytes cannot both hold the "<" of end tags found, so
    // the first of the two passes' is the first.)
    std::optional<TFimDeElemento> primeiro = PrimeiroFora(texto, nome, dentro, '<', kBytes, true);
    for (int b = 0; b < 256; ++b) {
        if (Ebcdic()[static_cast<std::size_t>(b)] != '<') continue;
        const auto e = PrimeiroFora(texto, nome, dentro, static_cast<unsigned char>(b), kEbcdic, false);
        if (e && (!primeiro || e->posicao < primeiro->posicao)) primeiro = e;
    }
    return primeiro;
}

std::string_view EscritaEmPalavras(TEscrita escrita) {
    switch (escrita) {
        case TEscrita::Bytes: return "";
        case TEscrita::Utf16: return ", escrito em UTF-16,";
        case TEscrita::Utf32: return ", escrito em UTF-32,";
        case TEscrita::Ebcdic: return ", escrito em EBCDIC,";
    }
    return "";
}

}  // namespace nfe::xml
