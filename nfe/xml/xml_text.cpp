/*
 * Works on XML held as plain text and builds no tree, except where RemoverDeclaracaoXml asks
 * TDocumentosDoTexto where each document ends. Declarations are found only through
 * DeclaracaoNoInicio, so only one at a document's start is ever seen. References are decoded by
 * three separate paths: a fixed replacement order (ParseTextoXml), a left-to-right scan against a
 * named table (DecodificarEntidadesHtml), and a five-entity pass followed by a hexadecimal loop
 * (DecodificarConteudoXml). Element extraction and tag removal are searches by position and know
 * nothing of nesting.
 */
#include "nfe/xml/xml_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <exception>
#include <utility>

#include "nfe/xml/codificacao.h"
#include "nfe/xml/documentos_do_texto.h"
#include "nfe/xml/inicio_do_documento.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kBOM = "\xEF\xBB\xBF";
constexpr std::size_t npos = std::string_view::npos;

using nfe::xml::DeclaracaoNoInicio;
using nfe::xml::kDeclaracaoUTF8;
using nfe::xml::Utf8PelosBytes;

// The named references of the decoders, by name.
struct Entidade {
    // The whole reference, with '&' and ';', compared exactly and case-sensitively by
    // ObterCaractereEntidade.
    std::string_view nome;
    std::string_view caractere;
};

constexpr std::array<Entidade, 58> kEntidades{{
    {"&nbsp;", " "},        {"&amp;", "&"},         {"&lt;", "<"},          {"&gt;", ">"},
    {"&quot;", "\""},       {"&#39;", "'"},         {"&cent;", "¢"},        {"&pound;", "£"},
    {"&yen;", "¥"},         {"&euro;", "€"},        {"&copy;", "©"},        {"&reg;", "®"},
    {"&Agrave;", "À"},      {"&Aacute;", "Á"},      {"&Acirc;", "Â"},       {"&Atilde;", "Ã"},
    {"&Auml;", "Ä"},        {"&Ccedil;", "Ç"},      {"&Egrave;", "È"},      {"&Eacute;", "É"},
    {"&Ecirc;", "Ê"},       {"&Euml;", "Ë"},        {"&Igrave;", "Ì"},      {"&Iacute;", "Í"},
    {"&Icirc;", "Î"},       {"&Iuml;", "Ï"},        {"&Ograve;", "Ò"},      {"&Oacute;", "Ó"},
    {"&Ocirc;", "Ô"},       {"&Otilde;", "Õ"},      {"&Ouml;", "Ö"},        {"&Ugrave;", "Ù"},
    {"&Uacute;", "Ú"},      {"&Ucirc;", "Û"},       {"&Uuml;", "Ü"},        {"&agrave;", "à"},
    {"&aacute;", "á"},      {"&acirc;", "â"},       {"&atilde;", "ã"},      {"&auml;", "ä"},
    {"&ccedil;", "ç"},      {"&egrave;", "è"},      {"&eacute;", "é"},      {"&ecirc;", "ê"},
    {"&euml;", "ë"},        {"&igrave;", "ì"},      {"&iacute;", "í"},      {"&icirc;", "î"},
    {"&iuml;", "ï"},        {"&ograve;", "ò"},      {"&oacute;", "ó"},      {"&ocirc;", "ô"},
    {"&otilde;", "õ"},      {"&ouml;", "ö"},        {"&ugrave;", "ù"},      {"&uacute;", "ú"},
    {"&ucirc;", "û"},       {"&uuml;", "ü"},
}};

// The unescaping of ParseTextoXml, in its order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 33> kDesescape{{
    {"&amp;", "&"},      {"&lt;", "<"},       {"&gt;", ">"},       {"&quot;", "\""},    {"&#39;", "'"},
    {"&#45;", "-"},      {"&aacute;", "á"},   {"&Aacute;", "Á"},   {"&acirc;", "â"},    {"&Acirc;", "Â"},
    {"&atilde;", "ã"},   {"&Atilde;", "Ã"},   {"&agrave;", "à"},   {"&Agrave;", "À"},   {"&eacute;", "é"},
    {"&Eacute;", "É"},   {"&ecirc;", "ê"},    {"&Ecirc;", "Ê"},    {"&iacute;", "í"},   {"&Iacute;", "Í"},
    {"&oacute;", "ó"},   {"&Oacute;", "Ó"},   {"&otilde;", "õ"},   {"&Otilde;", "Õ"},   {"&ocirc;", "ô"},
    {"&Ocirc;", "Ô"},    {"&uacute;", "ú"},   {"&Uacute;", "Ú"},   {"&uuml;", "ü"},     {"&Uuml;", "Ü"},
    {"&ccedil;", "ç"},   {"&Ccedil;", "Ç"},   {"&apos;", "'"},
}};

