#include "nfe/xml/xml_document.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/globals.h>

#include "fakes/error_message.h"
#include "fakes/loopback_listener.h"
#include "fakes/process.h"
#include "nfe/nfce_assinada.h"
#include "platform/files.h"

namespace {

using namespace std::string_literals;

std::string MakeTempDir() {
    std::string templ = plat::TempFolder() + "xmldoc_XXXXXX";
    char* p = mkdtemp(templ.data());
    EXPECT_NE(p, nullptr);
    return templ;
}

TEST(XmlDocument, WriterOptionsSerialiseWithoutDeclarationIndentOrShortTags) {
    TIbiraXmlDocument doc;
    doc.SaveOptions(soNoDeclaration | soNoEmptyTags);
    doc.Root(doc.CreateElement("a"));
    doc.Root()->AddChild("b");
    EXPECT_EQ(doc.Xml(), "<a><b></b></a>\n");

    TIbiraXmlDocument plain;
    EXPECT_EQ(plain.SaveOptions(), 33u);
    plain.Root(plain.CreateElement("a"));
    plain.Root()->AddChild("b")->AddChild("c");
    EXPECT_EQ(plain.Xml(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n  <b>\n    <c/>\n  </b>\n</a>\n");
}

TEST(XmlDocument, DocumentReadFromTextSavesWithoutAddedIndentation) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    TIbiraXmlDocument doc;
    doc.LoadFromXml("<a><b><c/></b></a>");
    EXPECT_EQ(doc.SaveOptions(), soAsXML);
    EXPECT_EQ(doc.Xml(), decl + "<a><b><c/></b></a>\n");
    // an option the caller sets stands, before or after the load
    doc.SaveOptions(soFormat | soAsXML);
    EXPECT_EQ(doc.Xml(), decl + "<a>\n  <b>\n    <c/>\n  </b>\n</a>\n");
    TIbiraXmlDocument pedido;
    pedido.SaveOptions(soFormat | soAsXML);
    pedido.LoadFromXml("<a><b><c/></b></a>");
    EXPECT_EQ(pedido.Xml(), decl + "<a>\n  <b>\n    <c/>\n  </b>\n</a>\n");
}

TEST(XmlDocument, SignedNoteReadAndSavedWithTheDefaultsStillVerifies) {
    testing_nfe::ScratchDir dir;
    std::string erro;
    const std::string assinada = testing_nfe::SignedNfce(dir, erro);
    ASSERT_FALSE(assinada.empty()) << erro;
    TIbiraXmlDocument doc;
    doc.LoadFromXml(assinada);
    plat::WriteFileAtomic(dir.File("salva.xml"), doc.Xml());
    const auto r = fakes::RunCommand({"xmlsec1", "--verify", "--trusted-pem", dir.File("c.pem"), "--id-attr:Id",
                                      "infNFe", dir.File("salva.xml")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(XmlDocument, ContentAppendsAndCdataStaysUnescaped) {
    TIbiraXmlDocument doc;
    doc.SaveOptions(soNoDeclaration);
    doc.Root(doc.CreateElement("r"));
    auto* x = doc.Root()->AddChild("x");
    x->Content("x");
    x->Content("x");
    EXPECT_EQ(x->Content(), "xx");
    EXPECT_EQ(x->Childrens().Count(), 1);

    auto* c = doc.Root()->AddChild("c");
    c->Content("<![CDATA[p=1&q=2]]>");
    ASSERT_EQ(c->Childrens().Count(), 1);
    EXPECT_EQ(c->Childrens()[0]->NodeType(), TIbiraXmlNodeType::ntCData);
    EXPECT_EQ(c->Content(), "p=1&q=2");

    auto* e = doc.Root()->AddChild("e");
    e->Content("a<b & \"ç\"");
    EXPECT_EQ(doc.Xml(), "<r><x>xx</x><c><![CDATA[p=1&q=2]]></c><e>a&lt;b &amp; \"ç\"</e></r>\n");
}

TEST(XmlDocument, FindIgnoresNamespacesButNotLetterCase) {
    TIbiraXmlDocument doc;
    doc.LoadFromXml(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
        "<ns2:NFe xmlns:ns2=\"urn:x\"><a/></ns2:NFe><protNFe/></nfeProc>");
    auto& kids = doc.Root()->Childrens();
    ASSERT_NE(kids.Find("NFe"), nullptr);
    EXPECT_EQ(kids.Find("NFe")->Name(), "NFe");
    EXPECT_EQ(kids.Find("nfe"), nullptr);
    EXPECT_EQ(kids.FindAll("protNFe").size(), 1u);

    TIbiraXmlDocument built;
    built.Root(built.CreateElement("ns:Envelope"));
    built.Root()->AddChild("ns:Body");
    EXPECT_EQ(built.Root()->LocalName(), "Envelope");
    EXPECT_EQ(built.Root()->Childrens().Find("Body"), nullptr);
    ASSERT_NE(built.Root()->Childrens().FindAnyNs("Body"), nullptr);
    EXPECT_EQ(built.Root()->Childrens().FindAllAnyNs("Body").size(), 1u);
}

TEST(XmlDocument, NamespaceUriIsTheOneInScope) {
    TIbiraXmlDocument doc;
    doc.LoadFromXml(
        "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><ns2:NFe xmlns:ns2=\"urn:x\"><a/></ns2:NFe>"
        "<protNFe xmlns=\"\"/></nfeProc>");
    const TIbiraXmlNode* raiz = doc.Root();
    EXPECT_EQ(raiz->NamespaceURI(), "http://www.portalfiscal.inf.br/nfe");
    const TIbiraXmlNode* nfe = raiz->Childrens().FindAnyNs("NFe");
    ASSERT_NE(nfe, nullptr);
    EXPECT_EQ(nfe->NamespaceURI(), "urn:x");
    EXPECT_EQ(nfe->Childrens().Find("a")->NamespaceURI(), "http://www.portalfiscal.inf.br/nfe");  // inherited default
    EXPECT_EQ(raiz->Childrens().Find("protNFe")->NamespaceURI(), "");

    TIbiraXmlDocument semNs;
    semNs.LoadFromXml("<r/>");
    EXPECT_EQ(semNs.Root()->NamespaceURI(), "");
}

TEST(XmlDocument, GetNextChildRewindsAfterTheLast) {
    TIbiraXmlDocument doc;
    doc.LoadFromXml("<r><a/><b/></r>");
    TIbiraXmlNode* n = nullptr;
    ASSERT_TRUE(doc.Root()->GetNextChild(n));
    EXPECT_EQ(n->Name(), "a");
    ASSERT_TRUE(doc.Root()->GetNextChild(n));
    EXPECT_EQ(n->Name(), "b");
    EXPECT_FALSE(doc.Root()->GetNextChild(n));
    EXPECT_EQ(n, nullptr);
    ASSERT_TRUE(doc.Root()->GetNextChild(n));
    EXPECT_EQ(n->Name(), "a");
}

TEST(XmlDocument, FailedLoadKeepsTheOldTreeAndASecondLoadReplacesIt) {
    TIbiraXmlDocument doc;
    doc.LoadFromXml("<r><a>1</a></r>");
    try {
        doc.LoadFromXml("isto não é xml");
        FAIL() << "no exception";
    } catch (const EIbiraXmlException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "O texto está vazio ou não começa com um elemento XML (falta o \"<\" da primeira tag) (libxml2: "
                  "Start tag expected, '<' not found)");
    }
    ASSERT_NE(doc.Root(), nullptr);
    EXPECT_EQ(doc.Root()->Childrens().Find("a")->Content(), "1");

    doc.LoadFromXml("<s><b>2</b></s>");
    EXPECT_EQ(doc.Root()->Name(), "s");
    EXPECT_EQ(doc.Root()->Content(), "2");
    EXPECT_THROW(doc.LoadFromXml(""), EIbiraXmlException);
}

TEST(XmlDocument, RemovingTheMiddleChildKeepsTheOthersInOrder) {
    TIbiraXmlDocument doc;
    doc.SaveOptions(soNoDeclaration);
    doc.LoadFromXml("<r><a/><b>x</b><c/></r>");
    auto& kids = doc.Root()->Childrens();
    kids.Remove(kids[1]);
    ASSERT_EQ(kids.Count(), 2);
    EXPECT_EQ(kids[0]->Name(), "a");
    EXPECT_EQ(kids[1]->Name(), "c");
    EXPECT_EQ(doc.Xml(), "<r><a/><c/></r>\n");

    TIbiraXmlDocument other;
    other.LoadFromXml("<z/>");
    EXPECT_THROW(kids.Remove(other.Root()), EIbiraXmlException);
    EXPECT_THROW(kids[5], EIbiraXmlException);
}

// A dropped wrapper's memory waits, on its thread, for the next wrapper made there: the next
// node wrapped takes it (the path the program runs, also under the address sanitiser).
TEST(XmlDocument, ADroppedWrappersMemoryServesTheNextOne) {
    TIbiraXmlDocument doc;
    doc.LoadFromXml("<r><a/><b/></r>");
    auto& kids = doc.Root()->Childrens();
    const void* solto = kids[0];
    kids.Remove(kids[0]);
    const TIbiraXmlNode* novo = doc.Root()->AddChild("c");
    EXPECT_EQ(static_cast<const void*>(novo), solto);
    EXPECT_EQ(novo->Name(), "c");
    EXPECT_EQ(kids.Count(), 2);
    EXPECT_EQ(doc.Root()->OuterXml(), "<r><b/><c/></r>");
}

// While it waits, that memory is poisoned for the address sanitiser: touching a dropped
// wrapper is still caught there, recycled memory or not.
#if defined(__SANITIZE_ADDRESS__)
#define ZQ_ENDERECOS_VIGIADOS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZQ_ENDERECOS_VIGIADOS 1
#endif
#endif
TEST(XmlDocumentDeathTest, TouchingADroppedWrapperIsCaught) {
#if defined(ZQ_ENDERECOS_VIGIADOS)
    EXPECT_DEATH(
        {
            TIbiraXmlDocument doc;
            doc.LoadFromXml("<r><a/><b/></r>");
            auto& kids = doc.Root()->Childrens();
            TIbiraXmlNode* solto = kids[0];
            kids.Remove(solto);
            std::fprintf(stderr, "%s\n", solto->Name().c_str());
        },
        "use-after-poison");
#else
    GTEST_SKIP() << "only the address sanitiser catches a use after release";
#endif
}

TEST(XmlDocument, AttributesAndNamespaces) {
    TIbiraXmlDocument doc;
    doc.SaveOptions(soNoDeclaration);
    doc.Root(doc.CreateElement("NFe", "http://www.portalfiscal.inf.br/nfe"));
    auto* inf = doc.Root()->AddChild("infNFe");
    inf->SetAttribute("versao", "4.00");
    inf->SetAttribute("Id", "NFe1");
    inf->SetAttribute("Id", "NFe2");  // same attribute, new value
    EXPECT_EQ(inf->Attributes().Count(), 2);
    EXPECT_EQ(inf->Attributes()["Id"]->Content(), "NFe2");
    EXPECT_EQ(doc.Xml(), "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" Id=\"NFe2\"/></NFe>\n");

    inf->Attributes()["versao"]->Name("v");
    EXPECT_EQ(inf->Attributes().At(1)->Name(), "v");
    EXPECT_EQ(doc.Xml(), "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe2\" v=\"4.00\"/></NFe>\n");
    EXPECT_THROW(inf->Attributes()["v"]->Name(""), EIbiraXmlException);
    // renamed onto a name the element already has: one attribute, one wrapper
    inf->SetAttribute("x", "1");
    inf->Attributes()["v"]->Name("x");
    EXPECT_EQ(inf->Attributes().Count(), 2);
    EXPECT_EQ(inf->Attributes()["x"]->Content(), "4.00");
    EXPECT_EQ(inf->OuterXml(), "<infNFe Id=\"NFe2\" x=\"4.00\"/>");
    inf->Attributes().Remove(inf->Attributes()["x"]);
    EXPECT_EQ(inf->Attributes().Count(), 1);

    EXPECT_THROW(inf->SetNamespace("  "), EIbiraXmlException);
    auto* ns = doc.Root()->Namespaces()[0];
    EXPECT_EQ(ns->Prefixo(), "");
    ns->Content("urn:outro");
    EXPECT_EQ(doc.Root()->OuterXml(), "<NFe xmlns=\"urn:outro\"><infNFe Id=\"NFe2\"/></NFe>");
    EXPECT_THROW(doc.Root()->Name(""), EIbiraXmlException);

    auto* s = doc.Root()->AddChild("s");
    s->Namespaces().Add("urn:s", "p");
    auto* t = s->AddChild("t");
    t->Namespaces().Add("urn:s", "p");
    EXPECT_EQ(s->OuterXml(), "<p:s xmlns:p=\"urn:s\"><p:t xmlns:p=\"urn:s\"/></p:s>");
    s->Namespaces().Remove(s->Namespaces()[0]);
    EXPECT_EQ(s->OuterXml(), "<s><p:t xmlns:p=\"urn:s\"/></s>");
}

TEST(XmlDocument, AppendedTextMergesWithoutADoubleWrapper) {
    TIbiraXmlDocument doc;
    doc.Root(doc.CreateElement("r"));
    doc.Root()->Content("a");
    auto text = std::make_unique<TIbiraXmlNode>(&doc, xmlNewDocText(doc.XmlDoc(), BAD_CAST "b"));
    TIbiraXmlNode* merged = doc.Root()->AppendChild(std::move(text));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged, doc.Root()->Childrens()[0]);
    EXPECT_EQ(doc.Root()->Childrens().Count(), 1);
    EXPECT_EQ(doc.Root()->Content(), "ab");
    doc.Root()->SetText("novo");
    EXPECT_EQ(doc.Root()->Content(), "novo");
}

// The wrappers of a node's lists are made when first asked for: a change made to an element
// of a parsed tree before that still leaves one wrapper per libxml2 structure.
TEST(XmlDocument, ChangesBeforeAListIsAskedForLeaveOneWrapperPerStructure) {
    auto contar = [](auto* primeiro) {
        int n = 0;
        for (auto* p = primeiro; p; p = p->next) ++n;
        return n;
    };
    const struct {
        const char* caso;
        void (*mudar)(TIbiraXmlNode&);
    } casos[] = {
        {"namespace added", [](TIbiraXmlNode& e) { e.Namespaces().Add("urn:q", "q"); }},
        {"namespace set", [](TIbiraXmlNode& e) { e.SetNamespace("urn:q", "q"); }},
        {"new attribute", [](TIbiraXmlNode& e) { e.SetAttribute("y", "2"); }},
        {"attribute given a new value", [](TIbiraXmlNode& e) { e.SetAttribute("x", "2"); }},
        {"attribute renamed", [](TIbiraXmlNode& e) { e.Attributes()["x"]->Name("z"); }},
        {"child added", [](TIbiraXmlNode& e) { e.AddChild("c"); }},
        {"text appended to the last text", [](TIbiraXmlNode& e) { e.Content("u"); }},
        {"text set", [](TIbiraXmlNode& e) { e.SetText("v"); }},
        {"elements imported", [](TIbiraXmlNode& e) { e.ImportXml("<d/><f/>"); }},
    };
    for (const auto& c : casos) {
        TIbiraXmlDocument doc;
        doc.LoadFromXml("<r><a xmlns:p=\"urn:p\" x=\"1\"><b/>t</a></r>");
        TIbiraXmlNode& a = *doc.Root()->Childrens()[0];
        c.mudar(a);
        const xmlNode* el = a.XmlNode();
        EXPECT_EQ(a.Namespaces().Count(), contar(el->nsDef)) << c.caso;
        EXPECT_EQ(a.Attributes().Count(), contar(el->properties)) << c.caso;
        ASSERT_EQ(a.Childrens().Count(), contar(el->children)) << c.caso;
        int i = 0;
        for (const xmlNode* f = el->children; f; f = f->next) EXPECT_EQ(a.Childrens()[i++]->XmlNode(), f) << c.caso;
    }
}

TEST(XmlDocument, InnerOuterImportAndTypedReads) {
    TIbiraXmlDocument doc;
    doc.LoadFromXml("<r><n> 42 </n><d>2024-05-01T10:20:30-03:00</d><f>12.5</f><x>abc</x></r>");
    auto& k = doc.Root()->Childrens();
    EXPECT_EQ(k.Find("n")->AsInteger(), 42);
    EXPECT_DOUBLE_EQ(k.Find("f")->AsDouble(), 12.5);
    EXPECT_THROW(k.Find("x")->AsInteger(), plat::EConvertError);
    EXPECT_EQ(plat::FormatDateTime("yyyy-mm-dd hh:nn:ss", k.Find("d")->AsDateTime()), "2024-05-01 10:20:30");
    EXPECT_EQ(doc.Root()->InnerXml().substr(0, 12), "<n> 42 </n><");
    EXPECT_EQ(k.Find("x")->OuterXml(), "<x>abc</x>");

    doc.Root()->ImportXml("<p>1</p>texto<q/>");
    EXPECT_EQ(doc.Root()->Childrens().Count(), 6);
    EXPECT_EQ(doc.Root()->Childrens()[5]->Name(), "q");
    EXPECT_THROW(doc.Root()->ImportXml("<p>"), EIbiraXmlException);
}

TEST(XmlDocument, ContentThatIsNotUtf8ReadsAsAnsi) {
    TIbiraXmlDocument doc;
    doc.LoadFromXml("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>a\xE7\xE3o</r>");
    EXPECT_EQ(doc.Root()->Content(), "ação");
}

// --- text from outside: a document type declaration is refused, nothing fetched or expanded

std::string Bomb(int levels, int fanOut) {
    std::string dtd = "<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= levels; ++i) {
        dtd += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < fanOut; ++k) dtd += "&l" + std::to_string(i - 1) + ";";
        dtd += "\">";
    }
    return "<?xml version=\"1.0\"?><!DOCTYPE r [" + dtd + "]><r a=\"&l" + std::to_string(levels) + ";\">&l" +
           std::to_string(levels) + ";<b>x</b></r>";
}

// One internal entity of `tamanho` bytes referenced `vezes` times.
std::string MuitasReferencias(std::size_t tamanho, int vezes) {
    std::string texto = "<!DOCTYPE r [<!ENTITY e \"" + std::string(tamanho, 'x') + "\">]><r>";
    for (int i = 0; i < vezes; ++i) texto += "&e;";
    return texto + "</r>";
}

const std::string kRecusaDoctype = "O XML contém uma declaração DOCTYPE, que um documento fiscal não tem.";

// Every entry of text from outside refuses a document that has a DOCTYPE, with one message,
// before it reads anything the declaration holds: nothing fetched, loaded or expanded.
void CheckHostileDocuments() {
    const std::string dir = MakeTempDir();
    const std::string secret = dir + "/secret.txt";
    plat::WriteFileAtomic(secret, "SEGREDO");
    const std::string dtdFile = dir + "/ext.dtd";
    plat::WriteFileAtomic(dtdFile, "<!ENTITY de \"DO-DTD\">");
    fakes::LoopbackListener net;
    const std::string url = "http://127.0.0.1:" + std::to_string(net.Port());

    struct Caso {
        const char* nome;
        std::string texto;
    } casos[] = {
        {"entities of a file and of the network, a parameter entity from the network",
         "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"" + url + "/x.dtd\" [<!ENTITY s SYSTEM \"file://" + secret +
             "\"><!ENTITY n SYSTEM \"" + url + "/n\"><!ENTITY % p SYSTEM \"" + url + "/p\">%p;]><r>a&s;b&n;c</r>"},
        {"an external DTD", "<!DOCTYPE r SYSTEM \"file://" + dtdFile + "\"><r>&de;</r>"},
        {"a parameter entity", "<!DOCTYPE r [<!ENTITY % p \"<!ENTITY e 'x'>\">%p;]><r>&e;</r>"},
        {"an entity inside a value", "<!DOCTYPE NFe [<!ENTITY x \"Z\">]><NFe><xNome>A&x;B</xNome></NFe>"},
        {"an internal entity referenced twenty thousand times", MuitasReferencias(100000, 20000)},
        {"a bomb", Bomb(9, 10)},
        {"a declaration alone, after a comment", "<?xml version=\"1.0\"?><!-- c --><!DOCTYPE r><r/>"},
    };
    std::string erro;
    const auto limpo = nfe::xml::ParseXmlSafely("<r>x</r>", erro);
    ASSERT_TRUE(limpo) << erro;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TIbiraXmlDocument doc;
        EXPECT_EQ(fakes::MessageOf<EIbiraXmlException>([&] { doc.LoadFromXml(c.texto); }), kRecusaDoctype);
        for (bool recuperar : {false, true})
            EXPECT_EQ(fakes::MessageOf<EIbiraXmlException>([&] { nfe::xml::ParseXmlSafely(c.texto, erro, recuperar); }),
                      kRecusaDoctype);
        EXPECT_EQ(fakes::MessageOf<EIbiraXmlException>([&] { nfe::xml::FimDoPrimeiroDocumento(c.texto, erro); }),
                  kRecusaDoctype);
        EXPECT_EQ(fakes::MessageOf<EIbiraXmlException>([&] {
                      nfe::xml::TextoDoElemento(c.texto, nfe::xml::Raiz(limpo), nfe::xml::TNamespaces::Usados);
                  }),
                  kRecusaDoctype);
    }
    EXPECT_EQ(net.Accepted(), 0);
    std::filesystem::remove_all(dir);
}

