// What stands before a document, read off the bytes: marks, blanks, declarations (between
// documents also comments and instructions), in the form the text is written in.
#include "nfe/xml/inicio_do_documento.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using nfe::xml::TForma;
using nfe::xml::TInicioDoDocumento;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A text in UTF-16 (little-endian unless `be`), from its characters in UTF-8 (ASCII here).
std::string Utf16(const std::string& ascii, bool be = false) {
    std::string out;
    for (char c : ascii) {
        if (be) out += '\0';
        out += c;
        if (!be) out += '\0';
    }
    return out;
}

TEST(InicioDoDocumento, WhatStandsBeforeADocument) {
    const std::string latin1 = "<?xml version=\"1.0\" encoding='ISO-8859-1' ?>";
    const struct {
        const char* nome;
        std::string antes;  // what is passed over; "<a/>" follows (or what `depois` says)
        bool entreDocumentos;
        std::string codificacao;
        bool anunciado;
        TForma forma = TForma::Bytes;
        std::string depois = "<a/>";
        TForma formaAntes = TForma::Bytes;  // how the text went before
    } casos[] = {
        {"nothing", "", false, "", false},
        {"empty files joined, the last declaring ISO-8859-1",
         "\xEF\xBB\xBF" + kDecl + "\r\n\xEF\xBB\xBF" + latin1 + " ", false, "ISO-8859-1", true},
        {"a mark after the declaration: a file that declares nothing", latin1 + "\xEF\xBB\xBF", false, "", true},
        {"blanks before the declaration", "\r\n " + kDecl, false, "UTF-8", true},
        {"between documents, comments and instructions", "<!-- a --><?b c?>\r\n" + latin1 + "<!-- d -->", true,
         "ISO-8859-1", true},
        {"a comment that holds hyphens is none: the parser says why", "", true, "", false, TForma::Bytes,
         "<!-- a -- b --><a/>"},
        {"a comment left open is none", "", true, "", false, TForma::Bytes, "<!-- a <a/>"},
        {"at a text's start a comment is the document's own", "", false, "", false, TForma::Bytes,
         "<!-- a -->" + kDecl + "<a/>"},
        {"a UTF-16 mark, then its declaration in UTF-16",
         "\r\n\xFF\xFE" + Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"), false, "UTF-16", true,
         TForma::Utf16LE, Utf16("<a/>")},
        {"a UTF-16 big-endian declaration without its mark", Utf16("<?xml version=\"1.0\"?>", true), false, "", true,
         TForma::Utf16BE, Utf16("<a/>", true)},
        {"after a UTF-16 document, its comments and instructions in UTF-16",
         Utf16("\r\n<!-- salvo -->\r\n<?pdv x?>"), true, "", false, TForma::Utf16LE, Utf16("<a/>"), TForma::Utf16LE},
        {"after a UTF-16 document, a file written a byte a character", Utf16("\r\n<!-- salvo -->") + "\r\n" + kDecl,
         true, "UTF-8", true, TForma::Bytes, "<a/>", TForma::Utf16LE},
        {"after a UTF-16 document, one in the other order", Utf16("\r\n") + "\xFE\xFF" + Utf16("<!-- c -->", true),
         true, "", true, TForma::Utf16BE, Utf16("<a/>", true), TForma::Utf16LE},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const TInicioDoDocumento i = nfe::xml::InicioDoDocumento(c.antes + c.depois, c.entreDocumentos, c.formaAntes);
        EXPECT_EQ(i.tamanho, c.antes.size());
        EXPECT_EQ(i.codificacao, c.codificacao);
        EXPECT_EQ(i.anunciado, c.anunciado);
        EXPECT_EQ(i.forma, c.forma);
        EXPECT_FALSE(i.falsaDeclaracao);
        EXPECT_FALSE(i.formaNaoLida);
    }

    // a declaration written otherwise, or left open (the declaration after it is no end of it)
    for (const std::string& malformada : {"<?XML version=\"1.0\"?><a/>"s, "<?xml?><a/>"s,
                                          "<?xml version=\"1.0\" " + kDecl + "<a/>",
                                          Utf16("<?xml version=\"1.0\"<a/>")}) {
        SCOPED_TRACE(malformada);
        EXPECT_TRUE(nfe::xml::InicioDoDocumento(malformada, false).falsaDeclaracao);
    }
    EXPECT_FALSE(nfe::xml::InicioDoDocumento("<?xml-stylesheet href=\"a\"?><a/>", false).falsaDeclaracao);

    // the first bytes of an encoding the program does not read, as the parser tells them
    for (const std::string& naoLida : {"<\0\0\0?\0\0\0"s, "\0\0\0<\0\0\0?"s, "\xFF\xFE\0\0<\0\0\0"s,
                                       "\0\0\xFE\xFF\0\0\0<"s, "\x4C\x6F\xA7\x94\x93@"s}) {
        SCOPED_TRACE(testing::PrintToString(naoLida));
        EXPECT_TRUE(nfe::xml::InicioDoDocumento(naoLida, false).formaNaoLida);
        EXPECT_TRUE(nfe::xml::InicioDoDocumento(kDecl + naoLida, true).formaNaoLida);
    }

    // the declarations passed over, where each stands
    std::vector<nfe::xml::TTrecho> declaracoes;
    nfe::xml::InicioDoDocumento("\xEF\xBB\xBF" + kDecl + "<!-- c -->" + latin1 + "<a/>", true, TForma::Bytes,
                                &declaracoes);
    ASSERT_EQ(declaracoes.size(), 2u);
    EXPECT_EQ(declaracoes[0].inicio, 3u);
    EXPECT_EQ(declaracoes[0].tamanho, kDecl.size());
    EXPECT_EQ(declaracoes[1].inicio, 3u + kDecl.size() + 10);
    EXPECT_EQ(declaracoes[1].tamanho, latin1.size());
}

}  // namespace
