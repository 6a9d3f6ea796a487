/*
 * Checks the text-level XML helpers with Google Test: finding the encoding and the leading
 * declaration, removing or inserting declarations in single documents and in batches, converting
 * to and from UTF-8, escaping and unescaping entities, extracting element content and stripping
 * tags. Each expectation compares the result for a literal input, so no state is shared between
 * cases. Table loops attach the input to any failure, through SCOPED_TRACE or a streamed operand.
 */
#include "nfe/xml/xml_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Exact bytes, double quotes included, of the declaration that the conversion functions emit; many
// cases prepend it or expect it back unchanged.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

TEST(XmlText, EncodingAndDeclaration) {
    EXPECT_TRUE(XmlEhUTF8(kDecl + "<a/>"));
    EXPECT_TRUE(XmlEhUTF8("<?xml version='1.0' ENCODING='Utf-8'?>"));
    EXPECT_FALSE(XmlEhUTF8(std::string(50, ' ') + kDecl));
    // A declaration without an encoding attribute stays false, even though utf-8 and encoding both
    // appear later in the text.
    EXPECT_FALSE(XmlEhUTF8("<?xml version=\"1.0\"?><!-- utf-8 --> encoding"));
    // only a declaration names the encoding
    EXPECT_FALSE(XmlEhUTF8("<a><!-- encoding=\"utf-8\" --></a>"));

    EXPECT_TRUE(PossuiBOM("\xEF\xBB\xBF<a/>"));
    EXPECT_FALSE(PossuiBOM("\xEF\xBB"));
    EXPECT_EQ(RetirarBOM("\xEF\xBB\xBF<a/>"), "<a/>");
    EXPECT_EQ(RetirarBOM("<a/>"), "<a/>");

    // A declaration is what begins a text, after a byte-order mark and blanks; the same
    // characters anywhere else are the document's content.
    const struct {
        // texto is the input and declaracao the exact text ObterDeclaracaoXml must return, empty
        // when the text has none.
        std::string texto, declaracao;
    } casos[] = {
        {kDecl + "<a/>", kDecl},
        {"\xEF\xBB\xBF \r\n" + kDecl + "<a/>", kDecl},
        {"<?xml version=\"1.0\"?>\n<?xml version=\"1.1\"?>", "<?xml version=\"1.0\"?>"},
        {"x<?pi a?><?xml version=\"1.0\"?>", ""},
        {"<?pi a?><a/>", ""},  // a processing instruction is none
        {"<a><![CDATA[" + kDecl + "]]></a>", ""},
        {"<a><!-- " + kDecl + " --></a>", ""},
        {"<?xml ", ""},
        {"<?xml?><a/>", ""},
        {"<a/>", ""},
    };
    // Only the first three rows expect a declaration, and where there are two only the first
    // counts. The others start with text or a processing instruction, hide it in CDATA or a
    // comment, leave it unclosed, give it no attributes or have none.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(ObterDeclaracaoXml(c.texto), c.declaracao);
        // Where nothing was found, removal must give the text back unchanged with either value of
        // the second argument.
        if (c.declaracao.empty()) {
            EXPECT_EQ(RemoverDeclaracaoXml(c.texto), c.texto);
            EXPECT_EQ(RemoverDeclaracaoXml(c.texto, true), c.texto);
        }
    }
    // Only the declaration itself goes; the mark and the blank before it stay in place.
    EXPECT_EQ(RemoverDeclaracaoXml("\xEF\xBB\xBF " + kDecl + "<a/>"), "\xEF\xBB\xBF <a/>");

    // every document's own, and only that: not the one inside the first document's CDATA
    const std::string lote = kDecl + "<NFe>1</NFe>" + kDecl + "<NFe>2</NFe>";
    EXPECT_EQ(RemoverDeclaracaoXml(lote, true), "<NFe>1</NFe><NFe>2</NFe>");
    EXPECT_EQ(RemoverDeclaracaoXml(lote, false), "<NFe>1</NFe>" + kDecl + "<NFe>2</NFe>");
    // The declaration inside CDATA is content and survives, as does the CRLF between the two
    // documents.
    EXPECT_EQ(RemoverDeclaracaoXml(kDecl + "<NFe><![CDATA[" + kDecl + "]]></NFe>\r\n" + kDecl + "<NFe>2</NFe>", true),
              "<NFe><![CDATA[" + kDecl + "]]></NFe>\r\n<NFe>2</NFe>");
    // what the parser cannot read stays as it is
    EXPECT_EQ(RemoverDeclaracaoXml(kDecl + "<NFe>1</NFe> texto " + kDecl, true), "<NFe>1</NFe> texto " + kDecl);

    EXPECT_EQ(InserirDeclaracaoXml("<a/>", kDecl), kDecl + "<a/>");
    // An existing declaration is kept and the one passed in is ignored.
    EXPECT_EQ(InserirDeclaracaoXml(kDecl + "<a/>", "<?xml version=\"1.0\"?>"), kDecl + "<a/>");
    EXPECT_EQ(InserirDeclaracaoXml("<a/>", "xml"), "<a/>");
    EXPECT_EQ(InserirDeclaracaoXml("<?pi a?><a/>", kDecl), kDecl + "<?pi a?><a/>");
}

