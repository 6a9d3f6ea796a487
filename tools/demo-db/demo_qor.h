#pragma once
// The cloud side of the demonstration: the data file of the loopback cloud program
// ("fake_qor --dados FILE", tests/fakes/qor_cloud.h), holding the notes the cloud service
// keeps for the companies. Any credentials log in.
#include <string>
#include <vector>

#include "platform/datetime.h"

namespace demo {

inline constexpr const char* kCloudFileName = "QOR_Demonstracao.json";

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

// Writes the data file whole: every note in production ("taProducao"), in the given order.
void EscreverDadosQor(const std::string& arquivo, const std::vector<NotaQor>& notas);

}  // namespace demo