TEST(XmlDocument, ADocumentTypeDeclarationIsRefusedBeforeAnythingIsFetchedOrExpanded) { CheckHostileDocuments(); }

TEST(XmlDocument, ProcessWideDefaultsDoNotReachOurParses) {
    // what a careless library elsewhere in the process might switch on
    xmlInitParser();
    const int oldSubst = xmlSubstituteEntitiesDefault(1);
    const int oldLoad = xmlLoadExtDtdDefaultValue;
    xmlLoadExtDtdDefaultValue = 6;
    CheckHostileDocuments();
    xmlSubstituteEntitiesDefault(oldSubst);
    xmlLoadExtDtdDefaultValue = oldLoad;
}

// Where a document ends is counted in the bytes of the text it stands in, whatever the
// encoding it is read in: Latin-1 and Windows-1252 as libxml2 reads them, the program's
// Windows-1252, UTF-16; each document long enough to cross the blocks the parser is handed,
// every accent a byte more in UTF-8 (or in UTF-16 fewer).
TEST(XmlDocument, TheEndOfADocumentIsCountedInItsOwnBytes) {
    std::string corpo = "<a>";
    for (int i = 0; i < 2000; ++i) corpo += "x\xE7\x80\xE3";
    corpo += "</a>";
    std::string utf16 = "<\0a\0>\0"s;
    for (int i = 0; i < 2000; ++i) utf16 += "\xE7\0\xAC\x20"s;  // ç and €
    utf16 += "<\0/\0a\0>\0"s;
    const struct {
        const char* codificacao;
        std::string documento;
    } casos[] = {
        {"ISO-8859-1", corpo},
        {"windows-1252", corpo},
        {nfe::xml::kWindows1252DoPrograma.data(), corpo},
        {"UTF-16LE", utf16},
        {"", "<a>" + std::string(3000, 'x') + "ção</a>"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.codificacao);
        std::string erro;
        EXPECT_EQ(nfe::xml::FimDoPrimeiroDocumento(c.documento + "<b/>", erro, nullptr, c.codificacao),
                  c.documento.size())
            << erro;
    }
    std::string erro;
    EXPECT_EQ(nfe::xml::FimDoPrimeiroDocumento("<a/>", erro, nullptr, "X-NENHUMA"), 0u);
    EXPECT_EQ(erro,
              "O XML declara a codificação \"X-NENHUMA\", que o programa não lê: ele lê UTF-8, UTF-16 e as páginas "
              "de código ISO-8859 e Windows.");
    // a stateful encoding does not count back into the text's bytes: where its document ends is never guessed
    EXPECT_EQ(nfe::xml::FimDoPrimeiroDocumento("<a/>", erro, nullptr, "UTF-7"), 0u);
    EXPECT_EQ(erro, nfe::xml::CodificacaoNaoLida("UTF-7"));
    for (const char* lida : {"ISO-8859-1", "iso_8859-15", "latin1", "Windows-1252", "cp1250", "US-ASCII", "UTF-16LE"})
        EXPECT_TRUE(nfe::xml::CodificacaoLida(lida)) << lida;
    // bytes that are not UTF-8 stop a document read as UTF-8
    EXPECT_EQ(nfe::xml::FimDoPrimeiroDocumento(corpo, erro), 0u);
}

