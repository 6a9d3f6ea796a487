/*
 * Drives TIbiraXmlWriter through a small subclass to check how AddNode formats, length-checks and
 * escapes typed values and which alerts it records. It also checks how options and a default
 * prefix change the output, and how CNPJ/CPF and Signature elements are built. The reading side is
 * covered too: ObterConteudoTag turning text back into typed values, its hook, LerCNPJCPF,
 * LerSignature and AjustarTextoXml. Most cases use a fresh Writer so its alert list holds that
 * case's alerts alone; the options test keeps one writer so each setting carries into later calls.
 */
#include "nfe/xml/xml_writer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nfe/xml/campo.h"
#include "platform/datetime.h"

namespace {

using T = TIbiraTipoCampo;

// GerarXml is overridden only to report success. Campo calls AddNode with a fixed ID, tag and
// description, so every alert starts with kPre.
class Writer : public TIbiraXmlWriter {
public:
    Writer() : TIbiraXmlWriter(std::make_unique<TIbiraXmlWriterOptions>()) {}
    bool GerarXml() override { return true; }
    // The element's text, "<none>" when AddNode gave nothing.
    std::string Campo(T tipo, int min, int max, int oc, const TIbiraVariant& v, std::string_view attr = {}) {
        // The true argument is the cleanup flag that the blank-character test varies.
        auto n = AddNode(tipo, "ID1", "tag", min, max, oc, v, "Desc", true, attr);
        return n ? n->OuterXml() : "<none>";
    }
};

// Alert prefix built from ID1, tag and Desc; %TAGNIVEL% is stored unexpanded.
const std::string kPre = "TAG:%TAGNIVEL% ID:ID1/tag(Desc) - ";

struct Caso {
    T tipo;
    int min, max, oc;
    TIbiraVariant valor;
    std::string xml, alerta;
};

TEST(XmlWriter, AddNodeFormatsChecksAndAlerts) {
    // A fixed instant gives known text for every date and time row.
    const auto data = plat::EncodeDateTime(2024, 5, 1, 10, 20, 30, 0);
    const std::vector<Caso> casos = {
        {T::tcInt, 2, 2, 1, 5, "<tag>05</tag>", ""},
        {T::tcInt, 2, 2, 0, 0, "<none>", ""},
        {T::tcInt, 2, 2, 1, 0, "<tag>00</tag>", ""},
        {T::tcInt, 1, 9, 1, "abc", "<tag>0</tag>", ""},
        {T::tcInt64, 1, 15, 1, int64_t{123456789012}, "<tag>123456789012</tag>", ""},
        // a negative value is zero-filled after its sign, the sign counting in the width
        {T::tcInt, 3, 3, 1, -5, "<tag>-05</tag>", ""},
        {T::tcInt64, 4, 15, 1, int64_t{-7}, "<tag>-007</tag>", ""},
        {T::tcInt, 2, 2, 1, -5, "<tag>-5</tag>", ""},
        {T::tcNumStr, 3, 3, 1, "-5", "<tag>-05</tag>", ""},
        {T::tcDe2, 6, 15, 1, -1.5, "<tag>-001.50</tag>", ""},
        {T::tcDe2, 1, 15, 0, 0.0, "<none>", ""},
        {T::tcDe2, 1, 15, 1, 0.0, "<tag>0.00</tag>", ""},
        {T::tcDe2, 1, 15, 1, 10.125, "<tag>10.13</tag>", ""},
        // 18 significant digits, then half away from zero on that decimal text: 12.345 is held
        // as 12.3450000000000006, 2.005 as 2.00499999999999989, 1.99995 as 1.99994999999999989
        {T::tcDe2, 1, 15, 1, 12.345, "<tag>12.35</tag>", ""},
        {T::tcDe2, 1, 15, 1, -2.005, "<tag>-2.00</tag>", ""},
        {T::tcDe2, 1, 15, 1, -2.0051, "<tag>-2.01</tag>", ""},
        {T::tcDe4, 1, 15, 1, 1.99995, "<tag>1.9999</tag>", ""},
        {T::tcDe2, 1, 15, 1, 9.995000001, "<tag>10.00</tag>", ""},
        {T::tcDe2, 1, 15, 1, -0.001, "<tag>0.00</tag>", ""},
        {T::tcDe10, 1, 21, 1, 0.1, "<tag>0.1000000000</tag>", ""},
        {T::tcDe2, 1, 15, 1, "x", "<tag>0.00</tag>", ""},
        {T::tcDe2, 1, 4, 1, 12345.0, "<tag>12345.00</tag>", "Tamanho maior que o máximo permitido [12345]"},
        {T::tcStr, 1, 60, 1, "", "<tag/>", "Nenhum valor informado"},
        {T::tcStr, 0, 60, 1, "", "<tag/>", ""},
        {T::tcStr, 1, 60, 0, "  ", "<none>", ""},
        {T::tcStr, 1, 5, 1, "ABCDEFGHIJ", "<tag>ABCDEFGHIJ</tag>",
         "Tamanho maior que o máximo permitido [ABCDEFGHIJ]"},
        {T::tcStr, 2, 5, 1, "A", "<tag>A</tag>", ""},
        {T::tcStr, 3, 5, 1, "AB", "<tag>AB</tag>", "Tamanho menor que o mínimo permitido [AB]"},
        {T::tcStr, 1, 60, 1, "Ação  Útil\r\nlinha", "<tag>Acao Util;linha</tag>", ""},
        {T::tcStr, 1, 60, 1, "a<b & c", "<tag>a&lt;b &amp; c</tag>", ""},
        {T::tcStrOrig, 1, 60, 1, " x ", "<tag>x</tag>", ""},
        {T::tcNumStr, 3, 3, 1, "7", "<tag>007</tag>", ""},
        {T::tcEsp, 1, 8, 1, "5102", "<tag>5102</tag>", ""},
        {T::tcEsp, 1, 8, 1, "51A2", "<tag>51A2</tag>", "Conteúdo inválido"},
        {T::tcDat, 10, 10, 1, data, "<tag>2024-05-01</tag>", ""},
        {T::tcDat, 10, 10, 1, 0.0, "<tag/>", "Nenhum valor informado"},
        {T::tcDat, 10, 10, 0, 0.5, "<none>", ""},
        {T::tcDatHor, 19, 19, 1, data, "<tag>2024-05-01T10:20:30</tag>", ""},
        {T::tcDatCFe, 8, 8, 1, data, "<tag>20240501</tag>", ""},
        {T::tcDatVcto, 10, 10, 1, data, "<tag>01/05/2024</tag>", ""},
        {T::tcHor, 8, 8, 1, data, "<tag>10:20:30</tag>", ""},
        {T::tcHor, 8, 8, 0, 2.0, "<none>", ""},
        {T::tcHorCFe, 6, 6, 1, data, "<tag>102030</tag>", ""},
        {T::tcBool, 4, 5, 1, true, "<tag>true</tag>", ""},
        {T::tcBool, 4, 5, 0, false, "<tag>false</tag>", ""},
        {T::tcInt, 1, 2, -1, 5, "<none>", ""},
    };
    // A new writer per row, so the alert list holds that row's alerts alone.
    for (const auto& c : casos) {
        Writer w;
        EXPECT_EQ(w.Campo(c.tipo, c.min, c.max, c.oc, c.valor), c.xml) << c.valor.AsString();
        if (c.alerta.empty()) {
            // The streamed ListaDeAlertas()[0] is evaluated only when the expectation fails, that
            // is when the list is not empty, so it never reads an empty list.
            EXPECT_TRUE(w.ListaDeAlertas().empty()) << c.valor.AsString() << ": " << w.ListaDeAlertas()[0];
        } else {
            // ASSERT ends the whole test before [0] could read a list of the wrong size.
            ASSERT_EQ(w.ListaDeAlertas().size(), 1u) << c.valor.AsString();
            EXPECT_EQ(w.ListaDeAlertas()[0], kPre + c.alerta + ".");
        }
    }
}

TEST(XmlWriter, OptionsPrefixAttributeAndSomenteValidar) {
    Writer w;
    // SuprimirDecimais drops the fraction only when it is zero: 12.0 gives 12, while 12.5 keeps
    // two decimals.
    w.Opcoes().SuprimirDecimais(true);
    EXPECT_EQ(w.Campo(T::tcDe2, 1, 15, 1, 12.0), "<tag>12</tag>");
    EXPECT_EQ(w.Campo(T::tcDe2, 1, 15, 1, 12.5), "<tag>12.50</tag>");
    w.Opcoes().SuprimirDecimais(false).DecimalChar(',');
    EXPECT_EQ(w.Campo(T::tcDe2, 1, 15, 1, 1.5), "<tag>1,50</tag>");
    // With accent and blank removal off and LF as the break, the text keeps its accents and double
    // blank, and only CRLF becomes LF.
    w.Opcoes().RetirarAcentos(false).RetirarEspacos(false).QuebraLinha("\n");
    EXPECT_EQ(w.Campo(T::tcStr, 1, 60, 1, "São  Paulo\r\nSP"), "<tag>São  Paulo\nSP</tag>");
    // The last argument is written as raw attribute text in the start tag.
    EXPECT_EQ(w.Campo(T::tcStr, 1, 60, 1, "x", "versao=\"4.00\""), "<tag versao=\"4.00\">x</tag>");
    // A value already wrapped in CDATA is written without escaping.
    EXPECT_EQ(w.Campo(T::tcStr, 1, 60, 1, "<![CDATA[a&b]]>"), "<tag><![CDATA[a&b]]></tag>");
    // The default prefix goes on both the start and the end tag of elements added afterwards.
    w.PrefixoPadrao("ns");
    EXPECT_EQ(w.Campo(T::tcStr, 1, 60, 1, "x"), "<ns:tag>x</ns:tag>");

    Writer v;
    // SomenteValidar makes AddNode return no element while still recording alerts: one for the
    // over-long value and one for the empty one.
    v.Opcoes().SomenteValidar(true);
    EXPECT_EQ(v.Campo(T::tcStr, 1, 5, 1, "ABCDEFGHIJ"), "<none>");
    EXPECT_EQ(v.Campo(T::tcStr, 1, 5, 1, ""), "<none>");
    ASSERT_EQ(v.ListaDeAlertas().size(), 2u);
    EXPECT_EQ(v.ListaDeAlertas()[1], kPre + "Nenhum valor informado.");

    // the writer's own document: no declaration, no short empty tags, no indentation
    Writer d;
    d.Document().Root(d.CreateElement("a"));
    d.Document().Root()->AppendChild(d.AddNode(T::tcStr, "X", "b", 0, 1, 1, ""));
    // An empty string gives an explicit end tag, and Xml ends the document with one line feed.
    EXPECT_EQ(d.Document().Xml(), "<a><b></b></a>\n");
}

TEST(XmlWriter, CharactersXmlCannotCarryAreWrittenAsBlanks) {
    // 0x01, 0x08, 0x0B, 0x1F and U+FFFF are no XML 1.0 characters; TAB, LF and CR are
    const std::string valor = "a\x01" "b\x08" "c\x0B" "d\x1F" "e\tf\xEF\xBF\xBFg";
    struct C {
        bool acentos, limpeza;
        std::string texto;
    };
    // The four control bytes become blanks in every row. Only with both flags on is TAB a blank
    // and U+FFFF a ?; otherwise TAB stays and U+FFFF is a blank.
    for (const auto& c : std::vector<C>{
             {true, true, "a b c d e f?g"},  // TAB a blank, as every byte outside 32-126
             {false, true, "a b c d e\tf g"},
             {true, false, "a b c d e\tf g"},  // written as given, but for what XML cannot carry
             {false, false, "a b c d e\tf g"},
         }) {
        Writer w;
        w.Opcoes().RetirarAcentos(c.acentos).RetirarEspacos(false);
        w.Document().Root(w.CreateElement("r"));
        auto* n = w.Document().Root()->AppendChild(
            w.AddNode(T::tcStr, "ID1", "tag", 1, 60, 1, valor, "Desc", c.limpeza, "at=\"x\x08y\""));
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->Content(), c.texto) << c.acentos << c.limpeza;
        EXPECT_EQ(n->Attributes()["at"]->Content(), "x y");
        // the writer's output is well-formed
        TIbiraXmlDocument lido;
        // Loading the output back throws if any disallowed character reached the text.
        EXPECT_NO_THROW(lido.LoadFromXml(w.Document().Xml())) << w.Document().Xml();
    }
}

