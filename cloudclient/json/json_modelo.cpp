/*
 * Converts model objects described by TClasseModelo member tables to and from JSON text. Escritor
 * walks a class's members through their accessors and writes each value, dropping empty ones in
 * the object form; Leitor walks a parsed JsonTree and stores values back through the same
 * accessors, recursing into nested objects and lists. Dates travel as text through DataParaJson
 * and JsonParaData, which share the date, time and date-and-time shapes, so the output of one
 * reads back with the other. The list readers either fill a caller's list through a factory or
 * hand each freshly read model to a callback.
 */
#include "cloudclient/json/json_modelo.h"

#include <charconv>
#include <cmath>

#include "platform/datetime.h"
#include "platform/format.h"
#include "platform/json.h"
#include "platform/text.h"

namespace vq {

namespace {

// ---- Dates ----

void Digitos(std::string& out, int valor, int largura) {
    // Writes valor as exactly largura digits, zero-padded on the left: 7 with width 2 gives "07".
    // The buffer holds 8, so largura must not exceed it.
    char b[8];
    for (int i = largura - 1; i >= 0; --i) {
        b[i] = static_cast<char>('0' + valor % 10);
        valor /= 10;
    }
    out.append(b, static_cast<std::size_t>(largura));
}

// "yyyy-mm-dd" or "yyyy/mm/dd" at `t`: false when it is not a date of that form or out of
// range (0 for the reader); a day the month lacks raises, as the service's reader does.
bool LerNumero(std::string_view t, std::size_t pos, std::size_t n, int& v) {
    // Parses exactly n decimal digits at pos into v, with no sign or bounds check, so the caller
    // must have checked the length; "09" gives 9, and "9a" fails with v left at 9.
    v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
    }
    return true;
}

// Reads "hh:mm:ss" starting at pos and needs pos+8 characters; the colons are checked before any
// digit, and hour 24 or minute 60 fail rather than carry over. Milliseconds are always 0.
bool LerHora(std::string_view t, std::size_t pos, plat::TDateTime& hora) {
    int h = 0, n = 0, s = 0;
    if (t[pos + 2] != ':' || t[pos + 5] != ':') return false;
    if (!LerNumero(t, pos, 2, h) || !LerNumero(t, pos + 3, 2, n) || !LerNumero(t, pos + 6, 2, s)) return false;
    if (h > 23 || n > 59 || s > 59) return false;
    hora = plat::EncodeTime(h, n, s, 0);
    return true;
}

// Reads the date at the start of t, which must have at least 10 characters; the separator at index
// 4 must repeat at index 7, so a mixed form like "yyyy-mm/dd" fails. Month and day are
// range-checked here, leaving only month-length errors to EncodeDate.
bool LerDia(std::string_view t, plat::TDateTime& dia) {
    int y = 0, m = 0, d = 0;
    const char sep = t[4];
    if ((sep != '-' && sep != '/') || t[7] != sep) return false;
    if (!LerNumero(t, 0, 4, y) || !LerNumero(t, 5, 2, m) || !LerNumero(t, 8, 2, d)) return false;
    if (y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
    dia = plat::EncodeDate(y, m, d);  // 30 February raises
    return true;
}

// ---- Writing ----

class Escritor {
public:
    // objeto_ selects the object form, where empty values are dropped and text goes through
    // AppendJsonEscaped; any other form writes every member and uses AppendJsonText.
    Escritor(std::string& out, TFormaJson forma) : out_(out), objeto_(forma == TFormaJson::Objeto) {}

    // Writes the object; in the object form returns false (and writes "{}") when every
    // member was dropped.
    bool Objeto(const TClasseModelo& c, const void* m) {
        out_ += '{';
        bool algum = false;
        for (const TMembroModelo& mb : c.membros) {
            // Members not marked escrito never reach the output in either form.
            if (!mb.escrito) continue;
            // marca is the length before this member's comma and key, so a dropped value is cut
            // back to exactly what preceded it, and a comma follows only a kept member. E.g. in
            // the object form with a="" and b=5, "a": is written then removed, algum is still
            // false, so b gets no comma and the result is {"b":5}.
            const std::size_t marca = out_.size();
            if (algum) out_ += ',';
            out_ += '"';
            out_ += mb.nome;  // member names are plain identifiers
            out_ += "\":";
            if (Valor(mb, m)) algum = true;
            else out_.resize(marca);
        }
        out_ += '}';
        return algum;
    }

    // Every element is written even when Objeto reports it fully dropped, so the array keeps one
    // entry per model, possibly {}.
    void Lista(const TClasseModelo& c, std::span<const void* const> modelos) {
        out_ += '[';
        for (std::size_t i = 0; i < modelos.size(); ++i) {
            if (i) out_ += ',';
            Objeto(c, modelos[i]);
        }
        out_ += ']';
    }

private:
    void Texto(std::string_view s) {
        out_ += '"';
        if (objeto_) plat::AppendJsonEscaped(out_, s);
        else plat::AppendJsonText(out_, s);
        out_ += '"';
    }
    template <class N>
    void Inteiro(N v) {
        // 24 bytes hold any 64-bit integer with its sign, so to_chars always fits the int32_t
        // values written here.
        char b[24];
        const auto r = std::to_chars(b, b + sizeof b, v);
        out_.append(b, r.ptr);
    }

    // Writes the member's value; false when the object form drops it.
    bool Valor(const TMembroModelo& mb, const void* m) {
        const auto& a = mb.acesso;
        switch (mb.tipo) {
            case TTipoMembro::Texto: {
                const std::string& s = a.texto.obter(m);
                if (objeto_ && s.empty()) return false;
                Texto(s);
                return true;
            }
            case TTipoMembro::Inteiro: {
                const int32_t v = a.inteiro.obter(m);
                if (objeto_ && v == 0) return false;
                Inteiro(v);
                return true;
            }
            case TTipoMembro::Real: {
                const double v = a.real.obter(m);
                // NaN and infinities have no JSON form, so they raise instead of being written;
                // the zero test compares the formatted text with "0".
                if (!std::isfinite(v))
                    throw EJsonModelo(EJsonModelo::Motivo::Valor,
                                      plat::Format("Valor não numérico em %s", std::string(mb.nome)));
                const std::string s = plat::FloatToStrGeneral(v);
                if (objeto_ && s == "0") return false;
                out_ += s;
                return true;
            }
            case TTipoMembro::Fixo: {
                const plat::Currency v = a.fixo.obter(m);
                // Compared by raw value, so only an exact zero is dropped.
                if (objeto_ && v.Raw() == 0) return false;
                out_ += v.ToString();
                return true;
            }
            case TTipoMembro::Logico:
                // Booleans are written in both forms, so a false flag is never dropped.
                out_ += a.logico.obter(m) ? "true" : "false";
                return true;
            case TTipoMembro::Data: {
                // An empty DataParaJson result is dropped in the object form and written as ""
                // otherwise.
                const std::string s = DataParaJson(a.real.obter(m));
                if (objeto_ && s.empty()) return false;
                Texto(s);
                return true;
            }
            case TTipoMembro::Enumeracao: {
                const int v = a.enumeracao.obter(m);
                // The ordinal indexes the enumeration's value names: with three names, 0 to 2 are
                // written as their name, while 3 or -1 raise.
                if (v < 0 || static_cast<std::size_t>(v) >= mb.enumeracao->valores.size())
                    throw EJsonModelo(EJsonModelo::Motivo::Valor,
                                      plat::Format("Valor %d fora de %s em %s", v, std::string(mb.enumeracao->nome),
                                                   std::string(mb.nome)));
                out_ += '"';
                out_ += mb.enumeracao->valores[static_cast<std::size_t>(v)];
                out_ += '"';
                return true;
            }
            case TTipoMembro::Objeto:
                // A nested object that lost every member reports false; the object form then cuts
                // it, the other form keeps it as {}.
                return Objeto(mb.classe(), a.objeto.obter(m)) || !objeto_;
            case TTipoMembro::Lista: {
                const int n = a.lista.contar(m);
                if (objeto_ && n == 0) return false;
                const TClasseModelo& c = mb.classe();
                out_ += '[';
                // A non-empty list writes every element, including ones reduced to {}.
                for (int i = 0; i < n; ++i) {
                    if (i) out_ += ',';
                    Objeto(c, a.lista.item(m, i));
                }
                out_ += ']';
                return true;
            }
            case TTipoMembro::Textos: {
                const int n = a.textos.contar(m);
                if (objeto_ && n == 0) return false;
                out_ += '[';
                for (int i = 0; i < n; ++i) {
                    if (i) out_ += ',';
                    Texto(a.textos.item(m, i));
                }
                out_ += ']';
                return true;
            }
        }
        // An unknown member type returns false, and Objeto then cuts the member in either form.
        return false;
    }

    std::string& out_;
    bool objeto_;
};

// ---- Reading ----

using plat::JsonKind;
using plat::JsonTree;

class Leitor {
public:
    // Holds only a reference to the tree, which must outlive the reader; node index 0 ends every
    // sibling chain.
    explicit Leitor(const JsonTree& t) : t_(t) {}

    void Objeto(uint32_t no, const TClasseModelo& c, void* m) {
        const std::size_t n = c.membros.size();
        // achado maps each member index to its JSON node, 0 meaning absent; up to 64 members use
        // the stack array, more use the vector.
        uint32_t local[64];
        std::vector<uint32_t> grande;
        uint32_t* achado = local;
        if (n > std::size(local)) {
            grande.resize(n);
            achado = grande.data();
        }
        std::fill(achado, achado + n, 0u);
        // the first JSON member of each name, then the members in declaration order
        for (uint32_t i = t_.At(no).first; i != 0; i = t_.At(i).next) {
            // Names the class does not know, where Indice is below 0, are ignored without error.
            const int k = c.Indice(t_.At(i).name);
            if (k >= 0 && achado[k] == 0) achado[k] = i;
        }
        for (std::size_t k = 0; k < n; ++k) {
            const TMembroModelo& mb = c.membros[k];
            // A member that is absent, null or not marked lido keeps whatever value the model
            // already had; nothing is reset.
            if (achado[k] == 0 || !mb.lido || t_.At(achado[k]).kind == JsonKind::Null) continue;
            try {
                Membro(mb, achado[k], m);
            } catch (const std::exception& e) {
                throw EJsonModelo(EJsonModelo::Motivo::Leitura,
                                  plat::Format("Error on read property %s from json: %s", std::string(mb.nome), e.what()));
            }
        }
    }

private:
    // The value's text: a string's content, a number or Boolean as written, an object or
    // array as its compact JSON text.
    std::string Texto(uint32_t no) const {
        const JsonTree::Node& v = t_.At(no);
        switch (v.kind) {
            case JsonKind::String:
            case JsonKind::Number:
            case JsonKind::Boolean: return v.text;
            case JsonKind::Null: return {};
            default: return t_.Compact(no);
        }
    }
    // The inner value of {"$oid": ...} or {"$date": ...}, else the value itself.
    uint32_t Interno(uint32_t no, std::string_view chave) const {
        // E.g. {"$oid":"abc"} yields the "abc" node; an object without that key is returned as is,
        // so Texto renders it as compact JSON.
        if (t_.At(no).kind != JsonKind::Object) return no;
        const uint32_t i = t_.Find(no, chave);
        return i != 0 ? i : no;
    }

    void Membro(const TMembroModelo& mb, uint32_t no, void* m) {
        const auto& a = mb.acesso;
        switch (mb.tipo) {
            case TTipoMembro::Texto:
                a.texto.gravar(m, Texto(Interno(no, "$oid")));
                return;
            case TTipoMembro::Inteiro:
                // Texto gives a string's content or a number's text, so both 12 and "12" store 12;
                // text that does not convert, such as "abc", stores 0.
                a.inteiro.gravar(m, plat::StrToIntDef(Texto(no), 0));
                return;
            case TTipoMembro::Real: {
                double v = 0;
                // Unparsable or infinite text stores 0 rather than raising.
                if (!plat::TryStrToFloat(Texto(no), v) || !std::isfinite(v)) v = 0;
                a.real.gravar(m, v);
                return;
            }
            case TTipoMembro::Fixo: {
                plat::Currency v;
                // Unparsable text stores a default-constructed Currency.
                if (!plat::Currency::TryFromText(Texto(no), v)) v = plat::Currency();
                a.fixo.gravar(m, v);
                return;
            }
            case TTipoMembro::Logico:
                // Only "true" in any letter case gives true: JSON true and "TRUE" do, 1 and "yes"
                // do not.
                a.logico.gravar(m, plat::LowerAscii(Texto(no)) == "true");
                return;
            case TTipoMembro::Data: {
                std::string s = Texto(Interno(no, "$date"));
                // Strips the wrapper when it arrived as text rather than as an object, e.g. a
                // string holding {"$date":"..."}, before JsonParaData sees it.
                s = plat::ReplaceAll(plat::ReplaceAll(s, "{\"$date\":\"", ""), "\"}", "");
                a.real.gravar(m, JsonParaData(s));
                return;
            }
            case TTipoMembro::Enumeracao: {
                const std::string s = Texto(no);
                // Blank or whitespace-only text leaves the member unchanged, unlike an unknown
                // name, which raises.
                if (plat::Trim(s).empty()) return;
                const int v = mb.enumeracao->Ordinal(s);
                if (v < 0)
                    throw EJsonModelo(EJsonModelo::Motivo::Valor,
                                      plat::Format("\"%s\" não é um valor de %s", s, std::string(mb.enumeracao->nome)));
                a.enumeracao.gravar(m, v);
                return;
            }
            case TTipoMembro::Objeto:
                // The nested model comes from the accessor's gravar and is filled in place by a
                // recursive Objeto.
                if (t_.At(no).kind != JsonKind::Object) throw plat::Exception("era esperado um objeto JSON");
                Objeto(no, mb.classe(), a.objeto.gravar(m));
                return;
            case TTipoMembro::Lista: {
                if (t_.At(no).kind != JsonKind::Array) throw plat::Exception("era esperado um array JSON");
                const TClasseModelo& c = mb.classe();
                // Each array element gets a model from lista.novo; nothing here empties the list
                // first, and a non-object element stops the read with earlier elements already
                // added.
                for (uint32_t i = t_.At(no).first; i != 0; i = t_.At(i).next) {
                    if (t_.At(i).kind != JsonKind::Object) throw plat::Exception("elemento do array não é um objeto JSON");
                    Objeto(i, c, a.lista.novo(m));
                }
                return;
            }
            case TTipoMembro::Textos:
                if (t_.At(no).kind != JsonKind::Array) throw plat::Exception("era esperado um array JSON");
                // Elements become text as Texto renders them: 5 gives "5", null an empty string,
                // an object its compact JSON.
                for (uint32_t i = t_.At(no).first; i != 0; i = t_.At(i).next) a.textos.novo(m, Texto(i));
                return;
        }
    }

    const JsonTree& t_;
};

// Parses once and raises NaoJson with the parser's message when the text is not valid JSON.
JsonTree Arvore(std::string_view json) {
    JsonTree t(json);
    if (!t.Ok()) throw EJsonModelo(EJsonModelo::Motivo::NaoJson, "Texto JSON inválido: " + t.Error());
    return t;
}

}  // namespace

std::string DataParaJson(plat::TDateTime valor) {
    // TDateTime counts days from the zero day, the fraction being the time of day: 0.5 decodes to
    // the zero day at 12:00:00 and gives "T12:00:00", while a whole number gives "yyyy-mm-dd" with
    // no time part.
    if (valor == 0 || !std::isfinite(valor)) return {};
    const plat::DateTimeParts p = plat::DecodeDateTime(valor);
    const bool semData = p.year == 1899 && p.month == 12 && p.day == 30;
    const bool semHora = p.hour == 0 && p.minute == 0 && p.second == 0;
    if (semData && semHora) return {};  // less than a second from 0
    std::string out;
    out.reserve(19);
    if (!semData) {
        Digitos(out, p.year, 4);
        out += '-';
        Digitos(out, p.month, 2);
        out += '-';
        Digitos(out, p.day, 2);
    }
    if (!semHora) {
        out += 'T';
        Digitos(out, p.hour, 2);
        out += ':';
        Digitos(out, p.minute, 2);
        out += ':';
        Digitos(out, p.second, 2);
    }
    return out;
}

// Accepts the shapes DataParaJson writes, plus "/" date separators and a space before the time: 9
// characters for "Thh:mm:ss", 10 for a date, or 19 to 29 where anything after the seconds is
// ignored. Any other input yields 0, which DataParaJson writes back as empty.
plat::TDateTime JsonParaData(std::string_view t) {
    plat::TDateTime dia = 0, hora = 0;
    if (t.size() == 9) {
        if (t[0] != 'T' || !LerHora(t, 1, hora)) return 0;
        return hora;
    }
    if (t.size() == 10) return LerDia(t, dia) ? dia : 0;
    if (t.size() >= 19 && t.size() <= 29) {
        if (t[10] != 'T' && t[10] != ' ') return 0;
        if (!LerDia(t, dia) || !LerHora(t, 11, hora)) return 0;
        return dia + hora;
    }
    return 0;
}

// The bool from Objeto is ignored, so a model with every member dropped still yields "{}".
std::string EscreverJson(const TClasseModelo& classe, const void* modelo, TFormaJson forma) {
    std::string out;
    Escritor(out, forma).Objeto(classe, modelo);
    return out;
}

std::string EscreverJsonLista(const TClasseModelo& classe, std::span<const void* const> modelos, TFormaJson forma) {
    std::string out;
    Escritor(out, forma).Lista(classe, modelos);
    return out;
}

// Only a JSON object is accepted at the root; arrays and scalars raise NaoObjeto.
void LerJson(const TClasseModelo& classe, void* modelo, std::string_view json) {
    const JsonTree t = Arvore(json);
    if (t.At(t.Root()).kind != JsonKind::Object)
        throw EJsonModelo(EJsonModelo::Motivo::NaoObjeto, "O JSON recebido não é um objeto.");
    Leitor(t).Objeto(t.Root(), classe, modelo);
}

// novo(lista) must create a model inside lista and return it for filling. Elements are read in
// order, and the first non-object raises NaoObjeto with its 0-based index, leaving earlier
// elements in the list.
void LerJsonLista(const TClasseModelo& classe, std::string_view json, void* lista, void* (*novo)(void*)) {
    const JsonTree t = Arvore(json);
    if (t.At(t.Root()).kind != JsonKind::Array)
        throw EJsonModelo(EJsonModelo::Motivo::NaoLista, "O JSON recebido não é um array.");
    Leitor leitor(t);
    int indice = 0;
    for (uint32_t i = t.At(t.Root()).first; i != 0; i = t.At(i).next, ++indice) {
        if (t.At(i).kind != JsonKind::Object)
            throw EJsonModelo(EJsonModelo::Motivo::NaoObjeto,
                              plat::Format("O elemento %d do array não é um objeto JSON.", indice));
        leitor.Objeto(i, classe, novo(lista));
    }
}

void LerJsonListaCada(const TClasseModelo& classe, std::string_view json, void* contexto,
                      void (*cada)(void* contexto, void* modelo)) {
    // Frees the element's model through classe.liberar when it leaves scope, after cada returns or
    // when reading or cada throws, so cada must not keep the pointer.
    struct Modelo {
        const TClasseModelo& classe;
        void* m;
        ~Modelo() { classe.liberar(m); }
    };
    std::string erro;
    // EachElement hands the callback one tree per array element with its index; whole-text
    // failures come back through r and erro.
    const auto r = JsonTree::EachElement(
        json,
        [&](const JsonTree& t, std::size_t indice) {
            if (t.At(t.Root()).kind != JsonKind::Object)
                throw EJsonModelo(EJsonModelo::Motivo::NaoObjeto,
                                  plat::Format("O elemento %d do array não é um objeto JSON.", static_cast<int>(indice)));
            const Modelo modelo{classe, classe.criar()};
            Leitor(t).Objeto(t.Root(), classe, modelo.m);
            cada(contexto, modelo.m);
        },
        &erro);
    if (r == JsonTree::Elements::NotJson) throw EJsonModelo(EJsonModelo::Motivo::NaoJson, "Texto JSON inválido: " + erro);
    if (r == JsonTree::Elements::NotArray)
        throw EJsonModelo(EJsonModelo::Motivo::NaoLista, "O JSON recebido não é um array.");
}

}  // namespace vq
