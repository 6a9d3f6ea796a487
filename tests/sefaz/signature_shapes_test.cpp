// Signatures on every shape a note travels in, checked both ways against xmlsec1: our
// signature verified by xmlsec1 (and equal, value for value, to the one xmlsec1 makes from
// the same template with the same key), and xmlsec1's signature verified by us with a
// facade that has no certificate of its own. Then what our verification refuses.
#include <gtest/gtest.h>

#include <functional>

#include "nfe/model/dfe_util.h"
#include "nfe/xml/xmldsig.h"
#include "platform/base64.h"
#include "platform/text.h"
#include "sefaz/security/openssl_utils.h"
#include "security_support.h"

using fakes::TestPki;
using sectest::MessageOf;
using sectest::NewSsl;
using sectest::Nfce;
using sectest::XmlsecSigns;
using sectest::XmlsecVerifies;

namespace {

// The NFe opening tag exactly as the fixture writes it; the shape builders replace it, and
// Replaced throws if the fixture ever changes it.
const std::string kNfeStart = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">";
// Redeclaring xmlns:xsi and xmlns:xsd on NFe puts them in scope for infNFe. Inclusive C14N carries
// them into the canonical infNFe, while exclusive C14N leaves out the ones infNFe does not use, so
// both signers must agree on this.
const std::string kOwnNamespaces =
    "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">";

// Only the first occurrence is replaced. Throwing when it is absent keeps a changed fixture from
// quietly giving an unchanged shape.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("fixture lacks " + from);
    return text.replace(at, from.size(), to);
}

// The signed NFe is not the root here; protNFe follows it inside nfeProc.
std::string InNfeProc() {
    return "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" +
           Replaced(Nfce(), kNfeStart, kOwnNamespaces) +
           "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><cStat>100</cStat></infProt></protNFe></nfeProc>";
}

// xmlns:xsi is declared both on enviNFe and again on NFe.
std::string InEnviNFe() {
    return "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "versao=\"4.00\"><idLote>1</idLote><indSinc>1</indSinc>" +
           Replaced(Nfce(), kNfeStart, kOwnNamespaces) + "</enviNFe>";
}

// Inclusive C14N of infNFe inherits xml: attributes from its ancestors, so xml:lang on NFe enters
// the digest; exclusive C14N does not carry it.
std::string WithXmlLang() {
    return Replaced(Nfce(), kNfeStart, "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" xml:lang=\"pt-BR\">");
}

// Declared ISO-8859-1, its accented letters as single Latin-1 bytes.
std::string Latin1() {
    // The literal is split after \xFA because "c" and "a" are hex digits and would otherwise
    // extend the escape.
    std::string note = Replaced(Nfce(), "Açúcar &amp; café", "A\xE7\xFA" "car &amp; caf\xE9");
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + note;
}

// Without an Id the whole document is signed (URI ""); its comment is not signed.
std::string WithoutId(const std::string& note) {
    // Removes the Id attribute with its leading space, so ExtrairURI then finds no Id and the
    // template refers to the whole document. The comment goes just before ide.
    return Replaced(Replaced(note, " Id=\"" + ExtrairURI(note, "infNFe", "Id") + "\"", ""), "<ide>",
                    "<!-- sem Id --><ide>");
}

// A CR LF between two attributes of the infNFe tag; the parser treats it as whitespace, so the
// canonical form writes a single space there.
std::string BreakInsideATag() { return Replaced(Nfce(), "<infNFe versao=\"4.00\" Id=", "<infNFe versao=\"4.00\"\r\nId="); }

// The signature template our signer builds, appended to NFe.
std::string WithTemplate(const std::string& note, bool exclusive, TSSLDgst digest,
                         const std::function<std::string(std::string)>& change = nullptr) {
    // The change, when given, rewrites the template before it goes in just before the first
    // "</NFe>", as NFe's last child.
    std::string modelo = MontarTemplateAssinatura(ExtrairURI(note, "infNFe", "Id"), true, "", exclusive, "", digest);
    if (change) modelo = change(modelo);
    std::string out = note;
    return out.insert(out.find("</NFe>"), modelo);
}

