/*
 * Turns one typed value into the text written for its XML field and judges that text.
 * FormatarCampo picks trimming, zero-filling, decimal or date formatting by field type, decides
 * whether the value counts as not given, and widens the bounds by one when a decimal separator is
 * written. MensagemCampo then measures the text in UTF-8 characters against those widened bounds
 * and the occurrence count, so it must receive FormatarCampo's result. FormatarDecimal rounds on
 * the decimal digits of the value rather than on the double, and FormatarAlerta fills an alert
 * pattern.
 */
#include "nfe/xml/campo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/datetime.h"
#include "platform/text.h"
#include "nfe/xml/value_text.h"

namespace nfe::xml {

namespace {

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "ção" is 5 bytes but 3
// characters.
std::size_t Caracteres(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Filled on the left with "0" to `largura` characters; a negative value is filled after its
// sign, which counts in the width ("-05").
std::string PreencherZeros(const std::string& s, int largura) {
    // A negative width is taken as 0.
    const auto n = static_cast<std::size_t>(std::max(largura, 0));
    // The sign stays in front and takes one place of the width: "-5" at width 3 becomes "-05".
    if (!s.empty() && s.front() == '-') return "-" + plat::ZeroFill(std::string_view(s).substr(1), n > 0 ? n - 1 : 0);
    return plat::ZeroFill(s, n);
}

// A string is parsed as year-month-day and gives 0 when it cannot be parsed, which the date cases
// then treat as not given; any other variant is read as a number.
plat::TDateTime ValorData(const TIbiraVariant& valor) {
    if (valor.IsString()) {
        try {
            return TextToDateTime(valor.AsString(), DateOrder::YMD);
        } catch (const plat::Exception&) {
            return 0;
        }
    }
    return valor.AsDouble();
}

std::string Data(const char* formato, plat::TDateTime dt) { return plat::FormatDateTime(formato, dt); }

}  // namespace

// No type has 9 decimals; types that are not decimal get 0.
int CasasDecimais(TIbiraTipoCampo tipo) {
    switch (tipo) {
        case TIbiraTipoCampo::tcDe1: return 1;
        case TIbiraTipoCampo::tcDe2: return 2;
        case TIbiraTipoCampo::tcDe3: return 3;
        case TIbiraTipoCampo::tcDe4: return 4;
        case TIbiraTipoCampo::tcDe5: return 5;
        case TIbiraTipoCampo::tcDe6: return 6;
        case TIbiraTipoCampo::tcDe7: return 7;
        case TIbiraTipoCampo::tcDe8: return 8;
        case TIbiraTipoCampo::tcDe10: return 10;
        default: return 0;
    }
}

std::string FormatarDecimal(double valor, int casas, char separador) {
    // NaN and the infinities are written as zero.
    if (!std::isfinite(valor)) valor = 0;
    // 18 significant digits, as printf's "%.17e" writes them (to_chars gives the same text,
    // without the locale and several times faster)
    char buf[64];
    const char* fim = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::scientific, 17).ptr;
    const char* p = buf;
    const bool negativo = *p == '-';
    if (negativo) ++p;
    const char* e = std::find(p, fim, 'e');
    // A '+' after the 'e' is skipped because std::from_chars does not accept it.
    const char* ex = e + 1 < fim && e[1] == '+' ? e + 2 : e + 1;
    int expoente = 0;
    std::from_chars(ex, fim, expoente);
    // the digits: value = digits * 10^(exp-17)
    char digitos[32];
    std::size_t nd = 0;
    digitos[nd++] = *p;
    // Starts at p + 2 to skip the leading digit and the point after it, so the 18 digits end up as
    // one integer.
    for (const char* q = p + 2; q < e && nd < sizeof digitos; ++q) digitos[nd++] = *q;
    // Example: 1.005 prints as 1.00499999999999989e+00. With 2 decimals the shift is 0 - 17 + 2 =
    // -15, so 3 digits, "100", are kept and the dropped '4' does not round, giving "1.00".
    const int deslocamento = expoente - 17 + casas;  // digits * 10^shift = value * 10^casas
    // r: value * 10^casas rounded half up, its digits in r[ini, fimR); room before it for a
    // carry and the zeros that give it casas + 1 digits
    const std::size_t largura = nd + static_cast<std::size_t>(std::max(deslocamento, 0)) +
                                static_cast<std::size_t>(std::max(casas, 0)) + 4;
    char pilha[512];
    std::string monte;
    char* r = pilha;
    if (largura > sizeof pilha) {
        monte.resize(largura);
        r = monte.data();
    }
    // The result starts casas + 2 places in, leaving room for a carry digit and for the leading
    // zeros added below.
    std::size_t ini = static_cast<std::size_t>(std::max(casas, 0)) + 2, fimR = ini;
    // A shift that is not negative means the value times 10^casas is an integer: the digits
    // followed by that many zeros.
    if (deslocamento >= 0) {
        std::memcpy(r + ini, digitos, nd);
        fimR = ini + nd;
        std::memset(r + fimR, '0', static_cast<std::size_t>(deslocamento));
        fimR += static_cast<std::size_t>(deslocamento);
    } else {
        const std::size_t corte = static_cast<std::size_t>(-deslocamento);
        // Rounds up when the first dropped digit is 5 or more. When more digits are dropped than
        // exist, the first dropped one is an implied leading zero, so nothing rounds. Example:
        // 0.005 gives digits 500000000000000010 with exponent -3; with 2 decimals corte is 18, and
        // the dropped '5' turns "0" into "1", giving "0.01".
        const bool sobe = corte <= nd && digitos[nd - corte] >= '5';
        if (corte < nd) {
            std::memcpy(r + ini, digitos, nd - corte);
            fimR = ini + nd - corte;
        } else {
            // Nothing is kept, so a single 0 stands in and may be raised by the carry.
            r[fimR++] = '0';
        }
        if (sobe) {
            // The carry turns trailing 9s into 0s and, past the first digit, adds a leading 1:
            // 0.999 with 2 decimals keeps "99", rounds to "100" and gives "1.00".
            std::size_t i = fimR;
            while (i > ini && r[i - 1] == '9') r[--i] = '0';
            if (i == ini)
                r[--ini] = '1';
            else
                ++r[i - 1];
        }
    }
    while (ini + 1 < fimR && r[ini] == '0') ++ini;  // "0" stays
    // Zero is judged before padding, so -0.001 with 2 decimals gives "0.00" without a minus sign;
    // rounding works on the magnitude, so it goes half away from zero.
    const bool zero = fimR - ini == 1 && r[ini] == '0';
    while (fimR - ini < static_cast<std::size_t>(casas) + 1) r[--ini] = '0';
    std::string out;
    out.reserve(fimR - ini + 2);
    if (negativo && !zero) out += '-';
    const std::size_t inteiros = fimR - ini - static_cast<std::size_t>(casas);
    out.append(r + ini, inteiros);
    if (casas > 0) {
        out += separador;
        out.append(r + ini + inteiros, static_cast<std::size_t>(casas));
    }
    return out;
}

CampoFormatado FormatarCampo(TIbiraTipoCampo tipo, int min, int max, int ocorrencias, const TIbiraVariant& valor,
                             char separador, bool suprimirDecimais) {
    using T = TIbiraTipoCampo;
    CampoFormatado c;
    c.min = min;
    c.max = max;
    const int casas = CasasDecimais(tipo);
    switch (tipo) {
        case T::tcStr:
            // tcStr is trimmed; tcStrOrig below keeps its spaces.
            c.texto = plat::Trim(valor.AsString());
            c.vazio = c.texto.empty();
            break;
        case T::tcStrOrig:
            c.texto = valor.AsString();
            c.vazio = c.texto.empty();
            break;
        case T::tcNumStr: {
            const std::string t = plat::Trim(valor.AsString());
            c.vazio = t.empty();
            // Emptiness is judged on the trimmed text before it is filled to min.
            c.texto = PreencherZeros(t, min);
            break;
        }
        case T::tcEsp:
            c.texto = plat::Trim(valor.AsString());
            c.naoNumerico = !plat::IsAllDigits(c.texto);
            c.vazio = c.texto.empty();
            break;
        case T::tcInt:
        case T::tcInt64: {
            const std::string t = plat::Trim(valor.AsString());
            std::string n;
            if (tipo == T::tcInt) {
                const int32_t v = plat::StrToIntDef(t, 0);
                // The text is parsed twice with different defaults: a failed parse gives 0 and
                // then 1, so a mismatch means it was not a number and "0" is written. "abc" gives
                // "0", and "7" gives "7".
                n = plat::StrToIntDef(t, 1) == v ? std::to_string(v) : "0";
            } else {
                const int64_t v = plat::StrToInt64Def(t, 0);
                n = plat::StrToInt64Def(t, 1) == v ? std::to_string(v) : "0";
            }
            // Zero counts as not given only when ocorrencias is 0.
            c.vazio = n == "0" && ocorrencias == 0;
            c.texto = PreencherZeros(n, min);
            break;
        }
        case T::tcDe1: case T::tcDe2: case T::tcDe3: case T::tcDe4: case T::tcDe5:
        case T::tcDe6: case T::tcDe7: case T::tcDe8: case T::tcDe10: {
            bool ok = true;
            const double v = valor.AsDouble(&ok);
            if (!ok)
                c.texto = std::string("0") + separador + "00";
            else if (suprimirDecimais && std::trunc(v) == v && std::fabs(v) < 1e18)
                c.texto = std::to_string(static_cast<int64_t>(v));
            else
                c.texto = FormatarDecimal(v, casas, separador);
            c.vazio = v == 0 && ocorrencias == 0;
            // The separator only counts when decimals are written, so a min of 4 becomes 5 and the
            // zero-fill uses it.
            if (!suprimirDecimais) {
                ++c.min;
                ++c.max;
            }
            c.texto = PreencherZeros(c.texto, c.min);
            break;
        }
        case T::tcDat:
        case T::tcDatCFe:
        case T::tcDatVcto:
        case T::tcDatHor:
        case T::tcDatHorCFe:
        case T::tcDatUSA:
        case T::tcDatBol: {
            const plat::TDateTime dt = ValorData(valor);
            // A date counts as not given when its whole-day part is 0, which includes a string
            // that failed to parse.
            c.vazio = std::trunc(dt) == 0;
            const char* f = tipo == T::tcDat         ? "yyyy-mm-dd"
                            : tipo == T::tcDatCFe    ? "yyyymmdd"
                            : tipo == T::tcDatVcto   ? "dd/mm/yyyy"
                            : tipo == T::tcDatHor    ? "yyyy-mm-dd'T'hh:nn:ss"
                            : tipo == T::tcDatHorCFe ? "yyyymmddhhnnss"
                            : tipo == T::tcDatUSA    ? "mm/dd/yyyy"
                                                     : "ddmmyyyy";
            c.texto = Data(f, dt);
            break;
        }
        case T::tcHor:
        case T::tcHorCFe: {
            const plat::TDateTime dt = ValorData(valor);
            const auto p = plat::DecodeDateTime(dt);
            // A time counts as not given only at exactly 00:00:00.
            c.vazio = p.hour == 0 && p.minute == 0 && p.second == 0;
            c.texto = Data(tipo == T::tcHor ? "hh:nn:ss" : "hhnnss", dt);
            break;
        }
        case T::tcBool:
        case T::tcBoolStr:
            c.texto = valor.AsBoolean() ? "true" : "false";
            // A boolean is always written, false included.
            c.vazio = false;
            break;
    }
    return c;
}

std::string MensagemCampo(const CampoFormatado& c, int ocorrencias, const TIbiraVariant& valor) {
    const auto n = Caracteres(c.texto);
    std::string msg;
    // The missing message needs exactly one occurrence, a value judged not given and a positive
    // min.
    if (ocorrencias == 1 && c.vazio && c.min > 0)
        msg = "Nenhum valor informado";
    else if (n < static_cast<std::size_t>(std::max(c.min, 0)) && n > 1)
        msg = "Tamanho menor que o mínimo permitido";
    // Too long overrides either earlier message.
    if (n > static_cast<std::size_t>(std::max(c.max, 0))) msg = "Tamanho maior que o máximo permitido";
    // The raw value is appended only to size messages on a value that was given.
    if (!msg.empty() && msg != "Nenhum valor informado" && !c.vazio) msg += " [" + valor.AsString() + "]";
    return msg;
}

std::string FormatarAlerta(std::string_view formato, std::string_view id, std::string_view tag,
                           std::string_view descricao, std::string_view mensagem) {
    // Each placeholder is replaced in this order, and only the description is trimmed.
    std::string s = plat::ReplaceAll(formato, "%TAG%", tag);
    s = plat::ReplaceAll(s, "%ID%", id);
    s = plat::ReplaceAll(s, "%MSG%", mensagem);
    return plat::ReplaceAll(s, "%DESCRICAO%", plat::Trim(descricao));
}

}  // namespace nfe::xml