// A parse that fails says its first fatal error: in our words for a declaration malformed at
// the start or standing where no document begins (not for any other reserved name), and for an
// encoding the program does not read or bytes not of the one declared; else in Portuguese for
// libxml2's code, libxml2's words after it. A
// warning (a processing instruction whose name begins with "xml") is no cause. What stands
// before the document (blanks, marks, declarations) is passed over, and the document is read
// in the encoding the one rule gives it.
TEST(XmlDocument, AFailedParseSaysItsFirstFatalError) {
    const std::string foraDoInicio =
        "O XML tem uma declaração <?xml ... ?> onde não começa um documento: ela só pode estar no início de cada "
        "documento.";
    const struct {
        std::string texto, erro;
    } casos[] = {
        {"<a><?xmlfoo x?><b></a>",
         "Uma tag de fechamento não corresponde à tag aberta (elementos trocados ou não fechados) (libxml2: Opening "
         "and ending tag mismatch: b line 1 and a)"},
        {"<?XML version=\"1.0\"?><a/>", nfe::xml::kDeclaracaoMalformada},
        {"<?xml?><a/>", nfe::xml::kDeclaracaoMalformada},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"><a/>", nfe::xml::kDeclaracaoMalformada},
        {"<!-- c --><?xml version=\"1.0\"?><a/>", foraDoInicio},
        {"<a><?xml version=\"1.0\"?></a>", foraDoInicio},
        {"<?xml version=\"1.0\" encoding=\"X-NENHUMA\"?><a/>", nfe::xml::CodificacaoNaoLida("X-NENHUMA")},
        // a reserved name that is no declaration
        {"<a><?XmL x?></a>",
         "Uma instrução de processamento tem um nome reservado (começado por \"xml\") (libxml2: Invalid PI name"},
        // read by the one rule of the encodings: undeclared bytes that are not UTF-8 are
        // Windows-1252; a label the bytes cannot be is read past; what cannot be read, refused
        {"<a>\xE7</a>", ""},
        {"<?xml version=\"1.0\" encoding=\"utf-16\"?><a>\xC3\xA7</a>", ""},
        {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>\xE7</a>", nfe::xml::kBytesForaDaCodificacao},
        {"<?xml version=\"1.0\" encoding=\"UTF-7\"?><a/>", nfe::xml::CodificacaoNaoLida("UTF-7")},
        {"\x4C\x6F\xA7\x94\x93\x40\xA5\x85", nfe::xml::kCodificacaoDetectadaNaoLida},
        {"\r\n \xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE7</a>", ""},
        {"<?xml version=\"1.0\"?>\r\n<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE7</a>", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        std::string erro;
        const auto doc = nfe::xml::ParseXmlSafely(c.texto, erro);
        EXPECT_EQ(erro.substr(0, c.erro.size()), c.erro);
        EXPECT_EQ(doc == nullptr, !c.erro.empty());
        if (doc) {
            EXPECT_EQ(nfe::xml::TextoDe(nfe::xml::Raiz(doc)), "ç");
        }
    }
}

TEST(XmlDocument, WrapperErrors) {
    TIbiraXmlDocument doc;
    EXPECT_THROW(TIbiraXmlNode(nullptr, nullptr), EIbiraXmlException);
    EXPECT_THROW(TIbiraXmlNode(&doc, nullptr), EIbiraXmlException);
    EXPECT_EQ(doc.Root(), nullptr);
    TIbiraXmlDocument named("raiz", "urn:x", "p");
    EXPECT_EQ(named.Root()->Name(), "raiz");
    EXPECT_EQ(named.Root()->Namespaces().Count(), 1);
    named.Clear();
    EXPECT_EQ(named.Root(), nullptr);
}

}  // namespace

