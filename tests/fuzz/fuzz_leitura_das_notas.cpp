// libFuzzer target: every entry that turns a note's bytes into text, on the same input, must give
// one answer. The notes collection (TNotasFiscais::LoadFromString itself), LerXML, the XMLOriginal
// setter, ConverterXmlParaUTF8 and TextoUtf8DoDocumento give the same note text where the input is
// one note, LerXML refuses with the reason TextoUtf8DoDocumento gives, and a load that returns
// without raising leaves no NFe end tag, in any form, outside the notes it read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "nfe/xml/documentos_do_texto.h"
#include "nfe/xml/fim_de_elemento.h"
#include "nfe/xml/parse_seguro.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_text.h"
#include "platform/text.h"
#include "sefaz/component/nfe_componente.h"
#include "sefaz/component/nfe_notas_fiscais.h"

namespace {

[[noreturn]] void Diverge(const char* oque) {
    std::fprintf(stderr, "entries disagree: %s\n", oque);
    std::abort();
}

TIbiraNFe& Componente() {
    static TIbiraNFe* componente = new TIbiraNFe();
    componente->NotasFiscais().Clear();
    return *componente;
}

// Whether the text's root is itself a note's document: then the collection's note is the
// whole document, as every other entry gives it.
bool RaizEhNota(const std::string& texto) {
    std::string erro;
    const auto doc = nfe::xml::ParseXmlSafely(texto, erro);
    const xmlNode* raiz = nfe::xml::Raiz(doc);
    return raiz && (nfe::xml::EhElementoNFe(raiz, "NFe") || nfe::xml::EhElementoNFe(raiz, "nfeProc") ||
                    nfe::xml::EhElementoNFe(raiz, "procNFe"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string entrada(reinterpret_cast<const char*>(data), size);

    // the one document, as every single-document entry reads it
    std::string texto, recusa;
    bool lido = false;
    try {
        texto = nfe::xml::TextoUtf8DoDocumento(entrada);
        lido = true;
    } catch (const EIbiraXmlException& e) {
        recusa = e.what();
    }
    const std::string convertido = ConverterXmlParaUTF8(entrada);
    if (lido && convertido != texto) Diverge("ConverterXmlParaUTF8 and TextoUtf8DoDocumento");
    if (!plat::IsValidUtf8(convertido)) Diverge("ConverterXmlParaUTF8 gives text that is not UTF-8");

    TIbiraNFe& nfe = Componente();
    TNotasFiscais& notas = nfe.NotasFiscais();
    NotaFiscal& definida = notas.Add();
    definida.XMLOriginal(entrada);
    if (definida.XMLOriginal() != convertido) Diverge("the XMLOriginal setter and ConverterXmlParaUTF8");

    notas.Clear();
    NotaFiscal& lida = notas.Add();
    try {
        lida.LerXML(entrada);
        if (!lido || lida.XMLOriginal() != texto) Diverge("LerXML and TextoUtf8DoDocumento");
    } catch (const EIbiraXmlException& e) {
        if (!lido && recusa != e.what()) Diverge("the refusals of LerXML and TextoUtf8DoDocumento");
    } catch (const std::exception&) {
        // the reader's own failures (a note it cannot take, a value it cannot read)
    }

    notas.Clear();
    try {
        notas.LoadFromString(entrada);
    } catch (const std::exception&) {
        return 0;
    }
    // a load that returns read every note whose end tag stands in the text
    std::vector<nfe::xml::TTrecho> lidas;
    for (int i = 0; i < notas.Count(); ++i) {
        const nfe::xml::TTrecho o = notas.Items(i).Origem();
        if (o.inicio + o.tamanho > entrada.size()) Diverge("a note's place outside the text");
        if (!lidas.empty() && o.inicio < lidas.back().inicio + lidas.back().tamanho) Diverge("notes out of order");
        lidas.push_back(o);
    }
    if (nfe::xml::FimDeElementoFora(entrada, "NFe", lidas)) Diverge("the load left an NFe end tag unread");
    // one note that is the text's one document: the same text as every other entry gives
    if (notas.Count() == 1 && lido && RaizEhNota(texto) && notas.Items(0).XMLOriginal() != texto)
        Diverge("the collection and TextoUtf8DoDocumento");
    // the single-document reading excuses its whole document, the collection only the notes in
    // it: an end tag the one tells of, the other cannot pass over
    if (!lido && recusa.rfind("O texto tem o fim de uma nota", 0) == 0)
        Diverge("the collection passed over an end tag the single-document reading told of");
    return 0;
}
