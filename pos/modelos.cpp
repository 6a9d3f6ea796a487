/*
 * Gives the comparison models their behaviour: the display name of a source, the fixed Lantero,
 * Relatório 65, QOR order of the three totals with a clamped index, the differences and agreement
 * test against the local base that decide whether a period is closed, and the advice text for a
 * divergent key.
 */
#include "pos/modelos.h"

#include <cmath>

std::string TZarpelModeloKovaTotalFonte::Nome() const {
    switch (Fonte()) {
        case fcLantero: return "NFC-e Lantero (banco local)";
        case fcRelatorio65: return "Relatorio 65 (Kova)";
        default: return "QOR (nuvem)";
    }
}

// Fixes the slot order that Lantero(), Relatorio65(), Qor() and Fonte rely on.
TZarpelModeloKovaComparativoR65::TZarpelModeloKovaComparativoR65() {
    fontes_[0].Fonte(fcLantero);
    fontes_[1].Fonte(fcRelatorio65);
    fontes_[2].Fonte(fcQor);
}

TZarpelModeloKovaTotalFonte& TZarpelModeloKovaComparativoR65::Fonte(int fonte) {
    // Any index other than 0 or 1, such as -1 or 7, maps to slot 2, so no index reads outside the
    // array.
    return fontes_[fonte == 0 ? 0 : fonte == 1 ? 1 : 2];
}

const TZarpelModeloKovaTotalFonte& TZarpelModeloKovaComparativoR65::Fonte(int fonte) const {
    return fontes_[fonte == 0 ? 0 : fonte == 1 ? 1 : 2];
}

// Source minus local, so Fonte(0) always yields 0.
int32_t TZarpelModeloKovaComparativoR65::DiferencaQuantidade(int fonte) const {
    return Fonte(fonte).Quantidade() - Lantero().Quantidade();
}

double TZarpelModeloKovaComparativoR65::DiferencaValor(int fonte) const { return Fonte(fonte).Total() - Lantero().Total(); }

bool TZarpelModeloKovaComparativoR65::BateComLantero(int fonte) const {
    // Amounts carry at most four decimals: the difference of two sums is brought back to them,
    // so that a cent apart never reads as 0.00999... and passes for agreement.
    const double diferenca = std::round(DiferencaValor(fonte) * 10000.0) / 10000.0;
    // Totals 100.01 and 100.00 may differ by 0.0099999…; rounding brings it to 0.01, which fails
    // the test.
    return std::fabs(diferenca) < 0.01 && DiferencaQuantidade(fonte) == 0;
}

bool TZarpelModeloKovaComparativoR65::Fechado() const {
    // The local base agrees with itself, so for it only Consultada can fail.
    for (int fonte = 0; fonte <= 2; ++fonte)
        if (!Fonte(fonte).Consultada() || !BateComLantero(fonte)) return false;
    return true;
}

std::string TZarpelModeloKovaDivergenciaR65::Diagnostico() const {
    const bool lanteroPresente = NoLantero() == pfPresente, lanteroAusente = NoLantero() == pfAusente;
    const bool r65Presente = NoRelatorio65() == pfPresente, r65Ausente = NoRelatorio65() == pfAusente;
    const bool qorPresente = NoQor() == pfPresente, qorAusente = NoQor() == pfAusente;
    // The first matching rule wins: present locally and absent from both other sources gives the
    // Kova advice only.
    if (lanteroPresente && r65Ausente) return "Autorizada no Lantero e ausente no Relatorio 65: importar no Kova.";
    if (lanteroPresente && qorAusente) return "Autorizada no Lantero e ausente no QOR: importar no QOR.";
    if (lanteroAusente && (r65Presente || qorPresente))
        return "Ausente no Lantero: base local recriada, outro ambiente ou nota de outro periodo.";
    if (r65Presente && qorAusente) return "No Relatorio 65 e ausente no QOR: venda no Kova sem nota autorizada na nuvem.";
    if (qorPresente && r65Ausente) return "No QOR e ausente no Relatorio 65: importar no Kova.";
    return "Conferir manualmente: a chave nao aparece em todas as fontes consultadas.";
}
