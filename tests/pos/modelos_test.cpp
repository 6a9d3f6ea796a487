// The comparison models: the closing rule of a summary and the advice for a divergent key.
#include <gtest/gtest.h>

#include <cmath>

#include "pos/modelos.h"

namespace {

// Lantero is always 10 notes totalling 100.0, and the other two sources have 10 notes with the
// given totals. Only Relatorio65's consulted flag can be turned off.
TZarpelModeloKovaComparativoR65 Resumo(double totalR65, double totalQor, bool r65Consultada = true) {
    TZarpelModeloKovaComparativoR65 r;
    r.Lantero().Quantidade(10).Total(100.0).Consultada(true);
    r.Relatorio65().Quantidade(10).Total(totalR65).Consultada(r65Consultada);
    r.Qor().Quantidade(10).Total(totalQor).Consultada(true);
    return r;
}

}  // namespace

TEST(ComparativoR65, FontesNaOrdemFixa) {
    const TZarpelModeloKovaComparativoR65 r;
    EXPECT_EQ(r.Lantero().Fonte(), fcLantero);
    EXPECT_EQ(r.Relatorio65().Fonte(), fcRelatorio65);
    EXPECT_EQ(r.Qor().Fonte(), fcQor);
    EXPECT_EQ(&r.Fonte(0), &r.Lantero());
    EXPECT_EQ(&r.Fonte(1), &r.Relatorio65());
    EXPECT_EQ(&r.Fonte(2), &r.Qor());
    EXPECT_EQ(&r.Fonte(7), &r.Qor());  // any value above 2 is the cloud
    TZarpelModeloKovaTotalFonte t;
    EXPECT_EQ(t.Fonte(fcLantero).Nome(), "NFC-e Lantero (banco local)");
    EXPECT_EQ(t.Fonte(fcRelatorio65).Nome(), "Relatorio 65 (Kova)");
    EXPECT_EQ(t.Fonte(fcQor).Nome(), "QOR (nuvem)");
    EXPECT_EQ(t.Fonte(static_cast<TZarpelKovaFonteComparativo>(5)).Nome(), "QOR (nuvem)");
}

TEST(ComparativoR65, RegraDeFechamento) {
    // 100.009 and 99.991 each lie within a cent of Lantero's 100.0, so the summary closes. 100.01
    // is a full cent off and does not close. An unconsulted Relatorio65 keeps the summary open
    // even with equal totals.
    EXPECT_TRUE(Resumo(100.009, 99.991).Fechado());
    EXPECT_FALSE(Resumo(100.01, 100.0).Fechado());
    EXPECT_FALSE(Resumo(100.0, 100.0, false).Fechado());

    auto r = Resumo(100.0, 100.0);
    EXPECT_EQ(r.DiferencaQuantidade(fcQor), 0);
    r.Qor().Quantidade(9);
    // Quantity 9 against Lantero's 10 gives -1, so differences are taken as source minus Lantero;
    // the value case below gives 101.5 - 100.0 = 1.5.
    EXPECT_EQ(r.DiferencaQuantidade(fcQor), -1);
    EXPECT_FALSE(r.Fechado());
    EXPECT_DOUBLE_EQ(Resumo(101.5, 100.0).DiferencaValor(fcRelatorio65), 1.5);

    TZarpelModeloKovaComparativoR65 vazio;
    EXPECT_FALSE(vazio.Fechado());  // nothing consulted
}

// A cent apart is a cent apart, whatever the sums' floating-point remainders: 26.97 - 26.96 is
// 0.00999... in double precision.
TEST(ComparativoR65, UmCentavoDeDiferencaNaoFecha) {
    auto r = Resumo(100.0, 100.0);
    r.Lantero().Total(26.96);
    r.Relatorio65().Total(26.96);
    r.Qor().Total(26.97);
    // The double difference is below 0.01, yet 26.97 against 26.96 must count as a full cent and
    // not match.
    ASSERT_LT(std::fabs(r.DiferencaValor(fcQor)), 0.01);
    EXPECT_FALSE(r.BateComLantero(fcQor));
    EXPECT_FALSE(r.Fechado());
    // 26.969 is within a cent of 26.96, so it matches and closes. Raising the quantity to 11 then
    // breaks the match on count alone.
    r.Qor().Total(26.969);
    EXPECT_TRUE(r.BateComLantero(fcQor));
    EXPECT_TRUE(r.Fechado());
    r.Qor().Quantidade(11);
    EXPECT_FALSE(r.BateComLantero(fcQor));
}

TEST(DivergenciaR65, Diagnostico) {
    struct Caso {
        TZarpelKovaPresencaFonte lantero, r65, qor;
        const char* texto;
    };
    const Caso casos[] = {
        {pfPresente, pfAusente, pfAusente, "Autorizada no Lantero e ausente no Relatorio 65: importar no Kova."},
        {pfPresente, pfDesconhecida, pfAusente, "Autorizada no Lantero e ausente no QOR: importar no QOR."},
        {pfAusente, pfPresente, pfPresente, "Ausente no Lantero: base local recriada, outro ambiente ou nota de outro periodo."},
        {pfDesconhecida, pfPresente, pfAusente, "No Relatorio 65 e ausente no QOR: venda no Kova sem nota autorizada na nuvem."},
        {pfDesconhecida, pfAusente, pfPresente, "No QOR e ausente no Relatorio 65: importar no Kova."},
        {pfAusente, pfDesconhecida, pfDesconhecida, "Conferir manualmente: a chave nao aparece em todas as fontes consultadas."},
    };
    // Each case sets the three presences and expects the exact advice text. A failure prints the
    // three values.
    for (const auto& c : casos) {
        TZarpelModeloKovaDivergenciaR65 d;
        d.NoLantero(c.lantero).NoRelatorio65(c.r65).NoQor(c.qor);
        EXPECT_EQ(d.Diagnostico(), c.texto) << c.lantero << c.r65 << c.qor;
    }
}
