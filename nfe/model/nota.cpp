/*
 * Maps a vehicle's fuel code to its text, using a fixed table of codes 1 to 18.
 */
#include "nfe/model/nota.h"

#include "platform/format.h"
#include "platform/text.h"

namespace nfe::nota {

std::string TveicProd::CombDescricao() const {
    static constexpr const char* kDescricoes[] = {
        "01 - ALCOOL",
        "02 - GASOLINA",
        "03 - DIESEL",
        "04 - GASOGENIO",
        "05 - GAS METANO",
        "06 - ELETRICO/FONTE INTERNA",
        "07 - ELETRICO/FONTE EXTERNA",
        "08 - GASOL/GAS NATURAL COMBUSTIVEL",
        "09 - ALCOOL/GAS NATURAL COMBUSTIVEL",
        "10 - DIESEL/GAS NATURAL COMBUSTIVEL",
        "11 - VIDE/CAMPO/OBSERVACAO",
        "12 - ALCOOL/GAS NATURAL VEICULAR",
        "13 - GASOLINA/GAS NATURAL VEICULAR",
        "14 - DIESEL/GAS NATURAL VEICULAR",
        "15 - GAS NATURAL VEICULAR",
        "16 - ALCOOL/GASOLINA",
        "17 - GASOLINA/ALCOOL/GAS NATURAL",
        "18 - GASOLINA/ELETRICO",
    };
    // A code that is not a number reads as 0, which falls outside the table.
    const int codigo = plat::StrToIntDef(tpComb, 0);
    // Code 1 sits at index 0, so "07" gives entry 6; any other code comes back as it was given.
    if (codigo >= 1 && codigo <= 18) return kDescricoes[codigo - 1];
    return tpComb;
}

}  // namespace nfe::nota
