#pragma once
// The data packets of the listings whose names end in "Ole": the columns of each packet are
// data (models/modelos.txt, generated as Tabela<Name>()), and one walk fills an in-memory
// table (platform/memtable.h) from a list of models by those columns.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cloudclient/models/descricao.h"
#include "platform/memtable.h"

namespace vq {

enum class TTipoColuna : uint8_t { Texto, Real, Moeda, DataHora, Logico, Inteiro };

// Where a column's value comes from.
enum class TFonteColuna : uint8_t {
    Membro,    // the member at `caminho` (an enumeration as its identifier)
    ToString,  // the enumeration's ToString text
    ToValue,   // the enumeration's ToValue text
    SimNao,    // "S" for true, "N" for false
    Nenhuma,   // the column stays empty
};

struct TColunaTabela {
    std::string_view nome;
    TTipoColuna tipo;
    int tamanho;  // text columns: characters
    TFonteColuna fonte;
    std::span<const std::string_view> caminho;  // member names, through owned objects
};

struct TDefinicaoTabela {
    std::string_view nome;
    const TClasseModelo& (*classe)();
    std::span<const TColunaTabela> colunas;
};

std::span<const TDefinicaoTabela* const> DefinicoesTabela();

// Defines the columns of `definicao` on a table that has none (a table with columns keeps
// them), then appends one row per model, in order, each cell from its column's source. A
// fixed-point member goes into a floating-point column as its double and into a currency
// column unchanged; a text longer than its column is cut to the column's size; a date of 0
// (not set) leaves its cell empty. The models must be of the definition's class.
void AcrescentarLinhas(plat::MemoryTable& tabela, const TDefinicaoTabela& definicao,
                       std::span<const void* const> modelos);

// The data packet of a list of models (ListOle and the like).
template <class Lista>
std::string PacoteDeDados(const Lista& lista, const TDefinicaoTabela& definicao) {
    std::vector<const void*> modelos;
    modelos.reserve(static_cast<std::size_t>(lista.Count()));
    for (const auto& m : lista) modelos.push_back(&m);
    plat::MemoryTable tabela;
    AcrescentarLinhas(tabela, definicao, modelos);
    return tabela.DataPacket();
}

}  // namespace vq
