#include "nfe/xml/inicio_do_documento.h"

#include <algorithm>
#include <optional>

#include <libxml/encoding.h>

#include "platform/text.h"

namespace nfe::xml {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kBOM = "\xEF\xBB\xBF";

// The text read a character at a time in its form: a byte, or a UTF-16 code unit. Positions
// are byte positions.
struct Unidades {
    std::string_view t;
    TForma forma;

    std::size_t Largura() const { return forma == TForma::Bytes ? 1 : 2; }
    // The character at `p`; -1 past the end.
    long Em(std::size_t p) const {
        if (forma == TForma::Bytes) return p < t.size() ? static_cast<unsigned char>(t[p]) : -1;
        if (p >= t.size() || t.size() - p < 2) return -1;
        const unsigned a = static_cast<unsigned char>(t[p]), b = static_cast<unsigned char>(t[p + 1]);
        return forma == TForma::Utf16LE ? static_cast<long>(a | b << 8) : static_cast<long>(a << 8 | b);
    }
    // (a character at a time, inline: the markup compared is a few characters long, at every
    // item passed over)
    bool Comeca(std::size_t p, std::string_view ascii) const {
        const std::size_t w = Largura();
        for (std::size_t i = 0; i < ascii.size(); ++i)
            if (Em(p + w * i) != static_cast<unsigned char>(ascii[i])) return false;
        return true;
    }
    // The first `ascii` at or after `p`; npos when none.
    std::size_t Acha(std::size_t p, std::string_view ascii) const {
        if (forma == TForma::Bytes) return p > t.size() ? npos : t.find(ascii, p);
        for (std::size_t q = p; q < t.size() && t.size() - q >= 2 * ascii.size(); q += 2)
            if (Comeca(q, ascii)) return q;
        return npos;
    }
    // The characters of [de, ate) in UTF-8: the bytes themselves when a byte is a character.
    std::string Texto(std::size_t de, std::size_t ate) const {
        if (forma == TForma::Bytes) return std::string(t.substr(de, ate - de));
        return plat::Utf16ToUtf8(t.substr(de, ate - de), forma == TForma::Utf16BE);
    }
};

// An ASCII letter in lower case; any other character as it is.
long Minuscula(long c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
// A blank, as the Pascal Trim family has it: every character <= ' '.
bool Branco(long c) { return c >= 0 && c <= ' '; }
// XML's own blanks, the separators inside a declaration.
bool BrancoXml(long c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// A character of a name (a processing instruction's target, an element's): ASCII letters,
// digits, "-", "_", ".", ":" and every character beyond ASCII.
bool DoNome(long c) {
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
}

// The bytes of the name that starts at `p`.
std::size_t TamanhoDoNome(const Unidades& u, std::size_t p) {
    std::size_t n = p;
    while (DoNome(u.Em(n))) n += u.Largura();
    return n - p;
}

// What the first bytes at `p` say of the form of what follows, as the parser tells them
// (xmlDetectCharEncoding); and UTF-32's marks, which it takes for UTF-16's (the one in
// little-endian order) or for nothing.
enum class Deteccao { Nenhuma, Utf16LE, Utf16BE, MarcaUtf16LE, MarcaUtf16BE, NaoLida };
Deteccao PelosPrimeirosBytes(std::string_view t, std::size_t p) {
    using namespace std::string_view_literals;
    const std::string_view b = t.substr(std::min(p, t.size()), 4);
    if (b == "\xFF\xFE\0\0"sv || b == "\0\0\xFE\xFF"sv) return Deteccao::NaoLida;
    switch (xmlDetectCharEncoding(reinterpret_cast<const unsigned char*>(b.data()), static_cast<int>(b.size()))) {
        case XML_CHAR_ENCODING_UCS4BE:
        case XML_CHAR_ENCODING_UCS4LE:
        case XML_CHAR_ENCODING_UCS4_2143:
        case XML_CHAR_ENCODING_UCS4_3412:
        case XML_CHAR_ENCODING_EBCDIC:
            return Deteccao::NaoLida;
        case XML_CHAR_ENCODING_UTF16LE:
            return b[0] == '\xFF' ? Deteccao::MarcaUtf16LE : Deteccao::Utf16LE;
        case XML_CHAR_ENCODING_UTF16BE:
            return b[0] == '\xFE' ? Deteccao::MarcaUtf16BE : Deteccao::Utf16BE;
        default:
            // UTF-8's mark and "<?xm" are told below, as what they are
            return Deteccao::Nenhuma;
    }
}

// What may stand before a document, one item at a time.
enum class Item { Nenhum, Branco, Marca, Declaracao, FalsaDeclaracao, Comentario, Instrucao, OutraForma, NaoLida };
struct ItemLido {
    Item item = Item::Nenhum;
    std::size_t tamanho = 0;
    TForma forma = TForma::Bytes;  // OutraForma and a UTF-16 Marca: the form from here on
};

// A declaration, an instruction or a comment at `p`, in the form of `u`. A declaration ends at
// its own "?>", which must come before any "<": a "<?xml " left open never swallows the
// document after it. A comment ends where XML ends it, at its first "--", which must be
// followed by ">"; one that does not end so is left to the parser, which says why.
ItemLido Marcacao(const Unidades& u, std::size_t p, bool entreDocumentos) {
    const std::size_t w = u.Largura();
    if (u.Comeca(p, "<?")) {
        const std::size_t nome = TamanhoDoNome(u, p + 2 * w);
        if (nome == 3 * w && Minuscula(u.Em(p + 2 * w)) == 'x' && Minuscula(u.Em(p + 3 * w)) == 'm' &&
            Minuscula(u.Em(p + 4 * w)) == 'l') {
            if (!u.Comeca(p + 2 * w, "xml") || !BrancoXml(u.Em(p + 5 * w))) return {Item::FalsaDeclaracao};
            for (std::size_t q = p + 5 * w; u.Em(q) >= 0; q += w) {
                if (u.Em(q) == '<') break;
                if (u.Comeca(q, "?>")) return {Item::Declaracao, q + 2 * w - p};
            }
            return {Item::FalsaDeclaracao};
        }
        if (entreDocumentos && nome > 0) {
            const std::size_t fim = u.Acha(p + 2 * w + nome, "?>");
            if (fim != npos) return {Item::Instrucao, fim + 2 * w - p};
        }
        return {};
    }
    if (entreDocumentos && u.Comeca(p, "<!--")) {
        const std::size_t hifens = u.Acha(p + 4 * w, "--");
        if (hifens != npos && u.Em(hifens + 2 * w) == '>') return {Item::Comentario, hifens + 3 * w - p};
    }
    return {};
}

ItemLido ItemAntesDoDocumento(const Unidades& u, std::size_t p, bool entreDocumentos) {
    if (p >= u.t.size()) return {};
    if (u.forma == TForma::Bytes) {
        switch (PelosPrimeirosBytes(u.t, p)) {
            case Deteccao::NaoLida: return {Item::NaoLida};
            case Deteccao::MarcaUtf16LE: return {Item::Marca, 2, TForma::Utf16LE};
            case Deteccao::MarcaUtf16BE: return {Item::Marca, 2, TForma::Utf16BE};
            case Deteccao::Utf16LE: return {Item::OutraForma, 0, TForma::Utf16LE};
            case Deteccao::Utf16BE: return {Item::OutraForma, 0, TForma::Utf16BE};
            case Deteccao::Nenhuma: break;
        }
        // (a NUL is a blank here: what a UTF-16 text leaves behind where the bytes are read)
        if (Branco(u.Em(p))) return {Item::Branco, 1};
        if (u.Comeca(p, kBOM)) return {Item::Marca, kBOM.size()};
        return Marcacao(u, p, entreDocumentos);
    }
    const long c = u.Em(p);
    if (c == 0xFEFF) return {Item::Marca, 2, u.forma};
    if (BrancoXml(c)) return {Item::Branco, 2};
    const ItemLido m = Marcacao(u, p, entreDocumentos);
    if (m.item != Item::Nenhum || c == '<') return m;
    // no character of this form: a file written otherwise follows (a byte each, or UTF-16 in
    // the other order), which the bytes tell
    return {Item::OutraForma, 0, TForma::Bytes};
}

}  // namespace

TInicioDoDocumento InicioDoDocumento(std::string_view texto, bool entreDocumentos, TForma forma,
                                     std::vector<TTrecho>* declaracoes) {
    TInicioDoDocumento inicio;
    Unidades u{texto, forma};
    std::size_t p = 0;
    // a form changed where nothing was read yet: at most twice at one place (the bytes, then
    // the form they tell), so that the two can never hand the place to each other for ever
    int trocas = 0;
    // the last declaration, read into UTF-8 once what stands before the document is passed
    // over: where it stands, and the form it is written in (none after a mark)
    std::optional<TTrecho> ultima;
    TForma formaDaUltima = TForma::Bytes;
    for (;;) {
        const ItemLido i = ItemAntesDoDocumento(u, p, entreDocumentos);
        if (i.item == Item::Nenhum) break;
        if (i.item == Item::NaoLida) {
            inicio.formaNaoLida = true;
            break;
        }
        if (i.item == Item::FalsaDeclaracao) {
            inicio.falsaDeclaracao = true;
            break;
        }
        if (i.item == Item::OutraForma) {
            if (i.forma == u.forma || ++trocas > 2) break;
            u.forma = i.forma;
            continue;
        }
        trocas = 0;
        switch (i.item) {
            case Item::Declaracao:
                inicio.anunciado = true;
                ultima = TTrecho{p, i.tamanho};
                formaDaUltima = u.forma;
                if (declaracoes) declaracoes->push_back({p, i.tamanho});
                break;
            case Item::Marca:
                // a mark after a declaration begins a file of its own, which declares nothing
                inicio.anunciado = true;
                ultima.reset();
                u.forma = i.forma;
                break;
            default:
                break;
        }
        p += i.tamanho;
    }
    if (ultima) {
        inicio.declaracao = Unidades{texto, formaDaUltima}.Texto(ultima->inicio, ultima->inicio + ultima->tamanho);
        inicio.codificacao = CodificacaoDeclarada(inicio.declaracao);
    }
    inicio.tamanho = p;
    inicio.forma = u.forma;
    return inicio;
}

std::string_view DeclaracaoNoInicio(std::string_view texto) {
    const Unidades u{texto, TForma::Bytes};
    std::size_t p = u.Comeca(0, kBOM) ? kBOM.size() : 0;
    while (p < texto.size() && Branco(u.Em(p))) ++p;
    const ItemLido d = Marcacao(u, p, false);
    if (d.item != Item::Declaracao) return {};
    return texto.substr(p, d.tamanho);
}

std::string CodificacaoDeclarada(std::string_view declaracao) {
    const std::size_t e = declaracao.find("encoding");
    if (e == npos) return {};
    std::size_t p = e + 8;
    while (p < declaracao.size() && BrancoXml(static_cast<unsigned char>(declaracao[p]))) ++p;
    if (p >= declaracao.size() || declaracao[p] != '=') return {};
    ++p;
    while (p < declaracao.size() && BrancoXml(static_cast<unsigned char>(declaracao[p]))) ++p;
    if (p >= declaracao.size() || (declaracao[p] != '"' && declaracao[p] != '\'')) return {};
    const std::size_t fim = declaracao.find(declaracao[p], p + 1);
    if (fim == npos) return {};
    return std::string(declaracao.substr(p + 1, fim - p - 1));
}

}  // namespace nfe::xml
