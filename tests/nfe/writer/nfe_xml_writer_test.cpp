// The NF-e writer: the frame (key, root, QR code, signature, protocol), what it changes in the
// note, the groups its rules choose, and its alerts.
#include "nfe/writer/nfe_xml_writer.h"

#include <gtest/gtest.h>

#include <functional>

#include "nfe/model/chave_acesso.h"
#include "nfe/model/layout.h"
#include "nfe/model/layout_generated.h"
#include "nfe/nfce_assinada.h"
#include "nfe/writer/escrita_teste.h"
#include "nfe/writer/notas_sinteticas.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

using namespace nfe::nota;
using namespace escrita_teste;
using notas::M;

constexpr const char* kOutraChave = notas::kChaveReferida;

// ---------------------------------------------------------------------------------------
// The frame

TEST(NFeXmlWriter, TheKeyIsComputedAndTheNoteTakesItBack) {
    const notas::FusoFixo fuso;
    TNFe nfe;
    notas::NFCe(nfe, 1);
    nfe.Ide.cNF = 0;  // a random code is drawn
    TNFeXmlWriter w(nfe);
    w.GerarXml();
    const std::string chave = w.pChaveNFe;
    ASSERT_EQ(chave.size(), 44u);
    EXPECT_TRUE(ValidarChave(chave));
    EXPECT_EQ(nfe.infNFe.ID, "NFe" + chave);
    EXPECT_EQ(nfe.Ide.cDV, chave.back() - '0');
    EXPECT_NE(nfe.Ide.cNF, 0);
    EXPECT_EQ(plat::ZeroFill(std::to_string(nfe.Ide.cNF), 8), chave.substr(35, 8));
    EXPECT_EQ(w.ObterNomeArquivo(), chave + "-nfe.xml");
    const std::string primeira = w.Document().Xml();
    w.GerarXml();
    EXPECT_EQ(w.Document().Xml(), primeira);
    EXPECT_EQ(w.pChaveNFe, chave);

    // a code of eight zeros, held by its mark, stays in the key at every writing
    nfe.Ide.cNF = -2;
    for (int vez = 0; vez < 2; ++vez) {
        w.GerarXml();
        EXPECT_EQ(w.pChaveNFe.substr(35, 8), "00000000");
        EXPECT_TRUE(Tem(w.Document().Xml(), "<cNF>00000000</cNF>"));
        EXPECT_EQ(nfe.Ide.cNF, -2);
    }

    // a note of the fiscal office is keyed by the office's CNPJ
    nfe.Avulsa.CNPJ = "11444777000161";
    w.GerarXml();
    EXPECT_EQ(w.pChaveNFe.substr(6, 14), "11444777000161");
}

TEST(NFeXmlWriter, WritingTwiceGivesTheSameBytes) {
    const notas::FusoFixo fuso;
    for (auto preencher : {notas::NFCeSimples, notas::NFeNormal, notas::NFeCompraGovernamental}) {
        TNFe nfe;
        preencher(nfe);
        nfe.Ide.cNF = 0;
        TNFeXmlWriter w(nfe);
        w.GerarXml();
        const std::string primeira = w.Document().Xml();
        const auto alertas = w.ListaDeAlertas();
        w.GerarXml();
        EXPECT_EQ(w.Document().Xml(), primeira);
        EXPECT_EQ(w.ListaDeAlertas(), alertas);
        TNFeXmlWriter outro(nfe);
        outro.GerarXml();
        EXPECT_EQ(outro.Document().Xml(), primeira);
    }
}

TEST(NFeXmlWriter, QrCodeBlock) {
    const notas::FusoFixo fuso;
    struct Caso {
        double versao;
        std::string qr;
        std::string esperado;
    } casos[] = {
        {4.00, "", ""},
        // a QR text without the query string's "?p=" goes as a CDATA section, one with it escaped
        {4.00, "https://nfce/qrcode/123|2|1",
         "<infNFeSupl><qrCode><![CDATA[https://nfce/qrcode/123|2|1]]></qrCode><urlChave>https://consulta/nfce</urlChave>"
         "</infNFeSupl>"},
        {4.00, "https://nfce/qrcode?p=123|2&x=1",
         "<infNFeSupl><qrCode>https://nfce/qrcode?p=123|2&amp;x=1</qrCode><urlChave>https://consulta/nfce</urlChave>"
         "</infNFeSupl>"},
        {3.10, "https://nfce/qrcode?p=1", "<infNFeSupl><qrCode>https://nfce/qrcode?p=1</qrCode></infNFeSupl>"},
    };
    for (const auto& c : casos) {
        TNFe nfe;
        notas::NFCe(nfe, 1);
        nfe.infNFe.Versao = c.versao;
        nfe.infNFeSupl.qrCode = c.qr;
        nfe.infNFeSupl.urlChave = "https://consulta/nfce";
        const std::string xml = Escrever(nfe).xml;
        EXPECT_EQ(Elemento(xml, "infNFeSupl"), c.esperado) << c.qr;
    }
}

