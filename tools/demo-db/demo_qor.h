#pragma once
// The cloud side of the demonstration: the data file of the loopback cloud service
// (tests/fakes/qor_cloud.h) that demo_servicos serves, or "fake_qor --dados FILE"; it holds the
// notes the cloud service keeps for the companies. It logs in the demonstration installation
// alone: the client id and secret below, which the demonstration's configuration carries as
// "VelquarineClientId" and "VelquarineClientSecret".
#include <string>
#include <vector>

#include "platform/datetime.h"

namespace demo {

inline constexpr const char* kCloudFileName = "QOR_Demonstracao.json";
inline constexpr const char* kDemoClientId = "7D1E5A02-3C4B-4F6A-9E8D-2B1C0A9F8E71";
inline constexpr const char* kDemoClientSecret = "C0FFEE00-D3A0-4B1C-8E2F-5A6B7C8D9E01";

// One note as the cloud keeps it.
struct NotaQor {
    std::string idEmpresa;  // lower case, without braces
    std::string chave;
    std::string rp, serie;
    double numero = 0;
    plat::TDateTime emissao = 0;
    double valor = 0;
    std::string situacao;  // the cloud's identifier: "snAutorizada", "snCancelada", "snContingencia"
    std::string protocolo;
    int status = 0;
    std::string xml;  // the authorised XML; empty when the file leaves it out
};

// Writes the data file whole, owner-only (it holds the client secret): every note in production
// ("taProducao"), in the given order.
void EscreverDadosQor(const std::string& arquivo, const std::vector<NotaQor>& notas);

}  // namespace demo
