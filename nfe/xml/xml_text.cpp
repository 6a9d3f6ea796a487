#include "nfe/xml/xml_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <exception>
#include <utility>

#include "nfe/xml/documentos_do_texto.h"
#include "nfe/xml/xml_document.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kBOM = "\xEF\xBB\xBF";
constexpr std::string_view kDeclaracaoUTF8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::size_t npos = std::string_view::npos;

// A text for this program: UTF-8 as is, anything else read as Windows-1252.
std::string ComoUtf8(std::string_view bytes) {
    return plat::IsValidUtf8(bytes) ? std::string(bytes) : plat::AnsiToUtf8(bytes);
}

// The named references of the decoders, by name.
struct Entidade {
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
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
    if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    cp = v;
    return true;
}

// A blank, as the Pascal Trim family has it: every character <= ' '.
bool Branco(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::size_t Find(std::string_view s, std::string_view what, std::size_t from = 0) {
    return from > s.size() ? npos : s.find(what, from);
}

}  // namespace

bool PossuiBOM(std::string_view texto) { return texto.size() > 2 && texto.substr(0, 3) == kBOM; }

std::string RetirarBOM(std::string_view texto) {
    return std::string(PossuiBOM(texto) ? texto.substr(3) : texto);
}

namespace {

// XML's own blanks, the separators inside a declaration.
bool BrancoXml(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The length of the name that starts at `p` (a processing instruction's target): ASCII
// letters, digits, "-", "_", ".", ":" and every byte of a character beyond ASCII.
std::size_t TamanhoDoNome(std::string_view t, std::size_t p) {
    std::size_t n = p;
    while (n < t.size()) {
        const auto c = static_cast<unsigned char>(t[n]);
        if (!(std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':' || c >= 0x80)) break;
        ++n;
    }
    return n - p;
}

// What may stand before a document, one item at a time.
enum class Item { Nenhum, Branco, Marca, Declaracao, DeclaracaoMalformada, Comentario, Instrucao };
struct ItemLido {
    Item item = Item::Nenhum;
    std::size_t tamanho = 0;
};

// The item at `p`. A declaration ends at its own "?>", which must come before any "<": a
// "<?xml " left open never swallows the document after it.
ItemLido ItemAntesDoDocumento(std::string_view t, std::size_t p, bool entreDocumentos) {
    if (p >= t.size()) return {};
    // (a NUL is a blank, unless it begins "<?" written in UTF-16 big-endian)
    if (Branco(t[p]) && t.compare(p, 4, std::string_view("\0<\0?", 4)) != 0) return {Item::Branco, 1};
    if (t.compare(p, kBOM.size(), kBOM) == 0) return {Item::Marca, kBOM.size()};
    if (t.compare(p, 2, "<?") == 0) {
        const std::size_t nome = TamanhoDoNome(t, p + 2);
        if (nome == 3 && plat::LowerAscii(t.substr(p + 2, 3)) == "xml") {
            if (t.compare(p + 2, 3, "xml") != 0 || p + 5 >= t.size() || !BrancoXml(t[p + 5]))
                return {Item::DeclaracaoMalformada, 0};
            for (std::size_t q = p + 5; q < t.size(); ++q) {
                if (t[q] == '<') break;
                if (t[q] == '?' && q + 1 < t.size() && t[q + 1] == '>') return {Item::Declaracao, q + 2 - p};
            }
            return {Item::DeclaracaoMalformada, 0};
        }
        if (entreDocumentos && nome > 0) {
            const std::size_t fim = Find(t, "?>", p + 2 + nome);
            if (fim != npos) return {Item::Instrucao, fim + 2 - p};
        }
        return {};
    }
    if (entreDocumentos && t.compare(p, 4, "<!--") == 0) {
        const std::size_t fim = Find(t, "-->", p + 4);
        if (fim != npos) return {Item::Comentario, fim + 3 - p};
    }
    return {};
}

// The value of the encoding a declaration names; empty when it names none.
std::string CodificacaoDeclarada(std::string_view declaracao) {
    const std::size_t e = declaracao.find("encoding");
    if (e == npos) return {};
    std::size_t p = e + 8;
    while (p < declaracao.size() && BrancoXml(declaracao[p])) ++p;
    if (p >= declaracao.size() || declaracao[p] != '=') return {};
    ++p;
    while (p < declaracao.size() && BrancoXml(declaracao[p])) ++p;
    if (p >= declaracao.size() || (declaracao[p] != '"' && declaracao[p] != '\'')) return {};
    const std::size_t fim = declaracao.find(declaracao[p], p + 1);
    if (fim == npos) return {};
    return std::string(declaracao.substr(p + 1, fim - p - 1));
}

// A body decoded as its declaration names it; naming none, one unknown, or with bytes not of
// it, UTF-8 when valid and Windows-1252 otherwise.
std::string Decodificado(std::string_view corpo, const std::string& codificacao) {
    std::string utf8;
    if (!CodificacaoEhUtf8(codificacao) && plat::DecodeToUtf8(corpo, codificacao, utf8) == plat::DecodeResult::Ok)
        return utf8;
    return ComoUtf8(corpo);
}

}  // namespace

std::string_view DeclaracaoNoInicio(std::string_view texto) {
    std::size_t p = PossuiBOM(texto) ? kBOM.size() : 0;
    while (p < texto.size() && Branco(texto[p])) ++p;
    const ItemLido d = ItemAntesDoDocumento(texto, p, false);
    if (d.item != Item::Declaracao) return {};
    return texto.substr(p, d.tamanho);
}

TInicioDoDocumento InicioDoDocumento(std::string_view texto, bool entreDocumentos) {
    TInicioDoDocumento inicio;
    std::size_t p = 0;
    std::size_t declaracao = npos;
    for (;;) {
        const ItemLido i = ItemAntesDoDocumento(texto, p, entreDocumentos);
        if (i.item == Item::Nenhum) break;
        if (i.item == Item::DeclaracaoMalformada) {
            inicio.declaracaoMalformada = true;
            break;
        }
        if (i.item == Item::Declaracao) {
            declaracao = p;
            inicio.codificacao = CodificacaoDeclarada(texto.substr(p, i.tamanho));
        } else if (i.item == Item::Marca) {
            // a mark after a declaration begins a file of its own, which declares nothing
            declaracao = npos;
            inicio.codificacao.clear();
        }
        p += i.tamanho;
    }
    inicio.tamanho = p;
    inicio.inicioDoParse = declaracao == npos ? p : declaracao;
    if (inicio.declaracaoMalformada) return inicio;
    // a UTF-16 document: by its mark, or by "<?" written in UTF-16
    const std::string_view resto = texto.substr(p);
    const auto comeca = [&](std::string_view s) { return resto.compare(0, s.size(), s) == 0; };
    const bool le = comeca("\xFF\xFE") || comeca(std::string_view("<\0?\0", 4));
    const bool be = comeca("\xFE\xFF") || comeca(std::string_view("\0<\0?", 4));
    if (le || be) {
        inicio.codificacao = le ? "UTF-16LE" : "UTF-16BE";
        inicio.inicioDoParse = p;
        if (comeca("\xFF\xFE") || comeca("\xFE\xFF")) inicio.tamanho += 2;
    }
    return inicio;
}

bool CodificacaoEhUtf8(std::string_view codificacao) {
    return codificacao.empty() || plat::SameText(codificacao, "UTF-8") || plat::SameText(codificacao, "UTF8");
}

bool PodeConterFimDeElemento(std::string_view texto, std::string_view nome) {
    if (texto.find('\0') != npos) return true;
    for (std::size_t p = texto.find("</"); p != npos; p = texto.find("</", p + 2)) {
        const std::size_t n = TamanhoDoNome(texto, p + 2);
        std::string_view qualificado = texto.substr(p + 2, n);
        if (const auto c = qualificado.rfind(':'); c != npos) qualificado.remove_prefix(c + 1);
        if (qualificado != nome) continue;
        std::size_t q = p + 2 + n;
        while (q < texto.size() && BrancoXml(texto[q])) ++q;
        if (q < texto.size() && texto[q] == '>') return true;
    }
    return false;
}

bool XmlEhUTF8(std::string_view texto) {
    constexpr std::size_t kJanela = 50;
    const std::string_view d = DeclaracaoNoInicio(texto);
    if (!d.data()) return false;
    const auto inicio = static_cast<std::size_t>(d.data() - texto.data());
    if (inicio >= kJanela) return false;
    const std::string visto = plat::LowerAscii(d.substr(0, kJanela - inicio));
    const auto p = visto.find("encoding");
    const auto q = visto.find("utf-8");
    return p != std::string::npos && q != std::string::npos && q > p;
}

std::string ObterDeclaracaoXml(std::string_view texto) { return std::string(DeclaracaoNoInicio(texto)); }

std::string RemoverDeclaracaoXml(std::string_view texto, bool todasOcorrencias) {
    if (!todasOcorrencias) {
        const std::string_view d = DeclaracaoNoInicio(texto);
        if (!d.data()) return std::string(texto);
        const auto em = static_cast<std::size_t>(d.data() - texto.data());
        return std::string(texto.substr(0, em)) + std::string(texto.substr(em + d.size()));
    }
    // Every document as the notes collection finds them: what stands before each loses its
    // declarations and keeps the rest; each document stays as it is. Where no further
    // document can be read the rest stays as it is.
    std::string out;
    out.reserve(texto.size());
    nfe::xml::TDocumentosDoTexto documentos(texto);
    nfe::xml::TDocumentoDoTexto doc;
    std::size_t feito = 0;
    const auto semDeclaracoes = [&](std::size_t ate, bool entreDocumentos) {
        for (std::size_t p = feito; p < ate;) {
            const ItemLido i = ItemAntesDoDocumento(texto, p, entreDocumentos);
            const std::size_t n = i.tamanho == 0 ? ate - p : std::min(i.tamanho, ate - p);
            if (i.item != Item::Declaracao) out.append(texto.substr(p, n));
            p += n;
        }
    };
    bool ateoFim = true;
    try {
        while (documentos.Proximo(doc)) {
            semDeclaracoes(doc.inicio, feito > 0);
            out.append(texto.substr(doc.inicio, doc.fim - doc.inicio));
            feito = doc.fim;
        }
        ateoFim = !documentos.Falhou();
    } catch (const std::exception&) {
        ateoFim = false;  // a document type declaration: no further document is read
    }
    if (ateoFim) semDeclaracoes(texto.size(), feito > 0);
    out.append(texto.substr(feito));
    return out;
}

std::string InserirDeclaracaoXml(std::string_view texto, std::string_view declaracao) {
    if (plat::StartsWith(declaracao, "<?") && plat::EndsWith(declaracao, "?>") && declaracao.size() >= 4 &&
        !DeclaracaoNoInicio(texto).data())
        return std::string(declaracao) + std::string(texto);
    return std::string(texto);
}

std::string ConverterXmlParaUTF8(std::string_view texto) {
    if (XmlEhUTF8(texto)) return std::string(texto);
    const TInicioDoDocumento inicio = InicioDoDocumento(texto, false);
    if (inicio.codificacao == "UTF-16LE" || inicio.codificacao == "UTF-16BE") {
        // the declaration the UTF-16 document may carry is read once it is text
        const std::string corpo = Decodificado(texto.substr(inicio.tamanho), inicio.codificacao);
        return std::string(kDeclaracaoUTF8) + RemoverDeclaracaoXml(corpo, false);
    }
    // the declaration put in front names the encoding: a byte-order mark after it is no XML
    if (PossuiBOM(texto)) texto.remove_prefix(kBOM.size());
    return std::string(kDeclaracaoUTF8) +
           Decodificado(RemoverDeclaracaoXml(texto, false), CodificacaoDeclarada(DeclaracaoNoInicio(texto)));
}

std::string ConverterXmlParaNativo(std::string_view texto) {
    if (!XmlEhUTF8(texto)) return std::string(texto);
    return RemoverDeclaracaoXml(ComoUtf8(texto), false);
}

std::string ParseTextoXml(std::string_view aStr, bool bReverse, bool /*isUTF8*/) {
    if (!bReverse) {
        std::string out;
        out.reserve(aStr.size());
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
    std::string out = ComoUtf8(aStr);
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
        const auto fim = texto.find(';', i);
        if (fim == npos) {
            out += c;
            ++i;
            continue;
        }
        const std::string_view r = texto.substr(i, fim - i + 1);
        i = fim + 1;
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
    for (const auto& e : kEntidades)
        if (e.nome == referencia) return std::string(e.caractere);
    return std::string(referencia);
}

std::string DecodificarConteudoXml(std::string_view texto) {
    std::string out(texto);
    if (out.find("<![CDATA[") != std::string::npos) {
        out.erase(out.find("<![CDATA["), 9);
        const auto f = out.find("]]>");
        if (f != std::string::npos) out.erase(f, 3);
        return plat::Trim(out);
    }
    for (const auto& [ref, ch] : std::array<std::pair<std::string_view, std::string_view>, 5>{
             {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}}})
        out = SubstituirTexto(out, ref, ch);
    std::size_t p;
    while ((p = out.find("&#x")) != std::string::npos) {
        auto f = out.find(';', p);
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
    const std::string t = ignorarCaixa ? plat::UpperAscii(texto) : std::string(texto);
    const std::string k = ignorarCaixa ? plat::UpperAscii(chave) : std::string(chave);
    std::string resultado;
    bool achou = false;
    if (!k.empty()) {
        const std::string abre = "<" + k;
        std::size_t i = t.find(abre);
        while (i != std::string::npos) {
            const std::size_t depois = i + abre.size();
            if (depois < t.size() && (t[depois] == ' ' || t[depois] == '>')) break;
            i = t.find(abre, i + 1);
        }
        if (i != std::string::npos) {
            if (mantemChave) {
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
                    if (ate > de) resultado = std::string(texto.substr(de, ate - de));
                }
            }
        }
    }
    if (achou || !permitePrefixo) return resultado;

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
    const std::size_t s = texto.rfind('<', c);  // the last "<" before the first ">"
    posicao = static_cast<int>(s + 1);
    return plat::LowerAscii(texto.substr(s, c - s + 1));
}

std::string RetirarTags(std::string_view texto) {
    std::string out(texto);
    int pos = 0;
    std::string tag = ObterProximaTag(out, 1, pos);
    while (pos > 0) {
        out.erase(static_cast<std::size_t>(pos - 1), tag.size());
        tag = ObterProximaTag(out, pos, pos);
    }
    return out;
}
