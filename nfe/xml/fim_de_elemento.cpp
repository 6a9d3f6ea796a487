#include "nfe/xml/fim_de_elemento.h"

#include <array>
#include <cctype>
#include <cstring>

#include "platform/text.h"

namespace nfe::xml {

namespace {

constexpr std::size_t npos = std::string_view::npos;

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

// One way of reading the text: a form, and the byte where its units start (0 to width - 1).
struct Leitura {
    Forma forma;
    std::size_t largura;
    std::size_t alinhamento;
    // where, in a unit, the byte that tells a "<" stands, and that byte
    std::size_t byteDoMenor;
    unsigned char menor;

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

    // The first unit at or after `p` that is a "<"; npos when none.
    std::size_t ProximoMenor(std::string_view t, std::size_t p) const {
        // (the unit's first byte at or after p, on this reading's alignment)
        if (p < alinhamento) p = alinhamento;
        p += (largura - (p - alinhamento) % largura) % largura;
        for (;;) {
            if (p >= t.size() || t.size() - p < largura) return npos;
            const void* achado = std::memchr(t.data() + p + byteDoMenor, menor, t.size() - p - byteDoMenor);
            if (!achado) return npos;
            const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(achado) - t.data()) - byteDoMenor;
            if ((q - alinhamento) % largura == 0 && t.size() - q >= largura && Em(t, q) == '<') return q;
            p = q + 1;
            p += (largura - (p - alinhamento) % largura) % largura;
        }
    }
};

// XML's blanks; EBCDIC's line end (NEL) among them.
bool Branco(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x85; }
// A character of a name: ASCII letters, digits, "-", "_", ".", ":" and every one beyond ASCII.
bool DoNome(char32_t c) {
    return c >= 0x80 || (c < 0x80 && (std::isalnum(static_cast<int>(c)) || c == '-' || c == '_' || c == '.' || c == ':'));
}

// The end tags of `nome` in one reading, in order: the first that stands outside `dentro`.
std::optional<std::size_t> PrimeiroFora(std::string_view t, std::string_view nome, const Leitura& l,
                                        const std::vector<TTrecho>& dentro) {
    const std::size_t w = l.largura;
    std::size_t trecho = 0;  // the first stretch of `dentro` not wholly before what is read
    for (std::size_t p = l.ProximoMenor(t, 0); p != npos; p = l.ProximoMenor(t, p)) {
        const std::size_t inicio = p;
        p += w;
        if (t.size() - p < w || l.Em(t, p) != '/') continue;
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
        if (tamanho == 0 || !igual || local != nome.size()) continue;
        while (t.size() - p >= w && Branco(l.Em(t, p))) p += w;
        if (t.size() - p < w || l.Em(t, p) != '>') continue;
        while (trecho < dentro.size() && dentro[trecho].inicio + dentro[trecho].tamanho <= inicio) ++trecho;
        if (trecho < dentro.size() && dentro[trecho].inicio <= inicio) continue;
        return inicio + l.byteDoMenor;
    }
    return std::nullopt;
}

}  // namespace

std::optional<TFimDeElemento> FimDeElementoFora(std::string_view texto, std::string_view nome,
                                                const std::vector<TTrecho>& dentro) {
    std::vector<Leitura> leituras = {{Forma::Bytes, 1, 0, 0, '<'}};
    for (std::size_t a = 0; a < 2; ++a) {
        leituras.push_back({Forma::Utf16LE, 2, a, 0, '<'});
        leituras.push_back({Forma::Utf16BE, 2, a, 1, '<'});
    }
    for (std::size_t a = 0; a < 4; ++a) {
        leituras.push_back({Forma::Utf32LE, 4, a, 0, '<'});
        leituras.push_back({Forma::Utf32BE, 4, a, 3, '<'});
    }
    for (int b = 0; b < 256; ++b)
        if (Ebcdic()[static_cast<std::size_t>(b)] == '<')
            leituras.push_back({Forma::Ebcdic, 1, 0, 0, static_cast<unsigned char>(b)});
    std::optional<TFimDeElemento> primeiro;
    for (const Leitura& l : leituras) {
        const auto p = PrimeiroFora(texto, nome, l, dentro);
        if (p && (!primeiro || *p < primeiro->posicao)) primeiro = TFimDeElemento{*p, l.Escrita()};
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
