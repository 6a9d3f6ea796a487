// The NFC-e QR code: versions 1, 2 and 3 built from the note, the CSC and the services
// table, with the hashes recomputed here by sha1sum / openssl from the published formulas.
#include <gtest/gtest.h>

#include "componente_support.h"
#include "fakes/error_message.h"
#include "fakes/process.h"
#include "nfe/model/chave_acesso.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/text.h"
#include "sefaz/component/dfe_exception.h"

using fakes::RunChecked;

namespace {

// Tests how the component builds the NFC-e QR code URL and the public consult address by
// rebuilding each expected URL independently. Parameters are joined by hand, hashes come from
// sha1sum or openssl run through RunChecked, and the version 3 signature is checked with openssl
// against the shared test company certificate. Dados supplies one fixed note, Componente a
// component holding IdCSC "1" and kCSC, and ZonaManual pins the zone in which the emission time is
// printed. Settings change on a component between calls, so the order of steps inside a test
// matters.
const std::string kChave = "35240511222333000181650010000001231123456702";
const std::string kCSC = "A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6";
const std::string kDigest = "x1qqSJlo6GsBaI7zp6dlNhu3pz8=";
const std::string kBase = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode";

// The process-wide time-zone setting fixed at -03:00 for the test, put back afterwards.
class ZonaManual {
public:
    // The current configuration is copied before it is changed, so that the destructor can restore
    // it and later tests do not inherit the -03:00 zone.
    ZonaManual() {
        salvo_.Assign(nfe::tz::Configuracao());
        nfe::tz::Configuracao().ModoDeteccao(TTimeZoneModoDeteccao::tzManual).TimeZoneStr("-03:00");
    }
    ~ZonaManual() { nfe::tz::Configuracao().Assign(salvo_); }

private:
    TTimeZoneConf salvo_;
};

// Issuing form 9 (offline contingency) with its own check digit.
std::string ChaveOffline() {
    return GerarChaveAcesso(35, plat::EncodeDate(2024, 5, 20), "11222333000181", 65, 1, 123, 9, 12345670);
}

// The key gets the "NFe" prefix here, while every expected URL uses the bare key, so the component
// must drop the prefix itself.
TDadosQRCode Dados(const std::string& chave = kChave) {
    TDadosQRCode d;
    d.chave = "NFe" + chave;
    d.cUF = 35;
    d.tpAmb = TIbiraTipoAmbiente::taHomologacao;
    d.dhEmi = plat::EncodeDateTime(2024, 5, 20, 10, 15, 30, 0);
    d.vNF = plat::Currency::FromRaw(105000);   // 10.50
    d.vICMS = plat::Currency::FromRaw(12345);  // 1.2345 -> 1.23
    d.digestValue = kDigest;
    d.destCNPJCPF = "123.456.789-09";
    d.versaoLayout = 4.00;
    return d;
}

std::unique_ptr<TIbiraNFe> Componente() {
    auto nfe = comptest::NovoComponente();
    nfe->Configuracoes().Geral().IdCSC("1").CSC(kCSC);
    return nfe;
}

// sha1sum prints the digest, spaces and a dash, so the first space-separated token is the hash,
// upper-cased to 40 hex characters.
std::string Sha1Hex(const std::string& texto) {
    return plat::UpperAscii(plat::Split(RunChecked({"sha1sum"}, texto), ' ')[0]);
}

// od prints each byte as two lower-case hex digits separated by spaces and line breaks, which are
// removed; for example "AB" becomes "4142", or "4142" upper-cased when minusculo is false.
std::string Hex(const std::string& texto, bool minusculo) {
    const std::string h = plat::Trim(RunChecked({"od", "-An", "-v", "-tx1"}, texto));
    std::string out;
    for (char c : h)
        if (c != ' ' && c != '\n') out += c;
    return minusculo ? out : plat::UpperAscii(out);
}

using comptest::Erro;

}  // namespace

TEST(QRCode, Version2OnlineNote) {
    auto nfe = Componente();
    // Version 2 online is key, version 2, environment 2 and then IdCSC; the hash covers those
    // fields, the IdCSC and the CSC appended with no separator.
    const std::string p = kChave + "|2|2|";
    const std::string esperado = kBase + "?p=" + p + "1|" + Sha1Hex(p + "1" + kCSC);
    const std::string qr = nfe->GetURLQRCode(Dados());
    EXPECT_EQ(qr, esperado);
    // Dropping the 40 hash characters must leave the IdCSC "1" between pipes.
    EXPECT_TRUE(plat::EndsWith(qr.substr(0, qr.size() - 40), "|1|")) << qr;
}