// Every case expects kDecl followed by the body recoded to UTF-8 from the encoding the input
// declares. Without a declaration, bytes that are not valid UTF-8 are read one per character.
TEST(XmlText, ConversionToAndFromUtf8) {
    // a document declared ISO-8859-1 whose bytes are Latin-1
    EXPECT_EQ(ConverterXmlParaUTF8("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>a\xE7\xE3o</a>"),
              kDecl + "<a>ação</a>");
    EXPECT_EQ(ConverterXmlParaUTF8("<a>ação</a>"), kDecl + "<a>ação</a>");
    // read as it declares, even where its bytes would read as UTF-8
    EXPECT_EQ(ConverterXmlParaUTF8("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>JO\xC3\xA9</a>"),
              kDecl + "<a>JOÃ©</a>");
    // Byte 0x80 becomes the euro sign under the declared windows-1252.
    EXPECT_EQ(ConverterXmlParaUTF8("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80</a>"), kDecl + "<a>€</a>");
    // an encoding nobody knows: UTF-8 when valid, else Windows-1252
    EXPECT_EQ(ConverterXmlParaUTF8("<?xml version=\"1.0\" encoding=\"X-NENHUMA\"?><a>\xE7</a>"), kDecl + "<a>ç</a>");
    // what is inside the document stays, and a byte-order mark does not follow the declaration
    EXPECT_EQ(ConverterXmlParaUTF8("<a><?pi x?>a\xE7\xE3o</a>"), kDecl + "<a><?pi x?>ação</a>");
    EXPECT_EQ(ConverterXmlParaUTF8("<?xml version=\"1.0\"?><a><![CDATA[<?xml version=\"1.0\"?>]]></a>"),
              kDecl + "<a><![CDATA[<?xml version=\"1.0\"?>]]></a>");
    EXPECT_EQ(ConverterXmlParaUTF8("\xEF\xBB\xBF<a/>"), kDecl + "<a/>");
    const std::string utf8 = kDecl + "<a>\xC3\xA7</a>";
    EXPECT_EQ(ConverterXmlParaUTF8(utf8), utf8);

    // ConverterXmlParaNativo removes the declaration. The body reads as ç whether it comes as
    // UTF-8 or as the single byte 0xE7, which is not valid UTF-8 despite the declaration.
    EXPECT_EQ(ConverterXmlParaNativo(kDecl + "<a>\xC3\xA7</a>"), "<a>ç</a>");
    EXPECT_EQ(ConverterXmlParaNativo(kDecl + "<a>\xE7</a>"), "<a>ç</a>");
    EXPECT_EQ(ConverterXmlParaNativo("<a>x</a>"), "<a>x</a>");
    EXPECT_EQ(ConverterXmlParaNativo(kDecl + "<a><?pi x?></a>"), "<a><?pi x?></a>");
}

struct Caso {
    std::string entrada, esperado;
};