namespace {

const std::string kNfeNs = "http://www.portalfiscal.inf.br/nfe";
const std::string kDsig = "http://www.w3.org/2000/09/xmldsig#";

// The first element of that local name in document order, whatever its namespace.
const xmlNode* Primeiro(const nfe::xml::XmlDocPtr& doc, const char* nome) {
    return nfe::xml::LocalizarElemento(
        xmlDocGetRootElement(doc.get()),
        [](const xmlNode* n, std::string_view local) {
            return n->type == XML_ELEMENT_NODE && nfe::xml::NomeLocal(n) == local;
        },
        nome);
}

}  // namespace

// Elements of the layout and of XML-DSig are what their namespace and local name say,
// whatever the prefix; one of another namespace is not, nor a prefix nothing declares.
TEST(XmlDocument, ElementsByNamespaceAndLocalName) {
    std::string erro;
    const auto doc = nfe::xml::ParseXmlSafely(
        "<nfeProc xmlns=\"" + kNfeNs + "\" xmlns:d=\"" + kDsig + "\" xmlns:o=\"urn:outro\"><NFe><infNFe/>"
        "<d:Signature/></NFe><o:NFe/><x:NFe/></nfeProc>",
        erro);
    ASSERT_TRUE(doc) << erro;
    xmlNode* raiz = xmlDocGetRootElement(doc.get());
    const xmlNode* nfe = nfe::xml::LocalizarElemento(raiz, nfe::xml::EhElementoNFe, "NFe");
    ASSERT_NE(nfe, nullptr);
    EXPECT_EQ(nfe::xml::NamespaceDe(nfe), kNfeNs);
    EXPECT_NE(nfe::xml::FilhoElemento(nfe, nfe::xml::EhElementoNFe, "infNFe"), nullptr);
    EXPECT_NE(nfe::xml::FilhoElemento(nfe, nfe::xml::EhElementoDSig, "Signature"), nullptr);
    EXPECT_EQ(nfe::xml::FilhoElemento(nfe, nfe::xml::EhElementoNFe, "Signature"), nullptr);
    int nfes = 0, semNamespace = 0;
    for (const xmlNode* n = raiz->children; n; n = n->next) {
        nfes += nfe::xml::EhElementoNFe(n, "NFe");
        semNamespace += nfe::xml::EhElemento(n, "NFe", "");
    }
    EXPECT_EQ(nfes, 2);         // the layout's, and the one whose prefix nothing declares (no namespace)
    EXPECT_EQ(semNamespace, 1);

    TIbiraXmlDocument d;
    d.LoadFromXml("<r xmlns:d=\"" + kDsig + "\"><Signature/><d:Signature/></r>");
    EXPECT_EQ(d.Root()->Childrens().FindNs("Signature", kDsig), d.Root()->Childrens()[1]);
    EXPECT_EQ(d.Root()->Childrens().FindNs("Signature", ""), d.Root()->Childrens()[0]);
    EXPECT_EQ(d.Root()->Childrens()[1]->NamespaceURI(), kDsig);
}

