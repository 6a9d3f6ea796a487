// libFuzzer target: the XML document layer, the cutting of a text into its documents and the
// XML text functions on arbitrary bytes. Nothing may crash, leak or read out of bounds;
// libxml2 errors surface as exceptions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "nfe/xml/codificacao.h"
#include "nfe/xml/documentos_do_texto.h"
#include "nfe/xml/fim_de_elemento.h"
#include "nfe/xml/inicio_do_documento.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_text.h"

namespace {

void Walk(TIbiraXmlNode* node, int depth) {
    if (!node || depth > 64) return;
    (void)node->Name();
    (void)node->LocalName();
    (void)node->NodeType();
    (void)node->Content();
    for (int i = 0; i < node->Attributes().Count(); ++i) (void)node->Attributes().At(i)->Content();
    for (int i = 0; i < node->Namespaces().Count(); ++i) (void)node->Namespaces()[i]->Content();
    (void)node->Childrens().FindAnyNs("NFe");
    TIbiraXmlNode* child = nullptr;
    while (node->GetNextChild(child)) Walk(child, depth + 1);
}

void Document(const std::string& bytes) {
    TIbiraXmlDocument doc;
    try {
        doc.LoadFromXml(bytes);
    } catch (const EIbiraXmlException&) {
        return;
    }
    Walk(doc.Root(), 0);
    (void)doc.Root()->OuterXml();
    (void)doc.Xml();
    doc.SaveOptions(soNoDeclaration | soNoEmptyTags);
    (void)doc.Xml();
    // edit the tree: add, append text (merging), remove
    TIbiraXmlNode* root = doc.Root();
    root->AddChild("x")->Content(bytes.substr(0, 64));
    root->Content("t");
    root->Content("<![CDATA[" + bytes.substr(0, 16) + "]]>");
    if (root->Childrens().Count() > 1) root->Childrens().Remove(root->Childrens()[0]);
    try {
        root->ImportXml(bytes);
    } catch (const EIbiraXmlException&) {
    }
    (void)doc.Xml();
}

// A text cut into its documents as the notes collection cuts it: every cut lies inside the
// text and moves on, a failure stands inside it too; each document's text (UTF-8, its own
// encoding decoded) parses again, and so do its elements' texts with the namespaces they had.
// A document type declaration is refused by raising. Removing every document's declarations
// keeps the documents as they are.
void Documents(const std::string& bytes) {
    nfe::xml::TDocumentosDoTexto documentos(bytes);
    nfe::xml::TDocumentoDoTexto doc;
    std::size_t depois = 0;
    std::vector<nfe::xml::TTrecho> lidos;
    try {
        for (int n = 0; n < 64; ++n) {
            if (!documentos.Proximo(doc)) {
                if (!documentos.Falhou()) break;
                const nfe::xml::TFalhaDoTexto& f = documentos.Falha();
                if (f.motivo.empty() || f.posicao > bytes.size() || f.posicao < depois) std::abort();
                (void)documentos.Onde(f.posicao);
                (void)documentos.ElementoAdiante();
                if (!f.semDocumento || !documentos.AvancarAteMarcacao()) break;
                continue;
            }
            if (doc.inicio < depois || doc.fim <= doc.inicio || doc.fim > bytes.size()) std::abort();
            depois = doc.fim;
            lidos.push_back({doc.inicio, doc.fim - doc.inicio});
            std::string erro;
            nfe::xml::TLugaresDosElementos lugares([](const xmlChar*, const xmlChar*) { return true; });
            const auto parsed = nfe::xml::ParseXmlSafely(doc.texto, erro, false, nfe::xml::kTamanhoProprio, &lugares);
            const xmlNode* raiz = nfe::xml::Raiz(parsed);
            if (!raiz) std::abort();  // what the cut took as a document is one
            for (const xmlNode* n = raiz->children; n; n = n->next) {
                if (n->type != XML_ELEMENT_NODE) continue;
                const std::string texto = nfe::xml::TextoDoElemento(doc.texto, n, nfe::xml::TNamespaces::EmEscopo);
                if (!nfe::xml::ParseXmlSafely(texto, erro)) std::abort();
                // where the one parse found it, it is the same text
                if (nfe::xml::TextoDoElemento(doc.texto, n, nfe::xml::TNamespaces::EmEscopo, lugares) != texto)
                    std::abort();
            }
        }
    } catch (const EIbiraXmlException&) {
    }
    // an end tag found outside what was read stands in the text, outside every document read
    if (const auto fora = nfe::xml::FimDeElementoFora(bytes, "NFe", lidos)) {
        if (fora->posicao >= bytes.size()) std::abort();
        for (const nfe::xml::TTrecho& t : lidos)
            if (fora->posicao >= t.inicio && fora->posicao < t.inicio + t.tamanho) std::abort();
    }
    try {
        (void)nfe::xml::TextoUtf8DoDocumento(bytes);
    } catch (const EIbiraXmlException&) {
    }
}

void Text(const std::string& s) {
    (void)XmlEhUTF8(s);
    // what stands before a document, in each form, stays inside the text
    for (const auto forma : {nfe::xml::TForma::Bytes, nfe::xml::TForma::Utf16LE, nfe::xml::TForma::Utf16BE}) {
        std::vector<nfe::xml::TTrecho> declaracoes;
        const nfe::xml::TInicioDoDocumento inicio = nfe::xml::InicioDoDocumento(s, true, forma, &declaracoes);
        if (inicio.tamanho > s.size()) std::abort();
        for (const auto& d : declaracoes)
            if (d.inicio + d.tamanho > inicio.tamanho) std::abort();
        std::string utf8, erro;
        const nfe::xml::TCodificacao codificacao = nfe::xml::CodificacaoDoDocumento(inicio);
        if (codificacao.recusa.empty())
            (void)nfe::xml::DecodificarDocumento(std::string_view(s).substr(inicio.tamanho), codificacao.nome, utf8, erro);
    }
    (void)RetirarBOM(s);
    // a declaration found is one that begins the text, and removing it shortens the text by it
    const std::string declaracao = ObterDeclaracaoXml(s);
    if (!declaracao.empty() && RemoverDeclaracaoXml(s).size() + declaracao.size() != s.size()) std::abort();
    (void)RemoverDeclaracaoXml(s, true);
    (void)InserirDeclaracaoXml(s, "<?xml version=\"1.0\"?>");
    (void)ConverterXmlParaUTF8(s);
    (void)ConverterXmlParaNativo(s);
    (void)ParseTextoXml(s, false);
    (void)ParseTextoXml(s, true, true);
    (void)DecodificarEntidadesHtml(s);
    (void)DecodificarConteudoXml(s);
    for (const char* chave : {"NFe", "retConsSitNFe", "a", ""}) {
        (void)ExtrairConteudoTag(s, chave, false, true, true);
        (void)ExtrairConteudoTag(s, chave, true, true, false);
    }
    (void)ExtrairConteudoPrimeiraTag({"protNFe", "infProt"}, s);
    (void)RetirarTags(s);
    int pos = 0;
    (void)ObterProximaTag(s, static_cast<int>(s.size() % 7), pos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Document(bytes);
    Documents(bytes);
    Text(bytes);
    return 0;
}
