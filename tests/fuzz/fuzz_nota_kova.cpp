// libFuzzer target: the NFC-e reading of the sale rebuild on arbitrary bytes. A text that is no
// note raises; nothing may crash, leak or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "pos/nota_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto nota = pos::ParsearNota(bytes);
        for (const auto& item : nota->Itens) (void)item.QuantidadeTexto.size();
    } catch (const std::exception&) {
    }
    plat::TDateTime t = 0;
    (void)pos::LerDataHoraEmissao(bytes, t);
    (void)pos::NumeroCupomDoPedido(bytes);
    (void)pos::DescricaoPagamento(bytes);
    return 0;
}
