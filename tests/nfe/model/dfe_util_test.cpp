/*
 * Unit tests for the model's document checks, value adjusters, XML helpers, municipality lookups
 * and time-zone helpers. Each TEST feeds fixed inputs to one family of functions and compares the
 * results with literal expectations. Results that depend on the current date or time run under
 * ClockGuard, which installs a manual clock for its scope. Tests that read the municipality table
 * first write a small table file into a temporary folder named after the process, and remove it at
 * the end. The process clock and these folders are the only state the tests touch.
 */
#include "nfe/model/dfe_util.h"

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nfe/exception.h"
#include "nfe/model/fuso_horario.h"
#include "nfe/xml/xml_document.h"
#include "nfe/exception.h"
#include "nfe/ssl_enums.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

// Installs a ManualClock that always reports t, so date-dependent checks give the same answer on
// any day; the destructor hands a null clock to SetClock when the scope ends.
struct ClockGuard {
    explicit ClockGuard(plat::TDateTime t) { plat::SetClock(std::make_shared<plat::ManualClock>(t)); }
    ~ClockGuard() { plat::SetClock(nullptr); }
};

// Masked and unmasked forms both pass, so punctuation does not count; a CNPJ with letters in its
// body is accepted, and the GTIN check trims surrounding blanks but rejects the literal text SEM
// GTIN.
TEST(DfeUtil, DocumentChecks) {
    EXPECT_TRUE(ValidarCNPJ("12.345.678/0001-95"));
    EXPECT_TRUE(ValidarCNPJ("12.ABC.345/01DE-35"));
    EXPECT_FALSE(ValidarCNPJ(""));
    EXPECT_TRUE(ValidarCPF("123.456.789-09"));
    EXPECT_FALSE(ValidarCPF("123.456.789-00"));
    EXPECT_TRUE(ValidarCNPJouCPF("12345678000195"));
    EXPECT_TRUE(ValidarCNPJouCPF("123.456.789-09"));
    EXPECT_FALSE(ValidarCNPJouCPF("1234567800019"));
    EXPECT_TRUE(ValidarGTIN(" 7891000315507 "));
    EXPECT_FALSE(ValidarGTIN("SEM GTIN"));
    EXPECT_TRUE(ValidarPrefixoGTIN("7891000315507"));

    // ISENTO passes for a known state, while an unknown state rejects even an inscription accepted
    // for SP, and empty or non-numeric text fails.
    EXPECT_TRUE(ValidarIE("ISENTO", "SP"));
    EXPECT_TRUE(ValidarIE("110.042.490.114", "SP"));
    EXPECT_FALSE(ValidarIE("110.042.490.114", "XX"));
    EXPECT_FALSE(ValidarIE("ABC", "SP"));
    EXPECT_FALSE(ValidarIE("", "SP"));

    // Only upper-case two-letter codes are accepted, with EX and DF counted among them.
    for (const char* uf : {"AC", "SP", "TO", "EX", "DF"}) EXPECT_TRUE(ValidarUF(uf)) << uf;
    for (const char* uf : {"sp", "XX", "", "S"}) EXPECT_FALSE(ValidarUF(uf)) << uf;
    // The NVE must be exactly two letters of either case followed by four digits; each rejected
    // sample breaks one of those rules by letter count, digit count or position.
    EXPECT_TRUE(ValidarNVE("AB1234"));
    EXPECT_TRUE(ValidarNVE("zz0000"));
    for (const char* n : {"A12345", "AB123", "AB12345", "1B1234", "ABC234"}) EXPECT_FALSE(ValidarNVE(n)) << n;
}

