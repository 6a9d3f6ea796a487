// A document written straight from its tree gives the bytes of libxml2's save (no
// declaration, no empty-element tags, UTF-8) for the fixture notes, the writer's document
// in memory and documents made to hold every escape, namespace and kind of node; and it
// leaves to libxml2 the documents it does not write.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <string>
#include <vector>

#include "nfe/writer/nfe_xml_writer.h"
#include "nfe/writer/notas_sinteticas.h"
#include "nfe/xml/xml_document.h"
#include "notas_de_referencia.h"
#include "platform/files.h"
#include "sefaz/security/texto_documento.h"

namespace {

int Acrescentar(void* destino, const char* bytes, int n) {
    static_cast<std::string*>(destino)->append(bytes, static_cast<std::size_t>(n));
    return n;
}

std::string DaLibXml2(xmlDoc* doc) {
    std::string out;
    xmlSaveCtxt* save =
        xmlSaveToIO(Acrescentar, nullptr, &out, "UTF-8", XML_SAVE_NO_EMPTY | XML_SAVE_AS_XML | XML_SAVE_NO_DECL);
    EXPECT_TRUE(save);
    EXPECT_GE(xmlSaveDoc(save, doc), 0);
    EXPECT_GE(xmlSaveClose(save), 0);
    return out;
}

// Written both ways: true when written straight and equal to libxml2's text.
bool Comparar(xmlDoc* doc) {
    std::string direto = "antes|";
    if (!sefaz::sec::TextoDoDocumento(doc, direto)) {
        EXPECT_EQ(direto, "antes|");
        return false;
    }
    EXPECT_EQ(direto, "antes|" + DaLibXml2(doc));
    return true;
}

}  // namespace

TEST(TextoDoDocumento, TheFixtureNotesAsLibxml2WritesThem) {
    for (const std::string& arquivo : sectest::NotasDeReferencia()) {
        SCOPED_TRACE(arquivo);
        auto doc = sectest::LerXml(plat::ReadFileBytes(arquivo));
        ASSERT_TRUE(doc);
        EXPECT_TRUE(Comparar(doc.get()));
    }
}

TEST(TextoDoDocumento, TheWritersDocumentInMemory) {
    const notas::FusoFixo fuso;
    nfe::nota::TNFe nfe;
    notas::NFCe(nfe, 3);
    TNFeXmlWriter w(nfe);
    w.Opcoes().RetirarAcentos(false);
    w.GerarXml();
    EXPECT_TRUE(Comparar(w.Document().XmlDoc()));
}

TEST(TextoDoDocumento, DocumentsMadeForTheRulesOfTheText) {
    const struct {
        const char* nome;
        std::string xml;
        bool direto;
    } casos[] = {
        {"namespaces, prefixes and undeclared default",
         "<r xmlns=\"urn:a\" xmlns:p=\"http://p.example/\"><p:x p:b=\"2\" a=\"1\"><y xmlns=\"\"><z/></y></p:x></r>",
         true},
        {"escapes of text and attributes, accents in both",
         "<r a=\"x&quot;&lt;&gt;&amp;&#9;&#10;&#13;'y\" b=\"a&#xE7;&#xFA;car\">t&amp;&lt;&gt;&#13;\"' "
         "<![CDATA[c<&>\"]]><![CDATA[]]>\n\t<e>caf\xC3\xA9</e><e></e><e/></r>",
         true},
        {"comments and processing instructions, inside and around",
         "<?antes x?><!--antes--><r><!--c--><?pi  dados ?><?vazia?><e><!----></e></r><!--depois--><?depois?>", true},
        {"xml: attributes", "<r xml:lang=\"pt\"><a xml:space=\"preserve\"> </a></r>", true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto doc = sectest::LerXml(caso.xml);
        ASSERT_TRUE(doc);
        EXPECT_EQ(Comparar(doc.get()), caso.direto);
    }
}

// A document type declaration, entity references, text that is not UTF-8 and text written unescaped
// go to libxml2.
TEST(TextoDoDocumento, WhatItDoesNotWriteGoesToLibxml2) {
    const std::string comTipo = "<!DOCTYPE r [<!ELEMENT r EMPTY>]><r/>";
    nfe::xml::XmlDocPtr declarado(xmlReadMemory(comTipo.data(), static_cast<int>(comTipo.size()), nullptr, nullptr, 0));
    ASSERT_TRUE(declarado && declarado->intSubset);
    EXPECT_FALSE(Comparar(declarado.get()));

    auto comReferencia = sectest::LerXml("<r><a/></r>");
    ASSERT_TRUE(comReferencia);
    xmlNode* raiz = xmlDocGetRootElement(comReferencia.get());
    xmlAddChild(raiz->children, xmlNewReference(comReferencia.get(), reinterpret_cast<const xmlChar*>("&e;")));
    ASSERT_EQ(raiz->children->children->type, XML_ENTITY_REF_NODE);
    EXPECT_FALSE(Comparar(comReferencia.get()));

    auto doc = sectest::LerXml("<r><a>t</a><b>u</b></r>");
    ASSERT_TRUE(doc);
    xmlNode* a = xmlDocGetRootElement(doc.get())->children;
    xmlNodeSetContent(a->children, reinterpret_cast<const xmlChar*>("caf\xE9"));
    EXPECT_FALSE(Comparar(doc.get()));
    xmlNodeSetContent(a->children, reinterpret_cast<const xmlChar*>("<cru>"));
    a->children->name = xmlStringTextNoenc;
    EXPECT_FALSE(Comparar(doc.get()));
    a->children->name = xmlStringText;
    EXPECT_TRUE(Comparar(doc.get()));
}
