// Notes written by the NF-e writer, signed, written again with their signature and QR code
// as the notes collection does, then checked by the official schema and by xmlsec1 and read
// back; notes of other programs read, written and signed the same way.
#include <gtest/gtest.h>

#include "nfe/nfce_assinada.h"
#include "nfe/reader/nfe_xml_reader.h"
#include "nfe/writer/escrita_teste.h"
#include "nfe/writer/notas_sinteticas.h"
#include "platform/text.h"
#include "security_support.h"

namespace {

using fakes::TestPki;
using escrita_teste::Linhas;
using nfe::nota::TNFe;

const std::string kSchema = std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe/nfe_v4.00.xsd";

// Signs the written note, reads the signature back into the note and, for an NFC-e, gives
// it its QR code; the text of the second writing.
std::string EscreverAssinada(TNFe& nfe, TNFeXmlWriter& w, TDFeSSL& ssl) {
    w.GerarXml();
    const std::string assinada = ssl.Assinar(w.Document().Xml(), "NFe", "infNFe");
    TIbiraXmlDocument doc;
    doc.LoadFromXml(assinada);
    LerSignature(doc.Root()->Childrens().FindAnyNs("Signature"), nfe.signature);
    if (nfe.Ide.modelo == 65) {
        nfe.infNFeSupl.qrCode = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + w.pChaveNFe +
                                "|2|2|1|0123456789ABCDEF0123456789ABCDEF01234567";
        nfe.infNFeSupl.urlChave = "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta";
    }
    w.GerarXml();
    return w.Document().Xml();
}

struct Caso {
    const char* nome;
    void (*preencher)(TNFe&);
};

void NFCe5(TNFe& nfe) { notas::NFCe(nfe, 5); }

void Ler(const std::string& xml, TNFe& nfe) {
    TNFeXmlReader leitor(&nfe);
    leitor.Arquivo(xml);
    leitor.LerXml();
}

}  // namespace

TEST(NFeWriterSchema, SyntheticNotesWrittenAndSignedPassTheSchemaAndXmlsecAndReadBackUnchanged) {
    const notas::FusoFixo fuso;
    auto ssl = sectest::NewSsl(TestPki::Shared().Company());
    ssl->SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    const Caso casos[] = {
        {"NFC-e de 5 itens", NFCe5},
        {"NFC-e do Simples Nacional", notas::NFCeSimples},
        {"NF-e do regime normal", notas::NFeNormal},
        {"NF-e de compra governamental", notas::NFeCompraGovernamental},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TNFe nfe;
        caso.preencher(nfe);
        TNFeXmlWriter w(nfe);
        const std::string xml = EscreverAssinada(nfe, w, *ssl);
        std::string erro;
        EXPECT_TRUE(ssl->Validar(xml, kSchema, erro)) << erro << "\n" << xml;
        std::string saida;
        EXPECT_TRUE(sectest::XmlsecVerifies(xml, &saida)) << saida;
        EXPECT_TRUE(w.ListaDeAlertas().empty()) << Linhas(w.ListaDeAlertas());

        // read and written back without a change: the same bytes, so the same digest, and
        // the signature still verifies
        TNFe lida;
        Ler(xml, lida);
        EXPECT_EQ(lida.signature.DigestValue, nfe.signature.DigestValue);
        const auto escrita = escrita_teste::Escrever(lida);
        EXPECT_EQ(escrita.xml, xml);
        EXPECT_TRUE(escrita.alertas.empty()) << Linhas(escrita.alertas);
        EXPECT_TRUE(sectest::XmlsecVerifies(escrita.xml, &saida)) << saida;
    }
}

// An item without its ICMS group: the writer still writes the note, the schema refuses it and
// the writer's alert names the group.
TEST(NFeWriterSchema, AMissingMandatoryGroupFailsTheSchemaAndCarriesTheAlert) {
    const notas::FusoFixo fuso;
    auto ssl = sectest::NewSsl(TestPki::Shared().Company());
    ssl->SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    TNFe nfe;
    notas::NFeNormal(nfe);
    nfe.Det[3].Imposto.ICMS.CST = TCSTIcms::cstVazio;
    TNFeXmlWriter w(nfe);
    const std::string xml = EscreverAssinada(nfe, w, *ssl);
    std::string erro;
    EXPECT_FALSE(ssl->Validar(xml, kSchema, erro));
    EXPECT_NE(erro.find("ICMS"), std::string::npos) << erro;
    ASSERT_EQ(w.ListaDeAlertas().size(), 2u) << Linhas(w.ListaDeAlertas());
    EXPECT_EQ(w.ListaDeAlertas()[0], "TAG:%TAGNIVEL% ID:N12/CST(Código da situação tributária) - Nenhum valor informado.");
    EXPECT_EQ(w.ListaDeAlertas()[1],
              "TAG:%TAGNIVEL% ID:N01/ICMS(Informações do ICMS da Operação própria e ST) - CST não informado.");
    EXPECT_TRUE(sectest::XmlsecVerifies(xml));
}

