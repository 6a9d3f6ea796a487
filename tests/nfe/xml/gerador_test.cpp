/*
 * Tests TGerador, which appends XML to ArquivoFormatoXML through wGrupo and wCampo calls and
 * collects validation alerts in ListaDeAlertas, and TLeitor, which reads values from an XML
 * string. TGerador's options (indentation, the short empty-tag form, validate-only) change what
 * gets written without changing the alerts. TLeitor keeps a current group set by rExtrai or Grupo,
 * keeps each extracted level in Nivel, and can stack groups with GroupStore and GroupRestore.
 * rCampo and rAtributo search the current group and convert what they find by field type.
 */
#include "nfe/xml/gerador.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nfe/exception.h"
#include "platform/datetime.h"

namespace {

using T = TIbiraTipoCampo;

// Prefixo is put verbatim before every group name, closing tags included. "ns:" gives <ns:NFe>,
// while "ns" gives <nsNFe>, so no separator is ever added.
TEST(Gerador, GroupsPrefixAndIndentation) {
    TGerador g;
    g.Prefixo = "ns:";
    g.wGrupo("NFe");
    g.wGrupo("/NFe");
    EXPECT_EQ(g.ArquivoFormatoXML, "<ns:NFe></ns:NFe>");

    TGerador s;
    s.Prefixo = "ns";
    s.wGrupo("NFe");
    s.wGrupo("/NFe");
    EXPECT_EQ(s.ArquivoFormatoXML, "<nsNFe></nsNFe>");

    TGerador i;
    // With IdentarXML, each tag is followed by "\r\n" and a child is indented three spaces per
    // open level.
    i.Opcoes().IdentarXML(true);
    i.wGrupo("?xml version=\"1.0\" encoding=\"UTF-8\"?", "", false);
    i.wGrupo("nfeProc versao=\"4.00\"");
    i.wCampo(T::tcStr, "X1", "nProt", 1, 15, 1, "135240000000001");
    i.wGrupo("/nfeProc");
    EXPECT_EQ(i.ArquivoFormatoXML,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<nfeProc versao=\"4.00\">\r\n   "
              "<nProt>135240000000001</nProt>\r\n</nfeProc>\r\n");
    // The level is back to 0 after the last close, so the declaration written with false leaves no
    // level open.
    EXPECT_EQ(i.Opcoes().NivelIdentacao(), 0);

    TGerador ig;
    ig.Opcoes().IdentarXML(true);
    // Names listed between pipes in IgnorarTagIdentacao get no indentation: det starts at column
    // zero although it sits inside infNFe.
    ig.IgnorarTagIdentacao = "|det|";
    ig.wGrupo("infNFe");
    ig.wGrupo("det nItem=\"1\"", "", false);
    EXPECT_EQ(ig.ArquivoFormatoXML, "<infNFe>\r\n<det nItem=\"1\">\r\n");
}

TEST(Gerador, FieldsAndAlerts) {
    // Each case gives a field type, the minimum and maximum length, oc, the value, the XML
    // expected after "<g>", and the expected alert text, where empty means no alert.
    struct C {
        T tipo;
        int min, max, oc;
        TIbiraVariant valor;
        std::string xml;
        std::string alerta;
    };
    // An optional tcDe2 of 0 writes nothing, while a required one writes 0.00. An empty required
    // string writes <v/> and warns. "ABCD" over a maximum of 3 is still written but warns. Accents
    // are stripped and &, < and > escaped. tcInt with a minimum of 3 pads 7 to 007. tcEsp "12a"
    // warns of invalid content. oc -1 writes nothing and adds no alert.
    const std::vector<C> casos = {
        {T::tcDe2, 1, 15, 0, 0.0, "", ""},
        {T::tcDe2, 1, 15, 1, 0.0, "<v>0.00</v>", ""},
        {T::tcStr, 1, 10, 1, "", "<v/>", "Nenhum valor informado"},
        {T::tcStr, 1, 3, 1, "ABCD", "<v>ABCD</v>", "Tamanho maior que o máximo permitido [ABCD]"},
        {T::tcStr, 1, 30, 1, "Maçã & <pão>", "<v>Maca &amp; &lt;pao&gt;</v>", ""},
        {T::tcInt, 3, 3, 1, 7, "<v>007</v>", ""},
        {T::tcDatHor, 19, 19, 1, plat::EncodeDateTime(2024, 5, 1, 8, 9, 10, 0), "<v>2024-05-01T08:09:10</v>", ""},
        {T::tcEsp, 1, 5, 1, "12a", "<v>12a</v>", "Conteúdo inválido"},
        {T::tcInt, 1, 2, -1, 1, "", ""},
    };
    for (const auto& c : casos) {
        TGerador g;
        g.wGrupo("g");
        // Only what wCampo appends after the opening "<g>" is compared, by recording the length
        // before the call.
        const auto antes = g.ArquivoFormatoXML.size();
        g.wCampo(c.tipo, "A1", "v", c.min, c.max, c.oc, c.valor, "Valor");
        EXPECT_EQ(g.ArquivoFormatoXML.substr(antes), c.xml) << c.valor.AsString();
        if (c.alerta.empty()) {
            EXPECT_TRUE(g.ListaDeAlertas.empty()) << c.valor.AsString();
        } else {
            ASSERT_EQ(g.ListaDeAlertas.size(), 1u) << c.valor.AsString();
            // An alert names the current group, the ID, the tag and the description in
            // parentheses, then the message and a final period.
            EXPECT_EQ(g.ListaDeAlertas[0], "TAG:<g> ID:A1/v(Valor) - " + c.alerta + ".");
        }
    }
    TGerador g;
    // With the short form off, an empty value is written as an open and a close tag instead of
    // <v/>. The last argument is placed inside the opening tag as attributes.
    g.Opcoes().TagVaziaNoFormatoResumido(false);
    g.wCampo(T::tcStr, "A", "v", 0, 5, 1, "", "", true, "a=\"1\"");
    g.wCampo(T::tcStr, "A", "w", 0, 5, 1, "x", "", false, "a=\"1\"");
    EXPECT_EQ(g.ArquivoFormatoXML, "<v a=\"1\"></v><w a=\"1\">x</w>");
    // SomenteValidar stops writing but not checking: the empty required z adds nothing to the XML,
    // yet the alert count goes from 0 to 1.
    g.Opcoes().SomenteValidar(true);
    g.wCampo(T::tcStr, "A", "z", 1, 5, 1, "");
    EXPECT_EQ(g.ArquivoFormatoXML, "<v a=\"1\"></v><w a=\"1\">x</w>");
    EXPECT_EQ(g.ListaDeAlertas.size(), 1u);
    // wTexto appends its text as it is, without escaping.
    g.wTexto("<fim/>");
    EXPECT_EQ(g.ArquivoFormatoXML.substr(g.ArquivoFormatoXML.size() - 6), "<fim/>");
}

TEST(Gerador, CnpjCpfFields) {
    TGerador a;
    // Punctuation is stripped and the 11 digits left are written as a CPF with no alert.
    a.wCampoCNPJCPF("C02", "C02a", "123.456.789-09");
    EXPECT_EQ(a.ArquivoFormatoXML, "<CPF>12345678909</CPF>");
    EXPECT_TRUE(a.ListaDeAlertas.empty());

    TGerador b;
    // The same 13 digits are padded to a 14-digit CNPJ when the last flag is true. With it false
    // they are written unpadded and two alerts are added, the second one invalid content.
    b.wCampoCNPJCPF("C02", "C02a", "1234567800019", true, true);
    EXPECT_EQ(b.ArquivoFormatoXML, "<CNPJ>01234567800019</CNPJ>");
    TGerador c;
    c.wCampoCNPJCPF("C02", "C02a", "1234567800019", true, false);
    EXPECT_EQ(c.ArquivoFormatoXML, "<CNPJ>1234567800019</CNPJ>");
    ASSERT_EQ(c.ListaDeAlertas.size(), 2u);
    EXPECT_EQ(c.ListaDeAlertas[1], "TAG: ID:C02-C02a/CNPJ-CPF(CNPJ/CPF) - Conteúdo inválido.");

    TGerador d;
    // Punctuation is stripped here too, and an empty CNPJ with these arguments writes <CNPJ/>
    // without any alert.
    d.wCampoCNPJ("E02", "12.345.678/0001-95", 1058, true);
    d.wCampoCNPJ("E02", "", 1600, true);
    d.wCampoCPF("E03", "123.456.789-09", 1058, true);
    EXPECT_EQ(d.ArquivoFormatoXML, "<CNPJ>12345678000195</CNPJ><CNPJ/><CPF>12345678909</CPF>");
    EXPECT_TRUE(d.ListaDeAlertas.empty());
}

// Two protNFe groups: the first has a single-quoted Id, an upper-case NPROT, a comma decimal and
// an escaped &, and the second a lower-case nProt. A Signature with a Reference URI follows.
const std::string kRetorno =
    "<retConsReciNFe><protNFe versao=\"4.00\"><infProt Id='ID135240000000001'><chNFe>1</chNFe>"
    "<NPROT>135240000000001</NPROT><dhRecbto>2024-05-01T10:20:30-03:00</dhRecbto><cStat>100</cStat>"
    "<vNF>1,50</vNF><xMotivo>Autorizado o uso &amp; ok</xMotivo></infProt></protNFe>"
    "<protNFe versao=\"4.00\"><infProt><chNFe>2</chNFe><nProt>135240000000002</nProt></infProt></protNFe>"
    "<Signature><SignedInfo><Reference URI=\"#NFe123\"></Reference></SignedInfo></Signature>"
    "</retConsReciNFe>";

TEST(Leitor, GroupsByOccurrence) {
    TLeitor l;
    l.Arquivo(kRetorno);
    // The fourth argument chooses the occurrence. The second protNFe becomes the current group, so
    // chNFe reads "2"; asking for a third returns "" and leaves the group empty.
    EXPECT_NE(l.rExtrai(1, "protNFe", "", 2).find("<chNFe>2</chNFe>"), std::string::npos);
    EXPECT_EQ(l.rCampo(T::tcStr, "chNFe").AsString(), "2");
    EXPECT_EQ(l.rExtrai(1, "protNFe", "", 3), "");
    EXPECT_EQ(l.Grupo(), "");
    const std::string primeiro = l.rExtrai(1, "protNFe");
    EXPECT_EQ(primeiro.substr(0, 23), "<protNFe versao=\"4.00\">");
    EXPECT_EQ(primeiro.substr(primeiro.size() - 10), "</protNFe>");
    // Nivel keeps what was extracted at each level, so level 1 holds the first protNFe.
    EXPECT_EQ(l.Nivel()[1], primeiro);
    EXPECT_NE(l.rExtrai(2, "infProt").find("<NPROT>"), std::string::npos);

    TLeitor um;
    um.Arquivo("<r><protNFe><a>1</a></protNFe></r>");
    // With one occurrence only, asking for the second gives "", and a group without its closing
    // tag is not extracted at all.
    EXPECT_EQ(um.rExtrai(1, "protNFe", "", 2), "");
    EXPECT_EQ(um.rExtrai(1, "protNFe"), "<protNFe><a>1</a></protNFe>");
    TLeitor sem;
    sem.Arquivo("<r><protNFe><a>1</a></r>");
    EXPECT_EQ(sem.rExtrai(1, "protNFe"), "");
}

TEST(Leitor, FieldsAndAttributes) {
    TLeitor l;
    l.Arquivo(kRetorno);
    l.rExtrai(1, "protNFe");
    // Tag names match without regard to case, so nProt finds NPROT. tcStr unescapes &amp; while
    // tcEsp keeps it raw. tcDe2 accepts a comma, and a missing tag reads as 0.
    EXPECT_EQ(l.rCampo(T::tcStr, "nProt").AsString(), "135240000000001");
    EXPECT_EQ(l.rCampo(T::tcStr, "NPROT").AsString(), "135240000000001");
    EXPECT_EQ(l.rCampo(T::tcStr, "xMotivo").AsString(), "Autorizado o uso & ok");
    EXPECT_EQ(l.rCampo(T::tcEsp, "xMotivo").AsString(), "Autorizado o uso &amp; ok");
    EXPECT_EQ(l.rCampo(T::tcInt, "cStat").AsInt64(), 100);
    EXPECT_DOUBLE_EQ(l.rCampo(T::tcDe2, "vNF").AsDouble(), 1.5);
    EXPECT_EQ(l.rCampo(T::tcInt, "ausente").AsInt64(), 0);
    // The clock time written is kept as it stands, and the -03:00 offset does not shift it.
    EXPECT_EQ(plat::FormatDateTime("yyyy-mm-dd hh:nn:ss", l.rCampo(T::tcDatHor, "dhRecbto").AsDouble()),
              "2024-05-01 10:20:30");
    EXPECT_EQ(l.rCampo(T::tcStr, "cStat", "chNFe").AsString(), "");  // the stop tag comes first
    // Here the stop tag cStat comes after chNFe, so the first chNFe ("1") is found.
    EXPECT_EQ(l.rCampo(T::tcStr, "chNFe", "cStat").AsString(), "1");
    // A single-quoted attribute value is read; infProt has no versao attribute, so that lookup
    // gives "".
    EXPECT_EQ(l.rAtributo("Id"), "ID135240000000001");
    EXPECT_EQ(l.rAtributo("versao", "infProt"), "");
    // "100" is not a tcBool value, so EIbiraException is thrown with the tag name upper-cased in
    // its message.
    try {
        l.rCampo(T::tcBool, "cStat");
        FAIL();
    } catch (const EIbiraException& e) {
        EXPECT_STREQ(e.what(), "Tag <CSTAT> com conteúdo inválido. 100");
    }

    // Grupo sets the current group directly. A name given with its "=" still finds the value, and
    // an empty name gives "".
    l.Grupo(kRetorno);
    EXPECT_EQ(l.rAtributo("Reference URI="), "#NFe123");
    EXPECT_EQ(l.rAtributo(""), "");

    // Each date and time type reads its own layout. Time-only types give a value whose date part
    // is zero, an empty tcDat reads 0, and month 13 or letters throw plat::EConvertError.
    TLeitor d;
    d.Arquivo("<g><a>01/05/2024 10:20:30</a><b>20240501</b><c>102030</c><e>01/05/2024</e><f>20240501102030</f>"
              "<h>10:20:30</h><i>01052024</i><j>2024-13-01</j><k>ab</k><z></z><n a=\"1\">7</n></g>");
    d.rExtrai(1, "g");
    auto f = [&](T t, const char* tag) {
        return plat::FormatDateTime("yyyy-mm-dd hh:nn:ss", d.rCampo(t, tag).AsDouble());
    };
    EXPECT_EQ(f(T::tcDatHor, "a"), "2024-05-01 10:20:30");
    EXPECT_EQ(f(T::tcDatCFe, "b"), "2024-05-01 00:00:00");
    EXPECT_EQ(f(T::tcHorCFe, "c"), "1899-12-30 10:20:30");
    EXPECT_EQ(f(T::tcDatVcto, "e"), "2024-05-01 00:00:00");
    EXPECT_EQ(f(T::tcDatHorCFe, "f"), "2024-05-01 10:20:30");
    EXPECT_EQ(f(T::tcHor, "h"), "1899-12-30 10:20:30");
    EXPECT_EQ(f(T::tcDatBol, "i"), "2024-05-01 00:00:00");
    EXPECT_DOUBLE_EQ(d.rCampo(T::tcDat, "z").AsDouble(), 0);
    EXPECT_THROW(d.rCampo(T::tcDat, "j"), plat::EConvertError);
    EXPECT_THROW(d.rCampo(T::tcDat, "k"), plat::EConvertError);
    EXPECT_EQ(d.rCampo(T::tcInt, "n").AsInt64(), 7);  // an element with attributes

    TLeitor s;  // integers keep a leading minus sign
    s.Grupo("<a>-15</a><b>-2147483648</b><c>-9000000000</c><d>1-5</d>");
    EXPECT_EQ(s.rCampo(T::tcInt, "a").AsInt64(), -15);
    EXPECT_EQ(s.rCampo(T::tcInt, "b").AsInt64(), -2147483648LL);
    // -9000000000 does not fit tcInt and reads as 0, but tcInt64 keeps it. A minus inside the
    // digits is dropped, so "1-5" reads as 15.
    EXPECT_EQ(s.rCampo(T::tcInt, "c").AsInt64(), 0);
    EXPECT_EQ(s.rCampo(T::tcInt64, "c").AsInt64(), -9000000000LL);
    EXPECT_EQ(s.rCampo(T::tcInt, "d").AsInt64(), 15);

    TLeitor x;
    // FloatIsIntString treats the last two digits as decimals, so 12345 becomes 123.45.
    x.FloatIsIntString = true;
    x.Grupo("<v>12345</v>");
    EXPECT_DOUBLE_EQ(x.rCampo(T::tcDe2, "v").AsDouble(), 123.45);
    x.Grupo("<dest><CPF>12345678909</CPF></dest>");
    EXPECT_EQ(x.rCampoCNPJCPF(), "12345678909");
}

TEST(Leitor, StackAndLoading) {
    TLeitor l;
    // The single byte \xE7 is loaded and kept as the UTF-8 ç shown.
    std::istringstream in("<a>\xE7</a>");
    ASSERT_TRUE(l.CarregarArquivo(in));
    EXPECT_EQ(l.Arquivo(), "<a>ç</a>");
    // GroupStore pushes "um". GroupRestore(false) restores it without popping, so the next restore
    // still gives "um" and pops it; a restore on the empty stack goes back to the whole file.
    l.Grupo("um");
    l.GroupStore();
    l.Grupo("dois");
    l.GroupRestore(false);
    EXPECT_EQ(l.Grupo(), "um");
    l.Grupo("tres");
    l.GroupRestore();
    EXPECT_EQ(l.Grupo(), "um");
    l.GroupRestore();
    EXPECT_EQ(l.Grupo(), "<a>ç</a>");
    // PosLast gives the 1-based position of the last match: the last "ab" starts at index 4, so
    // the result is 5, and no match gives 0.
    EXPECT_EQ(TLeitor::PosLast("ab", "xabyab"), 5);
    EXPECT_EQ(TLeitor::PosLast("q", "xab"), 0);
}

}  // namespace
