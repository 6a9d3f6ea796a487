// Canonical XML 1.0 of an element written from its subtree gives libxml2's bytes for every
// element of the fixture notes, of the writer's document in memory and of documents made to
// hold what the canonical form treats apart (namespaces declared again or undeclared,
// attribute order, escapes, CDATA, comments, processing instructions); and it leaves to
// libxml2 the documents it does not follow.
#include <gtest/gtest.h>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>

#include <set>
#include <string>
#include <vector>

#include "nfe/writer/nfe_xml_writer.h"
#include "nfe/writer/notas_sinteticas.h"
#include "nfe/xml/xml_document.h"
#include "notas_de_referencia.h"
#include "platform/files.h"
#include "sefaz/security/canonico.h"

namespace {

// libxml2's canonical form of the subtree of `apice`, asked node by node.
int NaSubarvore(void* apice, xmlNode* node, xmlNode* parent) {
    if (!node) return 0;
    if (node->type == XML_DOCUMENT_NODE) return 1;
    if (node->type == XML_COMMENT_NODE) return 0;
    const xmlNode* e = node->type == XML_NAMESPACE_DECL || node->type == XML_ATTRIBUTE_NODE ? parent : node;
    for (; e; e = e->parent)
        if (e == apice) return 1;
    return 0;
}

int Acrescentar(void* destino, const char* bytes, int n) {
    static_cast<std::string*>(destino)->append(bytes, static_cast<std::size_t>(n));
    return n;
}

// False when libxml2 fails.
bool DaLibXml2(xmlDoc* doc, xmlNode* apice, std::string& out) {
    out.clear();
    xmlOutputBuffer* buf = xmlOutputBufferCreateIO(Acrescentar, nullptr, &out, nullptr);
    const int rc = xmlC14NExecute(doc, NaSubarvore, apice, XML_C14N_1_0, nullptr, 0, buf);
    return xmlOutputBufferClose(buf) >= 0 && rc >= 0;
}

void Elementos(xmlNode* n, std::vector<xmlNode*>& todos) {
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        todos.push_back(n);
        Elementos(n->children, todos);
    }
}

// Every element of the document canonicalised both ways; the local names of those the
// direct writer left to libxml2.
std::set<std::string> Comparar(xmlDoc* doc) {
    std::set<std::string> devolvidos;
    std::vector<xmlNode*> todos;
    Elementos(xmlDocGetRootElement(doc), todos);
    EXPECT_FALSE(todos.empty());
    for (xmlNode* e : todos) {
        const std::string nome = reinterpret_cast<const char*>(e->name);
        std::string direto = "antes|";
        const bool escrito = sefaz::sec::CanonicoDoElemento(e, direto);
        std::string referencia;
        const bool libxml2 = DaLibXml2(doc, e, referencia);
        if (!escrito) {
            EXPECT_EQ(direto, "antes|") << nome;
            devolvidos.insert(nome);
            continue;
        }
        EXPECT_TRUE(libxml2) << nome;
        EXPECT_EQ(direto, "antes|" + referencia) << nome;
    }
    return devolvidos;
}

}  // namespace

TEST(CanonicoDoElemento, EveryElementOfTheFixtureNotesAsLibxml2WritesIt) {
    for (const std::string& arquivo : sectest::NotasDeReferencia()) {
        SCOPED_TRACE(arquivo);
        auto doc = sectest::LerXml(plat::ReadFileBytes(arquivo));
        ASSERT_TRUE(doc);
        EXPECT_EQ(Comparar(doc.get()), std::set<std::string>{});
    }
}

// The writer's tree, built in memory (its elements without a namespace of their own under
// the declared default one), signed and not.
TEST(CanonicoDoElemento, TheWritersDocumentInMemory) {
    const notas::FusoFixo fuso;
    nfe::nota::TNFe nfe;
    notas::NFCe(nfe, 3);
    TNFeXmlWriter w(nfe);
    w.GerarXml();
    EXPECT_EQ(Comparar(w.Document().XmlDoc()), std::set<std::string>{});
}

