// libFuzzer target: the XML document layer, the cutting of a text into its documents and the
// XML text functions on arbitrary bytes. Nothing may crash, leak or read out of bounds;
// libxml2 errors surface as exceptions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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

// Where a document begins: past what stands before it, inside the text, and never past a
// declaration the parser would read as one.
void PassarInicio(std::string_view& resto) {
    const std::size_t antes = AntesDoDocumento(resto);
    if (antes > resto.size()) std::abort();
    resto.remove_prefix(antes);
    if (!DeclaracaoNoInicio(resto).empty()) std::abort();
}

// A text cut into its documents as the notes collection cuts it: the mark, blanks and
// declaration that begin each passed over, every cut ends inside the text and moves on; each
// document parses again, and its elements' texts with the namespaces they had parse too. A
// document type declaration is refused by raising.
void Documents(const std::string& bytes) {
    std::string_view resto = bytes;
    PassarInicio(resto);
    for (int documentos = 0; !resto.empty() && documentos < 64; ++documentos) {
        std::string erro;
        nfe::xml::TAntesDoErro antes{"NFe"};
        std::size_t fim = 0;
        try {
            fim = nfe::xml::FimDoPrimeiroDocumento(resto, erro, &antes);
        } catch (const EIbiraXmlException&) {
            return;
        }
        if (fim == 0) {
            if (erro.empty() || antes.posicao > resto.size()) std::abort();
            return;
        }
        if (fim > resto.size()) std::abort();
        const std::string documento(resto.substr(0, fim));
        resto.remove_prefix(fim);
        PassarInicio(resto);
        const auto doc = nfe::xml::ParseXmlSafely(documento, erro);
        const xmlNode* raiz = nfe::xml::Raiz(doc);
        if (!raiz) std::abort();  // what the cut took as a document is one
        for (const xmlNode* n = raiz->children; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            const std::string texto = nfe::xml::TextoDoElemento(documento, n, nfe::xml::TNamespaces::EmEscopo);
            if (!nfe::xml::ParseXmlSafely(texto, erro)) std::abort();
        }
    }
}

void Text(const std::string& s) {
    (void)XmlEhUTF8(s);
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
