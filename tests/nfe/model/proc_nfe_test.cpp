/*
 * Checks TProcNFe, which joins a note and its authorization protocol into one nfeProc envelope.
 * The inputs come as texts (XML_NFe, XML_prot), as a note file plus protocol fields, or as a note
 * file plus a saved receipt or situation answer. GerarXML writes the envelope into
 * Gerador().ArquivoFormatoXML and returns true; on failure it returns false, leaves that text as
 * it was and adds a "TAG: " alert. Results are checked by exact bytes, by substrings and by
 * validation against the schema files with libxml2. The receipt-time offset depends on the global
 * time-zone configuration, which TzGuard sets for a test and puts back afterwards.
 */
#include "nfe/model/proc_nfe.h"

#include <string>

#include <gtest/gtest.h>
#include <libxml/xmlschemas.h>

#include "nfe/model/fuso_horario.h"
#include "nfe/nfce_assinada.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_text.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

using testing_nfe::ScratchDir;

// Its first two digits, 35, are the state that the SV case of ProtocolFromTheFields falls back to.
const std::string kChave = "35240512345678000195650010000001231123456789";
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string kNs = "http://www.portalfiscal.inf.br/nfe";

// Validation against an XSD file with libxml2's schema validator; empty when valid.
std::string Validar(const std::string& xml, const std::string& xsd) {
    // The text is parsed first so that malformed XML is reported as such rather than as a schema
    // error. The XSD is compiled from SchemaPath on every call.
    std::string erro;
    auto doc = nfe::xml::ParseXmlSafely(xml, erro);
    if (!doc) return "não interpretou: " + erro;
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(testing_nfe::SchemaPath(xsd).c_str());
    xmlSchemaPtr schema = xmlSchemaParse(pc);
    xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema);
    // A static member function gives the plain function pointer the structured-error callback
    // needs. ctx is &mensagens, so each error message is appended to it.
    struct Coleta {
        static void Erro(void* ctx, xmlErrorPtr e) { *static_cast<std::string*>(ctx) += e->message; }
    };
    std::string mensagens;
    xmlSchemaSetValidStructuredErrors(vc, &Coleta::Erro, &mensagens);
    // xmlSchemaValidateDoc returns 0 only when the document is valid. The contexts are freed in
    // reverse order of creation.
    const int r = xmlSchemaValidateDoc(vc, doc.get());
    xmlSchemaFreeValidCtxt(vc);
    xmlSchemaFree(schema);
    xmlSchemaFreeParserCtxt(pc);
    return r == 0 ? std::string() : "inválido: " + mensagens;
}

// The signature's DigestValue is used as the protocol's digVal, so the protocol matches the signed
// note.
std::string DigestDe(const std::string& nota) { return ExtrairConteudoTag(nota, "DigestValue", false, false, false); }

// Builds a minimal authorized protNFe for the given key and digest, with a fixed Id, a receipt
// time at -03:00 and cStat 100.
std::string Protocolo(const std::string& chave, const std::string& digVal) {
    return "<protNFe versao=\"4.00\"><infProt Id=\"ID135240000000001\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4"
           "</verAplic><chNFe>" + chave + "</chNFe><dhRecbto>2024-05-01T10:20:35-03:00</dhRecbto><nProt>135240000000001"
           "</nProt><digVal>" + digVal + "</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
           "</infProt></protNFe>";
}

// Saves a copy of the global time-zone configuration and sets the detection mode. The destructor
// puts the copy back, so later tests see the configuration as it was.
struct TzGuard {
    explicit TzGuard(TTimeZoneModoDeteccao modo) {
        salvo_.Assign(nfe::tz::Configuracao());
        nfe::tz::Configuracao().ModoDeteccao(modo);
    }
    ~TzGuard() { nfe::tz::Configuracao().Assign(salvo_); }
    TTimeZoneConf salvo_;
};

