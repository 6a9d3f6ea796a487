/*
 * Checks that every text libxml2 refuses comes back from ParseXmlSafely as one line: a Portuguese
 * sentence about what is wrong in the text, then libxml2's own message in parentheses. A helper
 * parses each text, requires a null result and returns the error string the parser filled. A
 * table-driven test then checks the start and the end of each message separately. A second test
 * calls FraseDoErroDoParser and ErroDoParserEmPortugues directly, for a code with no sentence and
 * for a libxml2 message that spans lines.
 */
#include "nfe/xml/erros_do_parser.h"

#include <gtest/gtest.h>
#include <libxml/xmlerror.h>

#include <string>

#include "nfe/xml/parse_seguro.h"

namespace {

// The null check is non-fatal, so a text that parses is reported with the text itself as context,
// and its error string is still returned so the caller's checks run too.
std::string ErroDoParse(const std::string& texto) {
    std::string erro;
    EXPECT_EQ(nfe::xml::ParseXmlSafely(texto, erro), nullptr) << texto;
    return erro;
}

}  // namespace

// A text the parser refuses is told in Portuguese, what is wrong in the text and not in the
// parser's terms, and libxml2's own words follow as detail, on one line: a malformed note, tag,
// attribute, comment, processing instruction, CDATA section, entity reference or character.
TEST(ErrosDoParser, EachMalformedTextIsToldInPortugueseWithLibxml2sWordsAsDetail) {
    // Each case holds a label for SCOPED_TRACE, the input, the whole Portuguese sentence expected
    // at the start, and only the tail of libxml2's message. Because only the tail is compared, the
    // table need not repeat whatever libxml2 writes before it.
    const struct {
        const char* nome;
        std::string texto;
        std::string frase, libxml2;  // the sentence; how libxml2's message ends
    } casos[] = {
        {"text before the root", "isto não é xml",
         "O texto está vazio ou não começa com um elemento XML (falta o \"<\" da primeira tag)",
         "Start tag expected, '<' not found"},
        {"tags closed out of order", "<NFe>\n<b></NFe>",
         "Uma tag de fechamento não corresponde à tag aberta (elementos trocados ou não fechados)",
         "Opening and ending tag mismatch: b line 2 and NFe"},
        {"a note cut short", "<NFe><xNome>abc",
         "O texto termina antes de fechar um elemento (falta a sua tag de fechamento)",
         "Premature end of data in tag xNome line 1"},
        {"a second root", "<NFe/><NFe/>", "Há conteúdo depois do fim do elemento raiz do documento",
         "Extra content at the end of the document"},
        {"a start tag left open", "<NFe><b", "Uma tag não termina com \">\"",
         "Couldn't find end of Start Tag b line 1"},
        {"an end tag left open", "<NFe></NFe", "Uma tag não termina com \">\"", "expected '>'"},
        {"a loose < in the text", "<NFe>1 < 2</NFe>",
         "Falta um nome válido de elemento, de atributo ou de entidade: um \"<\" ou um \"&\" soltos no texto se "
         "escrevem &lt; e &amp;",
         "StartTag: invalid element name"},
        {"two attributes without a blank between", "<NFe a='1'b='2'/>",
         "Uma tag ou instrução está malformada: falta um espaço onde o XML o exige (entre dois atributos, por "
         "exemplo)",
         "attributes construct error"},
        {"an attribute without quotes", "<NFe versao=4.00/>", "O valor de um atributo não está entre aspas",
         "AttValue: \" or ' expected"},
        {"an attribute without a value", "<NFe versao/>", "Um atributo não tem valor (falta =\"...\")",
         "mandates value for attribute versao"},
        {"an attribute twice", "<NFe versao='4.00' versao='3.10'/>", "Um elemento tem o mesmo atributo duas vezes",
         "Attribute versao redefined"},
        {"a < in an attribute", "<NFe obs='a<b'/>", "O valor de um atributo contém \"<\", que ali se escreve &lt;",
         "Unescaped '<' not allowed in attributes values"},
        {"a loose & in the text", "<xNome>Pão & Cia</xNome>",
         "Falta um nome válido de elemento, de atributo ou de entidade: um \"<\" ou um \"&\" soltos no texto se "
         "escrevem &lt; e &amp;",
         "xmlParseEntityRef: no name"},
        {"an entity reference without its ;", "<xNome>P&amp Cia</xNome>",
         "Uma referência de entidade não termina com \";\": um \"&\" no texto se escreve &amp;",
         "EntityRef: expecting ';'"},
        {"an entity nothing declares", "<xNome>&nbsp;</xNome>",
         "O XML usa uma entidade que não foi declarada (só &lt;, &gt;, &amp;, &quot; e &apos; existem sem "
         "declaração)",
         "Entity 'nbsp' not defined"},
        {"a reference to a character XML forbids", "<xNome>&#0;</xNome>",
         "O XML contém um caractere que o XML não permite (um caractere de controle, uma referência &#...; a um "
         "deles, ou um byte que não é da codificação do texto)",
         "xmlParseCharRef: invalid xmlChar value 0"},
        {"a control character", "<xNome>a\x01</xNome>",
         "O XML contém um caractere que o XML não permite (um caractere de controle, uma referência &#...; a um "
         "deles, ou um byte que não é da codificação do texto)",
         "PCDATA invalid Char value 1"},
        {"a hexadecimal reference without digits", "<xNome>&#xZZ;</xNome>",
         "Uma referência de caractere hexadecimal (&#x...;) não tem um número hexadecimal válido",
         "CharRef: invalid hexadecimal value"},
        {"a comment with two hyphens", "<NFe><!-- lote -- 12 --></NFe>",
         "Um comentário contém \"--\", que o XML não permite dentro de um comentário",
         "Double hyphen within comment: <!-- lote"},
        {"a comment left open", "<NFe/><!-- lote 12", "Um comentário não termina (falta o \"-->\")",
         "Comment not terminated"},
        {"an instruction left open", "<NFe><?pdv lote 12</NFe>",
         "Uma instrução de processamento (<?...?>) não termina (falta o \"?>\")", "ParsePI: PI pdv never end ..."},
        {"an instruction without a name", "<? ?><NFe/>", "Uma instrução de processamento (<?...?>) não tem nome",
         "xmlParsePI : no target name"},
        {"a CDATA section left open", "<NFe><![CDATA[lote</NFe>", "Uma seção CDATA não termina (falta o \"]]>\")",
         "CData section not finished lote</NF"},
        {"a CDATA end in the text", "<NFe>]]></NFe>",
         "O texto contém \"]]>\" fora de uma seção CDATA (ali se escreve ]]&gt;)",
         "Sequence ']]>' not allowed in content"},
    };
    // Some cases share one sentence, such as the loose "<" and the loose "&", or the forbidden
    // character reference and the control character. Different libxml2 messages can therefore lead
    // with the same Portuguese text.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string erro = ErroDoParse(c.texto);
        // rfind with a start position of 0 can only match at offset 0, so it returns 0 exactly
        // when erro begins with the sentence followed by " (libxml2: ", and npos otherwise; this
        // makes it a starts-with test.
        EXPECT_EQ(erro.rfind(c.frase + " (libxml2: ", 0), 0u) << erro;
        // Together with the prefix check, this pins libxml2's wording between " (libxml2: " and a
        // closing ")" that ends the string. A trailing newline left in the message would make this
        // fail.
        EXPECT_TRUE(erro.ends_with(c.libxml2 + ")")) << erro;
    }
}

