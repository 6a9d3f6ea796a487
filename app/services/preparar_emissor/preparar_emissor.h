#pragma once
// Preparing the emitter adapter for one company and one environment: the company from the
// local company table, then the certificate from the company's PFX file (CaminhoCertificado)
// when there is one, else the cloud's copy (company and certificate read from the cloud),
// else, when the cloud does not know the company (HTTP 404), one installed on the machine —
// which this program's OpenSSL back end refuses, so the preparation fails with that message.
#include <memory>
#include <string_view>

#include "app/core/components.h"
#include "app/data/interfaces.h"
#include "app/model/types.h"
#include "app/services/emissor/emissor_ibira.h"
#include "app/services/preparar_emissor/caminho_certificado.h"

// A new adapter, owned by the caller, ready for the company's certificate, state, CSC and
// environment. Raises "Empresa não encontrada localmente em velquarine_empresa." for a
// company the local table lacks; cloud errors other than 404 and certificate-file errors pass
// on. Log lines: "Certificado localizado automaticamente: %s.", "Certificado não encontrado em
// %s. Consultando empresa no QOR.", "Empresa não encontrada no QOR. Selecionando certificado
// instalado na máquina.".
std::unique_ptr<TZarpelComponentsEmissorIbira> PrepararEmissor(std::string_view idEmpresa, TNFCeAmbiente ambiente,
                                                               const std::shared_ptr<IZarpelDAOFactory>& dao,
                                                               const std::shared_ptr<IZarpelComponents>& components);
