#pragma once
// What a recording connection ran, one line a statement: its kind and the statement's first
// line ("Open: select ...", "ExecSQL: insert into ...", "StartTransaction", "Commit").
#include <string>
#include <vector>

#include "platform/db/recording.h"
#include "sefaz/componente_support.h"

namespace testing_app {

inline std::vector<std::string> Roteiro(const plat::db::RecordingConnection& db) {
    std::vector<std::string> out;
    for (const std::string& t : db.Transcript()) out.push_back(t.substr(0, t.find('\n')));
    return out;
}

// The company row of the test PKI's company ("{EMP}", state SP, homologation CSC), as the
// company table gives it.
inline plat::db::ResultSetData EmpresaDeTeste() {
    return {{"id", "nome", "nomeFantasia", "numDocumento", "inscricaoEstadual", "UF", "CscHomId", "CscHomCodigo",
             "CscProdId", "CscProdCodigo", "CertificadoSenha"},
            {{"{EMP}", "Empresa Teste", "Teste", fakes::TestPki::kCompanyCnpj, "", "SP", "1", comptest::kCSC, "", "",
              fakes::TestPki::Shared().Company().password}}};
}

}  // namespace testing_app
