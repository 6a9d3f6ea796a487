// The writer's document signed and validated where it stands in memory gives, byte for
// byte, the signed text and the answers of signing and validating its text: for synthetic
// notes and for the fixtures read and written again, unsigned and already signed, bare and
// in their nfeProc envelope, with and without declaration; the signature verifies with
// xmlsec1, and the document holds the signed note afterwards.
#include <gtest/gtest.h>

#include <functional>

#include "nfe/nfce_assinada.h"
#include "nfe/reader/nfe_xml_reader.h"
#include "nfe/writer/nfe_xml_writer.h"
#include "nfe/writer/notas_sinteticas.h"
#include "platform/text.h"
#include "security_support.h"

namespace {

using fakes::TestPki;
using nfe::nota::TNFe;

const std::string kSchema = std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe/nfe_v4.00.xsd";

void Ler(const std::string& xml, TNFe& nfe) {
    TNFeXmlReader leitor(&nfe);
    leitor.Arquivo(xml);
    leitor.LerXml();
}

std::function<void(TNFe&)> Fixture(const std::string& caminho) {
    return [caminho](TNFe& nfe) {
        Ler(plat::ReadFileBytes(caminho), nfe);
        nfe.signature.Clear();
        nfe.procNFe.nProt("");
    };
}

std::string Dados(const std::string& nome) { return std::string(ZQ_SOURCE_DIR) + "/tests/sefaz/data/" + nome; }

struct Caso {
    const char* nome;
    std::function<void(TNFe&)> preencher;
};

const std::vector<Caso>& Casos() {
    static const std::vector<Caso> casos = {
        {"NFC-e de 5 itens", [](TNFe& n) { notas::NFCe(n, 5); }},
        {"NFC-e do Simples Nacional", notas::NFCeSimples},
        {"NF-e do regime normal", notas::NFeNormal},
        {"NF-e de compra governamental", notas::NFeCompraGovernamental},
        {"nfce.xml", Fixture(testing_nfe::FixturePath("nfce.xml"))},
        {"nfce_proc_v400.xml", Fixture(testing_nfe::FixturePath("nfce_proc_v400.xml"))},
        {"nfe_icms_v400.xml", Fixture(testing_nfe::FixturePath("nfe_icms_v400.xml"))},
        {"nfe_simples_proc_v400.xml", Fixture(testing_nfe::FixturePath("nfe_simples_proc_v400.xml"))},
        {"nfe_servico_reforma_procNFe.xml", Fixture(testing_nfe::FixturePath("nfe_servico_reforma_procNFe.xml"))},
        {"nfe_v310.xml", Fixture(testing_nfe::FixturePath("nfe_v310.xml"))},
        {"nfe_v200.xml", Fixture(testing_nfe::FixturePath("nfe_v200.xml"))},
        {"nfce_cpf_12_digitos.xml", Fixture(Dados("nfce_cpf_12_digitos.xml"))},
        {"nfce_pisespec.xml", Fixture(Dados("nfce_pisespec.xml"))},
        {"nfe_id_estrangeiro_vazio.xml", Fixture(Dados("nfe_id_estrangeiro_vazio.xml"))},
    };
    return casos;
}

// A text without its line breaks (libxml2 puts one after the declaration and the root).
std::string UmaLinha(const std::string& texto) {
    return plat::ReplaceAll(plat::ReplaceAll(texto, "\r", ""), "\n", "");
}

// Signs the writer's document both ways and expects the same bytes; the signed text.
std::string AssinarDosDoisModos(TDFeSSL& ssl, TNFeXmlWriter& w) {
    const std::string peloTexto = ssl.Assinar(w.Document().Xml(), "NFe", "infNFe");
    const std::string emMemoria = ssl.AssinarDocumento(w.Document(), "NFe", "infNFe");
    EXPECT_EQ(emMemoria, peloTexto);
    // the document holds the signed note (written as it was, without indentation), and its
    // wrappers follow it
    if (!(w.Document().SaveOptions() & soFormat)) {
        EXPECT_EQ(UmaLinha(w.Document().Xml()), UmaLinha(emMemoria));
    }
    const TIbiraXmlNode* raiz = w.Document().Root();
    const TIbiraXmlNode* nfe = raiz->LocalName() == "NFe" ? raiz : raiz->Childrens().FindAnyNs("NFe");
    EXPECT_TRUE(nfe && nfe->Childrens().FindNs("Signature", "http://www.w3.org/2000/09/xmldsig#"));
    return emMemoria;
}

void ValidarDosDoisModos(TDFeSSL& ssl, TNFeXmlWriter& w, const std::string& texto, const std::string& esquema) {
    std::string erroTexto, erroDocumento;
    const bool peloTexto = ssl.Validar(texto, esquema, erroTexto);
    EXPECT_EQ(ssl.ValidarDocumento(w.Document(), esquema, erroDocumento), peloTexto);
    EXPECT_EQ(erroDocumento, erroTexto);
}

}  // namespace

