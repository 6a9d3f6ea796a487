// The enveloped signature over infNFe, checked by xmlsec1, and the XSD validation against
// the official schemas.
#include <gtest/gtest.h>

#include <filesystem>

#include "nfe/xml/xml_document.h"
#include "platform/text.h"
#include "sefaz/security/dfe_xs_libxml2.h"
#include "security_support.h"

using fakes::TestPki;
using sectest::MessageOf;
using sectest::NewSsl;
using sectest::Nfce;
using sectest::WriteScratch;
using sectest::XmlsecVerifies;

namespace {

// The schemas are read from the source tree, so every validation here runs against the same XSD
// files the program ships; the trailing slash lets a file name be appended directly.
const std::string kSchemaFolder = std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe/";

// Each search restarts one character after the previous hit, so overlapping matches count too:
// "aaa" holds "aa" twice. The tests below count tags and algorithm URIs with it.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The QR-code block that an NFC-e gets between infNFe and the signature after signing.
std::string WithQrCode(const std::string& signedXml) {
    std::string out = signedXml;
    // Inserts before the first "<Signature", which in a note from Assinar is the enveloped
    // signature right after infNFe. If the text has no signature, find gives npos and
    // std::string::insert throws std::out_of_range.
    out.insert(out.find("<Signature"),
               "<infNFeSupl><qrCode><![CDATA[https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p="
               "35240511222333000181650010000001231123456702|2|2|1|ABCDEF0123456789ABCDEF0123456789ABCDEF01]]>"
               "</qrCode><urlChave>https://www.homologacao.nfce.fazenda.sp.gov.br/consulta</urlChave></infNFeSupl>");
    return out;
}

// Each call makes a new signer over the shared test PKI's company certificate, so a digest or hook
// set in one test never reaches another.
std::unique_ptr<TDFeSSL> Signer() { return NewSsl(TestPki::Shared().Company()); }

}  // namespace

TEST(XmlSignature, SignedNfceVerifiesWithXmlsecBeforeAndAfterTheQrCode) {
    auto ssl = Signer();
    const std::string signedXml = ssl->Assinar(Nfce(), "NFe", "infNFe");
    // The certificate's DER in Base64 is what the signature must carry verbatim in
    // X509Certificate, checked further down.
    const std::string der = ssl->DadosCertificado().DERBase64();
    std::string out;
    // out collects xmlsec1's report and is printed with the signed text only when verification
    // fails.
    EXPECT_TRUE(XmlsecVerifies(signedXml, &out)) << out << "\n" << signedXml;
    EXPECT_TRUE(XmlsecVerifies(WithQrCode(signedXml), &out)) << out;

    std::string msg;
    // Our verifier must agree with xmlsec1 both before and after the QR block is added. Inserting
    // infNFeSupl outside infNFe must leave the digest of infNFe unchanged.
    EXPECT_TRUE(ssl->VerificarAssinatura(signedXml, msg, "infNFe")) << msg;
    EXPECT_TRUE(ssl->VerificarAssinatura(WithQrCode(signedXml), msg, "infNFe")) << msg;

    // One line, no declaration (the input had none), the signature as NFe's last child.
    EXPECT_EQ(signedXml.find_first_of("\r\n"), std::string::npos);
    EXPECT_TRUE(plat::StartsWith(signedXml, "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe"));
    EXPECT_TRUE(plat::EndsWith(signedXml, "</Signature></NFe>"));
    EXPECT_EQ(Count(signedXml, "<Signature "), 1);
    // Default algorithms: Canonical XML 1.0 as method and second transform, RSA-SHA1, SHA-1.
    EXPECT_EQ(Count(signedXml, "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\""), 2);
    EXPECT_EQ(Count(signedXml, "Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\""), 1);
    EXPECT_EQ(Count(signedXml, "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\""), 1);
    EXPECT_EQ(Count(signedXml, "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\""), 1);
    // The Reference points at infNFe's Id attribute, written with a leading "#".
    EXPECT_NE(signedXml.find("<Reference URI=\"#NFe35240511222333000181650010000001231123456702\">"),
              std::string::npos);
    EXPECT_NE(signedXml.find("<X509Certificate>" + der + "</X509Certificate>"),
              std::string::npos);
    // The accented text stays as UTF-8 text.
    EXPECT_NE(signedXml.find("Açúcar &amp; café"), std::string::npos);
}

