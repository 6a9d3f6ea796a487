/*
 * Validates an operator-chosen PFX against the company before copying it: it loads the PFX with
 * the stored password, reads the holder CNPJ, compares roots, then writes the same bytes
 * atomically to the company's certificate path.
 */
#include "app/services/preparar_emissor/certificado_empresa.h"

#include "core/model/classes.h"
#include "app/services/preparar_emissor/caminho_certificado.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "sefaz/security/dfe_ssl.h"

std::string InstalarCertificadoEmpresa(const TZarpelModeloEmpresa& empresa, const std::string& arquivo) {
    // what is checked is what gets copied: the bytes are read once
    const std::string pfx = plat::ReadFileBytes(arquivo);

    TDFeSSL ssl;
    ssl.SSLCryptLib(TSSLCryptLib::cryOpenSSL);
    ssl.DadosPFX(pfx).Senha(empresa.CertificadoSenha());
    std::string cnpjCertificado;
    // Any std::exception from loading or reading the CNPJ becomes the refusal message with the
    // original text appended on a new line.
    try {
        ssl.CarregarCertificado();
        cnpjCertificado = plat::OnlyDigits(ssl.CertCNPJ());
    } catch (const std::exception& e) {
        throw plat::Exception(plat::Format(
            "O arquivo %s não abre como certificado PKCS#12 (.pfx/.p12) com a senha cadastrada para a empresa em "
            "velquarine_empresa.CertificadoSenha; nada foi copiado.\r\n%s",
            arquivo, std::string(e.what())));
    }
    // A holder document that is not 14 digits long, such as an 11-digit one, is refused.
    if (cnpjCertificado.size() != 14)
        throw plat::Exception(plat::Format("O certificado em %s não traz um CNPJ (titular: %s); nada foi copiado.",
                                           arquivo, ssl.CertSubjectName()));
    const std::string cnpjEmpresa = plat::OnlyDigits(empresa.NumDocumento());
    // Only the first eight digits must match, so 12345678000290 passes for a company numbered
    // 12345678000190; a company document not 14 digits long is refused whatever the certificate
    // holds.
    if (cnpjEmpresa.size() != 14 || cnpjEmpresa.compare(0, 8, cnpjCertificado, 0, 8) != 0)
        throw plat::Exception(plat::Format(
            "O certificado em %s é do CNPJ %s, cuja raiz não é a do CNPJ da empresa %s (%s); nada foi copiado.", arquivo,
            cnpjCertificado, empresa.Nome(), empresa.NumDocumento()));

    const std::string caminho = CaminhoCertificado(empresa);
    try {
        plat::ForceDirectories(plat::ExtractFileDir(caminho));
        plat::WriteFileAtomic(caminho, pfx, plat::FileAccess::OwnerOnly);
    } catch (const std::exception&) {
        throw plat::Exception("Não foi possível copiar o certificado para " + caminho + ".");
    }
    return caminho;
}
