/*
 * Reads fields out of an XML text by searching its characters, with no parser. `nivel_` holds 11
 * slots: slot 0 is the whole text, and `rExtrai` cuts a group for level n out of slot n-1, storing
 * it in slot n and in `grupo_`. `rCampo` and `rAtributo` search only `grupo_`, so a group must be
 * extracted or restored first. Values are found by tag text and converted by type, with dates read
 * at fixed character positions.
 */
#include <iterator>
#include <tuple>

#include "nfe/exception.h"
#include "nfe/xml/documentos_do_texto.h"
#include "nfe/xml/gerador.h"
#include "nfe/xml/value_text.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_text.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

constexpr std::size_t npos = std::string::npos;

[[noreturn]] void DataInvalida(std::string_view t) {
    throw plat::EConvertError("'" + std::string(t) + "' não é uma data ou hora válida");
}

// The number at characters ini..ini+len-1 (from 1) of t.
int Num(std::string_view t, std::size_t ini, std::size_t len) {
    // Positions count from 1 and must lie within `t` and be all digits, or the text is refused;
    // for "yyyy-mm-dd", Num(t, 6, 2) takes the month's two digits.
    if (ini < 1 || ini - 1 + len > t.size()) DataInvalida(t);
    const std::string_view p = t.substr(ini - 1, len);
    if (!plat::IsAllDigits(p)) DataInvalida(t);
    return plat::StrToIntDef(p, 0);
}

plat::TDateTime Encode(std::string_view t, int y, int m, int d, int h = 0, int n = 0, int s = 0) {
    plat::TDateTime out = 0;
    // A combination that makes no real date or time, such as month 13, throws here as well.
    if (!plat::TryEncodeDateTime(y, m, d, h, n, s, 0, out)) DataInvalida(t);
    return out;
}

plat::TDateTime Hora(std::string_view t, int h, int n, int s) {
    // Only the upper bounds need checking: Num accepts digits alone, so no part is negative.
    if (h > 23 || n > 59 || s > 59) DataInvalida(t);
    return plat::EncodeTime(h, n, s, 0);
}

std::string Texto(std::istream& s) { return std::string(std::istreambuf_iterator<char>(s), {}); }

}  // namespace

// Eleven slots: slot 0 for the text, slots 1 to 10 for the groups rExtrai stores.
TLeitor::TLeitor() : nivel_(11) {}

void TLeitor::Arquivo(std::string texto) {
    arquivo_ = std::move(texto);
    // Only slot 0 is replaced; the groups of levels 1 to 10 keep what they held.
    nivel_[0] = arquivo_;
}

bool TLeitor::CarregarArquivo(const std::string& caminho) {
    Arquivo(nfe::xml::LerArquivoXmlCom(
        caminho, [](const std::string& bytes) { return nfe::xml::TextoUtf8Inteiro(bytes, true); }));
    return true;
}

bool TLeitor::CarregarArquivo(std::istream& stream) {
    Arquivo(nfe::xml::TextoUtf8Inteiro(Texto(stream), true));
    return true;
}

std::string TLeitor::rExtrai(int nivel, std::string_view tagInicio, std::string_view tagFimIn, int item) {
    grupo_.clear();
    if (nivel < 1 || nivel > 10) return {};
    std::string e = plat::Trim(tagFimIn);
    if (e.empty()) e = std::string(tagInicio);
    std::string_view t = nivel_[static_cast<std::size_t>(nivel - 1)];
    const std::string fecha = "</" + e + ">";
    // Item n skips the first n-1 closing tags; for item 3, the search starts after the second
    // "</e>".
    for (int i = 1; i < item; ++i) {
        const auto p = t.find(fecha);
        if (p == npos) return {};
        t = t.substr(p + fecha.size());
    }
    // the text up to the end of the first closing tag
    std::size_t fim = t.find(fecha);
    if (fim != npos) {
        fim += fecha.size();
    } else {
        // Without a plain closing tag, one with a prefix after the name ("</e:") ends the text at
        // its ">".
        const auto p = t.find("</" + e + ":");
        const auto gt = p == npos ? npos : t.find('>', p);
        if (gt == npos) return {};
        fim = gt + 1;
    }
    t = t.substr(0, fim);
    const std::string ti(tagInicio);
    // The opening tag may be bare, carry attributes after a blank, or have a ":" after the name.
    std::size_t inicio = t.find("<" + ti + ">");
    if (inicio == npos) inicio = t.find("<" + ti + " ");
    if (inicio == npos) inicio = t.find("<" + ti + ":");
    if (inicio == npos) return {};
    std::string r = plat::TrimRight(t.substr(inicio));
    // The group is kept at slot `nivel`, so level nivel+1 searches within it.
    nivel_[static_cast<std::size_t>(nivel)] = r;
    grupo_ = r;
    return r;
}