TEST(XmlSignature, TamperedNoteFailsOursAndXmlsecs) {
    auto ssl = Signer();
    const std::string signedXml = ssl->Assinar(Nfce(), "NFe", "infNFe");
    std::string tampered = signedXml;
    // 16 is the length of "<vNF>10.50</vNF>", so exactly that element is swapped. Only infNFe's
    // content changes, and our verifier must blame the DigestValue with this exact message.
    tampered.replace(tampered.find("<vNF>10.50</vNF>"), 16, "<vNF>1.50</vNF>");
    std::string msg;
    EXPECT_FALSE(ssl->VerificarAssinatura(tampered, msg, "infNFe"));
    EXPECT_EQ(msg, "DigestValue não confere. Conteúdo de \"infNFe\" foi alterado");
    EXPECT_FALSE(XmlsecVerifies(tampered));

    // A changed signature value (digest still right) fails too.
    std::string badValue = signedXml;
    // 16 is the length of "<SignatureValue>", so v is the first character of the value. Swapping
    // the tenth character after it between 'A' and 'B' keeps valid Base64 and leaves the digest
    // intact, so only the RSA check can fail.
    const std::size_t v = badValue.find("<SignatureValue>") + 16;
    badValue[v + 10] = badValue[v + 10] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(ssl->VerificarAssinatura(badValue, msg, "infNFe"));
    EXPECT_FALSE(msg.empty());
    EXPECT_FALSE(XmlsecVerifies(badValue));
}

// Signing an already signed note must replace the old Signature rather than add a second one. It
// must also keep the declaration it was given at the front.
TEST(XmlSignature, SigningTwiceLeavesOneSignatureAndKeepsTheDeclaration) {
    auto ssl = Signer();
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string once = ssl->Assinar(declaration + Nfce(), "NFe", "infNFe");
    EXPECT_TRUE(plat::StartsWith(once, declaration + "<NFe"));
    const std::string twice = ssl->Assinar(once, "NFe", "infNFe");
    EXPECT_EQ(Count(twice, "<Signature "), 1);
    EXPECT_TRUE(plat::EndsWith(twice, "</Signature></NFe>"));
    EXPECT_TRUE(XmlsecVerifies(twice));

    // The declaration given is the one that begins the signed text, as written; what looks
    // like one inside the note stays where it is.
    const std::string other = "<?xml version='1.0' encoding='utf-8'?>";
    // infCpl gets a processing instruction and a CDATA section whose text looks like a
    // declaration. The later find shows both stay inside infCpl, so only the leading declaration
    // is taken as the document's own.
    const std::string inside = plat::ReplaceAll(Nfce(), "obs vazia:", "<?proc x?><![CDATA[<?xml version=\"1.0\"?>]]>");
    const std::string signedInside = ssl->Assinar(other + inside, "NFe", "infNFe");
    EXPECT_TRUE(plat::StartsWith(signedInside, other + "<NFe")) << signedInside.substr(0, 80);
    EXPECT_NE(signedInside.find("<?proc x?><![CDATA[<?xml version=\"1.0\"?>]]></infCpl>"), std::string::npos);
    EXPECT_TRUE(XmlsecVerifies(signedInside));
}

TEST(XmlSignature, LineBreaksGoBeforeTheDigestSoTheOneLineResultVerifies) {
    auto ssl = Signer();
    // Line breaks between elements and inside text are added here. The result must still come out
    // on one line and verify, so they are dropped before the digest is computed.
    std::string pretty = plat::ReplaceAll(Nfce(), "><ide>", ">\r\n  <ide>");
    pretty = plat::ReplaceAll(pretty, "</det>", "</det>\n");
    pretty = plat::ReplaceAll(pretty, "<infCpl>Açúcar", "<infCpl>Açúcar\nlinha");
    // Line breaks written as character references reach the text only when it is parsed.
    pretty = plat::ReplaceAll(pretty, "<xTexto>texto", "<xTexto>te&#10;x&#13;&#xA;to");
    const std::string signedXml = ssl->Assinar(pretty, "NFe", "infNFe");
    EXPECT_EQ(signedXml.find_first_of("\r\n"), std::string::npos);
    // A newline inside text is removed, not replaced by a space: "Açúcar\nlinha" becomes
    // "Açúcarlinha".
    EXPECT_NE(signedXml.find("<infCpl>Açúcarlinha"), std::string::npos);
    EXPECT_NE(signedXml.find("<xTexto>texto</xTexto>"), std::string::npos) << signedXml;
    EXPECT_TRUE(XmlsecVerifies(signedXml));
    std::string msg;
    EXPECT_TRUE(ssl->VerificarAssinatura(signedXml, msg, "infNFe")) << msg;
}

