// Certificate loading and the crypto back end, checked against the openssl command line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <iostream>

#include "fakes/https_server.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/text.h"
#include "sefaz/security/dfe_openssl.h"
#include "security_support.h"

using fakes::RunChecked;
using fakes::TestPki;
using sectest::MessageOf;
using sectest::NewSsl;
using sectest::WriteScratch;

namespace {

// Returns the trimmed text after the first '=' of an openssl output line, so "serial=0A1B" gives
// "0A1B". If the line has no '=', find gives npos, npos + 1 wraps to 0, and the whole trimmed line
// comes back.
std::string AfterEquals(const std::string& line) {
    return plat::Trim(line.substr(line.find('=') + 1));
}


// Fixed start of the wrong-password message. After "Error: " the message carries OpenSSL's own
// code and text, which vary by build, so tests match only this head by prefix.
const std::string kWrongPasswordHead =
    "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada\r\nError: ";

}  // namespace

// The expected values come from the openssl command line reading the PEM of the same certificate.
// The modern PFX and the legacy one must therefore give identical data.
TEST(Certificate, DataMatchesOpensslForModernAndLegacyFiles) {
    const auto& cert = TestPki::Shared().Company();
    const std::string serial = AfterEquals(RunChecked({"openssl", "x509", "-in", cert.certPem, "-noout", "-serial"}));
    // openssl prints the SHA-1 fingerprint as colon-separated hex pairs; removing the colons gives
    // the form ThumbPrint returns, e.g. "A9:99:3E" becomes "A9993E".
    const std::string thumb = plat::ReplaceAll(
        AfterEquals(RunChecked({"openssl", "x509", "-in", cert.certPem, "-noout", "-fingerprint", "-sha1"})), ":", "");
    const std::string der = RunChecked({"openssl", "x509", "-in", cert.certPem, "-outform", "DER"});

    for (const std::string& file : {cert.pfx, cert.pfxLegacy}) {
        SCOPED_TRACE(file);
        auto ssl = NewSsl(file, cert.password);
        // CertNumeroSerie is asked before any explicit CarregarCertificado, and CertificadoLido is
        // true right after. This shows the accessor loads the certificate on demand.
        EXPECT_EQ(ssl->CertNumeroSerie(), serial);
        EXPECT_TRUE(ssl->CertificadoLido());
        const TDadosCertificado& d = ssl->DadosCertificado();
        EXPECT_EQ(d.ThumbPrint(), thumb);
        EXPECT_EQ(d.DERBase64(), plat::Base64Encode(der));
        EXPECT_EQ(d.RazaoSocial(), "EMPRESA TESTE LTDA");
        EXPECT_EQ(d.CNPJ(), "11222333000181");
        EXPECT_EQ(d.Certificadora(), "AC TESTE");
        EXPECT_EQ(d.Tipo(), TSSLTipoCertificado::tpcA1);
        // The OU parts in the middle of the subject are not pinned. Only its fixed start and its
        // common name at the end are compared.
        EXPECT_TRUE(plat::StartsWith(d.SubjectName(), "C=BR, O=ICP-Brasil, ST=SP, L=SAO PAULO, OU="));
        EXPECT_TRUE(plat::EndsWith(d.SubjectName(), ", CN=EMPRESA TESTE LTDA:11222333000181"));
        EXPECT_EQ(d.IssuerName(), "C=BR, O=ICP-Brasil, OU=Autoridade de Teste, CN=AC TESTE RFB v5");
        // The file's bytes became the source; the next load needs no file.
        EXPECT_TRUE(ssl->ArquivoPFX().empty());
        EXPECT_FALSE(ssl->DadosPFX().empty());
    }
}