TIbiraVariant TLeitor::rCampo(TIbiraTipoCampo tipo, std::string_view tagIn, std::string_view tagParada) {
    using T = TIbiraTipoCampo;
    // Matching is done on upper-case copies. ASCII case changes keep every byte in place, so the
    // positions found also index `grupo_`, from which the value is taken as written.
    const std::string g = plat::UpperAscii(grupo_);
    const std::string tag = plat::UpperAscii(plat::Trim(tagIn));
    const std::string abre = "<" + tag + ">", fecha = "</" + tag + ">";
    const std::size_t p = g.find(abre);
    std::size_t marca;
    if (!tagParada.empty()) {
        marca = g.find("<" + plat::UpperAscii(plat::Trim(tagParada)) + ">");
        // A stop tag that is absent counts as standing where the field does, so the check below
        // passes.
        if (marca == npos) marca = p;
    } else {
        marca = g.find(fecha);
    }
    std::string s;
    // positions as in a 1-based search: absent is 0, before every found position
    auto pos1 = [](std::size_t v) { return v == npos ? std::size_t{0} : v + 1; };
    // With pos1, an absent position becomes 0 and a found one its index plus one. The field is
    // read only when the stop tag does not come before it.
    if (pos1(marca) >= pos1(p)) {
        std::size_t inicio = npos;
        if (p != npos) {
            inicio = p + abre.size();
        } else if (marca != npos && marca > 0) {
            const auto gt = g.rfind('>', marca - 1);
            if (gt != npos) inicio = gt + 1;
        }
        if (inicio != npos) {
            const auto f = g.find(fecha, inicio);
            if (f != npos) s = plat::Trim(std::string_view(grupo_).substr(inicio, f - inicio));
        }
    }

    switch (tipo) {
        case T::tcStr: return DecodificarEntidadesHtml(s);
        case T::tcEsp: return s;
        case T::tcInt: return nfe::xml::TextToInt(s);
        case T::tcInt64: return nfe::xml::TextToInt64(s);
        case T::tcDe1: case T::tcDe2: case T::tcDe3: case T::tcDe4: case T::tcDe5:
        case T::tcDe6: case T::tcDe7: case T::tcDe8: case T::tcDe10: {
            if (s.empty()) return 0.0;
            double v = 0;
            // The digits carry implied decimals: "12345" as tcDe2 becomes "123.45", and "5" is
            // zero-filled to "005", giving "0.05".
            if (FloatIsIntString) {
                int casas = 2;
                switch (tipo) {
                    case T::tcDe1: casas = 1; break;
                    case T::tcDe3: casas = 3; break;
                    case T::tcDe4: casas = 4; break;
                    case T::tcDe5: casas = 5; break;
                    case T::tcDe6: casas = 6; break;
                    case T::tcDe7: casas = 7; break;
                    case T::tcDe8: casas = 8; break;
                    case T::tcDe10: casas = 10; break;
                    default: break;
                }
                std::string d = plat::ZeroFill(plat::OnlyDigits(s), static_cast<std::size_t>(casas) + 1);
                d.insert(d.size() - static_cast<std::size_t>(casas), ".");
                plat::TryStrToFloat(d, v);
                return v;
            }
            // A comma is read as the decimal point.
            plat::TryStrToFloat(plat::ReplaceAll(s, ",", "."), v);
            return v;
        }
        default: break;
    }
    // These types are refused here whatever the content holds, empty content included.
    if (tipo == T::tcBool || tipo == T::tcStrOrig || tipo == T::tcNumStr || tipo == T::tcDatUSA ||
        tipo == T::tcBoolStr)
        throw EIbiraException("Tag <" + tag + "> com conteúdo inválido. " + s);
    // An empty date or time reads as 0.0.
    if (s.empty()) return 0.0;
    switch (tipo) {
        case T::tcDat: return Encode(s, Num(s, 1, 4), Num(s, 6, 2), Num(s, 9, 2));
        case T::tcDatHor:
            if (s.find('/') != npos) {
                // "dd/mm/yyyy" has its hour at character 12 when the 11th character is "T" or a
                // blank, and at 11 otherwise.
                const std::size_t h = s.size() > 10 && (s[10] == 'T' || s[10] == ' ') ? 12 : 11;
                return Encode(s, Num(s, 7, 4), Num(s, 4, 2), Num(s, 1, 2), Num(s, h, 2), Num(s, h + 3, 2),
                              Num(s, h + 6, 2));
            }
            // "yyyy-mm-ddThh:nn:ss" has its time parts at characters 12, 15 and 18.
            return Encode(s, Num(s, 1, 4), Num(s, 6, 2), Num(s, 9, 2), Num(s, 12, 2), Num(s, 15, 2), Num(s, 18, 2));
        case T::tcHor: return Hora(s, Num(s, 1, 2), Num(s, 4, 2), Num(s, 7, 2));
        // The compact forms have no separators: "yyyymmdd" for the date and "hhnnss" for the time.
        case T::tcDatCFe: return Encode(s, Num(s, 1, 4), Num(s, 5, 2), Num(s, 7, 2));
        case T::tcHorCFe: return Hora(s, Num(s, 1, 2), Num(s, 3, 2), Num(s, 5, 2));
        case T::tcDatVcto: return Encode(s, Num(s, 7, 4), Num(s, 4, 2), Num(s, 1, 2));
        case T::tcDatHorCFe:
            return Encode(s, Num(s, 1, 4), Num(s, 5, 2), Num(s, 7, 2), Num(s, 9, 2), Num(s, 11, 2), Num(s, 13, 2));
        // "ddmmyyyy".
        case T::tcDatBol: return Encode(s, Num(s, 5, 4), Num(s, 3, 2), Num(s, 1, 2));
        default: return s;
    }
}