// Searches for the closing text only after the opening one, and returns what lies between them, or
// an empty string when either is missing.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t a = text.find(open);
    const std::size_t b = text.find(close, a);
    return a == std::string::npos || b == std::string::npos ? std::string()
                                                            : text.substr(a + open.size(), b - a - open.size());
}

// A facade that verifies only: no certificate is configured.
std::unique_ptr<TDFeSSL> Verifier() {
    // Without ArquivoPFX or Senha, verification can rely only on the certificate inside the
    // signature's KeyInfo.
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SSLCryptLib(TSSLCryptLib::cryOpenSSL).SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    return ssl;
}

struct Shape {
    const char* name;
    std::function<std::string()> note;
    // Our signer can make it (with these settings); otherwise only xmlsec1 signs it.
    bool ours = true;
    // Chooses the C14N mode for our signer and the one the template declares.
    bool exclusive = false;
    TSSLDgst digest = TSSLDgst::dgstSHA1;
    // Applied only to the template xmlsec1 signs; our signer never sees it, which is why the
    // shapes that have one set ours to false.
    std::function<std::string(std::string)> changeTemplate = nullptr;
};

std::string DigestSha256(std::string modelo) {
    // Replaced throws if the template holds no kSha1 text.
    return Replaced(modelo, std::string(nfe::dsig::kSha1), std::string(nfe::dsig::kSha256));
}

// Exclusive canonicalisation of the reference that keeps two prefixes it does not use.
std::string InclusivePrefixes(std::string modelo) {
    const std::string exc(nfe::dsig::kExcC14N);
    // Expects the exclusive Transform written self-closed with " />", as a template built with
    // exclusive set writes it. "xsi  xsd" keeps the prefixes only as a whitespace-separated list.
    return Replaced(modelo, "<Transform Algorithm=\"" + exc + "\" />",
                    "<Transform Algorithm=\"" + exc + "\"><ec:InclusiveNamespaces xmlns:ec=\"" + exc +
                        "\" PrefixList=\"xsi  xsd\"/></Transform>");
}

const std::vector<Shape>& Shapes() {
    // Built once; each shape's note function builds a fresh text whenever it is called.
    static const std::vector<Shape> shapes = {
        {"compact NFe", Nfce},
        {"NFe inside nfeProc with its own xmlns:xsi/xmlns:xsd", InNfeProc},
        {"NFe inside enviNFe with its own xmlns:xsi/xmlns:xsd", InEnviNFe},
        {"xml:lang on NFe", WithXmlLang},
        {"DigestMethod SHA-256 under RSA-SHA1", Nfce, false, false, TSSLDgst::dgstSHA1, DigestSha256},
        {"exclusive C14N declared, inside enviNFe", InEnviNFe, true, true},
        {"exclusive C14N declared, xml:lang on NFe", WithXmlLang, true, true},
        {"exclusive C14N with InclusiveNamespaces", InEnviNFe, false, true, TSSLDgst::dgstSHA1, InclusivePrefixes},
        {"RSA-SHA256 inside nfeProc", InNfeProc, true, false, TSSLDgst::dgstSHA256},
        {"ISO-8859-1 note", Latin1},
        {"line break inside the infNFe tag", BreakInsideATag},
        {"no Id: the whole document, a comment in it", [] { return WithoutId(Nfce()); }},
        {"no Id, exclusive C14N: the whole enviNFe", [] { return WithoutId(InEnviNFe()); }, true, true},
    };
    return shapes;
}

}  // namespace