// An element taken out of its document: as its text writes it, byte for byte, with only the
// declarations it lacks on its own added after its name; as libxml2 writes it when the text
// cannot give it.
TEST(XmlDocument, AnElementOnItsOwnKeepsItsBytesAndDeclaresWhatItInherited) {
    const std::string nota = "<NFe><infNFe Id='NFe1' versao = \"4.00\"><a/><b>x &amp; y</b><NFe>dentro</NFe></infNFe>"
                             "<d:Signature xmlns:d=\"" + kDsig + "\"><d:SignedInfo/></d:Signature></NFe>";
    struct Caso {
        const char* nome;
        std::string texto, elemento;
        nfe::xml::TNamespaces modo;
        std::string esperado;
    };
    const std::vector<Caso> casos = {
        {"a note that inherits the layout's namespace from its envelope",
         "<?xml version=\"1.0\"?>\n<nfeProc xmlns=\"" + kNfeNs + "\" xmlns:xsi=\"urn:xsi\">" + nota + "<protNFe/></nfeProc>",
         "NFe", nfe::xml::TNamespaces::EmEscopo,
         "<NFe xmlns=\"" + kNfeNs + "\" xmlns:xsi=\"urn:xsi\"" + nota.substr(4)},
        {"only what it uses", "<nfeProc xmlns=\"" + kNfeNs + "\" xmlns:xsi=\"urn:xsi\">" + nota + "</nfeProc>", "NFe",
         nfe::xml::TNamespaces::Usados, "<NFe xmlns=\"" + kNfeNs + "\"" + nota.substr(4)},
        {"a piece of an envelope, for an envelope", "<nfeProc xmlns=\"" + kNfeNs + "\">" + nota + "<protNFe v=\"1\"/></nfeProc>",
         "protNFe", nfe::xml::TNamespaces::NoEnvelope, "<protNFe v=\"1\"/>"},
        {"a prefixed note where no default namespace applies",
         "<p:nfeProc xmlns:p=\"" + kNfeNs + "\"><p:NFe><p:infNFe/></p:NFe></p:nfeProc>", "NFe",
         nfe::xml::TNamespaces::EmEscopo, "<p:NFe xmlns:p=\"" + kNfeNs + "\" xmlns=\"\"><p:infNFe/></p:NFe>"},
        {"a text in another encoding is written anew",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r xmlns=\"urn:r\"><c>caf\xE9</c><e/></r>", "c",
         nfe::xml::TNamespaces::Usados, "<c xmlns=\"urn:r\">café</c>"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::string erro;
        const auto doc = nfe::xml::ParseXmlSafely(c.texto, erro);
        ASSERT_TRUE(doc) << erro;
        const xmlNode* el = Primeiro(doc, c.elemento.c_str());
        ASSERT_NE(el, nullptr);
        EXPECT_EQ(nfe::xml::TextoDoElemento(c.texto, el, c.modo), c.esperado);
        // the same element, as libxml2 writes it, means the same
        TIbiraXmlDocument a, b;
        a.LoadFromXml(nfe::xml::TextoDoElemento(c.texto, el, c.modo));
        b.LoadFromXml(nfe::xml::ElementoIsolado(el, c.modo));
        EXPECT_EQ(a.Xml(), b.Xml());
    }
}