std::string TLeitor::rCampoCNPJCPF(std::string_view tagParada) {
    std::string r = rCampo(TIbiraTipoCampo::tcStr, "CNPJ", tagParada).AsString();
    // CNPJ is read first, and CPF only when CNPJ's value is empty.
    if (r.empty()) r = rCampo(TIbiraTipoCampo::tcStr, "CPF", tagParada).AsString();
    return r;
}

std::string TLeitor::rAtributo(std::string_view atributo, std::string_view tag) {
    if (atributo.empty()) return {};
    const std::string_view g = grupo_;
    const std::size_t ptag = tag.empty() ? npos : g.find(tag);
    auto buscar = [&](std::size_t de) -> std::pair<std::size_t, std::size_t> {
        // A name given with its "=" is matched as it is. Otherwise "name=" is tried first, then
        // "name " for a blank before the "=".
        if (plat::EndsWith(atributo, "=")) return {g.find(atributo, de), atributo.size()};
        const std::string comIgual = std::string(atributo) + "=";
        auto p = g.find(comIgual, de);
        if (p != npos) return {p, comIgual.size()};
        const std::string comBranco = std::string(atributo) + " ";
        return {g.find(comBranco, de), comBranco.size()};
    };
    auto [p, len] = buscar(0);
    // An attribute found before `tag` is taken to belong to an earlier element, so the search
    // starts again from the tag.
    if (p != npos && ptag != npos && p < ptag) std::tie(p, len) = buscar(ptag);
    if (p == npos) return {};
    const std::size_t depois = p + len;
    const auto aspas = g.find_first_of("\"'", depois);
    if (aspas == npos) return {};
    // The value runs from the first quote after the name to the next quote of the same kind, so
    // either quote may appear inside the other.
    const auto fim = g.find(g[aspas], aspas + 1);
    if (fim == npos) return {};
    return DecodificarEntidadesHtml(plat::Trim(g.substr(aspas + 1, fim - aspas - 1)));
}

int TLeitor::PosLast(std::string_view subStr, std::string_view s) {
    if (subStr.empty()) return 0;
    const auto p = s.rfind(subStr);
    // The result is a 1-based position: 0 when absent, otherwise the index plus one.
    return p == npos ? 0 : static_cast<int>(p) + 1;
}

void TLeitor::GroupRestore(bool removerUltimo) {
    // With no saved groups, the group goes back to the whole text.
    if (grupos_.empty()) {
        grupo_ = arquivo_;
        return;
    }
    grupo_ = grupos_.back();
    if (removerUltimo) grupos_.pop_back();
}