TEST(XmlText, ParseTextoXml) {
    // By default the five special characters are escaped, the apostrophe as &#39; and not as
    // &apos;.
    EXPECT_EQ(ParseTextoXml("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
    const std::vector<Caso> casos = {
        {"&amp;lt;nfeProc versao=&quot;4.00&quot;&amp;gt;", "<nfeProc versao=\"4.00\">"},
        {"&lt;nfeProc&gt;", "<nfeProc>"},
        {"S&atilde;o Jo&atilde;o &#45; A&ccedil;&Uacute;CAR &apos;x&#39;", "São João - AçÚCAR 'x'"},
        {"caf\xE9", "café"},  // not UTF-8: read as Windows-1252
    };
    // With both flags true the text is decoded instead. A doubly escaped text is decoded twice
    // (&amp;lt; gives <), named and numeric entities are decoded alike, and bytes that are not
    // UTF-8 are read as Windows-1252.
    for (const auto& c : casos) EXPECT_EQ(ParseTextoXml(c.entrada, true, true), c.esperado) << c.entrada;
    EXPECT_EQ(ParseTextoXml("&lt;a&gt;", true, false), "<a>");
}

TEST(XmlText, DecodificarEntidadesHtml) {
    const std::vector<Caso> casos = {
        {"caf&#233; caf&#xE9; caf&#XE9;", "café café café"},
        {"a&nbsp;b", "a b"},
        {"&eacute;&Ccedil;&euro;&copy;&#39;", "éÇ€©'"},
        {"&desconhecida; & sem ponto", "&desconhecida; & sem ponto"},
        {"&#; &#x; &#abc; &#xZZ;", "&#; &#x; &#abc; &#xZZ;"},
        {"&#128512; &#x1F600;", "\xF0\x9F\x98\x80 \xF0\x9F\x98\x80"},  // above U+FFFF: whole
        {"&#xD800; &#1114112; &#0;", "&#xD800; &#1114112; &#0;"},
        {"x&amp;y&lt;", "x&y<"},
    };
    // Decimal and hexadecimal references, with either case of x, and named entities are decoded,
    // and a code point above U+FFFF becomes one four-byte UTF-8 sequence. Unknown names, a bare &,
    // malformed references, a surrogate, a value past U+10FFFF and &#0; are left as written.
    for (const auto& c : casos) EXPECT_EQ(DecodificarEntidadesHtml(c.entrada), c.esperado) << c.entrada;
    EXPECT_EQ(ObterCaractereEntidade("&uuml;"), "ü");
    EXPECT_EQ(ObterCaractereEntidade("&UUML;"), "&UUML;");
}

TEST(XmlText, DecodificarConteudoXml) {
    const std::vector<Caso> casos = {
        {"  <![CDATA[a &amp; <b>]]>  ", "a &amp; <b>"},
        {" a &amp;lt; &quot;b&quot; &#39;c&#39; ", "a < \"b\" 'c'"},
        {"caf&#xE9; &#xe9;", "café é"},
        {"&#x20AC;", "€"},
        {"x&#xZZ;y", "xZZy"},
        {"sem fim &#x41", "sem fim A"},
    };
    // Surrounding blanks are trimmed, and CDATA content is returned verbatim with its entities
    // untouched. Unlike DecodificarEntidadesHtml, an invalid reference loses its &#x and ; but
    // keeps its characters, and a reference without a closing semicolon at the end is still
    // decoded.
    for (const auto& c : casos) EXPECT_EQ(DecodificarConteudoXml(c.entrada), c.esperado) << c.entrada;
}

TEST(XmlText, ExtrairConteudoTag) {
    const std::string soap =
        "<soap:Body><ns2:retConsSitNFe xmlns:ns2=\"urn:x\" versao=\"4.00\"><cStat>100</cStat>"
        "</ns2:retConsSitNFe></soap:Body>";
    // The fourth argument true lets the name match after a namespace prefix, ns2 here; only the
    // inner text is returned.
    EXPECT_EQ(ExtrairConteudoTag(soap, "retConsSitNFe", false, true, true), "<cStat>100</cStat>");
    EXPECT_EQ(ExtrairConteudoTag(soap, "retConsSitNFe", false, false, true), "");
    // The third argument true returns the whole element, including its start tag with attributes
    // and its end tag.
    EXPECT_EQ(ExtrairConteudoTag(soap, "retConsSitNFe", true, true, true),
              "<ns2:retConsSitNFe xmlns:ns2=\"urn:x\" versao=\"4.00\"><cStat>100</cStat></ns2:retConsSitNFe>");
    // The fifth argument true makes the name match ignore case; with it false, as next, cStat is
    // not found.
    EXPECT_EQ(ExtrairConteudoTag(soap, "CSTAT", false, false, true), "100");
    EXPECT_EQ(ExtrairConteudoTag(soap, "CSTAT", false, false, false), "");

    // a longer name, or a line break after the name, is not the element
    EXPECT_EQ(ExtrairConteudoTag("<nfeProcX>1</nfeProcX>", "nfeProc", false, false, true), "");
    // A line break after the name does not count as the separator before attributes.
    EXPECT_EQ(ExtrairConteudoTag("<nfeProc\nversao=\"4.00\">1</nfeProc>", "nfeProc", false, false, true), "");
    EXPECT_EQ(ExtrairConteudoTag("<nfeProcX/><nfeProc a=\"1\">2</nfeProc>", "nfeProc"), "2");
    EXPECT_EQ(ExtrairConteudoTag("<a></a>", "a"), "");
    EXPECT_EQ(ExtrairConteudoTag("<a>sem fim", "a", false, false), "");
    EXPECT_EQ(ExtrairConteudoTag("<a>sem fim", "a", true, false), "");
    EXPECT_EQ(ExtrairConteudoTag("", "a"), "");

    // Names are tried in order and the first one found answers. nfeResultMsg is absent, so
    // retConsSitNFe is matched despite its prefix.
    EXPECT_EQ(ExtrairConteudoPrimeiraTag({"nfeResultMsg", "retConsSitNFe"}, soap), "<cStat>100</cStat>");
    EXPECT_EQ(ExtrairConteudoPrimeiraTag({"x", "y"}, soap), "");
}

TEST(XmlText, RetirarTagsAndObterProximaTag) {
    EXPECT_EQ(RetirarTags("<a>x<B>y</B></a>"), "xy");
    EXPECT_EQ(RetirarTags("1 < 2 <i>sim</i>"), "1 < 2 sim");
    EXPECT_EQ(RetirarTags("sem tags >"), "sem tags >");
    int pos = -1;
    // The start position is 1-based. The tag comes back lower-cased, and pos receives its 1-based
    // start: 3 for the < at index 2.
    EXPECT_EQ(ObterProximaTag("ab<X a='1'>c", 1, pos), "<x a='1'>");
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(ObterProximaTag("ab<x", 1, pos), "");
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(ObterProximaTag("<a><b>", 2, pos), "<b>");
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(SubstituirTexto("aXbXc", "X", "--"), "a--b--c");
    EXPECT_EQ(SubstituirTexto("abc", "", "-"), "abc");
}

}  // namespace