TEST(QRCode, Version2OfflineNoteOfSaoPauloWritesTheDigestInLowerCase) {
    auto nfe = Componente();
    const std::string chave = ChaveOffline();
    ASSERT_EQ(ExtrairTipoEmissaoChave(chave), 9);
    // The 20 matches the day of dhEmi in Dados and 10.50 is vNF; the digest appears as the hex of
    // its Base64 text, lower-case for São Paulo.
    const std::string p = chave + "|2|2|20|10.50|" + Hex(kDigest, true) + "|";
    const std::string qr = nfe->GetURLQRCode(Dados(chave));
    EXPECT_EQ(qr, kBase + "?p=" + p + "1|" + Sha1Hex(p + "1" + kCSC));
    // Another state writes the digest in upper case.
    TDadosQRCode rj = Dados(chave);
    rj.cUF = 33;
    auto outro = Componente();
    // A WebServices override for the RJ homologation section supplies the base URL used for cUF
    // 33.
    outro->Configuracoes().WebServices().Params(plat::SplitLines("[NFCe_RJ_H]\nURL-QRCode=https://rj/qr?p="));
    const std::string prj = chave + "|2|2|20|10.50|" + Hex(kDigest, false) + "|";
    EXPECT_EQ(outro->GetURLQRCode(rj), "https://rj/qr?p=" + prj + "1|" + Sha1Hex(prj + "1" + kCSC));
}

TEST(QRCode, Version1ByTheSettingAndByAnOlderLayout) {
    ZonaManual zona;
    auto nfe = Componente();
    nfe->Configuracoes().Geral().VersaoQRCode(TpcnVersaoQrCode::veqr000);  // taken as version 1
    // cDest keeps only the digits of the CPF, dhEmi is hex-encoded with the pinned -03:00 offset,
    // and vICMS 1.2345 is printed as 1.23.
    const std::string params = "chNFe=" + kChave + "&nVersao=100&tpAmb=2&cDest=12345678909&dhEmi=" +
                               Hex("2024-05-20T10:15:30-03:00", true) + "&vNF=10.50&vICMS=1.23&digVal=" +
                               Hex(kDigest, true) + "&cIdToken=";
    // IdCSC "1" is padded to six digits, and the hash covers the parameters, that padded id and
    // the CSC.
    const std::string hash =
        plat::UpperAscii(plat::Split(RunChecked({"openssl", "dgst", "-sha1", "-r"}, params + "000001" + kCSC), ' ')[0]);
    const std::string esperado = kBase + "?" + params + "000001&cHashQRCode=" + hash;
    EXPECT_EQ(nfe->GetURLQRCode(Dados()), esperado);

    nfe->Configuracoes().Geral().VersaoQRCode(TpcnVersaoQrCode::veqr200);
    TDadosQRCode antiga = Dados();
    // Layout 3.10 forces version 1 even though version 2 is configured, so the expected URL stays
    // the same.
    antiga.versaoLayout = 3.10;
    EXPECT_EQ(nfe->GetURLQRCode(antiga), esperado);
}