TEST(DfeUtil, CodeChecks) {
    struct Pais {
        int codigo, esperado;
    };
    // ValidarCodigoPais returns an int with three outcomes rather than a bool: 1 for the codes
    // listed as valid, -1 for 1235 and 10, and 0 for 1236 and for 0.
    for (const auto& c : std::vector<Pais>{{1058, 1}, {132, 1}, {8958, 1}, {1236, 0}, {1235, -1}, {10, -1}, {0, 0}})
        EXPECT_EQ(ValidarCodigoPais(c.codigo), c.esperado) << c.codigo;

    struct Mun {
        int codigo;
        bool valido;
    };
    // Most valid codes sit next to a neighbour that differs only in the last digit and fails, so
    // the last digit decides; 9999999 is accepted as is, while the six-digit code, 3500008 and
    // 9950308 fail.
    for (const auto& c : std::vector<Mun>{{9999999, true},
                                          {3550308, true},
                                          {3550307, false},
                                          {2201919, true},
                                          {2201918, false},
                                          {5203962, true},
                                          {5203960, false},
                                          {3500008, false},
                                          {9950308, false},
                                          {355030, false}})
        EXPECT_EQ(ValidarMunicipio(c.codigo), c.valido) << c.codigo;

    // SUFRAMA accepts the dotted form of the same nine digits, and fails when the last digit
    // changes or a digit is dropped; RECOPI likewise needs twenty digits and fails when only its
    // last digit changes.
    EXPECT_TRUE(ValidarSUFRAMA("100100015"));
    EXPECT_TRUE(ValidarSUFRAMA("10.0100.015"));
    EXPECT_FALSE(ValidarSUFRAMA("100100016"));
    EXPECT_FALSE(ValidarSUFRAMA("10010001"));
    EXPECT_TRUE(ValidarRECOPI("12345678901234567837"));
    EXPECT_FALSE(ValidarRECOPI("12345678901234567838"));
    EXPECT_FALSE(ValidarRECOPI("1234567890123456783"));

    EXPECT_TRUE(ValidarListaServicos(101));
    EXPECT_TRUE(ValidarListaServicos(1401));
    EXPECT_TRUE(ValidarListaServicos(4001));
    EXPECT_FALSE(ValidarListaServicos(1519));
    EXPECT_FALSE(ValidarListaServicos(202));
    // The referenced-model check depends on the layout version: model 2 fails under 3.10 but
    // passes under 4.00, and model 55 fails.
    EXPECT_TRUE(ValidarModeloNFRef(1, 3.10));
    EXPECT_FALSE(ValidarModeloNFRef(2, 3.10));
    EXPECT_TRUE(ValidarModeloNFRef(2, 4.00));
    EXPECT_FALSE(ValidarModeloNFRef(55, 4.00));
}

// The date is pinned because the accepted drawback numbers depend on the current year: with the
// clock in 2024, a number starting with 24 passes, and an eleven-digit input is judged by its last
// nine digits.
TEST(DfeUtil, NumbersThatDependOnTheYear) {
    ClockGuard clock(plat::EncodeDate(2024, 6, 1));
    EXPECT_TRUE(ValidarNumeroDrawback("241234565"));
    EXPECT_TRUE(ValidarNumeroDrawback("99241234565"));  // eleven digits: the last nine
    EXPECT_FALSE(ValidarNumeroDrawback("241234566"));
    EXPECT_FALSE(ValidarNumeroDrawback("2412345"));
    {
        ClockGuard later(plat::EncodeDate(2027, 1, 1));
        EXPECT_FALSE(ValidarNumeroDrawback("241234565"));  // year 24 beyond 27 - 2
    }
    // Empty and all-zero RE numbers pass; otherwise a number starting with 25 and ending in 1
    // passes, one starting with 22 fails, a 24 one with an all-zero tail fails, and eleven digits
    // fail.
    EXPECT_TRUE(ValidarNumeroRE(""));
    EXPECT_TRUE(ValidarNumeroRE("000000000000"));
    EXPECT_TRUE(ValidarNumeroRE("250000000001"));
    EXPECT_FALSE(ValidarNumeroRE("220000000001"));
    EXPECT_FALSE(ValidarNumeroRE("240000000000"));
    EXPECT_FALSE(ValidarNumeroRE("24000000001"));
}

TEST(DfeUtil, AdjustersAndHash) {
    // With the flag set, a number made only of digits is trimmed and left-padded with zeros to
    // three characters (" 7 " → "7" → "007"); three-digit numbers and text with letters or slashes
    // stay as they are, and with the flag clear nothing changes.
    EXPECT_EQ(AjustarNumeroEndereco(true, " 7 "), "007");
    EXPECT_EQ(AjustarNumeroEndereco(true, "12"), "012");
    EXPECT_EQ(AjustarNumeroEndereco(true, "123"), "123");
    EXPECT_EQ(AjustarNumeroEndereco(true, "S/N"), "S/N");
    EXPECT_EQ(AjustarNumeroEndereco(true, "123A"), "123A");
    EXPECT_EQ(AjustarNumeroEndereco(false, "7"), "7");
    // the published example of the technical note
    EXPECT_EQ(CalcularHashCSRT("G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO", "41180678393592000146558900000006041028190697"),
              "aWv6LeEM4X6u4+qBI2OYZ8grigw=");
}

