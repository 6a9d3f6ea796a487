#pragma once
// The series resource of a document family: the same five requests on the NFC-e, NF-e and
// NFS-e paths, each family's builder carrying its own environment.
//
// Arguments: "serie" (the series, a path segment), "corpo" (the series' JSON object).
#include <string>

#include "cloudclient/operation.h"

namespace vq {

struct SerieRows {
    Operation Listar;   // GET series: a list of TVelquarineModeloSerie
    Operation Buscar;   // GET series/{serie}: one series
    Operation Inserir;  // POST series, the series' JSON object
    Operation Alterar;  // PUT series/{serie}, the series' JSON object
    Operation Excluir;  // DELETE series/{serie}
};

// `familia` prefixes the row names ("NFe" gives "NFe.Serie.Listar"); `path` is the series
// path with "{idEmpresa}".
SerieRows Series(const std::string& familia, Builder builder, const std::string& path);

}  // namespace vq
