// The notes collection: splitting a text into its documents, the texts of a note, the
// model read from it, signing with the QR code, and validation.
#include <gtest/gtest.h>

#include "componente_support.h"
#include "fakes/error_message.h"
#include "nfe/xml/xml_text.h"
#include "sefaz/component/dfe_exception.h"

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

std::unique_ptr<TIbiraNFe> Componente() {
    auto nfe = comptest::NovoComponente();
    nfe->Configuracoes().Geral().IdCSC("1").CSC(comptest::kCSC);
    return nfe;
}

std::string NfeProc(const std::string& nfe) {
    return "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + nfe +
           "<protNFe versao=\"4.00\"><infProt Id=\"ID135240000000123\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_009_V4"
           "</verAplic><chNFe>35240511222333000181650010000001231123456702</chNFe><dhRecbto>2024-05-20T10:15:31-03:00"
           "</dhRecbto><nProt>135240000000123</nProt><digVal>x1qqSJlo6GsBaI7zp6dlNhu3pz8=</digVal><cStat>100</cStat>"
           "<xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>";
}

}  // namespace

TEST(NotasFiscais, TextsSplitIntoTheirDocuments) {
    auto nfe = Componente();
    TNotasFiscais& notas = nfe->NotasFiscais();
    const std::string assinada = comptest::ElementoNFe(comptest::Assinar(nullptr, comptest::NotaFixture()));

    // An nfeProc behind the byte-order mark and a declaration: one note, both texts the
    // whole envelope, the protocol in the model.
    EXPECT_TRUE(notas.LoadFromString("\xEF\xBB\xBF" + kDecl + "\r\n" + NfeProc(assinada)));
    ASSERT_EQ(notas.Count(), 1);
    NotaFiscal& n = notas.Items(0);
    EXPECT_EQ(n.XMLOriginal(), kDecl + NfeProc(assinada));
    EXPECT_EQ(n.XMLAssinado(), n.XMLOriginal());
    EXPECT_EQ(n.NFe().procNFe.nProt(), "135240000000123");
    EXPECT_EQ(n.NFe().procNFe.cStat(), 100);
    EXPECT_EQ(n.NFe().procNFe.dhRecbtoFuso(), "-03:00");
    EXPECT_TRUE(n.Confirmada());
    EXPECT_EQ(n.NumID(), "35240511222333000181650010000001231123456702");
    // The model holds what the component uses.
    EXPECT_EQ(n.NFe().Ide.cUF, 35);
    EXPECT_EQ(n.NFe().Ide.modelo, 65);
    EXPECT_EQ(n.NFe().Ide.nNF, 123);
    EXPECT_EQ(n.NFe().Ide.tpAmb, TIbiraTipoAmbiente::taHomologacao);
    EXPECT_EQ(n.NFe().Ide.dEmiFuso, "-03:00");
    EXPECT_DOUBLE_EQ(n.NFe().infNFe.Versao, 4.00);
    EXPECT_EQ(n.NFe().Emit.CNPJCPF, "11222333000181");
    EXPECT_EQ(n.NFe().Total.ICMSTot.vNF, plat::Currency::FromRaw(105000));
    EXPECT_FALSE(n.NFe().signature.DigestValue.empty());
    EXPECT_NE(n.NFe().infNFeSupl.qrCode.find("?p="), std::string::npos);
    // A signed note is not rewritten by generating it.
    EXPECT_EQ(n.GerarXML(), n.XMLOriginal());

    // Two notes one after the other, in order; an unsigned one has no signed text yet.
    notas.Clear();
    EXPECT_TRUE(notas.LoadFromString(comptest::NotaComNumero(7) + "\n" + comptest::NotaComNumero(8)));
    ASSERT_EQ(notas.Count(), 2);
    EXPECT_EQ(notas.Items(0).NFe().Ide.nNF, 7);
    EXPECT_EQ(notas.Items(1).NFe().Ide.nNF, 8);
    EXPECT_FALSE(notas.Items(0).Assinada());
    EXPECT_EQ(notas.Items(0).XMLOriginal(), kDecl + comptest::NotaComNumero(7));
    // A note read again holds what the second text gives, not both readings.
    notas.Items(0).LerXML(comptest::NotaComNumero(9));
    EXPECT_EQ(notas.Items(0).NFe().Ide.nNF, 9);
    EXPECT_EQ(notas.Items(0).NFe().Det.Count(), 1);
    EXPECT_EQ(notas.Items(0).NFe().pag.Count(), 1);

    // No note in the text; a broken second note keeps the first and reports the parser's error.
    notas.Clear();
    EXPECT_FALSE(notas.LoadFromString("<nada/>"));
    EXPECT_THROW(notas.LoadFromString(comptest::NotaComNumero(9) + "<NFe><infNFe></NFe>"), std::exception);
    EXPECT_EQ(notas.Count(), 1);
    EXPECT_THROW(notas.Items(1), std::out_of_range);
    notas.Clear();
    // the reader's own failure, as it raises it
    EXPECT_EQ(fakes::MessageOf<plat::Exception>([&] { notas.LoadFromString("<NFe><x/></NFe>"); }),
              "Arquivo xml incorreto.");
    EXPECT_EQ(notas.Count(), 0);

    // A text declared Latin-1 is kept as UTF-8 behind the UTF-8 declaration.
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                               plat::Utf8ToAnsi(comptest::NotaComNumero(10));
    EXPECT_TRUE(notas.LoadFromString(latin1));
    EXPECT_EQ(notas.Items(0).XMLOriginal(), kDecl + comptest::NotaComNumero(10));
}