// xmlsec1's signature is checked for every shape. Our own signature is made, verified and compared
// only for shapes our signer can produce.
TEST(SignatureShapes, OursVerifiesWithXmlsecAndXmlsecsWithOurs) {
    auto signer = NewSsl(TestPki::Shared().Company());
    auto verifier = Verifier();
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        const std::string xmlsecSigned =
            XmlsecSigns(WithTemplate(shape.note(), shape.exclusive, shape.digest, shape.changeTemplate));
        // msg is reused across the loop and only printed when a check fails.
        std::string msg;
        EXPECT_TRUE(verifier->VerificarAssinatura(xmlsecSigned, msg, "infNFe")) << msg << "\n" << xmlsecSigned;
        if (!shape.ours) continue;

        // The mode and digest are set on every shape, since the signer keeps the settings of the
        // previous one.
        signer->SSLC14NMode(shape.exclusive ? TSSLC14NMode::cmC14N_EXCLUSIVE : TSSLC14NMode::cmC14N_1_0);
        signer->SSLDgst(shape.digest);
        std::string ours;
        // A signer that raises fails only this shape, and continue skips its comparisons.
        try {
            ours = signer->Assinar(shape.note(), "NFe", "infNFe");
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        std::string out;
        EXPECT_TRUE(XmlsecVerifies(ours, &out)) << out << "\n" << ours;
        EXPECT_TRUE(verifier->VerificarAssinatura(ours, msg, "infNFe")) << msg;
        // The same canonical forms as xmlsec1's: equal digest and equal signature.
        for (const char* element : {"DigestValue", "SignatureValue"}) {
            const std::string open = std::string("<") + element + ">", close = std::string("</") + element + ">";
            // Decoding first compares the bytes, so a difference in base64 layout or line wrapping
            // does not count. The same key over the same canonical SignedInfo must give the same
            // value.
            EXPECT_EQ(plat::Base64Decode(Between(ours, open, close)),
                      plat::Base64Decode(Between(xmlsecSigned, open, close)))
                << element;
        }
        // Our output carries no CR or LF: the CR LF of BreakInsideATag, for instance, is gone.
        EXPECT_EQ(ours.find_first_of("\r\n"), std::string::npos);
    }
}

TEST(SignatureShapes, ALatin1NoteIsReadWithItsDeclarationAndComesBackAsUtf8) {
    auto signer = NewSsl(TestPki::Shared().Company());
    // The encoding is taken from the declaration; the result starts at NFe, with no declaration,
    // and holds the accented letters in UTF-8, so no single 0xE7 byte remains.
    const std::string ours = signer->Assinar(Latin1(), "NFe", "infNFe");
    EXPECT_TRUE(plat::StartsWith(ours, "<NFe xmlns=")) << ours.substr(0, 80);
    EXPECT_NE(ours.find("<infCpl>Açúcar &amp; café"), std::string::npos);
    EXPECT_EQ(ours.find('\xE7'), std::string::npos);
}

TEST(SignatureShapes, VerificationRefusesWhatItDoesNotKnowAndNamesIt) {
    // Signed once; each case then alters one place of this text.
    const std::string signedXml = NewSsl(TestPki::Shared().Company())->Assinar(Nfce(), "NFe", "infNFe");
    const std::string uri = "#" + ExtrairURI(Nfce(), "infNFe", "Id");
    const std::string c14n11 = "http://www.w3.org/2006/12/xml-c14n11";
    const std::string hmac = "http://www.w3.org/2000/09/xmldsig#hmac-sha1";
    const std::string md5 = "http://www.w3.org/2001/04/xmldsig-more#md5";
    const std::string xpath = "http://www.w3.org/TR/1999/REC-xpath-19991116";
    struct Case {
        std::string from, to, message;
    };
    // Each case replaces the first text `from` with `to` in the signed note and expects exactly
    // the message that names what is not supported.
    const std::string c14n = std::string(nfe::dsig::kC14N);
    const std::vector<Case> cases = {
        {"<CanonicalizationMethod Algorithm=\"" + c14n, "<CanonicalizationMethod Algorithm=\"" + c14n11,
         "Algoritmo não suportado em CanonicalizationMethod: \"" + c14n11 + "\""},
        {std::string(nfe::dsig::kRsaSha1), hmac, "Algoritmo não suportado em SignatureMethod: \"" + hmac + "\""},
        {std::string(nfe::dsig::kSha1) + "\"", md5 + "\"", "Algoritmo não suportado em DigestMethod: \"" + md5 + "\""},
        {"<Transform Algorithm=\"" + c14n, "<Transform Algorithm=\"" + xpath,
         "Transformação não suportada em Transforms: \"" + xpath + "\""},
        {"URI=\"" + uri + "\"", "URI=\"#NFe0\"",
         "A assinatura não se refere a \"infNFe\": a URI \"#NFe0\" não corresponde ao Id \"" + uri.substr(1) +
             "\" do elemento"},
        {"</Transforms>", "<Transform Algorithm=\"" + std::string(nfe::dsig::kEnveloped) + "\" /></Transforms>",
         "Transformação após a canonicalização não suportada: \"" + std::string(nfe::dsig::kEnveloped) + "\""},
        {"URI=\"" + uri + "\"", "URI=\"http://exemplo/nota.xml\"",
         "URI da assinatura não suportada: \"http://exemplo/nota.xml\""},
    };
    auto verifier = Verifier();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        std::string msg;
        // EXPECT_FALSE shows the verification fails; msg says why.
        EXPECT_FALSE(verifier->VerificarAssinatura(Replaced(signedXml, c.from, c.to), msg, "infNFe"));
        EXPECT_EQ(msg, c.message);
    }
    // The certificates of KeyInfo: one that cannot be read is named as such; another
    // company's does not verify; an unreadable one before the signer's is passed over.
    const std::string der = Between(signedXml, "<X509Certificate>", "</X509Certificate>");
    std::string msg;
    // A short base64 value that is not a certificate takes the place of the signer's certificate.
    EXPECT_FALSE(verifier->VerificarAssinatura(Replaced(signedXml, der, "bGl4bw=="), msg, "infNFe"));
    EXPECT_EQ(msg, "Certificado (X509Certificate) da assinatura inválido");
    auto stranger = NewSsl(TestPki::Shared().StrangerCompany());
    // Loading the stranger's PKCS#12 makes its certificate's DER available to put in KeyInfo,
    // while the signature stays the company's.
    stranger->CarregarCertificado();
    EXPECT_FALSE(
        verifier->VerificarAssinatura(Replaced(signedXml, der, stranger->DadosCertificado().DERBase64()), msg, "infNFe"));
    EXPECT_EQ(msg, "SignatureValue não confere com o certificado da assinatura");
    // The unreadable certificate goes first in X509Data; verification passes over it and uses the
    // signer's certificate that follows.
    EXPECT_TRUE(verifier->VerificarAssinatura(
        Replaced(signedXml, "<X509Data>", "<X509Data><X509Certificate>bGl4bw==</X509Certificate>"), msg, "infNFe"))
        << msg;
}