// Each case issues a fresh certificate from the shared test PKI and states the company name and
// CNPJ (or CPF) the loader must report. An empty expected value means no number was found.
TEST(Certificate, CnpjComesFromTheSubjectOrTheIcpBrasilOtherName) {
    struct Case {
        fakes::CertSpec spec;
        std::string razao, cnpj;
    };
    fakes::CertSpec ecpf;
    ecpf.subject = "/C=BR/O=ICP-Brasil/OU=RFB e-CPF A1/CN=MARIA DA SILVA";
    // The holder-data value is built from four pieces. The first eight characters come before the
    // CPF, so characters 9 to 19 are 52998224725, the value the case expects back.
    ecpf.otherNames = {{fakes::kOidHolderData, "01011980" "52998224725" "00000000000" "000000000000000SSPSP "}};
    // A name with non-ASCII letters and '&' must come back byte for byte, which checks that the
    // subject text is not escaped or re-encoded.
    fakes::CertSpec accented = fakes::IcpBrasilCompanySpec("AÇÚCAR & CIA LTDA", "11222333000262");
    const Case cases[] = {
        // Name and CNPJ in the common name, otherName present too.
        {fakes::IcpBrasilCompanySpec("LOJA A LTDA", "11222333000181"), "LOJA A LTDA", "11222333000181"},
        // Common name without the CNPJ: the otherName 2.16.76.1.3.3 gives it.
        {fakes::IcpBrasilCompanySpec("LOJA B LTDA", "11444777000161", false), "LOJA B LTDA", "11444777000161"},
        // A common name whose digits are no valid CNPJ, and no otherName: nothing.
        {fakes::IcpBrasilCompanySpec("LOJA C LTDA", "11444777000100", true, false), "LOJA C LTDA", ""},
        // e-CPF: the holder's data 2.16.76.1.3.1 carries the CPF from its 9th character.
        {ecpf, "MARIA DA SILVA", "52998224725"},
        {accented, "AÇÚCAR & CIA LTDA", "11222333000262"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec.subject);
        const auto cert = TestPki::Shared().Issue(c.spec);
        auto ssl = NewSsl(cert);
        EXPECT_EQ(ssl->CertRazaoSocial(), c.razao);
        EXPECT_EQ(ssl->CertCNPJ(), c.cnpj);
    }
}

// A failed load must not stick. Once the right password is set, the next accessor call loads
// again, for both the modern and the legacy PFX.
TEST(Certificate, WrongPasswordIsReportedAndTheNextUseRetries) {
    const auto& cert = TestPki::Shared().Company();
    for (const std::string& file : {cert.pfx, cert.pfxLegacy}) {
        auto ssl = NewSsl(file, "senha-errada");
        const std::string msg = MessageOf([&] { ssl->CarregarCertificado(); });
        EXPECT_TRUE(plat::StartsWith(msg, kWrongPasswordHead)) << msg;
        // More than five characters beyond the head shows OpenSSL's error detail was appended, not
        // just an empty "Error: ".
        EXPECT_GT(msg.size(), kWrongPasswordHead.size() + 5);  // the OpenSSL code and text follow
        EXPECT_FALSE(ssl->CertificadoLido());
        // Changing the password resets the failed state. CertCNPJ then triggers a fresh load
        // instead of repeating the error.
        ssl->Senha(cert.password);
        EXPECT_EQ(ssl->CertCNPJ(), "11222333000181");
        EXPECT_TRUE(ssl->CertificadoLido());
    }
}

// Bytes that do not parse as PKCS#12 get their own message, whatever the password, so users are
// not sent to retype it.
TEST(Certificate, DataThatIsNoPkcs12IsNotBlamedOnThePassword) {
    TDFeSSL ssl;
    ssl.SSLCryptLib(TSSLCryptLib::cryOpenSSL).DadosPFX("isto não é um PFX").Senha("x");
    const std::string msg = MessageOf([&] { ssl.CarregarCertificado(); });
    EXPECT_TRUE(plat::StartsWith(msg, "Erro ao ler informações do Certificado.\r\nO conteúdo não é um certificado PKCS#12"))
        << msg;
}

// Without the legacy provider (a system whose OpenSSL lacks the module), an RC2/3DES
// file opened with the right password must say the algorithm is the problem. The child
// process finds no provider modules, so only the built-in default provider loads.
TEST(CertificateDeathTest, LegacyAlgorithmWithoutLegacyProviderSaysSo) {
    // In the threadsafe style gtest re-runs the test binary for each death check. The setenv
    // inside run therefore only changes the child's environment, never this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto& cert = TestPki::Shared().Company();
    // The child writes either "LOADED" or the exception text to stderr and always exits with 0.
    // EXPECT_EXIT then tells the outcomes apart only by matching stderr against the expected text.
    auto run = [&](const std::string& file, const std::string& password) {
        setenv("OPENSSL_MODULES", "/nonexistent-ossl-modules", 1);
        auto ssl = NewSsl(file, password);
        try {
            ssl->CarregarCertificado();
            std::cerr << "LOADED";
        } catch (const EIbiraDFeException& e) {
            std::cerr << e.what();
        }
        std::exit(0);
    };
    EXPECT_EXIT(run(cert.pfxLegacy, cert.password), testing::ExitedWithCode(0),
                "A senha confere, mas o arquivo usa um algoritmo de criptografia que o OpenSSL desta "
                "instalação não oferece");
    // Even without the legacy provider, a wrong password on the legacy file is still reported as a
    // password problem, not as a missing algorithm.
    EXPECT_EXIT(run(cert.pfxLegacy, "errada"), testing::ExitedWithCode(0), "Provavelmente a senha está errada");
    // The modern file needs only the default provider, so it loads in the same stripped-down
    // environment.
    EXPECT_EXIT(run(cert.pfx, cert.password), testing::ExitedWithCode(0), "LOADED");
}

