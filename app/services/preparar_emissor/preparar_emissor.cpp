/*
 * Builds an emitter adapter for one company. It looks the company up through the DAO and warns
 * once when no CA bundle is configured. It then takes the certificate from the company's file,
 * else from the cloud, else from the machine store, and sets the environment last.
 */
#include "app/services/preparar_emissor/preparar_emissor.h"

#include "core/configuration.h"
#include "cloudclient/client.h"
#include "cloudclient/groups.h"
#include "cloudclient/rest_request.h"
#include "platform/exception.h"
#include "platform/files.h"

std::unique_ptr<TZarpelComponentsEmissorIbira> PrepararEmissor(std::string_view idEmpresa, TNFCeAmbiente ambiente,
                                                               const std::shared_ptr<IZarpelDAOFactory>& dao,
                                                               const std::shared_ptr<IZarpelComponents>& components) {
    auto emissor = std::make_unique<TZarpelComponentsEmissorIbira>();
    // The id is set on the shared factory before the lookup and stays set for every other holder
    // of that factory.
    dao->IdEmpresa(idEmpresa);
    const std::optional<TZarpelModeloEmpresa> empresa = dao->Empresa()->Buscar(idEmpresa);
    if (!empresa) throw plat::Exception("Empresa não encontrada localmente em velquarine_empresa.");

    auto log = components->Log();
    // LogUmaVez limits the warning to one line per run, even though every preparation checks the
    // setting.
    if (TZarpelResources::GetInstance().SefazCABundlePath().empty())
        components->LogUmaVez(kAvisoSefazSemVerificacao);
    const std::string caminho = CaminhoCertificado(*empresa);
    if (plat::FileExists(caminho)) {
        log->Log("Certificado localizado automaticamente: %s.", caminho);
        emissor->EmpresaLocal(*empresa).CertificadoArquivo(caminho, empresa->CertificadoSenha());
    } else {
        log->Log("Certificado não encontrado em %s. Consultando empresa no QOR.", caminho);
        // Both cloud calls use the client for the requested environment. A 404 from either falls
        // back to the machine store with the local company record, and any other status is
        // rethrown unchanged.
        try {
            TVelquarineClient& client = components->Client(ambiente);
            const auto empresaQor = client.Brasil().Empresa().Consultar(std::string(idEmpresa));
            const auto certificado = client.Brasil().Empresa().InfoCertificado(std::string(idEmpresa));
            emissor->Empresa(empresaQor).Certificado(certificado, idEmpresa);
        } catch (const ERestStatusException& e) {
            if (e.StatusCode() != 404) throw;
            log->Log("Empresa não encontrada no QOR. Selecionando certificado instalado na máquina.");
            emissor->EmpresaLocal(*empresa).CertificadoDoWindows(empresa->CertificadoSenha());
        }
    }
    // The environment is set after the certificate on each of the three paths.
    emissor->Ambiente(ambiente);
    return emissor;
}