TEST(ProcNFe, EnvelopeOfASignedNoteValidatesAgainstTheOfficialSchema) {
    ScratchDir dir;
    std::string erro;
    const std::string assinada = testing_nfe::SignedNfce(dir, erro);
    ASSERT_FALSE(assinada.empty()) << erro;
    ASSERT_EQ(Validar(assinada, "nfe_v4.00.xsd"), "");

    TProcNFe proc;
    // The note text, a protocol matching its key and digest, and the version are given directly as
    // texts.
    proc.XML_NFe(RemoverDeclaracaoXml(assinada)).XML_prot(Protocolo(kChave, DigestDe(assinada))).Versao("4.00");
    ASSERT_TRUE(proc.GerarXML()) << proc.Gerador().ListaDeAlertas[0];
    const std::string env = proc.Gerador().ArquivoFormatoXML;
    EXPECT_EQ(Validar(env, "procNFe_v4.00.xsd"), "");
    // one line: declaration, nfeProc, the note with its signature, the protocol
    EXPECT_EQ(env.substr(0, kDecl.size()), kDecl);
    EXPECT_NE(env.find(kDecl + "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe xmlns"),
              std::string::npos);
    EXPECT_NE(env.find("</Signature></NFe><protNFe"), std::string::npos);
    // 20 is the length of "</protNFe></nfeProc>".
    EXPECT_EQ(env.substr(env.size() - 20), "</protNFe></nfeProc>");

    // built from the files and the fields, the protocol validates too
    plat::WriteFileAtomic(dir.File("nota.xml"), assinada);
    TProcNFe campos;
    // chNFe is not given here: it is taken from the note file, as the check of chNFe() right after
    // shows.
    campos.PathNFe(dir.File("nota.xml")).Versao("4.00").tpAmb(TIbiraTipoAmbiente::taHomologacao)
        .verAplic("SP_NFE_PL009_V4").dhRecbto(plat::EncodeDateTime(2024, 5, 1, 10, 20, 35, 0))
        .nProt("135240000000001").digVal(DigestDe(assinada)).cStat(100).xMotivo("Autorizado o uso da NF-e");
    ASSERT_TRUE(campos.GerarXML()) << campos.Gerador().ListaDeAlertas[0];
    EXPECT_EQ(campos.chNFe(), kChave);
    EXPECT_EQ(Validar(campos.Gerador().ArquivoFormatoXML, "procNFe_v4.00.xsd"), "");

    // the envelope reads back with the XML layer
    TIbiraXmlDocument doc;
    doc.LoadFromXml(env);
    EXPECT_NE(doc.Root()->Childrens().Find("NFe"), nullptr);
    EXPECT_NE(doc.Root()->Childrens().Find("protNFe"), nullptr);
}

TEST(ProcNFe, GivenTextsAreJoinedAsTheyAre) {
    // The note keeps its own declaration, but the expected envelope has only the one at the top.
    // PathNFe pointing to a missing file does no harm when XML_NFe is given.
    const std::string nota = kDecl + "<NFe xmlns=\"" + kNs + "\"><infNFe Id=\"NFe" + kChave + "\"/><Signature>s</Signature></NFe>";
    const std::string prot = "<protNFe versao=\"4.00\"><infProt><chNFe>" + kChave + "</chNFe></infProt></protNFe>";
    TProcNFe p;
    p.XML_NFe(nota).XML_prot(prot).Versao("4.00").PathNFe("/nao/existe.xml");
    ASSERT_TRUE(p.GerarXML());
    EXPECT_EQ(p.Gerador().ArquivoFormatoXML,
              kDecl + "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe xmlns=\"" + kNs + "\">"
                      "<infNFe Id=\"NFe" + kChave + "\"/><Signature>s</Signature></NFe>" + prot + "</nfeProc>");

    TProcNFe i;
    i.XML_NFe(nota).XML_prot(prot).Versao("4.00");
    // With indentation on, the envelope gets a CRLF after the declaration and at the end; 12 is
    // the length of "</nfeProc>\r\n".
    i.Gerador().Opcoes().IdentarXML(true);
    ASSERT_TRUE(i.GerarXML());
    EXPECT_EQ(i.Gerador().ArquivoFormatoXML.substr(0, kDecl.size() + 2), kDecl + "\r\n");
    EXPECT_EQ(i.Gerador().ArquivoFormatoXML.substr(i.Gerador().ArquivoFormatoXML.size() - 12), "</nfeProc>\r\n");

    TProcNFe copia;
    // Assign copies the inputs but not the generated text.
    copia.Assign(p);
    EXPECT_EQ(copia.XML_prot(), prot);
    EXPECT_EQ(copia.Versao(), "4.00");
    EXPECT_TRUE(copia.Gerador().ArquivoFormatoXML.empty());
}

