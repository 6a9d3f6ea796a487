// Notes written by the NF-e writer, signed, written again with their signature and QR code
// as the notes collection does, then checked by the official schema and by xmlsec1.
#include <gtest/gtest.h>

#include "nfe/writer/nfe_xml_writer.h"
#include "nfe/writer/notas_sinteticas.h"
#include "platform/text.h"
#include "security_support.h"

namespace {

using fakes::TestPki;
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

std::string Linhas(const std::vector<std::string>& linhas) {
    std::string s;
    for (const auto& l : linhas) s += l + "\n";
    return s;
}

}  // namespace

TEST(NFeWriterSchema, SyntheticNotesWrittenAndSignedPassTheSchemaAndXmlsec) {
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
    }
}