TEST(DfeUtil, XmlHelpers) {
    // an XML-DSig Signature element, whatever its prefix; nothing else, a comment neither
    const std::string dsig = "http://www.w3.org/2000/09/xmldsig#";
    // XmlEstaAssinado goes by the parsed element and its namespace: any prefix counts, even one
    // bound on an ancestor, but a match only by text, by a different case or inside a comment does
    // not; input that does not parse gives false and does not throw.
    EXPECT_TRUE(XmlEstaAssinado("<NFe><Signature xmlns=\"" + dsig + "\"/></NFe>"));
    EXPECT_TRUE(XmlEstaAssinado("<NFe><ds:Signature xmlns:ds=\"" + dsig + "\"/></NFe>"));
    EXPECT_TRUE(XmlEstaAssinado("<a:NFe xmlns:a=\"" + dsig + "\"><a:Signature/></a:NFe>"));
    EXPECT_FALSE(XmlEstaAssinado("<NFe><SIGNATURE/></NFe>"));
    EXPECT_FALSE(XmlEstaAssinado("<NFe><Signature/></NFe>"));
    EXPECT_FALSE(XmlEstaAssinado("<NFe><signature xmlns=\"" + dsig + "\"/></NFe>"));
    EXPECT_FALSE(XmlEstaAssinado("<NFe><!-- <Signature xmlns=\"" + dsig + "\"/> --></NFe>"));
    EXPECT_FALSE(XmlEstaAssinado("<NFe><sig/></NFe>"));
    EXPECT_FALSE(XmlEstaAssinado("não é XML"));

    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string ns = "http://www.portalfiscal.inf.br/nfe";
    // The named group is cut out of the document with the document's leading declaration kept in
    // front; the enclosing element and the siblings are dropped, and the namespace is declared on
    // the group itself.
    EXPECT_EQ(ExtrairGrupoComNamespace(decl + "<nfeProc><NFe xmlns=\"" + ns + "\"><a/></NFe><x/></nfeProc>", "NFe", ns),
              decl + "<NFe xmlns=\"" + ns + "\"><a/></NFe>");
    // a group without namespace is put into it, its attributes kept
    EXPECT_EQ(ExtrairGrupoComNamespace("<r><ns2:protNFe versao=\"4.00\"><b>1</b></ns2:protNFe></r>", "protNFe", ns),
              "<protNFe xmlns=\"" + ns + "\" versao=\"4.00\"><b>1</b></protNFe>");
    // the namespace it inherits is declared on it; one of another namespace is not the group
    EXPECT_EQ(ExtrairGrupoComNamespace("<nfeProc xmlns=\"" + ns + "\"><NFe><a>1</a></NFe></nfeProc>", "NFe", ns),
              "<NFe xmlns=\"" + ns + "\"><a>1</a></NFe>");
    // A group in another namespace, or no group at all, yields an empty string instead of an
    // error.
    EXPECT_EQ(ExtrairGrupoComNamespace("<r xmlns:x=\"urn:x\"><x:NFe/></r>", "NFe", ns), "");
    EXPECT_EQ(ExtrairGrupoComNamespace(decl + "<r/>", "protNFe", ns), "");
    // only a declaration that begins the text goes in front: what looks like one inside is content
    EXPECT_EQ(ExtrairGrupoComNamespace("<nfeProc xmlns=\"" + ns + "\"><NFe><a>x<?pi y?></a></NFe></nfeProc>", "NFe",
                                       ns),
              "<NFe xmlns=\"" + ns + "\"><a>x<?pi y?></a></NFe>");

    // With the defaults, accents are removed, &, <, > and the double quote are escaped, a run of
    // blanks shrinks to one and the CR LF pair is dropped; with the fourth argument set, a line
    // break becomes that text instead.
    EXPECT_EQ(FiltrarTextoXml("Pão & <Cia>  \"x\"\r\ny"), "Pao &amp; &lt;Cia&gt; &quot;x&quot;y");
    EXPECT_EQ(FiltrarTextoXml("a\nb", true, true, ";"), "a;b");
    // With the first flag false, accented letters are kept, and the apostrophe is written as a
    // numeric reference.
    EXPECT_EQ(FiltrarTextoXml("ção 'x'", false, false, ""), "ção &#39;x&#39;");
    // what XML cannot carry becomes a blank; TAB only when accents are removed
    EXPECT_EQ(FiltrarTextoXml("a\x08" "b\tc", true, false, ";"), "a b c");
    EXPECT_EQ(FiltrarTextoXml("a\x08" "b\tc", false, false, ";"), "a b\tc");
}