// A code without a sentence of its own still leads in Portuguese; a message libxml2 writes over
// lines is put on one.
TEST(ErrosDoParser, ACodeWithoutASentenceStillLeadsInPortuguese) {
    // XML_ERR_EXT_ENTITY_STANDALONE serves as a code with no sentence of its own, so
    // FraseDoErroDoParser returns null for it.
    EXPECT_EQ(nfe::xml::FraseDoErroDoParser(XML_ERR_EXT_ENTITY_STANDALONE), nullptr);
    // Without a sentence, the generic "O XML está malformado" leads, and libxml2's trailing
    // newline is dropped.
    EXPECT_EQ(nfe::xml::ErroDoParserEmPortugues(XML_ERR_EXT_ENTITY_STANDALONE, "Some message\n"),
              "O XML está malformado (libxml2: Some message)");
    // The inner newline becomes one space and the last one is dropped, so "UTF-8\nBytes: 0xFF\n"
    // ends up as "UTF-8 Bytes: 0xFF". The expected sentence is taken from FraseDoErroDoParser
    // rather than written out again.
    EXPECT_EQ(nfe::xml::ErroDoParserEmPortugues(XML_ERR_INVALID_CHAR, "Input is not proper UTF-8\nBytes: 0xFF\n"),
              std::string(nfe::xml::FraseDoErroDoParser(XML_ERR_INVALID_CHAR)) +
                  " (libxml2: Input is not proper UTF-8 Bytes: 0xFF)");
}