TEST(XmlSignature, OtherDigestsEmptyElementsAndTheHook) {
    auto ssl = Signer();
    // SHA-256 switches the SignatureMethod URI to rsa-sha256, and both verifiers must accept the
    // result.
    ssl->SSLDgst(TSSLDgst::dgstSHA256);
    const std::string sha256 = ssl->Assinar(Nfce(), "NFe", "infNFe");
    EXPECT_NE(sha256.find("http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"), std::string::npos);
    EXPECT_TRUE(XmlsecVerifies(sha256));
    std::string msg;
    EXPECT_TRUE(ssl->VerificarAssinatura(sha256, msg, "infNFe")) << msg;

    // The remaining checks run with SHA-1 restored on the same signer.
    ssl->SSLDgst(TSSLDgst::dgstSHA1);
    const std::string small =
        "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\" versao=\"4.00\"><a/><b></b>"
        "</infNFe></NFe>";
    const std::string signedSmall = ssl->Assinar(small, "NFe", "infNFe");
    // The empty-element tag "<a/>" comes back as "<a></a>", so the output never uses empty-element
    // tags.
    EXPECT_NE(signedSmall.find("<a></a><b></b>"), std::string::npos);

    // The hook gets the XML by reference before signing. With this hook, Assinar must return
    // exactly the input plus the comment, with no Signature added.
    ssl->AntesDeAssinar([](std::string& xml, const std::string&, const std::string&, const std::string&,
                           const std::string&, const std::string&) { xml += "<!-- mudado -->"; });
    EXPECT_EQ(ssl->Assinar(small, "NFe", "infNFe"), small + "<!-- mudado -->");
}

