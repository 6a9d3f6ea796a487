// A chosen file becomes a company's certificate only when it opens with the company's stored
// password and carries the company's CNPJ root; what is copied is readable by its owner alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/model/classes.h"
#include "core/program_folder.h"
#include "app/services/preparar_emissor/caminho_certificado.h"
#include "app/services/preparar_emissor/certificado_empresa.h"
#include "fakes/error_message.h"
#include "fakes/process.h"
#include "fakes/test_pki.h"
#include "platform/files.h"

namespace {

// Masks the status bits down to the nine permission bits, so 0644 and 0600 compare without the
// file-type bits.
unsigned Mode(const std::string& path) {
    return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777u;
}

// The stored password "1234" equals the default password that Pfx seals with, so a certificate
// from Pfx opens unless a test passes another password.
TZarpelModeloEmpresa Padaria() {
    TZarpelModeloEmpresa e;
    e.Nome("Padaria Bom Sabor").NumDocumento("18.456.392/0001-63").InscricaoEstadual("111.222").CertificadoSenha("1234");
    return e;
}

// A company certificate of that CNPJ (or without any), its PKCS#12 under `password`.
std::string Pfx(const std::string& cnpj, const std::string& password = "1234", bool comCnpj = true) {
    // With comCnpj false the issued certificate carries no CNPJ, which is the case the refusal for
    // a missing CNPJ expects.
    fakes::CertSpec spec = fakes::IcpBrasilCompanySpec("PADARIA BOM SABOR", cnpj, comCnpj, comCnpj);
    spec.password = password;
    return fakes::TestPki::Shared().Issue(spec).pfx;
}

}  // namespace

TEST(CertificadoEmpresa, AFileThatDoesNotPassIsRefusedWithItsReasonAndNothingIsCopied) {
    testing_app::ProgramFolder folder;
    const TZarpelModeloEmpresa empresa = Padaria();
    const std::string random = fakes::NewScratchFolder("cert") + "/aleatorio.pfx";
    std::string bytes(500, '\0');
    // A fixed 500-byte pattern, so the file that fails to open is the same on every run.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    plat::WriteFileAtomic(random, bytes);
    const std::string semCnpj = Pfx("18456392000163", "1234", false);
    const std::string outraRaiz = Pfx("07539168000119");

    const std::string naoAbre = "não abre como certificado PKCS#12 (.pfx/.p12) com a senha cadastrada para a empresa em "
                                "velquarine_empresa.CertificadoSenha; nada foi copiado.\r\n";
    const struct {
        std::string file;
        std::string message;  // the start of the message
    } cases[] = {
        {random, "O arquivo " + random + " " + naoAbre + "Erro ao ler informações do Certificado.\r\nO conteúdo não é"},
        {Pfx("18456392000163", "outra"), "O arquivo "},  // the right company, another password
        {semCnpj, "O certificado em " + semCnpj + " não traz um CNPJ (titular: "},
        {outraRaiz, "O certificado em " + outraRaiz +
                        " é do CNPJ 07539168000119, cuja raiz não é a do CNPJ da empresa Padaria Bom Sabor "
                        "(18.456.392/0001-63); nada foi copiado."},
    };
    // Each case checks only the start of the message, and also checks that no file was left at the
    // company's certificate path.
    for (const auto& c : cases) {
        const std::string message = fakes::MessageOf([&] { InstalarCertificadoEmpresa(empresa, c.file); });
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
        EXPECT_FALSE(plat::FileExists(CaminhoCertificado(empresa))) << c.file;
    }
    // The wrong-password case is checked apart: its expected prefix is only "O arquivo ", and here
    // the reason it shows must be the wrong password.
    const std::string senhaErrada = fakes::MessageOf([&] { InstalarCertificadoEmpresa(empresa, cases[1].file); });
    EXPECT_NE(senhaErrada.find(naoAbre + "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada"),
              std::string::npos)
        << senhaErrada;
    // The refusals never created the companies' folder at all.
    EXPECT_FALSE(plat::DirectoryExists(TZarpelResources::PathEmpresas()));
}

TEST(CertificadoEmpresa, ACertificateOfTheCompanysRootIsCopiedForItsOwnerAlone) {
    testing_app::ProgramFolder folder;
    const TZarpelModeloEmpresa empresa = Padaria();
    const std::string caminho = CaminhoCertificado(empresa);
    // an older copy, readable by everyone, is replaced
    plat::ForceDirectories(plat::ExtractFileDir(caminho));
    plat::WriteFileAtomic(caminho, "antigo");
    // Confirms the old copy starts readable by everyone, so the 0600 checked later shows that the
    // mode was changed.
    ASSERT_EQ(Mode(caminho), 0644u);

    // Its first eight digits, 18456392, equal those of 18.456.392/0001-63, so the root matches
    // although the branch differs.
    const std::string filial = Pfx("18456392000244");  // another branch of the same company
    // On success the copy's destination path is returned, and it replaces the old file's bytes.
    EXPECT_EQ(InstalarCertificadoEmpresa(empresa, filial), caminho);
    EXPECT_EQ(plat::ReadFileBytes(caminho), plat::ReadFileBytes(filial));
    EXPECT_EQ(Mode(caminho), 0600u);
}