TEST(XmlWriter, CnpjCpfElements) {
    struct C {
        std::string numero;
        bool pad;
        int oc;
        std::string xml;
        std::vector<std::string> alertas;
    };
    // Punctuation is stripped and letters are kept. With padding on, a short number is zero-filled
    // on the left (12345 becomes the CPF 00000012345, and 13 digits a 14-wide CNPJ), and an alert
    // names the element whose check fails. With padding off, an empty number writes an empty CNPJ
    // silently, while a wrong length is alerted for CNPJ and again under the joint C02-C02a ID.
    const std::vector<C> casos = {
        {"123.456.789-09", true, 1, "<CPF>12345678909</CPF>", {}},
        {"12.345.678/0001-95", true, 1, "<CNPJ>12345678000195</CNPJ>", {}},
        {"", true, 1, "<CNPJ>00000000000000</CNPJ>", {"TAG:%TAGNIVEL% ID:C02/CNPJ(CNPJ) - Conteúdo inválido."}},
        {"", true, 0, "<none>", {}},
        {"", false, 1, "<CNPJ/>", {}},
        {"1234567800019", false, 1, "<CNPJ>1234567800019</CNPJ>",
         {"TAG:%TAGNIVEL% ID:C02/CNPJ(CNPJ) - Conteúdo inválido.",
          "TAG:%TAGNIVEL% ID:C02-C02a/CNPJ-CPF(CNPJ/CPF) - Conteúdo inválido."}},
        {"1234567800019", true, 1, "<CNPJ>01234567800019</CNPJ>",
         {"TAG:%TAGNIVEL% ID:C02/CNPJ(CNPJ) - Conteúdo inválido."}},
        {"12345", true, 1, "<CPF>00000012345</CPF>", {"TAG:%TAGNIVEL% ID:C02a/CPF(CPF) - Conteúdo inválido."}},
        {"12ABC34501DE35", true, 1, "<CNPJ>12ABC34501DE35</CNPJ>", {}},
    };
    for (const auto& c : casos) {
        Writer w;
        auto n = w.AddNodeCNPJCPF("C02", "C02a", c.numero, c.pad, c.oc);
        EXPECT_EQ(n ? n->OuterXml() : "<none>", c.xml) << c.numero;
        EXPECT_EQ(w.ListaDeAlertas(), c.alertas) << c.numero;
    }
    Writer w;
    // With true, an empty number gives an empty element and no alert.
    EXPECT_EQ(w.AddNodeCNPJ("E02", "", true, 1600)->OuterXml(), "<CNPJ/>");
    EXPECT_TRUE(w.ListaDeAlertas().empty());
    // Lower-case letters are upper-cased and punctuation removed, with no alert.
    EXPECT_EQ(w.AddNodeCNPJ("E02", "12.abc.345/01de-35", true)->OuterXml(), "<CNPJ>12ABC34501DE35</CNPJ>");
    EXPECT_TRUE(w.ListaDeAlertas().empty());
    // With false, an empty number gives no element but one alert, described as CNPJ(MF).
    EXPECT_EQ(w.AddNodeCNPJ("E02", "", false), nullptr);
    ASSERT_EQ(w.ListaDeAlertas().size(), 1u);
    EXPECT_EQ(w.ListaDeAlertas()[0], "TAG:%TAGNIVEL% ID:E02/CNPJ(CNPJ(MF)) - Conteúdo inválido.");
}