TEST(XmlSignature, BadInputNeverReachesFurther) {
    auto ssl = Signer();
    // MessageOf yields the text raised by the call; the Failures test shows it yields "no error"
    // when nothing is raised.
    auto messageOf = [&](const std::string& xml) { return MessageOf([&] { ssl->Assinar(xml, "NFe", "infNFe"); }); };
    EXPECT_TRUE(plat::StartsWith(messageOf("<NFe><infNFe Id=\"NFe1\">"),
                                 "Erro: Falha ao interpretar o XML \"xmlParseDoc\" --> "));
    // A well-formed document without an NFe element is refused with its own message, before any
    // signing.
    EXPECT_EQ(messageOf("<outro><infNFe Id=\"NFe1\"></infNFe></outro>"), "Nenhum elemento encontrado");

    // A document type declaration is refused before anything it declares is read: signing
    // raises, verifying and validating answer False, each with the one message.
    const std::string secret = WriteScratch("segredo.txt", "SEGREDO-LOCAL");
    // The external entity names a local scratch file. Signing, verifying and validating must all
    // refuse the DOCTYPE with the same message, so the file's text cannot reach any output.
    const std::string withEntity = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE NFe [<!ENTITY x SYSTEM \"file://" +
                                   secret + "\">]><NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\" "
                                   "versao=\"4.00\"><a>&x;</a></infNFe></NFe>";
    const std::string recusa = "O XML contém uma declaração DOCTYPE, que um documento fiscal não tem.";
    EXPECT_EQ(fakes::MessageOf<EIbiraXmlException>([&] { ssl->Assinar(withEntity, "NFe", "infNFe"); }), recusa);
    std::string msg;
    EXPECT_FALSE(ssl->VerificarAssinatura(withEntity, msg, "infNFe"));
    EXPECT_EQ(msg, recusa);
    // Validar refuses the DOCTYPE by answering false with the message, not by raising.
    EXPECT_FALSE(ssl->Validar(withEntity, kSchemaFolder + "nfe_v4.00.xsd", msg));
    EXPECT_EQ(msg, recusa);

    // A default TDFeSSL has no signing library set, and its base signer raises "não implementado".
    TDFeSSL neutral;
    EXPECT_EQ(MessageOf([&] { neutral.Assinar(Nfce(), "NFe", "infNFe"); }),
              "TDFeSSLXmlSignClass.Assinar, não implementado");
}

TEST(XmlSignature, DigestOfTheSignatureMethod) {
    TDFeSSL ssl;
    auto& signer = ssl.SSLXmlSignClass();
    auto xml = [](const std::string& alg) {
        return "<Signature><SignedInfo><SignatureMethod Algorithm=\"" + alg + "\"/></SignedInfo></Signature>";
    };
    // The Algorithm is matched without regard to case (RSA-SHA256). A ds: prefix, single quotes
    // and a bare SignatureMethod element are all accepted.
    EXPECT_EQ(signer.DigestDoXml(xml("http://www.w3.org/2000/09/xmldsig#rsa-sha1")), TSSLDgst::dgstSHA1);
    EXPECT_EQ(signer.DigestDoXml(xml("http://www.w3.org/2001/04/xmldsig-more#RSA-SHA256")), TSSLDgst::dgstSHA256);
    EXPECT_EQ(signer.DigestDoXml("<ds:SignatureMethod Algorithm='http://www.w3.org/2001/04/xmldsig-more#rsa-sha512'/>"),
              TSSLDgst::dgstSHA512);
    auto messageOf = [&](const std::string& x) { return MessageOf([&] { signer.DigestDoXml(x); }); };
    EXPECT_EQ(messageOf("<Signature/>"), "Não foi possivel recuperar o \"Digest Algorithm\" do XML");
    // An unknown algorithm is refused with the part after '#' quoted in the message.
    EXPECT_EQ(messageOf(xml("http://www.w3.org/2000/09/xmldsig#dsa-sha1")),
              "Digest Algorithm, \"dsa-sha1\" não suportado");
}

// ---- schema validation

class SchemaValidation : public ::testing::Test {
protected:
    // The function-local static signs once for the whole run, and each call returns a copy. Tests
    // may therefore edit their copy freely.
    static std::string SignedNote() {
        static const std::string note = Signer()->Assinar(Nfce(), "NFe", "infNFe");
        return note;
    }
    // Returns Validar's message and writes its verdict through ok. The comma expressions below
    // read ok right after the call.
    std::string Validate(TDFeSSL& ssl, const std::string& xml, const std::string& schema, bool* ok) {
        std::string msg;
        *ok = ssl.Validar(xml, schema, msg);
        return msg;
    }
};

TEST_F(SchemaValidation, OfficialSchemasWithAndWithoutReuse) {
    TDFeSSL ssl;
    ssl.SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    auto& signer = dynamic_cast<TDFeSSLXmlSignLibXml2&>(ssl.SSLXmlSignClass());
    const std::string schema = kSchemaFolder + "nfe_v4.00.xsd";
    std::string missing = SignedNote();
    missing.replace(missing.find("<natOp>"), std::string("<natOp>VENDA AO CONSUMIDOR</natOp>").size(), "");
    // Turning reuse off and back on must not change any verdict. The third pass validates again
    // with schemas that may have been cached in the first.
    for (bool reuse : {true, false, true}) {
        SCOPED_TRACE(reuse);
        signer.ReutilizarSchemas(reuse);
        bool ok = false;
        EXPECT_EQ(Validate(ssl, SignedNote(), schema, &ok), "");
        EXPECT_TRUE(ok);
        EXPECT_TRUE((Validate(ssl, WithQrCode(SignedNote()), schema, &ok), ok));
        const std::string msg = Validate(ssl, missing, schema, &ok);
        EXPECT_FALSE(ok);
        // With natOp removed, the error names mod, the element found where natOp was expected. The
        // message has no "Linha" prefix because the error is on the first line.
        EXPECT_TRUE(plat::StartsWith(msg, " --> 1871 - Element '{http://www.portalfiscal.inf.br/nfe}mod'")) << msg;
        // A note without signature is not a valid NF-e either.
        EXPECT_FALSE((Validate(ssl, Nfce(), schema, &ok), ok));
    }
}

TEST_F(SchemaValidation, EveryErrorIsReportedTheFurtherOnesWithTheirLines) {
    TDFeSSL ssl;
    ssl.SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    std::string note = SignedNote();
    note = plat::ReplaceAll(note, "<natOp>VENDA AO CONSUMIDOR</natOp>", "");
    note = plat::ReplaceAll(note, "<total>", "\n<total>");
    // A decimal comma in vNF and modFrete 7 give two more errors, so three errors are reported in
    // document order.
    note = plat::ReplaceAll(note, "<vNF>10.50</vNF>", "<vNF>10,50</vNF>");
    note = plat::ReplaceAll(note, "<transp><modFrete>9</modFrete>", "\r\n<transp><modFrete>7</modFrete>");
    bool ok = true;
    const std::string msg = Validate(ssl, note, kSchemaFolder + "nfe_v4.00.xsd", &ok);
    EXPECT_FALSE(ok);
    const auto lines = plat::Split(msg, '\n');
    ASSERT_EQ(lines.size(), 3u) << msg;
    EXPECT_TRUE(plat::StartsWith(lines[0], " --> 1871 - Element '{http://www.portalfiscal.inf.br/nfe}mod'")) << msg;
    EXPECT_TRUE(plat::StartsWith(lines[1], "Linha 2 --> 1839 - Element '{http://www.portalfiscal.inf.br/nfe}vNF'"))
        << msg;
    EXPECT_TRUE(plat::StartsWith(lines[2], "Linha 3 --> 1840 - Element '{http://www.portalfiscal.inf.br/nfe}modFrete'"))
        << msg;
    // Messages end in "\r" except the last, so they are joined with "\r\n"; splitting on '\n'
    // leaves the '\r' on every line but the last.
    EXPECT_TRUE(plat::EndsWith(lines[0], "\r") && plat::EndsWith(lines[1], "\r") && !plat::EndsWith(lines[2], "\r"))
        << msg;
}

TEST_F(SchemaValidation, Failures) {
    TDFeSSL ssl;
    ssl.SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    auto messageOf = [&](const std::string& schema) {
        std::string msg;
        const std::string raised = MessageOf([&] { ssl.Validar(SignedNote(), schema, msg); });
        // Returns the raised message when Validar throws, and otherwise the message Validar wrote.
        return raised == "no error" ? msg : raised;
    };
    EXPECT_EQ(messageOf(""), "Arquivo de Schema não especificado");
    EXPECT_EQ(messageOf("/nao/existe.xsd"), "Arquivo \r\n/nao/existe.xsd\r\nNão encontrado");
    // A truncated schema must be reported as an invalid schema, not as a parse error of the note.
    const std::string broken = WriteScratch("quebrado.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element");
    EXPECT_TRUE(plat::StartsWith(messageOf(broken), "Erro: Schema inválido --> ")) << messageOf(broken);
    std::string msg;
    // An unparsable note is answered with false and a message; it does not raise.
    EXPECT_FALSE(ssl.Validar("<NFe><sem fim", kSchemaFolder + "nfe_v4.00.xsd", msg));
    EXPECT_TRUE(plat::StartsWith(msg, "Erro: Falha ao interpretar o XML \"xmlParseDoc\" --> ")) << msg;
    TDFeSSL neutral;
    EXPECT_EQ(MessageOf([&] { neutral.Validar(SignedNote(), kSchemaFolder + "nfe_v4.00.xsd", msg); }),
              "\"Validar\" não suportado em: TDFeSSLXmlSignClass");
}

TEST_F(SchemaValidation, AReusedSchemaIsParsedAgainWhenAnyOfItsFilesChanges) {
    const std::string folder = fakes::NewScratchFolder("schemas");
    // The schemas are copied to a scratch folder so an included file can be altered without
    // touching the source tree.
    for (const auto& entry : std::filesystem::directory_iterator(kSchemaFolder))
        std::filesystem::copy_file(entry.path(), folder + entry.path().filename().string());
    TDFeSSL ssl;
    ssl.SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    bool ok = false;
    EXPECT_EQ(Validate(ssl, SignedNote(), folder + "nfe_v4.00.xsd", &ok), "");
    EXPECT_TRUE(ok);
    // The included layout now demands a natOp that the note does not have.
    const std::string layout = plat::ReadFileBytes(folder + "leiauteNFe_v4.00.xsd");
    const std::string changed = plat::ReplaceAll(layout, "<xs:element name=\"natOp\">", "<xs:element name=\"natOpX\">");
    // This guards against the replace matching nothing, which would make the test pass vacuously.
    ASSERT_NE(changed, layout);
    // Only the included layout file changes, not nfe_v4.00.xsd. The verdict must change, so a
    // reused schema is checked against every file it includes.
    plat::WriteFileAtomic(folder + "leiauteNFe_v4.00.xsd", changed);
    const std::string msg = Validate(ssl, SignedNote(), folder + "nfe_v4.00.xsd", &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(msg.find("natOp"), std::string::npos) << msg;
}