// The validity dates use two-digit UTCTime years. Under RFC 5280, 50–99 map to 19xx and 00–49 to
// 20xx, so "99" is 1999 and "01" is 2001.
TEST(Certificate, ValidityDatesFollowRfc5280AndAreLocalTime) {
    const auto& cert = TestPki::Shared().ExpiredCompany();
    auto ssl = NewSsl(cert);
    // notBefore 990101000000Z is 1999 (not 2099); notAfter 010101000000Z is 2001.
    EXPECT_DOUBLE_EQ(ssl->DadosCertificado().DataInicioValidade(), 0.0);  // not loaded yet
    EXPECT_DOUBLE_EQ(ssl->CertDataVenc(), plat::UTCToLocal(plat::EncodeDateTime(2001, 1, 1, 0, 0, 0, 0)));
    EXPECT_DOUBLE_EQ(ssl->DadosCertificado().DataInicioValidade(),
                     plat::UTCToLocal(plat::EncodeDateTime(1999, 1, 1, 0, 0, 0, 0)));
}

// With its last argument true, CalcHash signs the SHA-1 digest with the private key instead of
// returning the plain digest. openssl dgst -verify with the certificate's public key must accept
// that signature.
TEST(Certificate, SignatureOfADigestVerifiesWithOpensslDgst) {
    const auto& cert = TestPki::Shared().Company();
    auto ssl = NewSsl(cert);
    const std::string data = "<infNFe Id=\"NFe123\">conteúdo</infNFe>";
    const std::string sig = ssl->CalcHash(data, TSSLDgst::dgstSHA1, TSSLHashOutput::outBinary, true);
    const std::string dataFile = WriteScratch("data.bin", data);
    const std::string sigFile = WriteScratch("sig.bin", sig);
    const std::string pubFile =
        WriteScratch("pub.pem", RunChecked({"openssl", "x509", "-in", cert.certPem, "-noout", "-pubkey"}));
    // The data includes UTF-8 bytes. The signature covers the exact bytes written to data.bin.
    EXPECT_NE(RunChecked({"openssl", "dgst", "-sha1", "-verify", pubFile, "-signature", sigFile, dataFile})
                  .find("Verified OK"),
              std::string::npos);
    // The same signature in Base64, and our own verification of it.
    EXPECT_EQ(ssl->CalcHash(data, TSSLDgst::dgstSHA1, TSSLHashOutput::outBase64, true), plat::Base64Encode(sig));
    EXPECT_TRUE(ssl->ValidarHash(data, TSSLDgst::dgstSHA1, sig, true));
    // One trailing space changes the digest, so the same signature must fail to verify.
    EXPECT_FALSE(ssl->ValidarHash(data + " ", TSSLDgst::dgstSHA1, sig, true));
}

