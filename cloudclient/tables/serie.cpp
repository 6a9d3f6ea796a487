/*
 * Builds the five series operations of one document family from a name prefix, a builder and a
 * base path. Listar and Inserir use the path as given, while Buscar, Alterar and Excluir append
 * "/{serie}". Only Buscar treats an empty answer as the default model.
 */
#include "cloudclient/tables/serie.h"

namespace vq {

SerieRows Series(const std::string& familia, Builder builder, const std::string& path) {
    // With familia "NFCe" the rows are named "NFCe.Serie.Listar" through "NFCe.Serie.Excluir".
    const std::string nome = familia + ".Serie.";
    return SerieRows{
        .Listar = {.name = nome + "Listar", .builder = builder, .path = path, .result = ResultKind::List},
        .Buscar = {.name = nome + "Buscar",
                   .builder = builder,
                   .path = path + "/{serie}",
                   .result = ResultKind::Model,
                   .emptyGivesDefault = true},
        .Inserir = {.name = nome + "Inserir",
                    .builder = builder,
                    .verb = Verb::Post,
                    .path = path,
                    .body = BodyKind::CompactJson},
        .Alterar = {.name = nome + "Alterar",
                    .builder = builder,
                    .verb = Verb::Put,
                    .path = path + "/{serie}",
                    .body = BodyKind::CompactJson},
        .Excluir = {.name = nome + "Excluir", .builder = builder, .verb = Verb::Delete, .path = path + "/{serie}"},
    };
}

}  // namespace vq
