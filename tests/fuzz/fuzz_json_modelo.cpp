// Answers of the cloud service read into models: any text either fills the model or raises
// the engine's error, and what was read writes again as JSON that reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cloudclient/json/json_modelo.h"
#include "cloudclient/models/modelos.h"
#include "platform/memtable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        vq::TVelquarineModeloNotaEletronica nota;
        vq::JsonToModel(nota, text);
        const std::string escrito = vq::ModelToJsonString(nota);
        const auto relida = vq::JsonParaModelo<vq::TVelquarineModeloNotaEletronica>(escrito);
        if (vq::ModelToJsonString(relida) != escrito) __builtin_trap();
        vq::JsonParaModelo<vq::TVelquarineModeloNotaEletronica>(vq::ModelToJsonObject(nota));
    } catch (const vq::EJsonModelo&) {
    }
    try {
        vq::TObjectList<vq::TVelquarineModeloConta> contas;
        vq::JsonToList(contas, text);
        vq::ListToJsonArray(contas, vq::TFormaJson::Objeto);
    } catch (const vq::EJsonModelo&) {
    }
    try {
        plat::MemoryTable::FromDataPacket(text);
    } catch (const plat::Exception&) {
    }
    return 0;
}