TEST(DfeUtil, MunicipalityTable) {
    // The folder name carries the process id so runs in separate processes do not share a table.
    // The last line of the file is not in code;UF;name form, and the lookups below still succeed.
    const std::string dir = plat::TempFolder() + "ibge_" + std::to_string(getpid());
    plat::ForceDirectories(dir);
    plat::WriteFileAtomic(plat::JoinPath(dir, "IbiraIBGE.txt"),
                          "3550308;SP;São Paulo\n3509502;SP;Campinas\n3304557;RJ;Rio de Janeiro\nlixo\n");
    // Name lookup ignores case, accents and surrounding blanks, and the UF is matched in either
    // case; a prefix such as Camp finds the one name starting with it, and a name in the wrong
    // state gives 0.
    EXPECT_EQ(ObterCodigoMunicipio("SAO PAULO", "sp", dir), 3550308);
    EXPECT_EQ(ObterCodigoMunicipio("  campinas ", "SP", dir), 3509502);
    EXPECT_EQ(ObterCodigoMunicipio("Camp", "SP", dir), 3509502);
    EXPECT_EQ(ObterCodigoMunicipio("Campinas", "RJ", dir), 0);
    std::string uf, nome;
    // BuscarPorCodigo fills uf and nome through its reference parameters and reports an unknown
    // code by returning false.
    EXPECT_TRUE(ObterIBGE(dir).BuscarPorCodigo(3304557, uf, nome));
    EXPECT_EQ(uf, "RJ");
    EXPECT_EQ(nome, "Rio de Janeiro");
    EXPECT_FALSE(ObterIBGE(dir).BuscarPorCodigo(1, uf, nome));
    // A folder without the table file makes the name lookup throw rather than return 0, and an
    // empty folder argument resolves to the program folder.
    EXPECT_THROW(ObterCodigoMunicipio("x", "SP", dir + "/nada"), EIbiraException);
    EXPECT_EQ(ObterIBGE("").PathArquivo(), plat::ProgramFolder());
    std::filesystem::remove_all(dir);
}

TEST(DfeUtil, TimeZones) {
    using nfe::tz::GetUTC;
    TTimeZoneConf pcn;
    pcn.ModoDeteccao(TTimeZoneModoDeteccao::tzPCN);
    // In PCN mode the offset comes from the state alone, in either case of letters, for the same
    // date value: SP −03:00, AM −04:00, AC −05:00.
    EXPECT_EQ(GetUTC("SP", 45000, pcn), "-03:00");
    EXPECT_EQ(GetUTC("am", 45000, pcn), "-04:00");
    EXPECT_EQ(GetUTC("AC", 45000, pcn), "-05:00");
    TTimeZoneConf manual;
    manual.ModoDeteccao(TTimeZoneModoDeteccao::tzManual).TimeZoneStr("+05:30");
    // Manual mode ignores the state and returns the configured text.
    EXPECT_EQ(GetUTC("SP", 45000, manual), "+05:30");
    int m = 0;
    // LerOffset turns signed hhmm text into minutes: "-0300" → −(3·60 + 0) = −180; "03:00" and
    // "-xx" are rejected.
    EXPECT_TRUE(nfe::tz::LerOffset("-0300", m));
    EXPECT_EQ(m, -180);
    EXPECT_FALSE(nfe::tz::LerOffset("03:00", m));
    EXPECT_FALSE(nfe::tz::LerOffset("-xx", m));

    // DataHoraNoFusoConfigurado returns a TDateTime in days. A default configuration hands back
    // the clock's time unchanged, while PCN and manual modes convert it to UTC and add the offset
    // as a fraction of a day: −4 h = −4/24 ≈ −0.1667 and +5:30 = 5.5/24 ≈ 0.2292. The 1e-9
    // tolerance is about 86 µs.
    const auto agora = plat::EncodeDateTime(2024, 5, 1, 12, 0, 0, 0);
    ClockGuard clock(agora);
    EXPECT_DOUBLE_EQ(DataHoraNoFusoConfigurado(TTimeZoneConf(), "SP"), agora);
    const double utc = plat::LocalToUTC(agora);
    EXPECT_NEAR(DataHoraNoFusoConfigurado(pcn, "AM"), utc - 4.0 / 24, 1e-9);
    EXPECT_NEAR(DataHoraNoFusoConfigurado(manual, "SP"), utc + 5.5 / 24, 1e-9);
}

}  // namespace