TEST(ProcNFe, MissingMalformedOrForeignPiecesFailAndWriteNothing) {
    const std::string nota = "<NFe xmlns=\"" + kNs + "\"><infNFe Id=\"NFe" + kChave + "\"/></NFe>";
    const std::string prot = "<protNFe versao=\"4.00\"><infProt><chNFe>" + kChave + "</chNFe></infProt></protNFe>";
    std::string outra = kChave;
    // Position 30 of the key holds a 0, so this makes a key that differs from kChave in a single
    // digit.
    outra[30] = '9';
    struct Caso {
        std::string nota, prot, alerta;
    };
    const std::vector<Caso> casos = {
        {nota, "", "ID:XR01/PROTNFE(PROTNFE) - Nenhum valor informado."},
        {"", prot, "ID:XR01/NFE(NFE) - Nenhum valor informado."},
        // an NFe of another namespace is not the layout's note, whatever its prefix
        {"<ns:NFe xmlns:ns=\"urn:x\"><infNFe Id=\"NFe" + kChave + "\"/></ns:NFe>", prot,
         "ID:XR02/NFE(NFE) - Conteúdo inválido."},
        {"<NFe xmlns=\"urn:x\"><infNFe Id=\"NFe" + kChave + "\"/></NFe>", prot,
         "ID:XR02/NFE(NFE) - Conteúdo inválido."},
        {"<nfeProc xmlns=\"" + kNs + "\"><NFe><infNFe Id=\"NFe" + kChave + "\"/></NFe></nfeProc>", "<nada/>",
         "ID:XR02/PROTNFE(PROTNFE) - Conteúdo inválido."},
        {nota, "<retorno/>", "ID:XR02/PROTNFE(PROTNFE) - Conteúdo inválido."},
        {nota, "<protNFe><infProt><chNFe>" + outra + "</chNFe></infProt></protNFe>",
         "ID:XR03/CHNFE(Chave de acesso) - Protocolo de outra nota [" + outra + "] para a chave [" + kChave + "]."},
    };
    for (const auto& c : casos) {
        TProcNFe p;
        // A text set before the call must survive a failure, and the last alert must be the case's
        // own.
        p.Gerador().ArquivoFormatoXML = "anterior";
        p.XML_NFe(c.nota).XML_prot(c.prot).Versao("4.00");
        EXPECT_FALSE(p.GerarXML()) << c.alerta;
        EXPECT_EQ(p.Gerador().ArquivoFormatoXML, "anterior");
        ASSERT_FALSE(p.Gerador().ListaDeAlertas.empty()) << c.alerta;
        EXPECT_EQ(p.Gerador().ListaDeAlertas.back(), "TAG: " + c.alerta);
    }
}

TEST(ProcNFe, ProtocolFromTheFields) {
    ScratchDir dir;
    plat::WriteFileAtomic(dir.File("nota.xml"), "<NFe xmlns=\"" + kNs + "\"><infNFe Id=\"NFe" + kChave + "\"/></NFe>");
    // In tzPCN mode the receipt offset follows the state taken from the verAplic prefix, for
    // example -04:00 for AM_1. The SV prefix falls back to the key's state.
    TzGuard tz(TTimeZoneModoDeteccao::tzPCN);
    struct Caso {
        std::string versao, verAplic, nProt, idEsperado, dhEsperado, fusoLido = {};
    };
    // Version 3.00 writes no offset at all, even when one was read. An nProt given as "ID135" and
    // one given as "135" both give the Id "ID135", without doubling the prefix.
    const std::vector<Caso> casos = {
        {"4.00", "SVRS202401", "135", "ID135", "2024-05-01T10:20:35-03:00"},  // SV: the key's state (35, SP)
        {"4.00", "AM_1", "ID135", "ID135", "2024-05-01T10:20:35-04:00"},
        {"3.10", "AC_1", "135", "ID135", "2024-05-01T10:20:35-05:00"},
        {"3.00", "AM_1", "135", "ID135", "2024-05-01T10:20:35"},
        // a receipt time read with its offset keeps it, whatever the state's zone
        {"4.00", "AM_1", "135", "ID135", "2024-05-01T10:20:35+00:00", "+00:00"},
        {"3.00", "AM_1", "135", "ID135", "2024-05-01T10:20:35", "+00:00"},
    };
    for (const auto& c : casos) {
        TProcNFe p;
        p.PathNFe(dir.File("nota.xml")).Versao(c.versao).verAplic(c.verAplic).nProt(c.nProt).cStat(100)
            .dhRecbto(plat::EncodeDateTime(2024, 5, 1, 10, 20, 35, 0)).dhRecbtoFuso(c.fusoLido)
            .xMotivo("Autorizado & ok").cMsg(7).xMsg("Mensagem");
        ASSERT_TRUE(p.GerarXML()) << p.Gerador().ListaDeAlertas[0];
        const std::string x = p.Gerador().ArquivoFormatoXML;
        EXPECT_NE(x.find("<protNFe versao=\"" + c.versao + "\"><infProt Id=\"" + c.idEsperado + "\"><tpAmb>1</tpAmb>"),
                  std::string::npos) << x;
        EXPECT_NE(x.find("<dhRecbto>" + c.dhEsperado + "</dhRecbto><nProt>" + c.nProt + "</nProt>"), std::string::npos)
            << x;
        // The & in xMotivo is escaped in the output.
        EXPECT_NE(x.find("<xMotivo>Autorizado &amp; ok</xMotivo><cMsg>7</cMsg><xMsg>Mensagem</xMsg>"), std::string::npos);
    }

    TProcNFe nada;
    // With nothing set, the first alert reports that the note file was not found.
    EXPECT_FALSE(nada.GerarXML());
    EXPECT_EQ(nada.Gerador().ListaDeAlertas.front(), "TAG: ID:XR04/NFE(NFE) - Arquivo não encontrado.");
}