// A code point of a numeric reference; false when the digits are no number or name no
// character (a surrogate, NUL, beyond U+10FFFF).
bool CodePoint(std::string_view digits, int base, char32_t& cp) {
    // Longer digit runs are refused outright, zero-padded ones too; eight hexadecimal digits still
    // fit uint32_t.
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    // The whole run must parse: "12a" in base 10 stops at 'a' and is refused, and so is a sign.
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
    if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    cp = v;
    return true;
}

std::size_t Find(std::string_view s, std::string_view what, std::size_t from = 0) {
    return from > s.size() ? npos : s.find(what, from);
}

}  // namespace

bool PossuiBOM(std::string_view texto) { return texto.size() > 2 && texto.substr(0, 3) == kBOM; }

std::string RetirarBOM(std::string_view texto) {
    return std::string(PossuiBOM(texto) ? texto.substr(3) : texto);
}

bool XmlEhUTF8(std::string_view texto) {
    constexpr std::size_t kJanela = 50;
    // d is a view into texto (null data when there is no declaration), so the pointer difference
    // gives its offset; with a byte-order mark in front it is 3, which leaves 47 characters of the
    // window for the declaration.
    const std::string_view d = DeclaracaoNoInicio(texto);
    if (!d.data()) return false;
    const auto inicio = static_cast<std::size_t>(d.data() - texto.data());
    if (inicio >= kJanela) return false;
    // Only the declaration is searched, so "encoding" in the content is never seen.
    const std::string visto = plat::LowerAscii(d.substr(0, kJanela - inicio));
    const auto p = visto.find("encoding");
    const auto q = visto.find("utf-8");
    // q is the first "utf-8", so it must come after the first "encoding"; when the first "utf-8"
    // stands earlier, the text reads as not UTF-8.
    return p != std::string::npos && q != std::string::npos && q > p;
}

std::string ObterDeclaracaoXml(std::string_view texto) { return std::string(DeclaracaoNoInicio(texto)); }

std::string RemoverDeclaracaoXml(std::string_view texto, bool todasOcorrencias) {
    if (!todasOcorrencias) {
        const std::string_view d = DeclaracaoNoInicio(texto);
        if (!d.data()) return std::string(texto);
        const auto em = static_cast<std::size_t>(d.data() - texto.data());
        // Only the declaration's own characters are cut; a byte-order mark or blanks before it
        // stay in place.
        return std::string(texto.substr(0, em)) + std::string(texto.substr(em + d.size()));
    }
    // Every document as the notes collection finds them: what stands before each loses its
    // declarations and keeps the rest; each document stays as it is. Where no further
    // document can be read the rest stays as it is.
    std::vector<nfe::xml::TTrecho> declaracoes;
    // As it reads, the collection records in declaracoes each declaration it passes, and doc.fim
    // marks where the document just read ends.
    nfe::xml::TDocumentosDoTexto documentos(texto, "NFe", &declaracoes);
    nfe::xml::TDocumentoDoTexto doc;
    std::size_t feito = 0, ate = texto.size();
    try {
        while (documentos.Proximo(doc)) feito = doc.fim;
        if (documentos.Falhou()) ate = feito;
    } catch (const std::exception&) {
        ate = feito;  // a document type declaration: no further document is read
    }
    std::string out;
    out.reserve(texto.size());
    std::size_t copiado = 0;
    // Each copy runs from the end of the previous declaration to the start of the next, so the
    // declarations must come in text order; the first one at or past ate stops the removal.
    for (const nfe::xml::TTrecho& d : declaracoes) {
        if (d.inicio >= ate) break;
        out.append(texto.substr(copiado, d.inicio - copiado));
        copiado = d.inicio + d.tamanho;
    }
    out.append(texto.substr(copiado));
    return out;
}

std::string InserirDeclaracaoXml(std::string_view texto, std::string_view declaracao) {
    // The size test refuses "<?>", which starts with "<?" and ends with "?>" through a shared '?'.
    // A text that already begins with a declaration comes back unchanged.
    if (plat::StartsWith(declaracao, "<?") && plat::EndsWith(declaracao, "?>") && declaracao.size() >= 4 &&
        !DeclaracaoNoInicio(texto).data())
        return std::string(declaracao) + std::string(texto);
    return std::string(texto);
}

std::string ConverterXmlParaUTF8(std::string_view texto) {
    // The UTF-8 declaration is always put in front, whatever the text declared.
    return std::string(kDeclaracaoUTF8) + nfe::xml::TextoUtf8Inteiro(texto, false);
}

