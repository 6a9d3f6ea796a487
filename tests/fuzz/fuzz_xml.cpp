// libFuzzer target: the XML document layer and the XML text functions on arbitrary bytes.
// Nothing may crash, leak or read out of bounds; libxml2 errors surface as exceptions.
#include <cstddef>
#include <cstdint>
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

void Text(const std::string& s) {
    (void)XmlEhUTF8(s);
    (void)RetirarBOM(s);
    (void)ObterDeclaracaoXml(s);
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
    Text(bytes);
    return 0;
}
