// libFuzzer target: the proof of authorisation read from a note's XML (what the ERP, the cloud
// or the authority hands over), on arbitrary bytes. Anything that is no envelope proves
// nothing; nothing may crash, leak or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/services/comum/xml_autorizado.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string chave = app::servicos::ChaveDoXml(bytes);
    const auto protocolo = app::servicos::ProtocoloAutorizacao(bytes);
    if (protocolo && protocolo->chNFe != chave) __builtin_trap();  // only the note's own protocol proves it
    (void)app::servicos::XmlAutorizado(bytes, "35240511222333000181650010000001231123456702");
    return 0;
}