// The authorised note: the envelope with the protocol built from the record passes the
// schema of the processed note, and its signature still verifies inside it.
TEST(NFeWriterSchema, TheProcessedNotePassesItsSchema) {
    const notas::FusoFixo fuso;
    auto ssl = sectest::NewSsl(TestPki::Shared().Company());
    ssl->SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    TNFe nfe;
    notas::NFCe(nfe, 3);
    TNFeXmlWriter w(nfe);
    EscreverAssinada(nfe, w, *ssl);
    nfe.procNFe.tpAmb(TIbiraTipoAmbiente::taHomologacao).verAplic("SP_NFCE_PL_009_V400").chNFe(w.pChaveNFe);
    nfe.procNFe.dhRecbto(plat::EncodeDateTime(2025, 6, 10, 10, 21, 0, 0)).nProt("135250000000001");
    nfe.procNFe.digVal(nfe.signature.DigestValue).cStat(100).xMotivo("Autorizado o uso da NF-e");
    w.GerarXml();
    const std::string xml = w.Document().Xml();
    std::string erro;
    EXPECT_TRUE(ssl->Validar(xml, std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe/procNFe_v4.00.xsd", erro))
        << erro << "\n" << xml;
    EXPECT_TRUE(sectest::XmlsecVerifies(xml));
}

// Notes written by other programs, read, written with the accents kept and signed by us:
// the official schema of their layout takes them (their own texts, with amounts of one
// decimal and the like, it does not), but for what the writer writes as the layout's rules
// and the model say and the schema refuses, as the authority would.
TEST(NFeWriterSchema, NotesOfOtherProgramsWrittenAndSignedPassTheSchema) {
    const notas::FusoFixo fuso;
    auto ssl = sectest::NewSsl(TestPki::Shared().Company());
    ssl->SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    struct Fixture {
        const char* arquivo;
        const char* esquema;
        std::vector<std::string> erros;  // texts of the validator's errors; none: valid
    } fixtures[] = {
        {"nfce.xml", "nfe_v4.00.xsd", {}},
        // CSOSN 102 in a note of CRT 3: the ICMS group follows the regime and has no CST
        {"nfce_proc_v400.xml", "nfe_v4.00.xsd", {"Element '{http://www.portalfiscal.inf.br/nfe}ICMS': This element"}},
        {"nfe_icms_v400.xml", "nfe_v4.00.xsd", {}},
        {"nfe_simples_proc_v400.xml", "nfe_v4.00.xsd", {}},
        // the previous document's key, newer than the schema shipped; the address an NF-e's
        // recipient always gets, empty because the note has none
        {"nfe_servico_reforma_procNFe.xml", "nfe_v4.00.xsd",
         {"Element '{http://www.portalfiscal.inf.br/nfe}refDFeAnt': This element is not expected.",
          "Element '{http://www.portalfiscal.inf.br/nfe}xLgr': [facet 'minLength']"}},
        {"nfe_v310.xml", "nfe_v3.10.xsd", {}},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.arquivo);
        TNFe nfe;
        Ler(plat::ReadFileBytes(testing_nfe::FixturePath(f.arquivo)), nfe);
        // signed anew: the other program's signature and the authority's protocol set aside
        nfe.signature.Clear();
        nfe.procNFe.nProt("");
        TNFeXmlWriter w(nfe);
        w.Opcoes().RetirarAcentos(false);
        const std::string xml = EscreverAssinada(nfe, w, *ssl);
        std::string erro;
        EXPECT_EQ(ssl->Validar(xml, testing_nfe::SchemaPath(f.esquema), erro), f.erros.empty()) << erro;
        for (const std::string& e : f.erros) EXPECT_NE(erro.find(e), std::string::npos) << erro;
        std::string saida;
        EXPECT_TRUE(sectest::XmlsecVerifies(xml, &saida)) << saida;
    }
}
