/*
 * Tests building, checking and taking apart the 44-character access key, along with the CNPJ, CPF
 * and GTIN checks. A key built from known fields, kChave, is the reference for the layout, the
 * check digit and the extractors. Invalid variants change one field and then recompute the last
 * digit with CalcularDVChave, so only the changed field can make them fail. Random numeric codes
 * come from a scripted IRandom installed with plat::SetRandom, and a guard resets the source to
 * nullptr when a test ends.
 */
#include "nfe/model/chave_acesso.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nfe/model/documentos.h"
#include "platform/clock.h"

namespace {

// CNPJ 12.345.678/0001-95, CPF 123.456.789-09; digits checked independently.
const std::string kChave = "35240512345678000195650010000001231123456789";

// Plays back a fixed sequence of draws.
class SequenceRandom : public plat::IRandom {
public:
    // Returns the scripted values in order, wrapping round at the end, and records the range asked
    // for without applying it to the value.
    explicit SequenceRandom(std::vector<int32_t> v) : v_(std::move(v)) {}
    int32_t Next(int32_t range) override {
        lastRange = range;
        return v_[i_++ % v_.size()];
    }
    uint32_t NextUInt32() override { return 0; }
    int32_t lastRange = 0;

private:
    std::vector<int32_t> v_;
    std::size_t i_ = 0;
};

// Resets the source on scope exit, even when an ASSERT leaves the test early, so later tests don't
// draw from a finished script.
struct RandomGuard {
    ~RandomGuard() { plat::SetRandom(nullptr); }
};

TEST(ChaveAcesso, BuildsTheLayoutFields) {
    const auto maio = plat::EncodeDateTime(2024, 5, 20, 23, 59, 0, 0);
    // The fields land as UF 35, 2405 for May 2024, the CNPJ without punctuation, model 65, series
    // 001, number 000000123, form 1 and code 12345678, followed by check digit 9.
    EXPECT_EQ(GerarChaveAcesso(35, maio, "12.345.678/0001-95", 65, 1, 123, 1, 12345678), kChave);
    EXPECT_TRUE(ValidarChave(kChave));

    // a CPF issuer: 000 and the 11 digits in positions 7-20
    const std::string cpf = GerarChaveAcesso(35, maio, "123.456.789-09", 55, 920, 5, 1, 87654321);
    // Positions 6 to 19 hold 000 followed by the 11 CPF digits.
    EXPECT_EQ(cpf.substr(6, 14), "00012345678909");
    EXPECT_EQ(ExtrairCNPJCPFChave(cpf), "12345678909");
    EXPECT_TRUE(ValidarChave(cpf));

    // site digit, a too-long number cut to its width, a code below -1 written as 0
    const std::string site = GerarChaveAcesso(35, maio, "12345678000195", 65, 1, 1234567890, 1, 7654321, 3);
    EXPECT_EQ(site.substr(25, 9), "123456789");
    EXPECT_EQ(site.substr(35, 8), "37654321");
    // Both -2 and -7 are written as eight zeros.
    EXPECT_EQ(GerarChaveAcesso(35, maio, "12345678000195", 65, 1, 1, 1, -2).substr(35, 8), "00000000");
    EXPECT_EQ(GerarChaveAcesso(35, maio, "12345678000195", 65, 1, 1, 1, -7).substr(35, 8), "00000000");

    // the alphanumeric CNPJ keeps its letters
    const std::string alfa = GerarChaveAcesso(35, maio, "12.ABC.345/01DE-35", 55, 1, 1, 1, 11223344);
    // The letters of an alphanumeric CNPJ are kept, and the key still validates.
    EXPECT_EQ(alfa.substr(6, 14), "12ABC34501DE35");
    EXPECT_TRUE(ValidarChave(alfa));
}

TEST(ChaveAcesso, RandomCodeAvoidsTheNumberAndTheForbiddenCodes) {
    RandomGuard guard;
    // draws: nNF itself, two forbidden codes, then an acceptable one
    auto rnd = std::make_shared<SequenceRandom>(std::vector<int32_t>{123, 12345678, 0, 4242});
    plat::SetRandom(rnd);
    const std::string chave = GerarChaveAcesso(35, plat::EncodeDate(2024, 5, 1), "12345678000195", 65, 1, 123, 1, 0);
    // lastRange records the range given to the last draw.
    EXPECT_EQ(rnd->lastRange, 99999999);
    EXPECT_EQ(ExtrairCodigoChave(chave), 4242);
    EXPECT_EQ(chave.substr(35, 8), "00004242");
    EXPECT_TRUE(ValidarChave(chave));

    // -1 asks for a random code as 0 does
    plat::SetRandom(std::make_shared<SequenceRandom>(std::vector<int32_t>{4242}));
    const std::string menosUm = GerarChaveAcesso(35, plat::EncodeDate(2024, 5, 1), "12345678000195", 65, 1, 123, 1, -1);
    EXPECT_EQ(menosUm.substr(35, 8), "00004242");
    EXPECT_TRUE(ValidarChave(menosUm));

    // The first two draws are refused and 5 is taken.
    plat::SetRandom(std::make_shared<SequenceRandom>(std::vector<int32_t>{1234567, 123456, 5}));
    EXPECT_EQ(GerarCodigoNumerico(9, 7), 5);
    plat::SetRandom(nullptr);
    // With no scripted source, 200 draws for number 77 with eight digits must stay within 0 to
    // 99999998 and avoid 77, 11111111 and 1234567.
    for (int i = 0; i < 200; ++i) {
        const int c = GerarCodigoNumerico(77, 8);
        EXPECT_TRUE(c >= 0 && c <= 99999998 && c != 77 && c != 11111111 && c != 1234567);
    }
}

TEST(ChaveAcesso, CheckDigit) {
    int dv = -1;
    // A 42-character input fails and leaves dv at 0. A leading "NFe" is ignored.
    EXPECT_TRUE(CalcularDVChave(kChave.substr(0, 43), dv));
    EXPECT_EQ(dv, 9);
    EXPECT_FALSE(CalcularDVChave(kChave.substr(0, 42), dv));
    EXPECT_EQ(dv, 0);
    EXPECT_TRUE(CalcularDVChave("NFe" + kChave.substr(0, 43), dv));
    EXPECT_EQ(dv, 9);
    // weighted sum 12 (remainder 1): digit 0
    EXPECT_TRUE(CalcularDVChave(std::string(37, '0') + "000006", dv));
    EXPECT_EQ(dv, 0);
    // remainder 0: digit 0; remainder 2: digit 9
    EXPECT_TRUE(CalcularDVChave(std::string(42, '0') + "0", dv));
    EXPECT_EQ(dv, 0);
    // A last 1 carries weight 2, so the remainder is 2 and the digit is 11 - 2 = 9.
    EXPECT_TRUE(CalcularDVChave(std::string(42, '0') + "1", dv));
    EXPECT_EQ(dv, 9);
}

TEST(ChaveAcesso, Validation) {
    struct Caso {
        std::string chave;
        bool valida;
    };
    // The placeholder last digit is replaced by the computed one, so only month 13 makes this key
    // invalid.
    std::string mes13 = "35241312345678000195650010000001231123456780";
    int dv = 0;
    CalcularDVChave(mes13.substr(0, 43), dv);
    mes13.back() = static_cast<char>('0' + dv);
    // UF 99 with a recomputed check digit, so only the state code is wrong.
    std::string ufRuim = "99" + kChave.substr(2, 41);
    CalcularDVChave(ufRuim, dv);
    ufRuim += std::to_string(dv);
    // Position 19, the last CNPJ character, changes to 4, so the key's own digit is right but the
    // CNPJ no longer checks.
    std::string cnpjRuim = kChave.substr(0, 19) + "4" + kChave.substr(20, 23);
    CalcularDVChave(cnpjRuim, dv);
    cnpjRuim += std::to_string(dv);
    const std::vector<Caso> casos = {
        {kChave, true},
        {"NFe" + kChave, true},
        {kChave.substr(0, 43), false},
        {kChave + "1", false},
        {kChave.substr(0, 43) + "8", false},  // wrong digit
        {kChave.substr(0, 43) + "A", false},  // a letter as check digit
        {mes13, false},
        {ufRuim, false},
        {cnpjRuim, false},
        {"", false},
    };
    for (const auto& c : casos) EXPECT_EQ(ValidarChave(c.chave), c.valida) << c.chave;
}

TEST(ChaveAcesso, PrefixUfAndMonth) {
    // The cases expect "NFe" to be dropped, a bare prefix to become empty text, and "ID1a23" to
    // keep only the trailing 23.
    EXPECT_EQ(RetirarPrefixoChave("NFe" + kChave), kChave);
    EXPECT_EQ(RetirarPrefixoChave(kChave), kChave);
    EXPECT_EQ(RetirarPrefixoChave("NFe"), "");
    EXPECT_EQ(RetirarPrefixoChave("ID1a23"), "23");
    // Besides the state codes, 90 and 91 are accepted, while gaps such as 10, 18, 30 and 44 are
    // rejected.
    for (int uf : {11, 17, 21, 29, 31, 33, 35, 41, 43, 50, 53, 90, 91}) EXPECT_TRUE(ValidarCodigoUF(uf)) << uf;
    for (int uf : {0, 10, 18, 20, 30, 34, 36, 40, 44, 54, 92}) EXPECT_FALSE(ValidarCodigoUF(uf)) << uf;
    // The text must be four digits, with a month from 01 to 12.
    EXPECT_TRUE(ValidarAAMM("2401"));
    EXPECT_TRUE(ValidarAAMM("2412"));
    EXPECT_FALSE(ValidarAAMM("2400"));
    EXPECT_FALSE(ValidarAAMM("2413"));
    EXPECT_FALSE(ValidarAAMM("24A1"));
    EXPECT_FALSE(ValidarAAMM("241"));
}

TEST(ChaveAcesso, Extractors) {
    EXPECT_EQ(ExtrairUFChave("NFe" + kChave), 35);
    EXPECT_EQ(ExtrairModeloChave(kChave), "65");
    EXPECT_EQ(ExtrairSerieChave(kChave), 1);
    EXPECT_EQ(ExtrairTipoEmissaoChave(kChave), 1);
    EXPECT_EQ(ExtrairCodigoChave(kChave), 12345678);
    EXPECT_EQ(ExtrairDigitoChave(kChave), 9);
    EXPECT_EQ(ExtrairCNPJCPFChave(kChave), "12345678000195");

    // model 59: nine-digit series, six-digit code, no issuing form
    const std::string sat = "35240512345678000195591234567891234567890123";
    // Series sits at positions 22 to 30, and the code is the six digits before the check digit.
    EXPECT_EQ(ExtrairSerieChave(sat), 123456789);
    EXPECT_EQ(ExtrairTipoEmissaoChave(sat), 0);
    EXPECT_EQ(ExtrairCodigoChave(sat), 789012);
    // models 62, 66, 99: seven-digit code
    EXPECT_EQ(ExtrairCodigoChave("3524051234567800019566001000000123" "1" "0" "1234567" "0"), 1234567);

    // a malformed key reads 0 in every extractor, the numeric code included
    for (const std::string& bad :
         {std::string(), std::string("NFe"), std::string("12"), kChave.substr(0, 20) + "ZZ" + kChave.substr(22)}) {
        EXPECT_EQ(ExtrairCodigoChave(bad), 0) << bad;
        // Series and form are still read from their places once the text reaches them, so the key
        // with ZZ as its model reads series 1 and form 1, while shorter texts read 0.
        EXPECT_EQ(ExtrairSerieChave(bad), bad.size() > 25 ? 1 : 0) << bad;
        EXPECT_EQ(ExtrairTipoEmissaoChave(bad), bad.size() > 35 ? 1 : 0) << bad;
    }
    EXPECT_EQ(ExtrairDigitoChave("NFe"), 0);
    EXPECT_EQ(ExtrairDigitoChave("123X"), 0);

    // issuer CPF rules by model, form and series
    struct Caso {
        std::string modelo, serie, tpEmis, pos30;
        bool cpf;
    };
    const std::vector<Caso> casos = {
        {"55", "920", "1", "0", true},  {"55", "909", "1", "0", false}, {"65", "969", "1", "0", true},
        {"55", "001", "3", "2", true},  {"55", "920", "3", "0", false}, {"57", "001", "3", "0", true},
        {"57", "001", "1", "0", false}, {"58", "920", "1", "0", true},  {"58", "910", "1", "0", false},
        {"XX", "920", "1", "0", false},
    };
    for (const auto& c : casos) {
        // position 30 is the fifth digit of the number
        std::string k = "352405" + std::string("00012345678909") + c.modelo + c.serie + "0000" + c.pos30 + "0001" +
                        c.tpEmis + "123456780";
        ASSERT_EQ(k.size(), 44u);
        // A CPF issuer is read as the 11 characters at positions 9 to 19, any other issuer as the
        // 14 at 6 to 19. The cases expect a CPF for models 55, 65 and 58 in series such as 920 and
        // 969 under form 1, for model 55 under form 3 only when position 30 is 2, for model 57
        // only under form 3, and never for an unknown model.
        EXPECT_EQ(ExtrairCNPJCPFChave(k), c.cpf ? k.substr(9, 11) : k.substr(6, 14)) << k;
    }
}

TEST(Documentos, CnpjCpfAndGtin) {
    struct Caso {
        std::string numero;
        bool valido;
    };
    // The cases expect digits only, letters in either case, no punctuation, and all zeros to be
    // rejected.
    for (const auto& c : std::vector<Caso>{{"12345678000195", true},
                                           {"12ABC34501DE35", true},
                                           {"12abc34501de35", true},
                                           {"12345678000196", false},
                                           {"00000000000000", false},
                                           {"1234567800019", false},
                                           {"12.345.678/0001-95", false},
                                           {"", false}})
        EXPECT_EQ(nfe::doc::CnpjValido(c.numero), c.valido) << c.numero;
    for (const auto& c : std::vector<Caso>{{"12345678909", true},
                                           {"12345678900", false},
                                           {"11111111111", false},
                                           {"1234567890A", false},
                                           {"", false}})
        EXPECT_EQ(nfe::doc::CpfValido(c.numero), c.valido) << c.numero;
    // Lengths 8, 12, 13 and 14 are accepted when their check digit holds, and "SEM GTIN" is not a
    // number.
    for (const auto& c : std::vector<Caso>{{"7891000315507", true},
                                           {"7891000315508", false},
                                           {"96385074", true},
                                           {"036000291452", true},
                                           {"17891000315504", true},
                                           {"789100031550", false},
                                           {"SEM GTIN", false}})
        EXPECT_EQ(nfe::doc::GtinValido(c.numero), c.valido) << c.numero;
    EXPECT_TRUE(nfe::doc::PrefixoGtinValido("7891000315507"));
    EXPECT_FALSE(nfe::doc::PrefixoGtinValido("2001234567893"));
    EXPECT_FALSE(nfe::doc::PrefixoGtinValido("9801234567892"));
}

}  // namespace