TEST(XmlWriter, SignatureElementTextAndReading) {
    TSignature s;
    s.URI = "#NFe123";
    s.DigestValue = "ZGln";
    s.SignatureValue = "c2ln";
    s.X509Certificate = "Y2VydA==";
    Writer w;
    // Written through the document, every empty element of the tree gets an explicit end tag.
    auto el = w.GerarSignature(s);
    const std::string esperado =
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
        "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"></CanonicalizationMethod>"
        "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"></SignatureMethod>"
        "<Reference URI=\"#NFe123\"><Transforms>"
        "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"></Transform>"
        "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"></Transform></Transforms>"
        "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"></DigestMethod>"
        "<DigestValue>ZGln</DigestValue></Reference></SignedInfo><SignatureValue>c2ln</SignatureValue>"
        "<KeyInfo><X509Data><X509Certificate>Y2VydA==</X509Certificate></X509Data></KeyInfo></Signature>";
    w.Document().Root(std::move(el));
    EXPECT_EQ(w.Document().Xml(), esperado + "\n");

    // GerarXML is a separate text form whose empty elements close as /> or as a blank and />, so
    // it is searched rather than compared whole.
    const std::string texto = s.GerarXML();
    EXPECT_NE(texto.find("<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue>ZGln"),
              std::string::npos);
    EXPECT_NE(texto.find("<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"),
              std::string::npos);

    // the text form parses, and reading it back gives the same summary
    TIbiraXmlDocument doc;
    // The content between the first > and the last </Signature> is rewrapped under a ds prefix
    // inside an NFe root, to check reading a prefixed signature.
    doc.LoadFromXml("<NFe><ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">" +
                    texto.substr(texto.find('>') + 1, texto.rfind("</Signature>") - texto.find('>') - 1) +
                    "</ds:Signature></NFe>");
    TSignature lida;
    // FindAnyNs finds the element despite its ds prefix.
    LerSignature(doc.Root()->Childrens().FindAnyNs("Signature"), lida);
    EXPECT_EQ(lida.URI, "#NFe123");
    EXPECT_EQ(lida.DigestValue, "ZGln");
    EXPECT_EQ(lida.SignatureValue, "c2ln");
    EXPECT_EQ(lida.X509Certificate, "Y2VydA==");
    TSignature copia;
    // Assign copies the fields read, so both objects give the same text.
    copia.Assign(lida);
    EXPECT_EQ(copia.GerarXML(), lida.GerarXML());
    copia.Clear();
    EXPECT_EQ(copia.URI, "");
    LerSignature(nullptr, copia);
}