TEST(ProcNFe, ProtocolFromSavedAnswers) {
    ScratchDir dir;
    plat::WriteFileAtomic(dir.File("nota.xml"), "<NFe xmlns=\"" + kNs + "\"><infNFe Id=\"NFe" + kChave + "\"/></NFe>");
    std::string outra = kChave;
    outra[30] = '9';
    // a receipt answer with another note's protocol first
    plat::WriteFileAtomic(dir.File("recibo.xml"),
                          "<retConsReciNFe><protNFe versao=\"4.00\"><infProt><chNFe>" + outra +
                              "</chNFe><nProt>999</nProt></infProt></protNFe><protNFe versao=\"4.00\"><infProt><chNFe>" +
                              kChave + "</chNFe><nProt>135</nProt></infProt></protNFe></retConsReciNFe>");
    TProcNFe r;
    // The protocol whose chNFe matches the note is picked even though another note's protocol
    // comes first. Its nProt replaces the 999 given beforehand, so 999 appears nowhere in the
    // output.
    r.PathNFe(dir.File("nota.xml")).PathRetConsReciNFe(dir.File("recibo.xml")).nProt("999").Versao("4.00");
    ASSERT_TRUE(r.GerarXML()) << r.Gerador().ListaDeAlertas[0];
    EXPECT_EQ(r.nProt(), "135");
    EXPECT_NE(r.Gerador().ArquivoFormatoXML.find("<infProt Id=\"ID135\"><chNFe>" + kChave), std::string::npos);
    EXPECT_EQ(r.Gerador().ArquivoFormatoXML.find("999"), std::string::npos);

    plat::WriteFileAtomic(dir.File("recibo2.xml"), "<retConsReciNFe><protNFe><infProt><chNFe>" + outra +
                                                       "</chNFe><nProt>999</nProt></infProt></protNFe></retConsReciNFe>");
    TProcNFe sem;
    sem.PathNFe(dir.File("nota.xml")).PathRetConsReciNFe(dir.File("recibo2.xml")).Versao("4.00");
    // When no protocol in the answer matches the note's key, GerarXML returns false.
    EXPECT_FALSE(sem.GerarXML());

    // a situation answer of a cancelled note: dhRecbto and nProt of infCanc
    plat::WriteFileAtomic(
        dir.File("sit.xml"),
        "<retConsSitNFe><tpAmb>2</tpAmb><verAplic>SP</verAplic><cStat>101</cStat><xMotivo>Cancelamento</xMotivo>"
        "<chNFe>" + kChave + "</chNFe><protNFe><infProt><dhRecbto>2024-05-01T10:00:00-03:00</dhRecbto><nProt>111"
        "</nProt></infProt></protNFe><retCancNFe><infCanc><dhRecbto>2024-05-02T11:00:00-03:00</dhRecbto><nProt>222"
        "</nProt></infCanc></retCancNFe></retConsSitNFe>");
    TProcNFe s;
    s.PathNFe(dir.File("nota.xml")).PathRetConsSitNFe(dir.File("sit.xml")).Versao("4.00");
    ASSERT_TRUE(s.GerarXML()) << s.Gerador().ListaDeAlertas[0];
    // For a cancelled note, infCanc's dhRecbto and nProt win over those of protNFe. tpAmb,
    // verAplic, cStat and xMotivo come from the answer's root, and digVal is left empty.
    EXPECT_NE(s.XML_prot().find("<infProt Id=\"ID222\"><tpAmb>2</tpAmb><verAplic>SP</verAplic><chNFe>" + kChave +
                                "</chNFe><dhRecbto>2024-05-02T11:00:00-03:00</dhRecbto><nProt>222</nProt><digVal>"
                                "</digVal><cStat>101</cStat><xMotivo>Cancelamento</xMotivo></infProt>"),
              std::string::npos)
        << s.XML_prot();

    TProcNFe ambos;
    ambos.PathNFe(dir.File("nota.xml")).PathRetConsSitNFe(dir.File("sit.xml")).PathRetConsReciNFe(dir.File("recibo.xml"));
    // With both a situation answer and a receipt answer given, GerarXML returns false.
    EXPECT_FALSE(ambos.GerarXML());
    TProcNFe faltando;
    faltando.PathNFe(dir.File("nota.xml")).PathRetConsSitNFe(dir.File("nao.xml"));
    EXPECT_FALSE(faltando.GerarXML());
    EXPECT_EQ(faltando.Gerador().ListaDeAlertas.front(), "TAG: ID:XR06/SITUAÇÃO(SITUAÇÃO) - Arquivo não encontrado.");
}

