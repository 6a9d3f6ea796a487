#pragma once
// Preparing the emitter adapter for one company and one environment: the company from the
// local company table, then the certificate from the company's PFX file (CaminhoCertificado)
// when there is one, else the cloud's copy (company and certificate read from the cloud),
// else, when the cloud does not know the company (HTTP 404), one installed on the machine —
// which this program's OpenSSL back end refuses, so the preparation fails with that message.
#include <memory>
#include <string_view>

#include "core/components.h"
#include "core/data/interfaces.h"
#include "core/model/types.h"
#include "app/services/emissor/emissor_ibira.h"
#include "app/services/preparar_emissor/caminho_certificado.h"

// Logged once per run (IZarpelComponents::LogUmaVez) by the preparation when the configuration
// names no `SefazCABundle`: the tax authority's server is then taken without checking its
// certificate.
inline constexpr const char* kAvisoSefazSemVerificacao =
    "Atenção: o certificado do servidor da SEFAZ não está sendo verificado (\"SefazCABundle\" não informado em "
    "Velquarine_NFCe_Lantero.json); um servidor que se passe pela SEFAZ não seria percebido.";

// A new adapter, owned by the caller, ready for the company's certificate, state, CSC and
// environment. Raises "Empresa não encontrada localmente em velquarine_empresa." for a
// company the local table lacks; cloud errors other than 404 and certificate-file errors pass
// on. Log lines: "Certificado localizado automaticamente: %s.", "Certificado não encontrado em
// %s. Consultando empresa no QOR.", "Empresa não encontrada no QOR. Selecionando certificado
// instalado na máquina.".
std::unique_ptr<TZarpelComponentsEmissorIbira> PrepararEmissor(std::string_view idEmpresa, TNFCeAmbiente ambiente,
                                                               const std::shared_ptr<IZarpelDAOFactory>& dao,
                                                               const std::shared_ptr<IZarpelComponents>& components);