TEST(QRCode, Version3UsesNoCscAndSignsAnOfflineNoteWithTheCertificate) {
    auto nfe = comptest::NovoComponente();  // no CSC at all
    nfe->Configuracoes().Geral().VersaoQRCode(TpcnVersaoQrCode::veqr300);
    // Version 3 online needs no CSC and carries only the key, version and environment.
    EXPECT_EQ(nfe->GetURLQRCode(Dados()), kBase + "?p=" + kChave + "|3|2");

    const std::string chave = ChaveOffline();
    const std::string qr = nfe->GetURLQRCode(Dados(chave));
    const std::string p = chave + "|3|2|20|10.50|2|12345678909";
    ASSERT_TRUE(plat::StartsWith(qr, kBase + "?p=" + p + "|")) << qr;
    // The signature is the Base64 text after the last pipe, and it is verified over p without that
    // pipe.
    const std::string assinatura = plat::Base64Decode(qr.substr((kBase + "?p=" + p + "|").size()));
    const std::string pasta = fakes::NewScratchFolder("qr3");
    plat::WriteFileAtomic(pasta + "assinatura.bin", assinatura);
    RunChecked({"openssl", "x509", "-in", fakes::TestPki::Shared().Company().certPem, "-pubkey", "-noout", "-out",
                pasta + "pub.pem"});
    const auto r = fakes::RunCommand(
        {"openssl", "dgst", "-sha1", "-verify", pasta + "pub.pem", "-signature", pasta + "assinatura.bin"}, p);
    // openssl exits with 0 only when the signature matches the certificate's public key.
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(QRCode, Versions1And2RefuseToBuildWithoutACsc) {
    auto nfe = comptest::NovoComponente();
    nfe->Configuracoes().Geral().IdCSC("1");
    EXPECT_EQ(Erro([&] { nfe->GetURLQRCode(Dados()); }),
              "O QR Code da NFC-e (versão 2) não pode ser gerado sem o CSC: informe o Código de Segurança do "
              "Contribuinte (CSC) e o seu identificador (IdCSC)");
    // A CSC of blank spaces counts as missing.
    nfe->Configuracoes().Geral().VersaoQRCode(TpcnVersaoQrCode::veqr100).CSC("   ");
    EXPECT_EQ(Erro([&] { nfe->GetURLQRCode(Dados()); }),
              "O QR Code da NFC-e (versão 1) não pode ser gerado sem o CSC: informe o Código de Segurança do "
              "Contribuinte (CSC) e o seu identificador (IdCSC)");
}

TEST(QRCode, UnknownStatesAreRefused) {
    auto nfe = Componente();
    nfe->Configuracoes().WebServices().UF("S P");
    EXPECT_EQ(Erro([&] { nfe->GetURLQRCode(Dados()); }),
              "UF \"S P\" desconhecida: informe a sigla de um dos 27 estados");
    // After the lower-case sigla is accepted, cUF 99 from the note data is refused on its own.
    nfe->Configuracoes().WebServices().UF("sp");
    TDadosQRCode d = Dados();
    d.cUF = 99;
    EXPECT_EQ(Erro([&] { nfe->GetURLQRCode(d); }), "Código de UF 99 desconhecido: não é o código de um dos 27 estados");
    EXPECT_EQ(Erro([&] { nfe->GetURLConsultaNFCe(99, TIbiraTipoAmbiente::taHomologacao, 4.00); }),
              "Código de UF 99 desconhecido: não é o código de um dos 27 estados");
}

TEST(QRCode, ConsultAddressAndABaseThatAlreadyHoldsTheParameter) {
    auto nfe = Componente();
    EXPECT_EQ(nfe->GetURLConsultaNFCe(35, TIbiraTipoAmbiente::taHomologacao, 4.00),
              "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica");
    EXPECT_EQ(nfe->GetURLConsultaNFCe(31, TIbiraTipoAmbiente::taProducao, 4.00),
              "https://portalsped.fazenda.mg.gov.br/portalnfce");
    auto outro = Componente();
    outro->Configuracoes().WebServices().Params(plat::SplitLines("[NFCe_SP_H]\nURL-QRCode_2.00=https://qr/x?p="));
    const std::string qr = outro->GetURLQRCode(Dados());
    EXPECT_TRUE(plat::StartsWith(qr, "https://qr/x?p=" + kChave + "|2|2|1|")) << qr;
    // The base already ends in "?p=", so only one "?p=" may occur past the scheme.
    EXPECT_EQ(qr.find("?p=", 10), qr.rfind("?p="));
    // Layout 3.10 lowers version 3 to veqr000, while under 4.00 veqr000 becomes veqr100 and
    // veqr300 is kept.
    EXPECT_EQ(TIbiraNFe::AjustarVersaoQRCode(TpcnVersaoQrCode::veqr300, 3.10), TpcnVersaoQrCode::veqr000);
    EXPECT_EQ(TIbiraNFe::AjustarVersaoQRCode(TpcnVersaoQrCode::veqr000, 4.00), TpcnVersaoQrCode::veqr100);
    EXPECT_EQ(TIbiraNFe::AjustarVersaoQRCode(TpcnVersaoQrCode::veqr300, 4.00), TpcnVersaoQrCode::veqr300);
}
