/*
 * Writes the notes as a JSON document: credentials, a token requirement, and one entry per note
 * with its company, the production environment, the note's fields and, when present, its XML.
 * ordered_json keeps the field order, and the file is written atomically with owner-only access.
 */
#include "tools/demo-db/demo_qor.h"

#include <nlohmann/json.hpp>

#include "platform/files.h"

namespace demo {

void EscreverDadosQor(const std::string& arquivo, const std::vector<NotaQor>& notas) {
    nlohmann::ordered_json lista = nlohmann::ordered_json::array();
    for (const NotaQor& n : notas) {
        // formaEmissao reads the character at index 34 of the access key: "9" gives
        // feContingenciaOffline, anything else feNormal. The key must therefore be at least 35
        // characters long.
        nlohmann::ordered_json nota = {
            {"RP", n.rp},
            {"numeroNota", static_cast<int64_t>(n.numero)},
            {"serie", n.serie},
            {"_id", "nfce-" + n.chave},
            {"dataEmissao", plat::FormatDateTime("yyyy-mm-dd'T'hh:nn:ss", n.emissao)},
            {"valorTotal", n.valor},
            {"formaEmissao", n.chave[34] == '9' ? "feContingenciaOffline" : "feNormal"},
            {"situacao", n.situacao},
            {"protocolo", n.protocolo},
            {"chaveEletronica", n.chave},
            {"status", n.status},
            {"modelo", "meNFCe"},
            {"integrado", true},
        };
        nlohmann::ordered_json item = {{"idEmpresa", n.idEmpresa}, {"ambiente", "taProducao"}, {"nota", nota}};
        if (!n.xml.empty()) item["xml"] = n.xml;
        lista.push_back(std::move(item));
    }
    const nlohmann::ordered_json dados = {
        {"credenciais",
         {{"clientId", kDemoClientId}, {"clientSecret", kDemoClientSecret}, {"username", ""}, {"password", ""}}},
        {"exigirToken", true},
        {"notas", std::move(lista)}};
    // it carries the installation's client secret
    plat::WriteFileAtomic(arquivo, dados.dump(1) + "\n", plat::FileAccess::OwnerOnly);
}

}  // namespace demo
