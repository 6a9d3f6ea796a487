// libFuzzer target: the reading of a note's stored XML (XmlComoGuardado) on arbitrary bytes.
// Nothing may crash or read out of bounds. What comes back is the input, or the input less some
// of the CR and LF characters of its form (its bytes other than CR, LF and NUL the same). It
// differs from the input only where the reading takes the input's first document, or finds
// none, and reads the result alike: its first document the same characters, less every CR and
// LF when the input is unsigned.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/data/xml_content.h"
#include "nfe/xml/documentos_do_texto.h"
#include "nfe/xml/xml_exception.h"

namespace {

std::string Sem(std::string text, std::string_view quais) {
    std::erase_if(text, [&](char c) { return quais.find(c) != std::string_view::npos; });
    return text;
}

// What the reading makes of a text's first document: read (its characters in UTF-8), none
// there, or refused.
struct Leitura {
    enum { Lido, Nenhum, Recusado } estado = Recusado;
    std::string texto;
};

Leitura Ler(std::string_view texto) {
    Leitura l;
    try {
        nfe::xml::TDocumentosDoTexto documentos(texto);
        nfe::xml::TDocumentoDoTexto d;
        if (documentos.Proximo(d)) {
            l.estado = Leitura::Lido;
            l.texto = std::move(d.texto);
        } else if (!documentos.Falhou()) {
            l.estado = Leitura::Nenhum;
        }
    } catch (const EIbiraXmlException&) {
    }
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace std::string_view_literals;
    const std::string in(reinterpret_cast<const char*>(data), size);
    const std::string out = app::data::XmlComoGuardado(in);
    if (out == in) return 0;
    if (out.size() > in.size() || Sem(out, "\r\n\0"sv) != Sem(in, "\r\n\0"sv)) __builtin_trap();
    const Leitura antes = Ler(in), depois = Ler(out);
    if (antes.estado == Leitura::Recusado || depois.estado != antes.estado) __builtin_trap();
    if (antes.estado == Leitura::Lido &&
        depois.texto != (app::data::XmlAssinado(in) ? antes.texto : Sem(antes.texto, "\r\n"sv)))
        __builtin_trap();
    return 0;
}
