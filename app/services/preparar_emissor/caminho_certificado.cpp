/*
 * Builds the certificate path from the digit-only CNPJ and state registration.
 */
#include "app/services/preparar_emissor/caminho_certificado.h"

#include "core/configuration.h"
#include "core/model/classes.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

std::string CaminhoCertificado(const TZarpelModeloEmpresa& empresa) {
    const std::string cnpj = plat::OnlyDigits(empresa.NumDocumento());
    std::string ie = plat::OnlyDigits(empresa.InscricaoEstadual());
    // A registration with no digits, whether blank or all letters, becomes the fixed word, so the
    // folder name never ends in a bare underscore.
    if (ie.empty()) ie = "ISENTO";
    return TZarpelResources::PathEmpresas() +
           plat::NativePath(plat::Format("%s_%s\\Cert\\%s.pfx", cnpj, ie, cnpj));
}