TEST(SignatureShapes, VerifyingKeepsTheLoadedCertificateAndNoPfxIsReadAgain) {
    const auto& company = TestPki::Shared().Company();
    auto ssl = NewSsl(company);
    // Pkcs12Loads counts reads of a PKCS#12 file, so the difference shows that five signatures and
    // verifications read the file once.
    const std::uint64_t before = sefaz::sec::Pkcs12Loads();
    std::string msg;
    for (int i = 1; i <= 5; ++i) {
        const std::string note = plat::ReplaceAll(Nfce(), "<nNF>123</nNF>", "<nNF>" + std::to_string(i) + "</nNF>");
        EXPECT_TRUE(ssl->VerificarAssinatura(ssl->Assinar(note, "NFe", "infNFe"), msg, "infNFe")) << msg;
        EXPECT_TRUE(ssl->CertificadoLido());
    }
    EXPECT_EQ(sefaz::sec::Pkcs12Loads() - before, 1u);

    // A note signed with another certificate verifies with its own and leaves ours loaded.
    const std::string serial = ssl->DadosCertificado().NumeroSerie();
    const std::string stranger = NewSsl(TestPki::Shared().StrangerCompany())->Assinar(Nfce(), "NFe", "infNFe");
    const std::uint64_t afterStranger = sefaz::sec::Pkcs12Loads();
    EXPECT_TRUE(ssl->VerificarAssinatura(stranger, msg, "infNFe")) << msg;
    EXPECT_TRUE(ssl->CertificadoLido());
    EXPECT_EQ(ssl->DadosCertificado().NumeroSerie(), serial);
    ssl->Assinar(Nfce(), "NFe", "infNFe");
    // Signing after that verification reads nothing new: the count is the same as right after the
    // stranger signed.
    EXPECT_EQ(sefaz::sec::Pkcs12Loads(), afterStranger);

    // Changing the settings still unloads, and the next signature reads the file again.
    ssl->Senha("outra senha").Senha(company.password);
    EXPECT_FALSE(ssl->CertificadoLido());
    ssl->Assinar(Nfce(), "NFe", "infNFe");
    EXPECT_EQ(sefaz::sec::Pkcs12Loads(), afterStranger + 1);
}
