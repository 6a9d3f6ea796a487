#include "core/data/xml_content.h"

#include <algorithm>

namespace app::data {

namespace {

constexpr std::string_view kXmlDsig = "http://www.w3.org/2000/09/xmldsig#";

bool EspacoXml(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool CaractereDeNome(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// The position just past the first `marca` from `de`; npos when there is none.
std::size_t Depois(std::string_view xml, std::size_t de, std::string_view marca) {
    const std::size_t p = xml.find(marca, de);
    return p == std::string_view::npos ? p : p + marca.size();
}

// Where the root element starts: past a byte-order mark, the XML declaration, processing
// instructions, comments, a document type and the blanks between them.
std::size_t InicioDaRaiz(std::string_view xml) {
    std::size_t p = 0;
    for (;;) {
        while (p < xml.size() && EspacoXml(xml[p])) ++p;
        std::size_t fim = std::string_view::npos;
        if (xml.substr(p, 3) == "\xEF\xBB\xBF")
            fim = p + 3;
        else if (xml.substr(p, 4) == "<!--")
            fim = Depois(xml, p + 4, "-->");
        else if (xml.substr(p, 2) == "<?" || xml.substr(p, 2) == "<!")
            fim = Depois(xml, p + 2, ">");
        if (fim == std::string_view::npos) return p;
        p = fim;
    }
}

// Where the root element ends (just past its last '>'): before the comments, processing
// instructions and blanks that follow it.
std::size_t FimDaRaiz(std::string_view xml, std::size_t inicio) {
    std::size_t q = xml.size();
    for (;;) {
        while (q > inicio && EspacoXml(xml[q - 1])) --q;
        const std::string_view antes = xml.substr(inicio, q - inicio);
        std::size_t abre = std::string_view::npos;
        if (antes.ends_with("-->"))
            abre = antes.rfind("<!--");
        else if (antes.ends_with("?>"))
            abre = antes.rfind("<?");
        if (abre == std::string_view::npos) return q;
        q = inicio + abre;
    }
}

void SemQuebras(std::string& texto) {
    std::erase(texto, '\n');
    std::erase(texto, '\r');
}

}  // namespace

bool XmlAssinado(std::string_view xml) {
    if (xml.find(kXmlDsig) == std::string_view::npos) return false;
    constexpr std::string_view nome = "Signature";
    for (std::size_t p = xml.find(nome); p != std::string_view::npos; p = xml.find(nome, p + 1)) {
        const std::size_t depois = p + nome.size();
        if (depois >= xml.size() || !(EspacoXml(xml[depois]) || xml[depois] == '>' || xml[depois] == '/')) continue;
        // "<Signature" or "<prefix:Signature"
        if (p > 0 && xml[p - 1] == '<') return true;
        if (p == 0 || xml[p - 1] != ':') continue;
        std::size_t i = p - 1;
        while (i > 0 && CaractereDeNome(xml[i - 1])) --i;
        if (i > 0 && i < p - 1 && xml[i - 1] == '<') return true;
    }
    return false;
}

std::string XmlComoGuardado(std::string xml) {
    if (!XmlAssinado(xml)) {
        SemQuebras(xml);
        return xml;
    }
    // A break in a text or between elements is part of what was signed.
    const std::size_t inicio = InicioDaRaiz(xml);
    const std::size_t fim = FimDaRaiz(xml, inicio);
    std::string prologo = xml.substr(0, inicio), epilogo = xml.substr(fim);
    SemQuebras(prologo);
    SemQuebras(epilogo);
    return prologo + xml.substr(inicio, fim - inicio) + epilogo;
}

}  // namespace app::data
