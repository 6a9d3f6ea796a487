/*
 * Runs the five series operations through the rows given to the constructor, so one class serves
 * every family that supplies its own table. Listar and Buscar parse the reply into models, and the
 * writes discard the reply; Alterar takes its key from the model it also sends whole.
 */
#include "cloudclient/clients/serie.h"

vq::TObjectList<vq::TVelquarineModeloSerie> TVelquarineClientSeriePadrao::Listar() {
    return Lista<vq::TVelquarineModeloSerie>(Executar(FRows.Listar));
}

vq::TVelquarineModeloSerie TVelquarineClientSeriePadrao::Buscar(const std::string& serie) {
    return Modelo<vq::TVelquarineModeloSerie>(Executar(FRows.Buscar, {{"serie", serie}}));
}

void TVelquarineClientSeriePadrao::Inserir(const vq::TVelquarineModeloSerie& serie) {
    Executar(FRows.Inserir, {{"corpo", ModelToJsonObject(serie)}});
}

void TVelquarineClientSeriePadrao::Alterar(const vq::TVelquarineModeloSerie& serie) {
    Executar(FRows.Alterar, {{"serie", serie.serie()}, {"corpo", ModelToJsonObject(serie)}});
}

void TVelquarineClientSeriePadrao::Excluir(const std::string& serie) {
    Executar(FRows.Excluir, {{"serie", serie}});
}
