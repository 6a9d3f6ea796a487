// The pieces the note services share: the proof of authorisation read from the XML, the
// names of the note files and the reading of the files a note names.
#include <gtest/gtest.h>

#include "core/program_folder.h"
#include "app/services/comum/arquivo_xml.h"
#include "app/services/comum/xml_autorizado.h"
#include "fakes/arquivos_que_nao_se_leem.h"
#include "fakes/error_message.h"
#include "platform/files.h"
#include "platform/text.h"

using namespace app::servicos;
using namespace std::string_literals;

namespace {

const std::string kChave = "35240511222333000181650010000001231123456702";
const std::string kOutra = "35240511222333000181650010000001241123456705";

// An nfeProc of the note kChave with the given protocol groups after it.
std::string Envelope(const std::string& protocolos, const std::string& nfeExtra = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
           "versao=\"4.00\"><NFe><infNFe Id=\"NFe" +
           kChave + "\" versao=\"4.00\"><ide><tpAmb>1</tpAmb></ide>" + nfeExtra + "</infNFe></NFe>" + protocolos +
           "</nfeProc>";
}

std::string Prot(const std::string& chave, int cStat, const std::string& prefixo = "") {
    const std::string p = prefixo.empty() ? "" : prefixo + ":";
    return "<" + p + "protNFe versao=\"4.00\"><" + p + "infProt><" + p + "chNFe>" + chave + "</" + p + "chNFe><" + p +
           "nProt>135240000000001</" + p + "nProt><" + p + "cStat>" + std::to_string(cStat) + "</" + p +
           "cStat><" + p + "xMotivo>x</" + p + "xMotivo></" + p + "infProt></" + p + "protNFe>";
}

}  // namespace

