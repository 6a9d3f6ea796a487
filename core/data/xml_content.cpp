#include "core/data/xml_content.h"

#include <algorithm>
#include <optional>

#include "nfe/xml/documentos_do_texto.h"
#include "nfe/xml/inicio_do_documento.h"
#include "nfe/xml/parse_seguro.h"
#include "nfe/xml/tamanho_xml.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_exception.h"

namespace app::data {

namespace {

using nfe::xml::TForma;

// What the reading makes of a text's first document.
struct TPrimeiroDocumento {
    enum { Lido, Nenhum, Recusado } leitura = Recusado;  // Nenhum: only marks, blanks and declarations
    std::size_t inicio = 0, fim = 0;                      // the document in the text's bytes
    std::string texto;                                    // its characters in UTF-8
};

TPrimeiroDocumento PrimeiroDocumento(std::string_view texto) {
    TPrimeiroDocumento p;
    // (the loader refuses it whole)
    if (texto.size() > nfe::xml::kTamanhoMaximoXml) return p;
    try {
        nfe::xml::TDocumentosDoTexto documentos(texto);
        nfe::xml::TDocumentoDoTexto d;
        if (documentos.Proximo(d)) {
            p.leitura = TPrimeiroDocumento::Lido;
            p.inicio = d.inicio;
            p.fim = d.fim;
            p.texto = std::move(d.texto);
        } else if (!documentos.Falhou()) {
            p.leitura = TPrimeiroDocumento::Nenhum;
        }
    } catch (const EIbiraXmlException&) {
        // a document type declaration: refused by every reading
        p = {};
    }
    return p;
}

// Whether a document the reading read (its characters in UTF-8, out of a text of
// `tamanhoGuardado` bytes) holds an XML-DSig Signature element; none when its tree cannot be had.
std::optional<bool> DocumentoAssinado(const std::string& utf8, std::size_t tamanhoGuardado) {
    std::string erro;
    const nfe::xml::XmlDocPtr doc = nfe::xml::ParseXmlSafely(utf8, erro, false, tamanhoGuardado);
    const xmlNode* raiz = nfe::xml::Raiz(doc);
    if (!raiz) return std::nullopt;
    return nfe::xml::TemAssinaturaComoLida(raiz);
}

// The line breaks of a text in its form: units of one byte, or of two from `base` on (a byte
// before the first whole unit of a stretch, or after its last, is no character of the form).
struct TQuebras {
    TForma forma = TForma::Bytes;
    std::size_t base = 0;

    std::size_t Largura() const { return forma == TForma::Bytes ? 1 : 2; }
    // The first whole unit at or after `p`.
    std::size_t Alinhado(std::size_t p) const { return Largura() == 2 && (p + base) % 2 != 0 ? p + 1 : p; }
    bool Quebra(std::string_view t, std::size_t p) const {
        const auto em = [&](std::size_t i) { return static_cast<unsigned char>(t[i]); };
        if (forma == TForma::Bytes) return em(p) == '\r' || em(p) == '\n';
        const unsigned c = forma == TForma::Utf16LE ? em(p) | em(p + 1) << 8 : em(p) << 8 | em(p + 1);
        return c == '\r' || c == '\n';
    }
    bool Tem(std::string_view t, std::size_t de, std::size_t ate) const {
        for (std::size_t p = Alinhado(de); p + Largura() <= ate; p += Largura())
            if (Quebra(t, p)) return true;
        return false;
    }
    // Appends [de, ate) of `t` less its breaks to `saida`.
    void AcrescentarSem(std::string& saida, std::string_view t, std::size_t de, std::size_t ate) const {
        std::size_t p = std::min(Alinhado(de), ate);
        saida.append(t.substr(de, p - de));
        for (; p + Largura() <= ate; p += Largura())
            if (!Quebra(t, p)) saida.append(t.substr(p, Largura()));
        saida.append(t.substr(p, ate - p));
    }
};

}  // namespace

bool XmlAssinado(std::string_view xml) {
    const TPrimeiroDocumento p = PrimeiroDocumento(xml);
    return p.leitura == TPrimeiroDocumento::Lido && DocumentoAssinado(p.texto, xml.size()).value_or(false);
}

std::string XmlComoGuardado(std::string xml) {
    // (no break in any form)
    if (xml.find_first_of("\r\n") == std::string::npos) return xml;
    TPrimeiroDocumento guardado = PrimeiroDocumento(xml);
    if (guardado.leitura == TPrimeiroDocumento::Recusado) return xml;
    // (without a document, the whole text is what stands before one)
    if (guardado.leitura == TPrimeiroDocumento::Nenhum) guardado.inicio = guardado.fim = xml.size();
    const nfe::xml::TInicioDoDocumento inicio = nfe::xml::InicioDoDocumento(xml, false);
    const TQuebras quebras{inicio.forma, inicio.tamanho};
    // A signed note keeps its document's bytes; the breaks of another text's document go too.
    bool doDocumento = false;
    if (quebras.Tem(xml, guardado.inicio, guardado.fim)) {
        const std::optional<bool> assinado = DocumentoAssinado(guardado.texto, xml.size());
        if (!assinado) return xml;
        doDocumento = !*assinado;
    }
    std::string lido;
    lido.reserve(xml.size());
    if (doDocumento) {
        quebras.AcrescentarSem(lido, xml, 0, xml.size());
    } else {
        quebras.AcrescentarSem(lido, xml, 0, guardado.inicio);
        lido.append(xml, guardado.inicio, guardado.fim - guardado.inicio);
        quebras.AcrescentarSem(lido, xml, guardado.fim, xml.size());
    }
    if (lido.size() == xml.size()) return xml;
    // A break gone from the document or from before it may have stood where the markup needs a
    // blank, or have kept apart the bytes that tell an encoding: the text less its breaks must
    // read as the stored one does, its document the same characters less those breaks. (What
    // follows the document leaves its reading as it was.)
    if (doDocumento || quebras.Tem(xml, 0, guardado.inicio)) {
        const TPrimeiroDocumento depois = PrimeiroDocumento(lido);
        if (depois.leitura != guardado.leitura) return xml;
        if (doDocumento) {
            std::erase(guardado.texto, '\r');
            std::erase(guardado.texto, '\n');
        }
        if (depois.texto != guardado.texto) return xml;
    }
    return lido;
}

}  // namespace app::data