// Plain digests use the default output, uppercase hex, and are checked against known answers.
TEST(Certificate, DigestsAndHashChecks) {
    TDFeSSL ssl;
    ssl.SSLCryptLib(TSSLCryptLib::cryOpenSSL);
    // FIPS 180 "abc" vectors.
    EXPECT_EQ(ssl.CalcHash("abc", TSSLDgst::dgstSHA1), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(ssl.CalcHash("abc", TSSLDgst::dgstSHA256, TSSLHashOutput::outBase64),
              "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    // A list of lines is hashed as each line followed by CRLF, so {"a","b"} hashes like
    // "a\r\nb\r\n".
    EXPECT_EQ(ssl.CalcHash(std::vector<std::string>{"a", "b"}, TSSLDgst::dgstMD5),
              ssl.CalcHash("a\r\nb\r\n", TSSLDgst::dgstMD5));
    EXPECT_EQ(ssl.CalcHash("abc", TSSLDgst::dgstMD4), "A448017AAF21D8525FC10AE87AA6729D");  // legacy provider
    const std::string file = WriteScratch("abc.txt", "abc");
    EXPECT_EQ(ssl.CalcHashArquivo(file, TSSLDgst::dgstSHA1), "A9993E364706816ABA3E25717850C26C9CD0D89D");

    const std::string digest = ssl.CalcHash("abc", TSSLDgst::dgstSHA1, TSSLHashOutput::outBinary);
    EXPECT_TRUE(ssl.ValidarHash("abc", TSSLDgst::dgstSHA1, digest));
    // The whole value must match: a text that merely contains the digest is not it.
    EXPECT_FALSE(ssl.ValidarHash("abc", TSSLDgst::dgstSHA1, "xx" + digest + "yy"));
    EXPECT_FALSE(ssl.ValidarHash("abd", TSSLDgst::dgstSHA1, digest));

    // A null stream, an empty input and an empty expected hash each fail with their own short
    // message before any digest is computed.
    EXPECT_EQ(MessageOf([&] { ssl.CalcHash(static_cast<std::istream*>(nullptr), TSSLDgst::dgstSHA1); }),
              "Stream inválido");
    EXPECT_EQ(MessageOf([&] { ssl.CalcHash(std::string(), TSSLDgst::dgstSHA1); }), "Stream vazio");
    EXPECT_EQ(MessageOf([&] { ssl.ValidarHash("abc", TSSLDgst::dgstSHA1, ""); }), "Hash vazio");
    // SHA-0 is gone from OpenSSL 3.
    EXPECT_TRUE(plat::StartsWith(MessageOf([&] { ssl.CalcHash("abc", TSSLDgst::dgstSHA); }),
                                 "Erro ao carregar Digest: sha\r\nError: "));
}

// With -r, openssl prints the HMAC as "hex *stdin". The text before the first space is uppercased
// and compared with CalcHMAC's hex.
TEST(Certificate, HmacMatchesOpenssl) {
    TDFeSSL ssl;
    ssl.SSLCryptLib(TSSLCryptLib::cryOpenSSL);
    const std::string message = "mensagem a autenticar";
    // The 100-byte key is longer than the 64-byte block of SHA-1 and SHA-256, so HMAC hashes it
    // first. This exercises the long-key path as well as the short one.
    for (const std::string& key : {std::string("chave"), std::string(100, 'k')}) {
        for (auto [dgst, name] : {std::pair{TSSLDgst::dgstSHA1, "-sha1"}, std::pair{TSSLDgst::dgstSHA256, "-sha256"}}) {
            const std::string out = RunChecked({"openssl", "dgst", name, "-hmac", key, "-r"}, message);
            EXPECT_EQ(sefaz::sec::ToHexUpper(ssl.CalcHMAC(message, key, dgst)),
                      plat::UpperAscii(out.substr(0, out.find(' '))));
        }
    }
}

// Each setter either keeps the loaded certificate or unloads it. Setting a source clears the
// others, as the steps below show in turn.
TEST(Certificate, SourcesExcludeEachOtherAndUnloadOnlyWhenChanged) {
    const auto& cert = TestPki::Shared().Company();
    auto ssl = NewSsl(cert);
    ssl->CarregarCertificado();
    ASSERT_TRUE(ssl->CertificadoLido());
    const std::string dados = ssl->DadosPFX();
    ssl->Senha(cert.password);  // the same password: nothing happens
    EXPECT_TRUE(ssl->CertificadoLido());
    EXPECT_EQ(ssl->Senha(), cert.password);
    // Giving back the exact bytes already loaded is treated like the unchanged password and does
    // not unload.
    ssl->DadosPFX(dados);  // the same bytes: nothing happens
    EXPECT_TRUE(ssl->CertificadoLido());
    // A new file replaces the in-memory bytes and unloads, so the next use reads from the file.
    ssl->ArquivoPFX(cert.pfx);
    EXPECT_FALSE(ssl->CertificadoLido());
    EXPECT_TRUE(ssl->DadosPFX().empty());
    ssl->CarregarCertificado();
    ssl->Senha("outra");
    EXPECT_FALSE(ssl->CertificadoLido());
    // The serial number is stored with spaces removed and letters uppercased, so " ab 12 cd "
    // becomes "AB12CD". Setting it clears the file.
    ssl->NumeroSerie(" ab 12 cd ");
    EXPECT_EQ(ssl->NumeroSerie(), "AB12CD");
    EXPECT_TRUE(ssl->ArquivoPFX().empty());
    // Each non-empty source clears the one set before it: the URL clears the serial number, and
    // the bytes clear the URL.
    ssl->URLPFX("https://127.0.0.1:1/cert.pfx");
    EXPECT_TRUE(ssl->NumeroSerie().empty());
    ssl->DadosPFX("x");
    EXPECT_TRUE(ssl->URLPFX().empty());
    // Setting an empty value only stores it.
    ssl->ArquivoPFX("");
    EXPECT_EQ(ssl->DadosPFX(), "x");

    // ScrambleText applied twice with the same second argument must give back the original text,
    // non-ASCII characters included.
    EXPECT_EQ(sefaz::sec::ScrambleText(sefaz::sec::ScrambleText("Senha#1ção", "235959999"), "235959999"),
              "Senha#1ção");
}

// Each case runs on a fresh object set to the OpenSSL and libxml2 back ends. The case's action
// must fail with exactly the given message.
TEST(Certificate, FailuresOfTheSourcesAndTheStoreOperations) {
    struct Case {
        std::function<void(TDFeSSL&)> act;
        std::string message;
    };
    const Case cases[] = {
        {[](TDFeSSL& s) { s.CarregarCertificado(); },
         "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !"},
        {[](TDFeSSL& s) { s.ArquivoPFX("/nao/existe.pfx").CarregarCertificado(); },
         "Arquivo: /nao/existe.pfx não encontrado"},
        {[](TDFeSSL& s) { s.NumeroSerie("0A1B").CarregarCertificado(); },
         "\"CarregarCertificadoDeNumeroSerie\" não suportado em: TDFeOpenSSL"},
        {[](TDFeSSL& s) { s.SelecionarCertificado(); }, "\"SelecionarCertificado\" não suportado em: TDFeOpenSSL"},
        {[](TDFeSSL& s) { s.LerCertificadosStore(); }, "\"LerCertificadosStore\" não suportado em: TDFeOpenSSL"},
        {[](TDFeSSL& s) { s.SSLCryptLib(TSSLCryptLib::cryCapicom); },
         "Suporte a libCapicom foi desativado por compilação {$DEFINE DFE_SEM_CAPICOM}"},
        {[](TDFeSSL& s) { s.SSLXmlSignLib(TSSLXmlSignLib::xsMsXml); },
         "Suporte a \"xsMsXml\" foi desativado por compilação {$DEFINE DFE_SEM_MSXML}"},
        {[](TDFeSSL& s) { s.SSLXmlSignLib(TSSLXmlSignLib::xsXmlSec); },
         "Suporte a \"xsXmlSec\" foi desativado por compilação {$DEFINE DFE_SEM_OPENSSL} ou {$DEFINE "
         "DFE_SEM_XMLSEC}"},
    };
    for (const auto& c : cases) {
        TDFeSSL ssl;
        ssl.SSLCryptLib(TSSLCryptLib::cryOpenSSL).SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        EXPECT_EQ(MessageOf([&] { c.act(ssl); }), c.message);
        // Refused choices keep the previous back ends.
        EXPECT_EQ(ssl.SSLCryptLib(), TSSLCryptLib::cryOpenSSL);
        EXPECT_EQ(ssl.SSLXmlSignLib(), TSSLXmlSignLib::xsLibXml2);
        // The crypto class object itself is unchanged after a refused choice, not just the enum
        // values.
        EXPECT_EQ(ssl.SSLCryptClass().ClassName(), "TDFeOpenSSL");
    }
    // With no crypto library chosen, the base crypto class answers, and it reports the PFX-data
    // load as not implemented.
    TDFeSSL neutral;
    neutral.DadosPFX("x");
    EXPECT_EQ(MessageOf([&] { neutral.CarregarCertificado(); }),
              "\"CarregarCertificadoDeDadosPFX\" não implementado em: TDFeSSLCryptClass");
}

// The certificate's CNPJ is 11222333000181, so any document CNPJ starting with 11222333 (the same
// company root) is accepted.
TEST(Certificate, DocumentCnpjMustShareTheCompanyRoot) {
    auto ssl = NewSsl(TestPki::Shared().Company());  // CNPJ 11222333000181
    EXPECT_NO_THROW(ssl->ValidarCNPJCertificado("11.222.333/0002-62"));  // another branch
    // An 11-digit CPF is skipped rather than compared with the certificate's CNPJ.
    EXPECT_NO_THROW(ssl->ValidarCNPJCertificado("529.982.247-25"));      // a CPF: no comparison
    EXPECT_EQ(MessageOf([&] { ssl->ValidarCNPJCertificado("11444777000161"); }),
              "O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
    // 11222333000100 has the right root but invalid check digits, so validation of the document's
    // number fails first with its own error.
    EXPECT_TRUE(plat::StartsWith(MessageOf([&] { ssl->ValidarCNPJCertificado("11222333000100"); }),
                                 "Erro CNPJ Documento: "));
}

TEST(Certificate, PublicCertificateFromBase64) {
    auto ssl = NewSsl(TestPki::Shared().Company());
    // Ensures a DER is at hand: when the Base64 is still empty, the comma operator loads the
    // certificate first and then reads it.
    const std::string der = ssl->DadosCertificado().DERBase64().empty()
                                ? (ssl->CarregarCertificado(), ssl->DadosCertificado().DERBase64())
                                : ssl->DadosCertificado().DERBase64();
    const std::string serial = ssl->CertNumeroSerie();
    // Empty input and Base64 of bytes that are no certificate both return false instead of
    // throwing.
    EXPECT_FALSE(ssl->CarregarCertificadoPublico(""));
    EXPECT_FALSE(ssl->CarregarCertificadoPublico(plat::Base64Encode("lixo")));
    ASSERT_TRUE(ssl->CarregarCertificadoPublico(der));
    EXPECT_EQ(ssl->DadosCertificado().NumeroSerie(), serial);
    // A certificate loaded from its public DER has no private key, so OpenSSL's key pointer stays
    // null.
    auto& crypt = dynamic_cast<TDFeOpenSSL&>(ssl->SSLCryptClass());
    EXPECT_EQ(crypt.ChavePrivada(), nullptr);
}

// The server here accepts connections without a client certificate. The PFX is fetched from the
// URL and written to the path given as the file, which acts as a cache.
TEST(Certificate, DownloadedFromUrlIntoItsCacheFile) {
    const auto& cert = TestPki::Shared().Company();
    fakes::HttpsServer::Options options;
    options.requireClientCert = false;
    fakes::HttpsServer server(options);
    const std::string pfxBytes = plat::ReadFileBytes(cert.pfx);
    server.Handle("GET", "/cert.pfx", [&](const fakes::FakeRequest&, fakes::FakeResponse& r) {
        r.body = pfxBytes;
        r.contentType = "application/x-pkcs12";
    });
    server.Handle("GET", "/lixo.pfx", [](const fakes::FakeRequest&, fakes::FakeResponse& r) { r.body = "lixo"; });
    const std::string cache = fakes::NewScratchFolder("cache") + "empresa.pfx";

    auto ssl = NewSsl(cache, cert.password);
    ssl->URLPFX(server.Url("/cert.pfx"));
    EXPECT_EQ(ssl->CertCNPJ(), "11222333000181");
    EXPECT_EQ(plat::ReadFileBytes(cache), pfxBytes);
    struct stat st {};
    ASSERT_EQ(::stat(cache.c_str(), &st), 0);
    // The cache file is created readable and writable by the owner only, mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the cached PFX holds a private key
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(server.Requests()[0].clientSubject.empty());  // downloaded without a client certificate

    // A cache that is valid for more than 15 days is used as it is.
    auto again = NewSsl(cache, cert.password);
    again->URLPFX(server.Url("/cert.pfx"));
    EXPECT_EQ(again->CertCNPJ(), "11222333000181");
    EXPECT_EQ(server.Requests().size(), 1u);

    // A path that does not exist yet forces a download. A 404 then surfaces as an error naming the
    // status code and the URL.
    const std::string missing = fakes::NewScratchFolder("cache") + "x.pfx";
    auto notFound = NewSsl(missing, cert.password);
    notFound->URLPFX(server.Url("/nada.pfx"));
    EXPECT_EQ(MessageOf([&] { notFound->CarregarCertificado(); }),
              "Http erro 404, baixando Certificado de " + server.Url("/nada.pfx"));
    auto garbage = NewSsl(missing, cert.password);
    garbage->URLPFX(server.Url("/lixo.pfx"));
    EXPECT_EQ(MessageOf([&] { garbage->CarregarCertificado(); }),
              "Certificado obtido de " + server.Url("/lixo.pfx") + " é inválido");
    // The invalid download was rejected before anything reached disk, so no cache file was left at
    // the missing path.
    EXPECT_FALSE(plat::FileExists(missing));
}
