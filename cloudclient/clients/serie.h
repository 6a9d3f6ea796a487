#pragma once
// The series client of a document family (NF-e, NFS-e): the same five requests on the
// family's own path, with its environment.
#include <string>

#include "cloudclient/client_padrao.h"
#include "cloudclient/tables/serie.h"

class TVelquarineClientSeriePadrao : public TVelquarineClientPadrao {
public:
    TVelquarineClientSeriePadrao(TVelquarineClient& parent, const vq::SerieRows& rows)
        : TVelquarineClientPadrao(parent), FRows(rows) {}

    vq::TObjectList<vq::TVelquarineModeloSerie> Listar();
    vq::TVelquarineModeloSerie Buscar(const std::string& serie);
    // Bodies are the series' JSON object (empty values left out).
    void Inserir(const vq::TVelquarineModeloSerie& serie);
    // The series named by the model's "serie".
    void Alterar(const vq::TVelquarineModeloSerie& serie);
    void Excluir(const std::string& serie);

private:
    const vq::SerieRows& FRows;
};