TEST(XmlWriter, ObterConteudoTagReadsTypedValues) {
    TIbiraXmlDocument doc;
    doc.LoadFromXml(
        "<r><i>-15</i><d>1,234</d><m>1.234,56</m><b>1</b><bt>TRUE</bt><dh>2024-05-01T10:20:30-03:00</dh>"
        "<dt>2024-05-01</dt><v>01/05/2024</v><h>10:20</h><hc>102030</hc><z>0000-00-00</z><zz>2024-05-01Z</zz>"
        "<bol>01052024</bol><ym>2024-05</ym><x>abc</x><e> texto </e><big>99999999999</big>"
        "<neg>-9000000000</neg><sinal>+7</sinal><meio>1-5</meio></r>");
    // k finds a direct child of the root by name; fmt prints the date-time held in a variant's
    // double.
    auto k = [&](const char* n) { return doc.Root()->Childrens().Find(n); };
    auto fmt = [](const TIbiraVariant& v) { return plat::FormatDateTime("yyyy-mm-dd hh:nn:ss", v.AsDouble()); };
    EXPECT_EQ(ObterConteudoTag(k("i"), T::tcInt).AsInt64(), -15);
    // A single comma is the decimal separator, so 1,234 reads as 1.234. With both marks the point
    // groups thousands, so 1.234,56 is 1234.56.
    EXPECT_DOUBLE_EQ(ObterConteudoTag(k("d"), T::tcDe2).AsDouble(), 1.234);
    EXPECT_DOUBLE_EQ(ObterConteudoTag(k("m"), T::tcDe2).AsDouble(), 1234.56);
    EXPECT_DOUBLE_EQ(ObterConteudoTag(k("x"), T::tcDe2).AsDouble(), 0);
    EXPECT_DOUBLE_EQ(ObterConteudoTag(nullptr, T::tcDe2).AsDouble(), 0);
    // '1' reads as false, while 'TRUE' reads as true.
    EXPECT_FALSE(ObterConteudoTag(k("b"), T::tcBool).AsBoolean());
    EXPECT_TRUE(ObterConteudoTag(k("bt"), T::tcBool).AsBoolean());
    // The -03:00 offset does not shift the time: 10:20:30 is read as written.
    EXPECT_EQ(fmt(ObterConteudoTag(k("dh"), T::tcDatHor)), "2024-05-01 10:20:30");
    EXPECT_EQ(fmt(ObterConteudoTag(k("dt"), T::tcDat)), "2024-05-01 00:00:00");
    // A trailing Z on a date is accepted. A year and month alone read as the first of the month,
    // and tcDatBol reads day, month and year without separators.
    EXPECT_EQ(fmt(ObterConteudoTag(k("zz"), T::tcDat)), "2024-05-01 00:00:00");
    EXPECT_EQ(fmt(ObterConteudoTag(k("v"), T::tcDatVcto)), "2024-05-01 00:00:00");
    EXPECT_EQ(fmt(ObterConteudoTag(k("ym"), T::tcDat)), "2024-05-01 00:00:00");
    EXPECT_EQ(fmt(ObterConteudoTag(k("bol"), T::tcDatBol)), "2024-05-01 00:00:00");
    // Hours and minutes without seconds give 00 seconds.
    EXPECT_EQ(plat::FormatDateTime("hh:nn:ss", ObterConteudoTag(k("h"), T::tcHor).AsDouble()), "10:20:00");
    EXPECT_EQ(plat::FormatDateTime("hh:nn:ss", ObterConteudoTag(k("hc"), T::tcHorCFe).AsDouble()), "10:20:30");
    // An all-zero date reads as 0 instead of failing, as does a missing node.
    EXPECT_DOUBLE_EQ(ObterConteudoTag(k("z"), T::tcDat).AsDouble(), 0);
    EXPECT_DOUBLE_EQ(ObterConteudoTag(nullptr, T::tcDatHor).AsDouble(), 0);
    EXPECT_EQ(ObterConteudoTag(k("e"), T::tcStr).AsString(), "texto");
    // tcInt gives 0 for values it cannot hold, where tcInt64 keeps them.
    EXPECT_EQ(ObterConteudoTag(k("big"), T::tcInt).AsInt64(), 0);
    EXPECT_EQ(ObterConteudoTag(k("big"), T::tcInt64).AsInt64(), 99999999999);
    EXPECT_EQ(ObterConteudoTag(k("neg"), T::tcInt).AsInt64(), 0);
    EXPECT_EQ(ObterConteudoTag(k("neg"), T::tcInt64).AsInt64(), -9000000000);
    EXPECT_EQ(ObterConteudoTag(k("sinal"), T::tcInt).AsInt64(), 7);
    EXPECT_EQ(ObterConteudoTag(k("meio"), T::tcInt).AsInt64(), 15);  // only a leading sign counts
    // Unlike numbers, unparseable dates and times throw EConvertError.
    EXPECT_THROW(ObterConteudoTag(k("x"), T::tcDat), plat::EConvertError);
    EXPECT_THROW(ObterConteudoTag(k("x"), T::tcHor), plat::EConvertError);

    k("i")->FloatIsIntString(true);
    TIbiraXmlDocument d2;
    d2.LoadFromXml("<r><a>12345</a><b>5</b></r>");
    auto* a = d2.Root()->Childrens().Find("a");
    auto* b = d2.Root()->Childrens().Find("b");
    // FloatIsIntString makes the text a count of the smallest decimal unit: 12345 under tcDe2 is
    // 123.45, and 5 under tcDe3 is 0.005.
    a->FloatIsIntString(true);
    b->FloatIsIntString(true);
    EXPECT_DOUBLE_EQ(ObterConteudoTag(a, T::tcDe2).AsDouble(), 123.45);
    EXPECT_DOUBLE_EQ(ObterConteudoTag(b, T::tcDe3).AsDouble(), 0.005);

    // The hook runs before conversion. Setting tratado to true makes r the result, so abc reads as
    // gancho instead of throwing. Left false, normal conversion proceeds and ' texto ' is still
    // trimmed.
    OnObterConteudoTag = [](const TIbiraXmlNode*, TIbiraTipoCampo, const std::string& t, bool& tratado,
                            TIbiraVariant& r) {
        tratado = t == "abc";
        r = "gancho";
    };
    EXPECT_EQ(ObterConteudoTag(k("x"), T::tcDat).AsString(), "gancho");
    EXPECT_EQ(ObterConteudoTag(k("e"), T::tcStr).AsString(), "texto");
    // The hook is global, so it is cleared for later tests.
    OnObterConteudoTag = nullptr;

    TIbiraXmlDocument p;
    p.LoadFromXml("<dest><CNPJ> </CNPJ><CPF>12345678909</CPF><x a=\" v \"/></dest>");
    // A CNPJ of blanks is passed over and the CPF returned.
    EXPECT_EQ(LerCNPJCPF(p.Root()), "12345678909");
    // Attribute values are trimmed; a null attribute gives an empty string.
    EXPECT_EQ(ObterConteudoAtributo(p.Root()->Childrens().Find("x")->Attributes()["a"]), "v");
    EXPECT_EQ(ObterConteudoAtributo(nullptr), "");
}