// The note and answer files are read as every XML file is, each in its own encoding: the
// envelope is UTF-8 behind its one declaration, with the accents of both pieces, whatever the
// files were written in (a declared ISO-8859-1 keeps no declaration of its own inside).
TEST(ProcNFe, FilesAreReadEachInItsOwnEncoding) {
    ScratchDir dir;
    const std::string nota = "<NFe xmlns=\"" + kNs + "\"><infNFe Id=\"NFe" + kChave +
                             "\"><emit><xNome>JOSÉ DA CONCEIÇÃO</xNome></emit></infNFe></NFe>";
    const std::string recibo = "<retConsReciNFe xmlns=\"" + kNs + "\"><protNFe versao=\"4.00\"><infProt><chNFe>" +
                               kChave + "</chNFe><nProt>135</nProt><xMotivo>Autorização concedida</xMotivo>"
                               "</infProt></protNFe></retConsReciNFe>";
    // Writes a little-endian mark, then two bytes per code point. This holds only for code points
    // below 0x10000, which is all these texts contain.
    const auto utf16 = [](const std::string& utf8) {
        std::string out = "\xFF\xFE";
        for (char32_t c : plat::Utf8ToCodePoints(utf8)) {
            out += static_cast<char>(c & 0xFF);
            out += static_cast<char>(c >> 8);
        }
        return out;
    };
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    const struct {
        const char* nome;
        std::string nota, recibo;
    } casos[] = {
        {"declared ISO-8859-1", latin1 + plat::Utf8ToAnsi(nota), latin1 + plat::Utf8ToAnsi(recibo)},
        {"Windows-1252 without declaration", plat::Utf8ToAnsi(nota), plat::Utf8ToAnsi(recibo)},
        {"UTF-8 under a utf-16 label", "<?xml version=\"1.0\" encoding=\"utf-16\"?>" + nota,
         "<?xml version=\"1.0\" encoding=\"utf-16\"?>" + recibo},
        {"UTF-16 behind its mark", utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + nota), utf16(recibo)},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        plat::WriteFileAtomic(dir.File("nota.xml"), c.nota);
        plat::WriteFileAtomic(dir.File("recibo.xml"), c.recibo);
        TProcNFe p;
        p.PathNFe(dir.File("nota.xml")).PathRetConsReciNFe(dir.File("recibo.xml")).Versao("4.00");
        ASSERT_TRUE(p.GerarXML()) << p.Gerador().ListaDeAlertas[0];
        const std::string envelope = p.Gerador().ArquivoFormatoXML;
        // rfind returning 0 means the only declaration is the one at the start, so neither piece
        // brought its own declaration inside the envelope.
        EXPECT_EQ(envelope.rfind("<?xml"), 0u) << envelope;
        std::string erro;
        const auto doc = nfe::xml::ParseXmlSafely(envelope, erro);
        ASSERT_TRUE(doc) << erro;
        const auto texto = [&](const char* nome) {
            return nfe::xml::TextoDe(nfe::xml::LocalizarElemento(nfe::xml::Raiz(doc), nfe::xml::EhElementoNFe, nome));
        };
        // The accents are compared after parsing, so they must have been converted correctly from
        // each file's encoding.
        EXPECT_EQ(texto("xNome"), "JOSÉ DA CONCEIÇÃO");
        EXPECT_EQ(texto("xMotivo"), "Autorização concedida");
    }
}

}  // namespace
