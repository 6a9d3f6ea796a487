/*
 * Decides which encoding a document is read with, or why it is refused, converts its bytes to
 * UTF-8, and gives libxml2 a matching encoding handler. Utf8PelaRegra runs the decision in
 * CodificacaoDoDocumento and then decodes in DecodificarDocumento. The decision checks, in order,
 * a byte form that could not be read, then the declaration's syntax through libxml2, then the
 * declared name as normalised by NomeDaCodificacao. The program's own Windows-1252 is built from
 * plat::AnsiToUtf8 and serves both the decoding and the libxml2 handler, so the two read each byte
 * alike. EnsureLibXml2 must run before any libxml2 call; MotivoDaDeclaracao calls it itself.
 */
#include "nfe/xml/codificacao.h"

#include <array>
#include <cctype>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include "nfe/xml/erros_do_parser.h"
#include "platform/text.h"

namespace nfe::xml {

// std::call_once makes xmlInitParser run once per process, even when several threads reach this
// together.
void EnsureLibXml2() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

namespace {

// The name in capitals without separators: "iso_8859-1", "ISO8859-1" and "iso-8859-1" alike.
std::string Normalizado(std::string_view nome) {
    // Example: "iso_8859-1", "ISO 8859-1" and "iso-8859-1" all give "ISO88591".
    std::string n;
    for (char c : nome)
        if (c != '-' && c != '_' && c != ' ') n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n;
}

bool Comeca(const std::string& n, std::string_view p) { return n.compare(0, p.size(), p) == 0; }

// The digits that follow `prefixo` in `n`, when only digits follow it (and, for the ISO
// names, a ":year" of the standard's edition); empty otherwise.
std::string NumeroApos(const std::string& n, std::string_view prefixo, bool comAno = false) {
    // Examples after normalising: "ISO88591" gives "1", "ISO885915" gives "15", "ISO88591:1987"
    // gives "1" only when comAno is set, and "ISO8859" or "LATIN1X" give empty.
    if (!Comeca(n, prefixo)) return {};
    std::size_t fim = prefixo.size();
    while (fim < n.size() && std::isdigit(static_cast<unsigned char>(n[fim]))) ++fim;
    if (fim == prefixo.size()) return {};
    const std::string_view resto = std::string_view(n).substr(fim);
    // Anything after the digits is refused unless comAno is set and it is a colon followed by at
    // least one digit and nothing else.
    if (!resto.empty() && !(comAno && resto.size() > 1 && resto[0] == ':' &&
                            resto.substr(1).find_first_not_of("0123456789") == std::string_view::npos))
        return {};
    return n.substr(prefixo.size(), fim - prefixo.size());
}

}  // namespace

std::string CodificacaoNaoLida(std::string_view nome) {
    return "O XML declara a codificação \"" + std::string(nome) +
           "\", que o programa não lê: ele lê UTF-8, UTF-16 e as páginas de código ISO-8859 e Windows.";
}

std::string Utf16QueDeclaraOutra(std::string_view nome) {
    return "O XML está escrito em UTF-16, mas a sua declaração diz que está em \"" + std::string(nome) + "\".";
}

TNomeDaCodificacao NomeDaCodificacao(std::string_view declarado) {
    using F = TFamiliaDaCodificacao;
    const std::string n = Normalizado(declarado);
    // A missing or blank declared name becomes Nenhuma, which later means the bytes alone decide.
    if (n.empty()) return {F::Nenhuma, {}};
    if (n == "UTF8") return {F::Utf8, {}};
    // Prefix tests, so "UTF16LE", "UTF16BE" and "UCS2" all fall in the UTF-16 family.
    if (Comeca(n, "UTF16") || Comeca(n, "UCS2") || Comeca(n, "ISO10646UCS2")) return {F::Utf16, {}};
    if (Comeca(n, "UTF32") || Comeca(n, "UCS4") || Comeca(n, "ISO10646UCS4")) return {F::Utf32, {}};
    if (n == "ASCII" || n == "USASCII") return {F::UmByte, "US-ASCII"};
    if (const std::string iso = NumeroApos(n, "ISO8859", true); !iso.empty()) return {F::UmByte, "ISO-8859-" + iso};
    for (std::string_view latin : {"LATIN", "ISOLATIN"})
        if (const std::string l = NumeroApos(n, latin); !l.empty()) return {F::UmByte, "LATIN" + l};
    for (std::string_view windows : {"WINDOWS", "CP", "XCP"}) {
        const std::string w = NumeroApos(n, windows);
        // Only four-digit numbers starting with 125 pass: "CP1250" gives "WINDOWS-1250", while
        // "CP850" or "WINDOWS125" skip every prefix and end as NaoLida.
        if (w.size() != 4 || !Comeca(w, "125")) continue;
        // 1252 gets its own family so it is read with the program's table rather than by name.
        if (w == "1252") return {F::Windows1252, {}};
        return {F::UmByte, "WINDOWS-" + w};
    }
    return {F::NaoLida, {}};
}

bool CodificacaoLida(std::string_view nome) { return NomeDaCodificacao(nome).familia != TFamiliaDaCodificacao::NaoLida; }

// Returns empty when the declaration is well formed, otherwise the fixed text plus libxml2's
// detail.
std::string MotivoDaDeclaracao(std::string_view declaracao) {
    EnsureLibXml2();
    // libxml2 reads the declaration in front of an empty element; told to ignore the encoding
    // it names (the rule below decides that), it checks its syntax alone
    const std::string texto = std::string(declaracao) + "<a/>";
    xmlParserCtxt* ctxt = xmlCreateMemoryParserCtxt(texto.data(), static_cast<int>(texto.size()));
    if (!ctxt) return std::string(kDeclaracaoForaDaSintaxe) + ".";
    // XML_PARSE_IGNORE_ENC keeps libxml2 from switching to or rejecting the named encoding, so
    // only syntax is judged here.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC);
    xmlParseDocument(ctxt);
    std::string motivo;
    if (!ctxt->wellFormed) {
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        motivo = kDeclaracaoForaDaSintaxe + DetalheDoLibxml2(e && e->message ? e->message : "") + ".";
    }
    // xmlFreeParserCtxt does not free the document it built, so it is freed first and the pointer
    // cleared.
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    return motivo;
}

TCodificacao CodificacaoDoDocumento(const TInicioDoDocumento& inicio) {
    using F = TFamiliaDaCodificacao;
    // The true in the refusal marks it as coming from the declaration's syntax, unlike the other
    // refusals.
    if (inicio.formaNaoLida) return {{}, kCodificacaoDetectadaNaoLida};
    if (!inicio.declaracao.empty())
        if (std::string motivo = MotivoDaDeclaracao(inicio.declaracao); !motivo.empty())
            return {{}, std::move(motivo), true};
    const TNomeDaCodificacao n = NomeDaCodificacao(inicio.codificacao);
    // Example: a UTF-16LE document declaring "ISO-8859-1" is refused, while one declaring "UTF-16"
    // or nothing is read as UTF-16LE.
    if (inicio.forma != TForma::Bytes) {
        if (n.familia != F::Nenhuma && n.familia != F::Utf16) return {{}, Utf16QueDeclaraOutra(inicio.codificacao)};
        return {inicio.forma == TForma::Utf16LE ? "UTF-16LE" : "UTF-16BE", {}};
    }
    switch (n.familia) {
        case F::Windows1252:
            return {std::string(kWindows1252DoPrograma), {}};
        case F::UmByte:
            return {n.nome, {}};
        case F::NaoLida:
            return {{}, CodificacaoNaoLida(inicio.codificacao)};
        default:
            // none, UTF-8, or a name of two or four bytes a character its bytes cannot be
            return {};
    }
}

// An empty result means the bytes are valid UTF-8.
std::string_view CodificacaoPelosBytes(std::string_view bytes) {
    return plat::IsValidUtf8(bytes) ? std::string_view() : kWindows1252DoPrograma;
}

std::string Utf8PelosBytes(std::string bytes) {
    if (plat::IsValidUtf8(bytes)) return bytes;
    return plat::AnsiToUtf8(bytes);
}

// An empty name lets the bytes decide, and the program's own 1252 name goes through
// plat::AnsiToUtf8; every other name goes to plat::DecodeToUtf8.
bool DecodificarDocumento(std::string_view bytes, std::string_view nome, std::string& utf8, std::string& erro) {
    if (nome.empty()) {
        utf8 = Utf8PelosBytes(std::string(bytes));
        return true;
    }
    if (nome == kWindows1252DoPrograma) {
        utf8 = plat::AnsiToUtf8(bytes);
        return true;
    }
    switch (plat::DecodeToUtf8(bytes, std::string(nome), utf8)) {
        case plat::DecodeResult::Ok:
            return true;
        case plat::DecodeResult::UnknownEncoding:
            erro = CodificacaoNaoLida(nome);
            return false;
        case plat::DecodeResult::InvalidBytes:
            // Invalid bytes leave the switch and share the message set after it.
            break;
    }
    erro = kBytesForaDaCodificacao;
    return false;
}

bool Utf8PelaRegra(std::string_view texto, const TInicioDoDocumento& inicio, std::string& utf8, std::string& recusa) {
    TCodificacao codificacao = CodificacaoDoDocumento(inicio);
    if (!codificacao.recusa.empty()) {
        recusa = std::move(codificacao.recusa);
        return false;
    }
    // The first inicio.tamanho bytes are skipped before decoding.
    return DecodificarDocumento(texto.substr(inicio.tamanho), codificacao.nome, utf8, recusa);
}

namespace {

// Windows-1252 as plat::AnsiToUtf8 reads it, both ways, for the parser.
struct Windows1252 {
    // utf8 maps each byte to its UTF-8 text; bytes maps the first code point back to a byte, and
    // emplace keeps the lowest byte when two bytes give the same code point.
    std::array<std::string, 256> utf8;
    std::unordered_map<char32_t, unsigned char> bytes;
    Windows1252() {
        for (int b = 0; b < 256; ++b) {
            utf8[b] = plat::AnsiToUtf8(std::string(1, static_cast<char>(b)));
            bytes.emplace(plat::Utf8ToCodePoints(utf8[b]).front(), static_cast<unsigned char>(b));
        }
    }
    static const Windows1252& Tabela() {
        // Built once, on first use; C++ makes the initialisation of this local static thread-safe.
        static const Windows1252 t;
        return t;
    }
};

// Converts as many input bytes as fit in *outlen, stopping before a character whose UTF-8 would
// overflow; *inlen and *outlen report the bytes taken and written, so libxml2 can resume from
// there.
int Windows1252ParaUtf8(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
    const Windows1252& t = Windows1252::Tabela();
    int o = 0, i = 0;
    for (; i < *inlen; ++i) {
        const std::string& c = t.utf8[in[i]];
        if (o + static_cast<int>(c.size()) > *outlen) break;
        std::memcpy(out + o, c.data(), c.size());
        o += static_cast<int>(c.size());
    }
    *outlen = o;
    *inlen = i;
    return o;
}

// The way back, for the parser to count the bytes it took (xmlByteConsumed): only characters
// that came from the way in reach it.
int Utf8ParaWindows1252(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
    const Windows1252& t = Windows1252::Tabela();
    int o = 0, i = 0;
    while (i < *inlen && o < *outlen) {
        const unsigned char c = in[i];
        // The character's length comes from its lead byte: below 0x80 one byte, below 0xE0 two,
        // below 0xF0 three, otherwise four.
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + n > *inlen) break;  // the rest of the character comes with the next call
        const std::string_view caractere(reinterpret_cast<const char*>(in + i), static_cast<std::size_t>(n));
        const std::u32string cp = plat::Utf8ToCodePoints(caractere);
        // A sequence that gives no code point is looked up as U+FFFD.
        const auto b = t.bytes.find(cp.empty() ? 0xFFFD : cp.front());
        if (b == t.bytes.end()) {
            *outlen = o;
            *inlen = i;
            // -2 reports a conversion error to libxml2, with the counts stopped before the
            // character that failed.
            return -2;
        }
        out[o++] = b->second;
        i += n;
    }
    *outlen = o;
    *inlen = i;
    return o;
}

}  // namespace

// The program's 1252 name gets the handler made here; any other name is looked up in libxml2's own
// handlers.
xmlCharEncodingHandler* ManipuladorDaCodificacao(std::string_view nome) {
    if (nome == kWindows1252DoPrograma) {
        // made by libxml2's constructor, which registers it: libxml2 keeps it for the process
        // and never frees it with a parser that used it
        static xmlCharEncodingHandler* const programa = [] {
            (void)Windows1252::Tabela();
            return xmlNewCharEncodingHandler(std::string(kWindows1252DoPrograma).c_str(), Windows1252ParaUtf8,
                                             Utf8ParaWindows1252);
        }();
        return programa;
    }
    return xmlFindCharEncodingHandler(std::string(nome).c_str());
}

}  // namespace nfe::xml