TEST(XmlWriter, AjustarTextoXml) {
    struct C {
        std::string entrada, saida;
    };
    // By default letters map to ASCII look-alikes (× to x, ÷ to /, Ø to 0, Þ to b, ß to B), blank
    // runs collapse, and each CRLF, CR or LF becomes ;. Ends are trimmed and control bytes become
    // blanks. The euro sign and the dash are dropped, and the emoji becomes ?.
    for (const auto& c : std::vector<C>{
             {"ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞß", "AAAAAAACEEEEIIIIDNOOOOOx0UUUUYbB"},
             {"àáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ", "aaaaaaaceeeeiiiionooooo/0uuuuyby"},
             {"  a   b\tc\r\nd\re\nf  ", "a b c;d;e;f"},
             {"€ 5 — ok 😀", "5 ok ?"},
             {"a\x08" "b\x01" "c\x7F", "a b c"},
             {"   ", ""},
         })
        EXPECT_EQ(AjustarTextoXml(c.entrada), c.saida) << c.entrada;
    // The last argument replaces the ; written for line breaks.
    EXPECT_EQ(AjustarTextoXml("a\r\nb", true, true, "\n"), "a\nb");
    EXPECT_EQ(AjustarTextoXml("ção  x", false, false, ";"), "ção  x");
    // Even with both flags off, a control byte becomes a blank while TAB is kept.
    EXPECT_EQ(AjustarTextoXml("a\x08\tb", false, false, ";"), "a \tb");
}

}  // namespace