namespace {

TEST(DfeUtil, SignatureHelpers) {
    const std::string nota =
        "<?xml version=\"1.0\"?><NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFeSupl Id=\"X\"/>"
        "<infNFe versao=\"4.00\" Id=\"NFe35240512345678000195650010000001231123456789\"><ide/></infNFe></NFe>";
    // ExtrairURI reads the Id attribute of the first element with the given name and works on
    // fragments that are not whole documents. Quotes of either kind and blanks around the equals
    // sign are allowed, and an Id on a child does not count. With no name given, the first Id in
    // the text wins, here that of infNFeSupl.
    EXPECT_EQ(ExtrairURI(nota, "infNFe"), "NFe35240512345678000195650010000001231123456789");
    EXPECT_EQ(ExtrairURI(nota, "infNFeSupl", "Id"), "X");
    EXPECT_EQ(ExtrairURI(nota), "X");
    EXPECT_EQ(ExtrairURI("<infNFe versao='4.00' Id = 'NFe1'>", "infNFe"), "NFe1");
    EXPECT_EQ(ExtrairURI("<infNFe versao=\"4.00\"><x Id=\"y\"/></infNFe>", "infNFe"), "");
    EXPECT_EQ(ExtrairURI(nota, "infEvento"), "");
    // A value without quotes throws EIbiraDFeException, and an opening quote with no closing one
    // throws with a message naming the missing final quote.
    EXPECT_THROW(ExtrairURI("<infNFe Id=NFe1>", "infNFe"), EIbiraDFeException);
    try {
        ExtrairURI("<infNFe Id=\"NFe1", "infNFe");
        FAIL();
    } catch (const EIbiraDFeException& e) {
        EXPECT_STREQ(e.what(), "Não encontrei inicio do URI: aspas final");
    }

    // The template leaves DigestValue, SignatureValue and the certificate empty to be filled in
    // later. The URI gets a leading # unless it is empty, and the digest choice sets both the rsa
    // signature method and the digest method. The two attribute texts are pasted verbatim into the
    // Signature and SignatureValue start tags. The two flags switch between inclusive and
    // exclusive canonicalization and between an X509Data block and an empty KeyInfo.
    const std::string padrao = MontarTemplateAssinatura("NFe1", true, "", false, "", TSSLDgst::dgstSHA1);
    EXPECT_EQ(padrao,
              "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
              "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
              "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\" />"
              "<Reference URI=\"#NFe1\"><Transforms>"
              "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\" />"
              "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" /></Transforms>"
              "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\" /><DigestValue></DigestValue>"
              "</Reference></SignedInfo><SignatureValue></SignatureValue>"
              "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo></Signature>");
    const std::string outro =
        MontarTemplateAssinatura("", false, " Id=\"S1\"", true, " Id=\"V1\"", TSSLDgst::dgstSHA256);
    EXPECT_NE(outro.find("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"S1\">"), std::string::npos);
    EXPECT_NE(outro.find("<Reference URI=\"\">"), std::string::npos);
    EXPECT_NE(outro.find("xml-exc-c14n#\" /><SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\""),
              std::string::npos);
    EXPECT_NE(outro.find("xmlenc#sha256"), std::string::npos);
    EXPECT_NE(outro.find("<SignatureValue Id=\"V1\"></SignatureValue><KeyInfo></KeyInfo>"), std::string::npos);
    EXPECT_NE(MontarTemplateAssinatura("a", true, "", false, "", TSSLDgst::dgstSHA512).find("xmldsig-more#rsa-sha512"),
              std::string::npos);
    // the template is well-formed XML
    TIbiraXmlDocument doc;
    EXPECT_NO_THROW(doc.LoadFromXml(padrao));
}

TEST(DfeUtil, MunicipalityByCode) {
    const std::string dir = plat::TempFolder() + "ibgec_" + std::to_string(getpid());
    plat::ForceDirectories(dir);
    plat::WriteFileAtomic(plat::JoinPath(dir, "IbiraIBGE.txt"), "3550308;SP;São Paulo\n");
    // uf and nome start non-empty so the checks prove they are overwritten, and cleared when
    // nothing is found.
    std::string uf = "x", nome = "y";
    ObterMunicipioPorCodigo(3550308, dir, true, uf, nome);
    EXPECT_EQ(uf, "SP");
    EXPECT_EQ(nome, "São Paulo");
    ObterMunicipioPorCodigo(9950308, dir, true, uf, nome);  // no such state: not searched
    EXPECT_EQ(uf, "");
    // With the flag set, a missing table throws; with it clear, the call returns quietly and
    // leaves the name empty.
    EXPECT_THROW(ObterMunicipioPorCodigo(3550308, dir + "/nada", true, uf, nome), EIbiraDFeException);
    EXPECT_NO_THROW(ObterMunicipioPorCodigo(3550308, dir + "/nada", false, uf, nome));
    EXPECT_EQ(nome, "");
    std::filesystem::remove_all(dir);
}

}  // namespace