TEST(AssinaturaDoDocumento, TheWritersDocumentSignedInMemoryGivesTheBytesOfItsText) {
    const notas::FusoFixo fuso;
    auto ssl = sectest::NewSsl(TestPki::Shared().Company());
    ssl->SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    for (const Caso& caso : Casos()) {
        SCOPED_TRACE(caso.nome);
        TNFe nfe;
        caso.preencher(nfe);
        TNFeXmlWriter w(nfe);
        w.Opcoes().RetirarAcentos(false);
        w.GerarXml();
        const std::string assinada = AssinarDosDoisModos(*ssl, w);
        std::string saida;
        EXPECT_TRUE(sectest::XmlsecVerifies(assinada, &saida)) << saida;
        ValidarDosDoisModos(*ssl, w, assinada, kSchema);

        // signed again where it stands: its signature replaced, as signing its text replaces it
        AssinarDosDoisModos(*ssl, w);

        // the written note with the signature read back: the same bytes signed again
        TIbiraXmlDocument lida;
        lida.LoadFromXml(assinada);
        LerSignature(lida.Root()->Childrens().FindAnyNs("Signature"), nfe.signature);
        w.GerarXml();
        EXPECT_EQ(AssinarDosDoisModos(*ssl, w), assinada);
    }
}

// A document that writes its declaration, one written indented (whose text reads back with
// the blanks between elements) and the nfeProc envelope: each signed as its text is.
TEST(AssinaturaDoDocumento, DeclarationIndentationAndEnvelopeSignAsTheirText) {
    const notas::FusoFixo fuso;
    auto ssl = sectest::NewSsl(TestPki::Shared().Company());
    ssl->SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    const struct {
        const char* nome;
        TSaveOptions opcoes;
        bool protocolo;
    } casos[] = {
        {"com declaração", soNoEmptyTags | soAsXML, false},
        {"identada", soNoDeclaration | soNoEmptyTags | soFormat, false},
        {"no envelope nfeProc", soNoDeclaration | soNoEmptyTags, true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TNFe nfe;
        notas::NFCe(nfe, 3);
        if (caso.protocolo) {
            nfe.procNFe.tpAmb(TIbiraTipoAmbiente::taHomologacao).verAplic("SP_NFCE_PL_009_V400");
            nfe.procNFe.dhRecbto(plat::EncodeDateTime(2025, 6, 10, 10, 21, 0, 0)).nProt("135250000000001");
            nfe.procNFe.cStat(100).xMotivo("Autorizado o uso da NF-e");
        }
        TNFeXmlWriter w(nfe);
        w.GerarXml();
        w.Document().SaveOptions(caso.opcoes);
        const std::string assinada = AssinarDosDoisModos(*ssl, w);
        EXPECT_TRUE(sectest::XmlsecVerifies(assinada));
    }
}

// A note the schema refuses: the same answer and the same errors, with their lines.
TEST(AssinaturaDoDocumento, ARefusedNoteGivesTheErrorsOfItsText) {
    const notas::FusoFixo fuso;
    auto ssl = sectest::NewSsl(TestPki::Shared().Company());
    ssl->SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    TNFe nfe;
    notas::NFeNormal(nfe);
    nfe.Det[3].Imposto.ICMS.CST = TCSTIcms::cstVazio;
    nfe.Ide.natOp = "";
    TNFeXmlWriter w(nfe);
    w.GerarXml();
    const std::string assinada = AssinarDosDoisModos(*ssl, w);
    std::string erro;
    EXPECT_FALSE(ssl->ValidarDocumento(w.Document(), kSchema, erro));
    EXPECT_NE(erro.find("\r\nLinha 1 --> "), std::string::npos) << erro;
    ValidarDosDoisModos(*ssl, w, assinada, kSchema);
    // unsigned, the note is refused too
    w.GerarXml();
    ValidarDosDoisModos(*ssl, w, w.Document().Xml(), kSchema);
}

// With a signing hook the hook gets the document's text, and the document takes its answer.
TEST(AssinaturaDoDocumento, AHookGetsTheTextAndTheDocumentTakesItsAnswer) {
    const notas::FusoFixo fuso;
    auto ssl = sectest::NewSsl(TestPki::Shared().Company());
    ssl->SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    TNFe nfe;
    notas::NFCe(nfe, 2);
    TNFeXmlWriter w(nfe);
    w.GerarXml();
    const std::string texto = w.Document().Xml();
    std::string recebido;
    ssl->AntesDeAssinar([&](std::string& xml, const std::string&, const std::string&, const std::string&,
                            const std::string&, const std::string&) {
        recebido = xml;
        xml = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><assinadaFora/></NFe>";
    });
    EXPECT_EQ(ssl->AssinarDocumento(w.Document(), "NFe", "infNFe"),
              "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><assinadaFora/></NFe>");
    EXPECT_EQ(recebido, texto);
    EXPECT_EQ(w.Document().Root()->Childrens().Count(), 1);
}