TEST(CanonicoDoElemento, DocumentsMadeForTheRulesOfTheForm) {
    const struct {
        const char* nome;
        std::string xml;
        std::set<std::string> devolvidos;
    } casos[] = {
        {"namespaces declared above, again, anew and undeclared",
         "<r xmlns=\"urn:a\" xmlns:p=\"http://p.example/\" xmlns:q=\"http://q.example/\">"
         "<x p:b=\"2\" a=\"1\" q:a=\"3\" xmlns:p=\"http://p.example/\"><y xmlns=\"\"><z xmlns=\"urn:a\" "
         "xmlns:q=\"http://z.example/\"><q:v/></z><w/></y></x><p:w xmlns:a=\"http://a.example/\"/></r>",
         {}},
        {"attributes ordered by namespace URI, not by prefix",
         "<r xmlns:b=\"http://a.example/\" xmlns:a=\"http://b.example/\"><e a:x=\"1\" z=\"0\" b:y=\"2\" "
         "b:a=\"3\" m=\"4\"/></r>",
         {}},
        {"escapes of text, attributes and CDATA",
         "<r a=\"x&quot;&lt;&gt;&amp;&#9;&#10;&#13;'y\" b=\"a&#xE7;&#xFA;car\">t&amp;&lt;&gt;&#13;\"' "
         "<![CDATA[c<&>\"]]>\n\t<e>caf\xC3\xA9</e><e></e><e/></r>",
         {}},
        {"comments and processing instructions",
         "<?antes x?><!--antes--><r><!--c--><?pi  dados ?><?vazia?><e><!--d--></e></r><!--depois--><?depois?>", {}},
        {"an xml: attribute above goes to libxml2; on the element itself it is one more",
         "<r xml:lang=\"pt\"><a xml:space=\"preserve\" b=\"1\"><c/></a></r>", {"a", "c"}},
        {"a relative namespace URI anywhere goes to libxml2", "<r><a xmlns:x=\"rel/caminho\"/><b/></r>",
         {"r", "a", "b"}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto doc = sectest::LerXml(caso.xml);
        ASSERT_TRUE(doc);
        EXPECT_EQ(Comparar(doc.get()), caso.devolvidos);
    }
}

// A tree that keeps its entity references (parsed without substituting them) goes to
// libxml2 whole.
TEST(CanonicoDoElemento, EntityReferencesGoToLibxml2) {
    const std::string xml = "<!DOCTYPE r [<!ENTITY e \"v\">]><r><a>&e;</a><b/></r>";
    nfe::xml::XmlDocPtr doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0));
    ASSERT_TRUE(doc);
    ASSERT_EQ(xmlDocGetRootElement(doc.get())->children->children->type, XML_ENTITY_REF_NODE);
    EXPECT_EQ(Comparar(doc.get()), (std::set<std::string>{"r", "a", "b"}));
}

// An element built in memory whose namespace is not the declaration in scope for its
// prefix: libxml2 looks its descendants' namespaces up through it, so the subtree is left
// to libxml2.
TEST(CanonicoDoElemento, AnElementWhoseNamespaceIsNotTheOneInScopeGoesToLibxml2) {
    auto doc = sectest::LerXml("<r xmlns=\"urn:a\"><a><b/></a></r>");
    ASSERT_TRUE(doc);
    xmlNode* r = xmlDocGetRootElement(doc.get());
    xmlNode* a = r->children;
    xmlNs* solto = xmlNewNs(nullptr, reinterpret_cast<const xmlChar*>("urn:b"), nullptr);
    a->ns = solto;
    std::string saida;
    EXPECT_FALSE(sefaz::sec::CanonicoDoElemento(a->children, saida));
    EXPECT_FALSE(sefaz::sec::CanonicoDoElemento(r, saida));
    EXPECT_TRUE(saida.empty());
    a->ns = r->nsDef;
    xmlFreeNs(solto);
    EXPECT_EQ(Comparar(doc.get()), std::set<std::string>{});
}