TEST(XmlAutorizado, OnlyAnAuthorisingProtocolOfTheNotesOwnKeyCounts) {
    struct Case {
        const char* what;
        std::string xml;
        bool autorizado;
    };
    const Case cases[] = {
        {"authorised", Envelope(Prot(kChave, 100)), true},
        {"authorised late", Envelope(Prot(kChave, 150)), true},
        {"prefixed protocol", Envelope("<p:x xmlns:p=\"urn:p\"/>" + Prot(kChave, 100, "nfe")).insert(
                                  std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc").size(),
                                  " xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\""),
         true},
        {"a rejection's protocol", Envelope(Prot(kChave, 704)), false},
        {"processed but not authorised (120)", Envelope(Prot(kChave, 120)), false},
        {"another note's protocol", Envelope(Prot(kOutra, 100)), false},
        {"another note's first, then its own", Envelope(Prot(kOutra, 100) + Prot(kChave, 150)), true},
        {"the text in a comment", Envelope("<!--<protNFe><infProt><chNFe>" + kChave +
                                           "</chNFe><cStat>100</cStat></infProt></protNFe>-->"),
         false},
        {"the text in an element",
         Envelope("", "<infAdic><infCpl>" + plat::ReplaceAll(Prot(kChave, 100), "<", "&lt;") + "</infCpl></infAdic>"),
         false},
        {"a protocol of another namespace",
         Envelope("<p:protNFe xmlns:p=\"urn:outro\"><p:infProt><p:chNFe>" + kChave +
                  "</p:chNFe><p:cStat>100</p:cStat></p:infProt></p:protNFe>"),
         false},
        {"a protocol outside any namespace", Envelope("<protNFe xmlns=\"\"><infProt><chNFe>" + kChave +
                                                      "</chNFe><cStat>100</cStat></infProt></protNFe>"),
         false},
        {"a bare signed note", Envelope(""), false},
        {"not XML", "<nfeProc><protNFe>" + Prot(kChave, 100), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(XmlAutorizado(c.xml), c.autorizado) << c.what;

    // with the key the caller expects
    EXPECT_TRUE(XmlAutorizado(Envelope(Prot(kChave, 100)), kChave));
    EXPECT_FALSE(XmlAutorizado(Envelope(Prot(kChave, 100)), kOutra));
    const auto protocolo = ProtocoloAutorizacao(Envelope(Prot(kOutra, 100) + Prot(kChave, 150)));
    ASSERT_TRUE(protocolo);
    EXPECT_EQ(protocolo->chNFe, kChave);
    EXPECT_EQ(protocolo->cStat, 150);
    EXPECT_EQ(protocolo->nProt, "135240000000001");
}

TEST(XmlAutorizado, WhyAnXmlIsNotTheAuthorisedOne) {
    const std::string nfeOutra =
        "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + kOutra + "\" versao=\"4.00\"/></NFe>";
    struct Case {
        const char* what;
        std::string xml, motivo;
    };
    const Case cases[] = {
        {"authorised", Envelope(Prot(kChave, 100)), ""},
        {"the contingency XML step 1 leaves", nfeOutra, "Id de outra chave (" + kOutra + "), sem protNFe"},
        {"a bare signed note", Envelope(""), "sem protNFe"},
        {"a rejection's protocol", Envelope(Prot(kChave, 704)), "protNFe sem autorização desta chave"},
        {"another note's protocol", Envelope(Prot(kOutra, 100)), "protNFe sem autorização desta chave"},
        {"the protocol only in a comment", Envelope("<!--" + Prot(kChave, 100) + "-->"), "sem protNFe"},
        {"no note", "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>", "sem infNFe"},
        {"not XML", "<nfeProc><NFe>", "XML ilegível"},
    };
    for (const Case& c : cases) EXPECT_EQ(MotivoXmlNaoAutorizado(c.xml, kChave), c.motivo) << c.what;
}

TEST(XmlAutorizado, TheKeyOfTheNoteAnXmlHolds) {
    EXPECT_EQ(ChaveDoXml(Envelope("")), kChave);
    EXPECT_EQ(ChaveDoXml("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + kOutra +
                         "\"/></NFe>"),
              kOutra);
    EXPECT_EQ(ChaveDoXml("<retConsSitNFe/>"), "");
    EXPECT_EQ(ChaveDoXml("not xml"), "");
}

TEST(ArquivoXml, FileNamesTakeDigitsOnly) {
    EXPECT_EQ(NomeArquivoXmlNota("1", "100023", 23.0, kChave),
              "serie_1_rp_100023_numero_23_chave_" + kChave + "-nfe.xml");
    // a blank series or RP is data like any other: its part of the name stays empty
    EXPECT_EQ(NomeArquivoXmlNota("", "100023", 23.0, kChave), "serie__rp_100023_numero_23_chave_" + kChave + "-nfe.xml");
    EXPECT_EQ(NomeArquivoXmlNota("1", "", 23.0, kChave), "serie_1_rp__numero_23_chave_" + kChave + "-nfe.xml");
    EXPECT_EQ(NomeArquivoXmlNota("", "", 23.0, kChave), "serie__rp__numero_23_chave_" + kChave + "-nfe.xml");
    struct Case {
        std::string serie, rp, chave, recado;
    };
    const Case cases[] = {
        {"../1", "1", kChave, "a série \"../1\""},
        {"1", "..", kChave, "o RP \"..\""},
        {"1", "12/34", kChave, "o RP \"12/34\""},
        {"1\\2", "1", kChave, "a série \"1\\2\""},
        {" ", "1", kChave, "a série \" \""},
        {"1", "1 ", kChave, "o RP \"1 \""},
        {"1", "1", "", "a chave \"\""},
        {"1", "1", kChave.substr(1), "a chave \"" + kChave.substr(1) + "\""},
        {"1", "1", "../../../../../../../../../../etc/passwd00000", "a chave \"../"},
    };
    for (const Case& c : cases) {
        const std::string m = fakes::MessageOf([&] { NomeArquivoXmlNota(c.serie, c.rp, 1.0, c.chave); });
        EXPECT_NE(m.find("Nota recusada: " + c.recado), std::string::npos) << m;
    }
}

// A note's file is read as its bytes: the XML readers decode them once, by the one rule of the
// encodings (decoded here first, a declared ISO-8859-1 would be read twice).
TEST(ArquivoXml, ReadingGivesTheFilesBytesAsTheyAre) {
    testing_app::ProgramFolder program;
    EXPECT_EQ(CaminhoArquivoXmlNota("{ABC-1}", "1", "2", 3.0, kChave),
              program.Path() + "Plugin/Velquarine/NFCe/Conf/Xml/abc-1/serie_1_rp_2_numero_3_chave_" + kChave +
                  "-nfe.xml");
    EXPECT_TRUE(plat::DirectoryExists(program / "Plugin/Velquarine/NFCe/Conf/Xml/abc-1"));

    for (const std::string& bytes :
         {"<a>\r\n  <b>a\xC3\xA7\xC3\xA3o</b>\n</a>\r\n"s, "\xEF\xBB\xBF<a>\xC3\xA7</a>"s,
          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE7\xE3</a>"s, "\xFF\xFE<\0a\0>\0\xE7\0"s, "<\0a\0/\0>\0"s}) {
        plat::WriteFileAtomic(program / "nota.xml", bytes);
        EXPECT_EQ(BytesDoArquivoDaNota(program / "nota.xml"), bytes) << testing::PrintToString(bytes);
    }
    // a path the local base keeps with Windows separators
    plat::WriteFileAtomic(program / "nota.xml", "<a/>");
    EXPECT_EQ(BytesDoArquivoDaNota(plat::ReplaceAll(program / "nota.xml", "/", "\\")), "<a/>");
    EXPECT_EQ(BytesDoArquivoDaNota(""), "");
    EXPECT_EQ(BytesDoArquivoDaNota("   "), "");
    EXPECT_EQ(BytesDoArquivoDaNota(program / "missing.xml"), "");
    EXPECT_EQ(BytesDoArquivoDaNota("C:\\Lantero\\NFCe\\Contingencia\\x.xml"), "");
    // what is there but is no regular file within the limit is refused at once, naming the
    // file and what it is, and read no further than that
    const auto casos = fakes::ArquivosQueNaoSeLeem("<a/>");
    ASSERT_EQ(casos.size(), fakes::kArquivosQueNaoSeLeem);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto antes = fakes::BytesLidosPeloProcesso();
        EXPECT_EQ(fakes::MessageOf([&] { BytesDoArquivoDaNota(c.caminho); }), c.recusa);
        EXPECT_LT(fakes::BytesLidosPeloProcesso() - antes, 1024u * 1024u);
    }
}