std::string ConverterXmlParaNativo(std::string_view texto) {
    if (!XmlEhUTF8(texto)) return std::string(texto);
    // The declaration is removed from the decoded text, so its offset is found in the final
    // string.
    return RemoverDeclaracaoXml(Utf8PelosBytes(std::string(texto)), false);
}

std::string ParseTextoXml(std::string_view aStr, bool bReverse, bool /*isUTF8*/) {
    if (!bReverse) {
        std::string out;
        out.reserve(aStr.size());
        // Works byte by byte: the bytes of a UTF-8 multibyte sequence are never one of the five
        // escaped ASCII characters, so they pass through untouched.
        for (char c : aStr) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&#39;"; break;
                default: out += c;
            }
        }
        return out;
    }
    std::string out = Utf8PelosBytes(std::string(aStr));
    // Each pattern is replaced across the whole string before the next one runs, so an earlier
    // step can form a later reference: "&amp;aacute;" becomes "&aacute;" and then "á".
    for (const auto& [ref, ch] : kDesescape) out = SubstituirTexto(out, ref, ch);
    return out;
}

std::string SubstituirTexto(std::string_view texto, std::string_view antigo, std::string_view novo) {
    if (antigo.empty() || texto.find(antigo) == npos) return std::string(texto);
    return plat::ReplaceAll(texto, antigo, novo);
}

std::string DecodificarEntidadesHtml(std::string_view texto) {
    std::string out;
    out.reserve(texto.size());
    std::size_t i = 0;
    while (i < texto.size()) {
        const char c = texto[i];
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        // A reference runs from '&' to the next ';' wherever that is, so in "a & b;" the span "&
        // b;" is taken as one reference; no such name exists, and it is copied back as written.
        const auto fim = texto.find(';', i);
        if (fim == npos) {
            out += c;
            ++i;
            continue;
        }
        const std::string_view r = texto.substr(i, fim - i + 1);
        i = fim + 1;
        // r includes both delimiters, so "&#233;" has size 6 and its decimal digits are
        // r.substr(2, 3), "233"; a hexadecimal one loses four characters, "&#x" and ';', and
        // "&#x;" leaves no digits and stays as written.
        if (r.size() > 2 && r[1] == '#') {
            char32_t cp = 0;
            const bool hexa = r.size() >= 4 && (r[2] == 'x' || r[2] == 'X');
            const bool ok = hexa ? CodePoint(r.substr(3, r.size() - 4), 16, cp)
                                 : CodePoint(r.substr(2, r.size() - 3), 10, cp);
            if (ok)
                plat::AppendUtf8(out, cp);  // the whole code point, also above U+FFFF
            else
                out += r;
        } else {
            out += ObterCaractereEntidade(r);
        }
    }
    return out;
}

std::string ObterCaractereEntidade(std::string_view referencia) {
    // A linear scan with an exact, case-sensitive match, so "&EACUTE;" is unknown.
    for (const auto& e : kEntidades)
        if (e.nome == referencia) return std::string(e.caractere);
    return std::string(referencia);
}

std::string DecodificarConteudoXml(std::string_view texto) {
    std::string out(texto);
    // A CDATA marker anywhere wins: the first "<![CDATA[" is cut, then the first "]]>" in what
    // remains, and no reference is decoded, inside the section or outside it.
    if (out.find("<![CDATA[") != std::string::npos) {
        out.erase(out.find("<![CDATA["), 9);
        const auto f = out.find("]]>");
        if (f != std::string::npos) out.erase(f, 3);
        return plat::Trim(out);
    }
    // &amp; goes first, so "&amp;#x41;" becomes "&#x41;", and the loop below then turns that into
    // "A".
    for (const auto& [ref, ch] : std::array<std::pair<std::string_view, std::string_view>, 5>{
             {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}}})
        out = SubstituirTexto(out, ref, ch);
    std::size_t p;
    // Each pass rewrites every copy of one reference and removes its "&#x", so the loop ends;
    // decimal references are left as written.
    while ((p = out.find("&#x")) != std::string::npos) {
        auto f = out.find(';', p);
        // Without a ';' the reference runs to the end of the text.
        const std::string r = f == std::string::npos ? out.substr(p) : out.substr(p, f - p + 1);
        std::string_view digitos = std::string_view(r).substr(3);
        if (!digitos.empty() && digitos.back() == ';') digitos.remove_suffix(1);
        char32_t cp = 0;
        std::string troca;
        if (CodePoint(digitos, 16, cp))
            plat::AppendUtf8(troca, cp);
        else
            troca = std::string(digitos);
        out = plat::ReplaceAll(out, r, troca);
    }
    return plat::Trim(out);
}