// The group written again into the document, as after signing: the document and the alerts
// are those of writing the whole note with the new group, whatever group stood there (none,
// another, one with alerts), with the signature after it or not, in an nfeProc or not.
TEST(NFeXmlWriter, TheQrCodeGroupIsWrittenAgainInItsPlace) {
    const notas::FusoFixo fuso;
    const std::string qr = "https://nfce/qrcode?p=35250611222333000181650010000000011000000014|2|2|1|abc";
    struct Caso {
        const char* nome;
        std::string antes, depois;
        bool assinada, protocolo;
        double versao;
    } casos[] = {
        {"sem grupo antes", "", qr, true, false, 4.00},
        {"outro grupo antes", "https://nfce/qrcode?p=antigo|2|2|1|def" + std::string(40, '0'), qr, true, false, 4.00},
        {"grupo com alertas", "curto?p=1", "https://x/q", true, false, 4.00},
        {"sem grupo depois", qr, "", true, false, 4.00},
        {"sem assinatura", "", qr, false, false, 4.00},
        {"num nfeProc", "", "https://x/q", true, true, 4.00},
        {"3.10", "", qr, true, false, 3.10},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TNFe nfe;
        notas::NFCe(nfe, 1);
        nfe.infNFe.Versao = c.versao;
        if (c.assinada) {
            nfe.signature.DigestValue = "ZGlnZXN0";
            nfe.signature.SignatureValue = "dmFsb3I=";
            nfe.signature.X509Certificate = "Y2VydA==";
        }
        if (c.protocolo) nfe.procNFe.nProt("135250000000001").cStat(100).xMotivo("Autorizado o uso da NF-e");
        nfe.infNFeSupl.qrCode = c.antes;
        nfe.infNFeSupl.urlChave = "curta";
        TNFeXmlWriter w(nfe);
        w.GerarXml();
        nfe.infNFeSupl.qrCode = c.depois;
        nfe.infNFeSupl.urlChave = "https://consulta/nfce";
        ASSERT_TRUE(w.EscreverInfNFeSupl());
        TNFeXmlWriter inteira(nfe);
        inteira.GerarXml();
        EXPECT_EQ(w.Document().Xml(), inteira.Document().Xml());
        EXPECT_EQ(w.ListaDeAlertas(), inteira.ListaDeAlertas());
    }
    // a document without an NFe element is left as it is
    TNFe nfe;
    TNFeXmlWriter w(nfe);
    EXPECT_FALSE(w.EscreverInfNFeSupl());
}

TEST(NFeXmlWriter, SignatureBlockByTheOption) {
    const notas::FusoFixo fuso;
    using T = TIbiraTagAssinatura;
    struct Caso {
        T opcao;
        bool assinada;
        bool escrita;
    } casos[] = {
        {T::taSomenteSeAssinada, true, true},      {T::taSomenteSeAssinada, false, false},
        {T::taSomenteParaNaoAssinada, true, false}, {T::taSomenteParaNaoAssinada, false, true},
        {T::taSempre, false, true},                {T::taNunca, true, false},
    };
    for (const auto& c : casos) {
        TNFe nfe;
        notas::NFCe(nfe, 1);
        nfe.signature.DigestValue = c.assinada ? "ZGlnZXN0" : "";
        nfe.signature.SignatureValue = c.assinada ? "dmFsb3I=" : "";
        nfe.signature.X509Certificate = c.assinada ? "Y2VydA==" : "";
        const Escrita e = Escrever(nfe, [&](TNFeXmlWriter& w) { w.Opcoes().GerarTagAssinatura(c.opcao); });
        EXPECT_EQ(Tem(e.xml, "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"), c.escrita)
            << static_cast<int>(c.opcao) << c.assinada;
        if (!c.escrita) continue;
        EXPECT_EQ(nfe.signature.URI, "#NFe" + e.chave);
        EXPECT_TRUE(Tem(e.xml, "<Reference URI=\"#NFe" + e.chave + "\">"));
        EXPECT_TRUE(plat::EndsWith(plat::TrimRight(e.xml), "</Signature></NFe>"));
        if (c.assinada) {
            EXPECT_TRUE(Tem(e.xml, "<DigestValue>ZGlnZXN0</DigestValue>"));
        }
    }
    // a signature written halfway is not the note's: the default option leaves it out
    TNFe nfe;
    notas::NFCe(nfe, 1);
    nfe.signature.DigestValue = "ZGlnZXN0";
    EXPECT_FALSE(Tem(Escrever(nfe).xml, "<Signature"));
}