TEST(NotasFiscais, AnUnsignedNoteIsSignedWithItsQrCodeAndValidates) {
    auto nfe = Componente();
    nfe->NotasFiscais().LoadFromString(comptest::NotaContingencia());
    NotaFiscal& n = nfe->NotasFiscais().Items(0);
    const std::string xml = n.XMLAssinado();  // signs
    std::string saida;
    EXPECT_TRUE(comptest::XmlsecVerifica(xml, &saida)) << saida;
    EXPECT_NO_THROW(n.Validar());
    EXPECT_TRUE(n.VerificarAssinatura()) << n.ErroValidacao();
    // The offline form of the QR code with the digest just made; the consult address.
    const std::string qr = ExtrairConteudoTag(xml, "qrCode", false, true, false);
    EXPECT_NE(qr.find("|2|2|20|10.50|" + plat::LowerAscii(sefaz::sec::ToHexUpper(n.NFe().signature.DigestValue))),
              std::string::npos)
        << qr;
    EXPECT_EQ(n.NFe().infNFeSupl.qrCode, qr);
    EXPECT_FALSE(ExtrairConteudoTag(xml, "urlChave", false, true, false).empty());
    // Signing again changes nothing: the note is signed.
    n.Assinar();
    EXPECT_EQ(n.XMLAssinado(), xml);

    // A signature of another company's certificate is refused before signing.
    auto outra = Componente();
    outra->NotasFiscais().LoadFromString(plat::ReplaceAll(comptest::NotaFixture(), "<CNPJ>11222333000181</CNPJ>",
                                                          "<CNPJ>19131243000197</CNPJ>"));
    EXPECT_THROW(outra->NotasFiscais().Items(0).Assinar(), EIbiraDFeException);
    EXPECT_FALSE(outra->NotasFiscais().Items(0).Assinada());

    // A tampered signed note fails the verification with the note's number.
    auto alterada = Componente();
    alterada->NotasFiscais().LoadFromString(plat::ReplaceAll(xml, "<vNF>10.50</vNF>", "<vNF>1.50</vNF>"));
    EXPECT_FALSE(alterada->NotasFiscais().Items(0).VerificarAssinatura());
    EXPECT_TRUE(plat::StartsWith(alterada->NotasFiscais().Items(0).ErroValidacao(),
                                 "Falha na validação da assinatura da nota: 123\r\n"));
    std::string erros;
    EXPECT_FALSE(alterada->NotasFiscais().VerificarAssinatura(erros));
    alterada->NotasFiscais().Clear();
    EXPECT_FALSE(alterada->NotasFiscais().VerificarAssinatura(erros));
    EXPECT_EQ(erros, "Nenhuma NFCe carregada");
}

// The documents of a text are found by the parser, one after another, and the notes by
// namespace and name: a bare NFe before an envelope is a note too, a note inside another
// document (a batch) is taken out declaring the namespace it inherited there, and the
// declarations between documents are no obstacle.
TEST(NotasFiscais, EveryNoteOfATextIsFoundOnItsParsedTree) {
    const std::string ns = "http://www.portalfiscal.inf.br/nfe";
    const std::string sete = comptest::NotaComNumero(7), oito = comptest::NotaComNumero(8);
    const std::string semXmlns = plat::ReplaceAll(oito, "<NFe xmlns=\"" + ns + "\">", "<NFe>");
    struct Caso {
        const char* nome;
        std::string texto;
        std::vector<std::string> notas;  // XMLOriginal of each, without the declaration
    } casos[] = {
        {"a bare NFe, then an nfeProc", sete + "\n" + NfeProc(oito), {sete, NfeProc(oito)}},
        {"a declaration before each", kDecl + sete + "\r\n" + kDecl + oito, {sete, oito}},
        {"a batch whose second note inherits the namespace",
         "<enviNFe xmlns=\"" + ns + "\" versao=\"4.00\"><idLote>1</idLote>" + sete + semXmlns + "</enviNFe>",
         {sete, oito}},
        {"a note written with a prefix",
         plat::ReplaceAll(plat::ReplaceAll(sete, "<NFe xmlns=\"", "<n:NFe xmlns:n=\""), "</NFe>", "</n:NFe>"),
         {plat::ReplaceAll(plat::ReplaceAll(sete, "<NFe xmlns=\"", "<n:NFe xmlns:n=\""), "</NFe>", "</n:NFe>")}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto nfe = Componente();
        EXPECT_TRUE(nfe->NotasFiscais().LoadFromString(c.texto));
        ASSERT_EQ(nfe->NotasFiscais().Count(), static_cast<int>(c.notas.size()));
        for (std::size_t i = 0; i < c.notas.size(); ++i)
            EXPECT_EQ(nfe->NotasFiscais().Items(static_cast<int>(i)).XMLOriginal(), kDecl + c.notas[i]);
    }
    // a text that is no XML at all is the parser's error
    auto nfe = Componente();
    EXPECT_THROW(nfe->NotasFiscais().LoadFromString("Servico indisponivel"), EIbiraXmlException);
}