std::string ExtrairConteudoTag(std::string_view texto, std::string_view chave, bool mantemChave, bool permitePrefixo,
                               bool ignorarCaixa) {
    // Upper-casing ASCII keeps every byte position, so indexes found in t cut the original texto.
    const std::string t = ignorarCaixa ? plat::UpperAscii(texto) : std::string(texto);
    const std::string k = ignorarCaixa ? plat::UpperAscii(chave) : std::string(chave);
    std::string resultado;
    bool achou = false;
    if (!k.empty()) {
        const std::string abre = "<" + k;
        std::size_t i = t.find(abre);
        while (i != std::string::npos) {
            const std::size_t depois = i + abre.size();
            // The name must be followed by a blank or '>', so a search for "NFe" skips "<NFeProc";
            // a tab, a newline or "/>" right after the name does not match either.
            if (depois < t.size() && (t[depois] == ' ' || t[depois] == '>')) break;
            i = t.find(abre, i + 1);
        }
        if (i != std::string::npos) {
            if (mantemChave) {
                // The first "/name" anywhere in the text is taken as the end. When it lies before
                // the opening, achou stays true and the result is empty, with no prefix retry.
                const auto fecha = t.find("/" + k);
                achou = true;
                if (fecha != std::string::npos && fecha > i) {
                    const std::size_t ultimo = fecha + k.size() + 1;  // the '>' of the end tag
                    if (ultimo < texto.size()) resultado = std::string(texto.substr(i, ultimo - i + 1));
                }
            } else {
                const auto inicio = t.find('>', i);
                const auto fecha = t.find("/" + k + ">");
                if (inicio != std::string::npos && fecha != std::string::npos) {
                    achou = true;
                    const std::size_t de = inicio + 1;
                    const std::size_t ate = fecha > 0 ? fecha - 1 : 0;  // the '<' before the end tag
                    // For "<A>xy</A>", inicio is 2 and fecha is 6, which gives de 3 and ate 5 and
                    // the result "xy"; for "<A></A>", de and ate are both 3, and the result is
                    // empty.
                    if (ate > de) resultado = std::string(texto.substr(de, ate - de));
                }
            }
        }
    }
    if (achou || !permitePrefixo) return resultado;

    // The retry searches the original text for ":"+chave case-sensitively, whatever ignorarCaixa
    // says. For "<ns:infNFe>" the prefix is "ns", and the search runs once more for "ns:infNFe"
    // with the retry off.
    const auto dp = texto.find(":" + std::string(chave));
    if (dp == npos || dp == 0) return {};
    const auto lt = texto.rfind('<', dp);
    const std::size_t de = lt == npos ? 0 : lt + 1;
    const std::string prefixo(texto.substr(de, dp - de));
    return ExtrairConteudoTag(texto, prefixo + ":" + std::string(chave), mantemChave, false, ignorarCaixa);
}

std::string ExtrairConteudoPrimeiraTag(const std::vector<std::string>& chaves, std::string_view texto,
                                       bool mantemChave, bool permitePrefixo, bool ignorarCaixa) {
    for (const auto& chave : chaves) {
        // A blank result counts as not found, so an element holding only spaces falls through to
        // the next name.
        std::string r = plat::Trim(ExtrairConteudoTag(texto, chave, mantemChave, permitePrefixo, ignorarCaixa));
        if (!r.empty()) return r;
    }
    return {};
}

std::string ObterProximaTag(std::string_view texto, int inicio, int& posicao) {
    posicao = 0;
    if (inicio < 1) inicio = 1;
    const std::size_t s0 = Find(texto, "<", static_cast<std::size_t>(inicio - 1));
    if (s0 == npos) return {};
    const std::size_t c = texto.find('>', s0 + 1);
    if (c == npos) return {};
    // For "a<b<c>" searched from 1, '<' is found at index 1 and '>' at 5; the search backs up to
    // the '<' at 3 and returns "<c>" with posicao 4.
    const std::size_t s = texto.rfind('<', c);  // the last "<" before the first ">"
    posicao = static_cast<int>(s + 1);
    return plat::LowerAscii(texto.substr(s, c - s + 1));
}

std::string RetirarTags(std::string_view texto) {
    std::string out(texto);
    int pos = 0;
    std::string tag = ObterProximaTag(out, 1, pos);
    while (pos > 0) {
        // The lower-cased tag has the original's length, so it erases exactly the tag's bytes at
        // posicao - 1.
        out.erase(static_cast<std::size_t>(pos - 1), tag.size());
        // The next search restarts where the erased tag stood, which now holds the text that
        // followed it; "x<B>y</B>" becomes "xy".
        tag = ObterProximaTag(out, pos, pos);
    }
    return out;
}