// ---------------------------------------------------------------------------------------
// The authorisation protocol

class Protocolo : public ::testing::Test {
protected:
    void SetUp() override {
        notas::NFCe(nfe_, 1);
        chave_ = Escrever(nfe_).chave;
        TProcNFe& p = nfe_.procNFe;
        p.tpAmb(TIbiraTipoAmbiente::taHomologacao).verAplic("SP_NFCE_PL_009_V400").chNFe(chave_);
        p.dhRecbto(plat::EncodeDateTime(2025, 6, 10, 10, 21, 0, 0)).nProt("135250000000001").digVal("ZGlnZXN0");
        p.cStat(100).xMotivo("Autorizado o uso da NF-e");
    }
    const notas::FusoFixo fuso_;
    TNFe nfe_;
    std::string chave_;
};

TEST_F(Protocolo, TheAuthoritysProtNFeIsWrittenAsReceived) {
    const std::string recebido =
        "<protNFe versao=\"4.00\"><infProt Id=\"ID135250000000001\"><tpAmb>2</tpAmb><verAplic>SP_NFCE_PL_009_V400"
        "</verAplic><chNFe>" + chave_ + "</chNFe><dhRecbto>2025-06-10T10:21:00-03:00</dhRecbto><nProt>135250000000001"
        "</nProt><digVal>ZGlnZXN0</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo><cMsg>1"
        "</cMsg><xMsg>Mensagem da SEFAZ</xMsg></infProt></protNFe>";
    nfe_.procNFe.XML_prot(recebido);
    const Escrita e = Escrever(nfe_);
    EXPECT_TRUE(plat::StartsWith(e.xml, "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe "))
        << e.xml;
    EXPECT_TRUE(plat::EndsWith(plat::TrimRight(e.xml), "</NFe>" + recebido + "</nfeProc>")) << e.xml;
    EXPECT_TRUE(e.alertas.empty()) << Linhas(e.alertas);
    EXPECT_EQ(Escrever(nfe_).xml, e.xml);

    // as the authority sends it inside its answer: with its namespace and its own signature
    const std::string assinado =
        "<protNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" +
        recebido.substr(recebido.find("<infProt"), recebido.find("</protNFe>") - recebido.find("<infProt")) +
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignatureValue>c2ln</SignatureValue></Signature>"
        "</protNFe>";
    nfe_.procNFe.XML_prot("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + assinado);
    EXPECT_TRUE(plat::EndsWith(plat::TrimRight(Escrever(nfe_).xml), "</NFe>" + assinado + "</nfeProc>"));

    // another note's protocol is still what the note holds, and the alert says so
    nfe_.procNFe.XML_prot(plat::ReplaceAll(recebido, chave_, kOutraChave));
    const Escrita outra = Escrever(nfe_);
    EXPECT_TRUE(Tem(outra.xml, kOutraChave));
    ASSERT_EQ(outra.alertas.size(), 1u);
    EXPECT_TRUE(Tem(outra.alertas[0], "Protocolo de outra nota [" + std::string(kOutraChave) + "]")) << outra.alertas[0];
}

TEST_F(Protocolo, WithoutTheReceivedElementItIsBuiltFromTheRecord) {
    // the offset the receipt time was read with; the issuer's state's for one read without
    nfe_.procNFe.dhRecbtoFuso("-02:00");
    std::string xml = Escrever(nfe_).xml;
    EXPECT_TRUE(Tem(xml, "</NFe><protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFCE_PL_009_V400"
                         "</verAplic><chNFe>" + chave_ + "</chNFe><dhRecbto>2025-06-10T10:21:00-02:00</dhRecbto>"
                         "<nProt>135250000000001</nProt><digVal>ZGlnZXN0</digVal><cStat>100</cStat><xMotivo>"
                         "Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>"))
        << xml;
    nfe_.procNFe.dhRecbtoFuso("");
    nfe_.procNFe.cMsg(1).xMsg("Mensagem da SEFAZ");
    xml = Escrever(nfe_).xml;
    EXPECT_TRUE(Tem(xml, "<dhRecbto>2025-06-10T10:21:00-03:00</dhRecbto>")) << xml;
    EXPECT_TRUE(Tem(xml, "<xMotivo>Autorizado o uso da NF-e</xMotivo><cMsg>1</cMsg><xMsg>Mensagem da SEFAZ</xMsg>"
                         "</infProt>"));
    // a received element that does not read, or is no protNFe, gives way to the record's, with
    // an alert
    for (const char* recebido : {"<protNFe versao=\"4.00\"><infProt>", "<retConsSitNFe/>"}) {
        nfe_.procNFe.XML_prot(recebido);
        const Escrita e = Escrever(nfe_);
        EXPECT_TRUE(Tem(e.xml, "</NFe><protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb>")) << e.xml;
        EXPECT_FALSE(Tem(e.xml, "retConsSitNFe"));
        ASSERT_EQ(e.alertas.size(), 1u);
        EXPECT_TRUE(Tem(e.alertas[0], "ID:PR01/protNFe(Protocolo de autorização) - Protocolo recebido ilegível"))
            << e.alertas[0];
    }
    // before 3.10 the receipt time has no offset
    nfe_.procNFe.XML_prot("");
    nfe_.infNFe.Versao = 3.00;
    EXPECT_TRUE(Tem(Escrever(nfe_).xml, "<dhRecbto>2025-06-10T10:21:00</dhRecbto>"));
}

// ---------------------------------------------------------------------------------------
// Dates

TEST(NFeXmlWriter, DateTimesKeepTheOffsetTheyWereReadWith) {
    const notas::FusoFixo fuso("-05:00");
    // a note read: "Z" as +00:00, an offset as it was, none as the configured zone
    std::string fixture = plat::ReadFileBytes(testing_nfe::FixturePath("nfce.xml"));
    struct Caso {
        const char* lido;
        const char* escrito;
    } casos[] = {
        {"2024-05-01T10:20:30-03:00", "2024-05-01T10:20:30-03:00"},
        {"2024-05-01T10:20:30Z", "2024-05-01T10:20:30+00:00"},
        {"2024-05-01T10:20:30+01:00", "2024-05-01T10:20:30+01:00"},
        {"2024-05-01T10:20:30", "2024-05-01T10:20:30-05:00"},
    };
    for (const auto& c : casos) {
        TIbiraXmlDocument doc;
        doc.LoadFromXml(plat::ReplaceAll(fixture, "2024-05-01T10:20:30-03:00", c.lido));
        TNFe nfe;
        nfe::leiaute::TContextoLeitura leitura;
        nfe::leiaute::Ler_NFe(leitura, doc.Root(), nfe);
        EXPECT_TRUE(Tem(Escrever(nfe).xml, std::string("<dhEmi>") + c.escrito + "</dhEmi>")) << c.lido;
    }
    // the exit date of an NF-e and the contingency time likewise
    TNFe nfe;
    notas::UmItem(nfe, 55);
    nfe.Ide.dSaiEnt = plat::EncodeDateTime(2025, 6, 11, 8, 0, 0, 0);
    nfe.Ide.dSaiEntFuso = "-02:00";
    nfe.Ide.dhCont = plat::EncodeDateTime(2025, 6, 10, 9, 0, 0, 0);
    nfe.Ide.xJust = "Falha de comunicacao com a SEFAZ";
    const std::string xml = Escrever(nfe).xml;
    EXPECT_TRUE(Tem(xml, "<dhEmi>2025-06-10T10:20:30-05:00</dhEmi><dhSaiEnt>2025-06-11T08:00:00-02:00</dhSaiEnt>"));
    EXPECT_TRUE(Tem(xml, "<dhCont>2025-06-10T09:00:00-05:00</dhCont><xJust>Falha de comunicacao com a SEFAZ</xJust>"));
}

// A note read by the layout walk is written back as it was read, but for what the writer
// decides: the ten decimals of the unit values, the homologation description and a QR code
// with its query string as escaped text rather than CDATA.
TEST(NFeXmlWriter, ANoteReadIsWrittenBack) {
    const std::string fixture = plat::ReadFileBytes(testing_nfe::FixturePath("nfce.xml"));
    TIbiraXmlDocument doc;
    doc.LoadFromXml(fixture);
    TNFe nfe;
    nfe::leiaute::TContextoLeitura leitura;
    nfe::leiaute::Ler_NFe(leitura, doc.Root(), nfe);
    for (int i = 0; i < nfe.Det.Count(); ++i) nfe.Det[i].Prod.nItem = i + 1;
    const Escrita e = Escrever(nfe);
    std::string esperado = fixture.substr(fixture.find("<NFe"));
    esperado = plat::ReplaceAll(esperado, "<vUnCom>10.00<", "<vUnCom>10.0000000000<");
    esperado = plat::ReplaceAll(esperado, "<vUnTrib>10.00<", "<vUnTrib>10.0000000000<");
    esperado = plat::ReplaceAll(esperado, "REFRIGERANTE LATA 350ML",
                                "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
    esperado = plat::ReplaceAll(plat::ReplaceAll(esperado, "<![CDATA[", ""), "]]>", "");
    EXPECT_EQ(plat::TrimRight(e.xml), plat::TrimRight(esperado));
    EXPECT_TRUE(e.alertas.empty()) << Linhas(e.alertas);
}

}  // namespace
