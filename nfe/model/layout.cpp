/*
 * Reads and writes XML groups from tables of rows (TCampo). Each row is an element, an attribute,
 * a nested group, a list, a list of values, or a Sequencia/Escolha block closed by a Fim row, and
 * carries accessors that move a member of the object as a TValor. Writing walks a group's rows in
 * EscreverFaixa: Decisao fills each row's type, value and occurrences, an optional rule may adjust
 * or take over that decision, optional blocks equal to a freshly constructed object are left out,
 * and simple rows go to EscreverCampo. Reading walks the same rows in LerCampos, records each
 * xmlNode it consumes in the context, and AlertarNaoLidos sorts that record and reports every
 * element left unconsumed. Version ranges on the rows decide which rows take part.
 */
#include "nfe/model/layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "nfe/model/fuso_horario.h"
#include "nfe/model/layout_generated.h"
#include "nfe/xml/campo.h"
#include "nfe/xml/value_text.h"
#include "nfe/xml/xml_writer.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/text.h"

namespace nfe::leiaute {

namespace {

using T = TIbiraTipoCampo;

// Tolerance for version comparisons, so a version held as a double such as 3.10 still falls inside
// a range bound written as 3.10.
constexpr double kFolga = 1e-9;

bool Simples(const TCampo& c) { return c.linha == TLinha::Elemento || c.linha == TLinha::Atributo; }

// For a coded value only the unknown code kept as read comes back; a known code gives empty text
// here (Codigo covers that case).
std::string Texto(const TValor& v) {
    switch (v.tipo) {
        case TValor::Texto: return v.texto;
        case TValor::Inteiro: return std::to_string(v.inteiro);
        case TValor::Fixo: return v.fixo.ToString();
        case TValor::Real: return TIbiraVariant(v.real).AsString();
        case TValor::Codigo: return v.texto;
        case TValor::Vazio: break;
    }
    return {};
}

// Text is trimmed and parsed, and text that does not parse reads as 0, as do coded and empty
// values.
double Real(const TValor& v) {
    switch (v.tipo) {
        case TValor::Real: return v.real;
        case TValor::Inteiro: return static_cast<double>(v.inteiro);
        case TValor::Fixo: return v.fixo.ToDouble();
        case TValor::Texto: {
            double d = 0;
            return plat::TryStrToFloat(plat::Trim(v.texto), d) ? d : 0;
        }
        default: return 0;
    }
}

// The typed writer's value of a decimal row: a fixed-point amount rounded on its own digits.
TIbiraVariant Decimal(const TValor& v, T tipo) {
    // Fixed-point amounts are rounded on their own four digits instead of passing through a double
    // first. Text is handed to the writer unchanged.
    if (v.tipo == TValor::Fixo) return FixoParaCampo(v.fixo, nfe::xml::CasasDecimais(tipo));
    if (v.tipo == TValor::Texto) return v.texto;
    return Real(v);
}

// The code a coded row writes: the unknown code kept beside the value, else the value's code.
std::string Codigo(const TCampo& c, const TValor& v) {
    // Order of preference: a non-coded value as text, then an unknown code verbatim, then the
    // conversion's text for the ordinal. Without a writing conversion the result is empty.
    if (v.tipo != TValor::Codigo) return Texto(v);
    if (!v.texto.empty()) return v.texto;
    return c.conversao && c.conversao->escrever ? c.conversao->escrever(static_cast<int>(v.inteiro)) : std::string();
}

const TIbiraXmlNode* Filho(const TIbiraXmlNode& no, const TCampo& c) {
    // With fQualquerNs the tag is matched in any namespace; otherwise the plain lookup is used.
    return c.Tem(fQualquerNs) ? no.Childrens().FindAnyNs(c.tag) : no.Childrens().Find(c.tag);
}

// The part of a node's name after its first ":" (as a lookup by local name compares it).
std::string_view ParteLocal(const xmlNode* n) {
    const char* nome = n->name ? reinterpret_cast<const char*>(n->name) : "";
    // "ns:tag" gives "tag", a name without ":" is returned whole, and a node without a name gives
    // an empty view.
    if (const char* p = std::strchr(nome, ':')) nome = p + 1;
    return nome;
}

// The children of a group's element, summed up as one bit per name (their part after the
// first ":", as a lookup by local name compares them): a row whose tag's bit is not set
// has no element there, and is not looked for among them.
uint64_t BitDoNome(std::string_view nome) {
    // nome must not be empty (front and back are read). Example "CNPJ": 4*7 + 'C'(67) + 'J'(74)*3
    // = 317, and 317 & 63 = 61, so bit 61. Different names can share a bit, so a set bit still
    // needs the real search; only a clear bit proves absence.
    const auto primeira = static_cast<unsigned char>(nome.front());
    const auto ultima = static_cast<unsigned char>(nome.back());
    return uint64_t{1} << ((nome.size() * 7 + primeira + ultima * 3) & 63);
}

uint64_t NomesDosFilhos(const TIbiraXmlNode& no) {
    uint64_t bits = 0;
    const xmlNode* el = no.XmlNode();
    // Only an element or a fragment is summed. Any other node kind yields 0, so every plain-tag
    // row finds nothing under it.
    if (el->type != XML_ELEMENT_NODE && el->type != XML_DOCUMENT_FRAG_NODE) return bits;
    for (const xmlNode* c = el->children; c; c = c->next)
        if (const std::string_view n = ParteLocal(c); !n.empty()) bits |= BitDoNome(n);
    return bits;
}

// Filho, for a row of the group whose element's children `bits` sums up.
const TIbiraXmlNode* Filho(const TIbiraXmlNode& no, const TCampo& c, uint64_t bits) {
    // The filter is skipped for empty tags and prefixed tags. Children are hashed on their part
    // after ":", so a prefixed row tag would hash differently and could be missed.
    if (!c.tag.empty() && c.tag.find(':') == std::string_view::npos && !(bits & BitDoNome(c.tag))) return nullptr;
    return Filho(no, c);
}

TIbiraXmlNodeArray Filhos(const TIbiraXmlNode& no, const TCampo& c) {
    return c.Tem(fQualquerNs) ? no.Childrens().FindAllAnyNs(c.tag) : no.Childrens().FindAll(c.tag);
}

// The index just past the Fim that closes the block opened at `i`.
std::size_t FimDoBloco(std::span<const TCampo> campos, std::size_t i) {
    // The opening row raises the level to 1, nested blocks raise it further, and the matching Fim
    // brings it back to 0. Example: rows Seq, E, Esc, E, Fim, Fim from 0 give levels 1, 1, 2, 2,
    // 1, 0 and return 6. A block left unclosed runs to the end.
    int nivel = 0;
    for (; i < campos.size(); ++i) {
        const TLinha l = campos[i].linha;
        if (l == TLinha::Sequencia || l == TLinha::Escolha) ++nivel;
        if (l == TLinha::Fim && --nivel == 0) return i + 1;
    }
    return campos.size();
}

// The CPF row that pairs with the CNPJ row at `i`.
const TCampo* ParCpf(std::span<const TCampo> campos, std::size_t i) {
    // The pair is the first Cpf-format row anywhere after i in the group; null when there is none.
    for (std::size_t j = i + 1; j < campos.size(); ++j)
        if (campos[j].formato == TFormato::Cpf) return &campos[j];
    return nullptr;
}

bool MesmoValor(const TValor& a, const TValor& b) {
    // Every field is compared whatever the tipo, so unused fields count as well; they match
    // between two values built the same way.
    return a.tipo == b.tipo && a.texto == b.texto && a.inteiro == b.inteiro && a.real == b.real && a.fixo == b.fixo;
}

// Whether rows [inicio, fim) hold for `obj` what they hold for `padrao`, the same place in a
// freshly constructed object: no simple value changed, no list item added. Without a
// freshly constructed object to compare with, the rows count as holding values.
bool ComoNovo(std::span<const TCampo> campos, std::size_t inicio, std::size_t fim, const void* obj,
              const void* padrao) {
    // Without a default object the rows count as holding values, so optional blocks are written.
    if (!padrao) return false;
    void* objeto = const_cast<void*>(obj);
    void* novo = const_cast<void*>(padrao);
    for (std::size_t i = inicio; i < fim; ++i) {
        const TCampo& c = campos[i];
        switch (c.linha) {
            case TLinha::Elemento:
            case TLinha::Atributo:
                // The offset kept beside a date-time is compared too, so a value whose offset
                // alone differs counts as changed.
                if (c.obter && !MesmoValor(c.obter(obj), c.obter(padrao))) return false;
                if (c.obterFuso && c.obterFuso(obj) != c.obterFuso(padrao)) return false;
                break;
            case TLinha::Grupo:
                if (c.objeto) {
                    const auto sub = Grupo(c.sub).campos;
                    if (!ComoNovo(sub, 0, sub.size(), c.objeto(objeto), c.objeto(novo))) return false;
                }
                break;
            case TLinha::Lista:
            case TLinha::Valores:
                // A list counts as changed only by having more items than the fresh object; the
                // items' contents are not compared.
                if (c.contar && c.contar(obj) > c.contar(padrao)) return false;
                break;
            default:
                break;
        }
    }
    return true;
}

// The alternatives of the choice opened at `i`: [first row, end) of each, a block or one row
// (the CPF row of a CNPJ/CPF pair goes with its CNPJ row).
std::vector<std::pair<std::size_t, std::size_t>> Alternativas(std::span<const TCampo> campos, std::size_t i) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    // fim is the index of the choice's own Fim row, and alternatives are collected between the
    // opening row and it.
    const std::size_t fim = FimDoBloco(campos, i) - 1;
    for (std::size_t j = i + 1; j < fim;) {
        const TCampo& c = campos[j];
        const std::size_t ate = c.linha == TLinha::Sequencia || c.linha == TLinha::Escolha ? FimDoBloco(campos, j) : j + 1;
        // Example: Escolha, CNPJ, CPF, Sequencia..Fim, Fim gives two alternatives, the CNPJ row
        // alone and the whole sequence. The CPF row is skipped because it is written with its
        // CNPJ.
        if (c.formato != TFormato::Cpf) out.emplace_back(j, ate);
        j = ate;
    }
    return out;
}

}  // namespace

// A half-open range [desde, ate) with both bounds lowered by the tolerance. With ate 4.00, version
// 4.00 is excluded and 3.99 is included.
bool TVersoes::Contem(double versao) const { return versao >= desde - kFolga && versao < ate - kFolga; }

// ---------------------------------------------------------------------------------------
// Values

std::string FusoDoTexto(std::string_view texto) {
    // Returns the offset text a date-time was written with, normalized by LerOffset and
    // FormatarOffset. E.g. "...T10:00:00-0300" gives "-03:00", a trailing Z gives "+00:00", and
    // text without an offset gives empty.
    const std::string t = plat::Trim(texto);
    if (t.empty()) return {};
    if (t.back() == 'Z' || t.back() == 'z') return nfe::tz::FormatarOffset(0);
    // the offset follows the time, which follows a "T" or a blank after the date
    const auto hora = t.find_first_of("Tt ");
    if (hora == std::string::npos) return {};
    // The last sign must come after the time separator. Otherwise the hyphens of a bare date would
    // be taken for an offset.
    const auto sinal = t.find_last_of("+-");
    if (sinal == std::string::npos || sinal < hora) return {};
    int minutos = 0;
    return nfe::tz::LerOffset(t.substr(sinal), minutos) ? nfe::tz::FormatarOffset(minutos) : std::string();
}

// The raw value holds four decimal places. Rounding to casas is half away from zero: raw 12345
// with 2 places gives remainder 45 (90 < 100), so 1.23; raw 12350 gives 1.24; raw -12350 gives
// -1.24.
double FixoParaCampo(plat::Currency valor, int casas) {
    const int64_t raw = valor.Raw();
    if (casas >= 4) return static_cast<double>(raw) / 10000.0;
    int64_t unidade = 1;
    for (int i = casas; i < 4; ++i) unidade *= 10;
    int64_t q = raw / unidade;
    const int64_t r = raw % unidade;
    if ((r < 0 ? -r : r) * 2 >= unidade) q += raw < 0 ? -1 : 1;
    return static_cast<double>(q) / std::pow(10.0, casas);
}

TValor ValorDe(const std::string& v) {
    TValor r;
    r.tipo = TValor::Texto;
    r.texto = v;
    return r;
}

TValor ValorDe(int v) {
    TValor r;
    r.tipo = TValor::Inteiro;
    r.inteiro = v;
    return r;
}

TValor ValorDe(double v) {
    TValor r;
    r.tipo = TValor::Real;
    r.real = v;
    return r;
}

TValor ValorDe(plat::Currency v) {
    TValor r;
    r.tipo = TValor::Fixo;
    r.fixo = v;
    return r;
}

// A code travels as its ordinal plus the unknown text, which is empty for a known code, so Gravar
// can restore either form.
TValor ValorDe(const TCodigoBase& v) {
    TValor r;
    r.tipo = TValor::Codigo;
    r.inteiro = v.Ordinal();
    r.texto = v.Desconhecido();
    return r;
}

void Gravar(std::string& m, const TValor& v) { m = Texto(v); }

// Text that is not an integer stores 0, and reals are truncated by the cast.
void Gravar(int& m, const TValor& v) {
    if (v.tipo == TValor::Inteiro || v.tipo == TValor::Codigo)
        m = static_cast<int>(v.inteiro);
    else if (v.tipo == TValor::Texto)
        m = plat::StrToIntDef(v.texto, 0);
    else
        m = static_cast<int>(Real(v));
}

void Gravar(double& m, const TValor& v) { m = Real(v); }

void Gravar(plat::Currency& m, const TValor& v) {
    if (v.tipo == TValor::Fixo) {
        m = v.fixo;
        return;
    }
    // most amounts a reading meets are absent: zero needs no rounding on its text
    const double d = Real(v);
    m = d == 0 ? plat::Currency() : plat::Currency::FromDouble(d);
}

// Definir receives both the ordinal and the unknown text, so a code the tables do not know
// survives a read and write unchanged.
void Gravar(TCodigoBase& m, const TValor& v) { m.Definir(static_cast<int>(v.inteiro), v.texto); }

// ---------------------------------------------------------------------------------------
// Writing

TDecisaoEscrita Decisao(TContextoEscrita& ctx, TIbiraXmlNode& pai, const TCampo& c, const void* obj) {
    TDecisaoEscrita d{c, pai, obj};
    d.escrever = c.escrita.Contem(ctx.versao);
    d.id = c.id;
    d.descricao = c.descricao;
    d.min = c.min;
    d.max = c.max;
    // Required and optional flags override the schema's minimum occurrence count.
    d.ocorrencias = c.Tem(fObrigatorio) ? 1 : c.Tem(fOpcional) ? 0 : (c.minOcorr > 0 ? 1 : 0);
    d.ajustarTexto = !c.Tem(fSemAjuste);
    // Blocks, groups, lists and rows without a getter leave the decision with metadata only, with
    // no type or value.
    if (!Simples(c) || !c.obter) return d;
    const TValor v = c.obter(obj);
    switch (c.formato) {
        case TFormato::Texto:
        case TFormato::CnpjCpf:
        case TFormato::Cpf:
            d.tipo = T::tcStr;
            d.valor = Texto(v);
            break;
        case TFormato::Esp:
            d.tipo = T::tcEsp;
            d.valor = Texto(v);
            break;
        case TFormato::Digitos:
            d.tipo = T::tcStr;
            d.valor = plat::OnlyDigits(Texto(v));
            break;
        case TFormato::NumStr:
            d.tipo = T::tcNumStr;
            d.valor = Texto(v);
            break;
        case TFormato::Inteiro:
            d.tipo = T::tcInt;
            d.valor = v.tipo == TValor::Inteiro ? TIbiraVariant(v.inteiro) : TIbiraVariant(Texto(v));
            break;
        case TFormato::Dec2: d.tipo = T::tcDe2; break;
        case TFormato::Dec3: d.tipo = T::tcDe3; break;
        case TFormato::Dec4: d.tipo = T::tcDe4; break;
        case TFormato::Dec10: d.tipo = T::tcDe10; break;
        case TFormato::Pct:
            // From layout 3.10 percentages take four decimals. Before it they take two, and the
            // maximum is lowered by 2 to match.
            if (ctx.versao >= 3.10 - kFolga) {
                d.tipo = T::tcDe4;
            } else {
                d.tipo = T::tcDe2;
                d.max -= 2;
            }
            break;
        case TFormato::Pct2: d.tipo = T::tcDe2; break;
        // Unit values take four decimals before layout 2.00 and ten from it on.
        case TFormato::Unitario: d.tipo = ctx.versao < 2.00 - kFolga ? T::tcDe4 : T::tcDe10; break;
        case TFormato::Data:
            d.tipo = T::tcDat;
            d.valor = Real(v);
            break;
        case TFormato::Hora:
            d.tipo = T::tcHor;
            d.valor = Real(v);
            break;
        case TFormato::DataHoraLocal:
            d.tipo = T::tcDatHor;
            d.valor = Real(v);
            break;
        case TFormato::DataHora: {
            // the offset the value was read with; the issuer's state's only when it had none
            d.tipo = T::tcStr;
            const plat::TDateTime dh = Real(v);
            // Any value with a zero day part, including a time alone below one day, is written as
            // empty text, so an unset date-time writes nothing.
            if (std::trunc(dh) == 0) {
                d.valor = std::string();
            } else {
                std::string fuso = c.obterFuso ? c.obterFuso(obj) : std::string();
                // Without a kept offset the configured zone decides through GetUTC, for the state
                // in the context and for that date-time.
                if (fuso.empty()) fuso = nfe::tz::GetUTC(ctx.uf, dh);
                d.valor = plat::FormatDateTime("yyyy-mm-dd'T'hh:nn:ss", dh) + fuso;
            }
            break;
        }
        case TFormato::AnoMes:
            d.tipo = T::tcStr;
            d.valor = plat::FormatDateTime("yyyy-mm", Real(v));
            break;
        case TFormato::Codigo:
        case TFormato::CodigoInteiro:
            d.tipo = T::tcStr;
            d.valor = Codigo(c, v);
            break;
        case TFormato::Nenhum:
            break;
    }
    // Every decimal type, Pct and Unitario included, takes its value from Decimal on the original
    // TValor. A fixed-point amount is thereby rounded on its own digits.
    if (nfe::xml::CasasDecimais(d.tipo) > 0) d.valor = Decimal(v, d.tipo);
    return d;
}

TIbiraXmlNode* EscreverCampo(TContextoEscrita& ctx, const TDecisaoEscrita& d) {
    const TCampo& c = d.campo;
    // Writes nothing for rows outside the version, blocks, groups and lists, rows without a
    // getter, and Cpf rows (written together with their CNPJ). Returns the node written into, or
    // null.
    if (!d.escrever || !Simples(c) || c.formato == TFormato::Cpf || !c.obter) return nullptr;
    TIbiraXmlWriter& w = ctx.w;
    if (c.linha == TLinha::Atributo) {
        auto& opcoes = w.Opcoes();
        const auto campo = nfe::xml::FormatarCampo(d.tipo, d.min, d.max, d.ocorrencias, d.valor, opcoes.DecimalChar(),
                                                   opcoes.SuprimirDecimais());
        // The attribute is formatted and its alert is raised before deciding whether to write.
        // With SomenteValidar only alerts are produced, and an empty optional attribute is left
        // out.
        w.wAlerta(d.id, c.tag, d.descricao, nfe::xml::MensagemCampo(campo, d.ocorrencias, d.valor));
        if (opcoes.SomenteValidar() || (campo.vazio && d.ocorrencias == 0)) return nullptr;
        d.pai.SetAttribute(c.tag, campo.texto);
        return &d.pai;
    }
    std::unique_ptr<TIbiraXmlNode> no;
    if (c.formato == TFormato::CnpjCpf) {
        const auto campos = Grupo(c.grupo).campos;
        // c's index comes from pointer arithmetic, so c must be a row of its group's own table,
        // not a copy of it.
        const TCampo* cpf = ParCpf(campos, static_cast<std::size_t>(&c - campos.data()));
        no = w.AddNodeCNPJCPF(d.id, cpf ? cpf->id : std::string_view(), d.valor.AsString(), c.Tem(fZeros),
                              d.ocorrencias);
    } else {
        no = w.AddNode(d.tipo, d.id, c.tag, d.min, d.max, d.ocorrencias, d.valor, d.descricao, d.ajustarTexto);
    }
    // A null node from the writer, as for an omitted optional field, appends nothing.
    return no ? d.pai.AppendChild(std::move(no)) : nullptr;
}

namespace {

void EscreverFaixa(TContextoEscrita& ctx, TIbiraXmlNode& no, std::span<const TCampo> campos, std::size_t inicio,
                   std::size_t fim, const void* obj, const void* padrao, const TRegraEscrita& regra) {
    void* objeto = const_cast<void*>(obj);
    std::size_t i = inicio;
    while (i < fim) {
        const TCampo& c = campos[i];
        // Fim rows are reached only past the blocks FimDoBloco already measured, and Cpf rows are
        // handled with their CNPJ row.
        if (c.linha == TLinha::Fim || c.formato == TFormato::Cpf) {
            ++i;
            continue;
        }
        const bool bloco = c.linha == TLinha::Sequencia || c.linha == TLinha::Escolha;
        const std::size_t proximo = bloco ? FimDoBloco(campos, i) : i + 1;
        TDecisaoEscrita d = Decisao(ctx, no, c, obj);
        std::vector<std::pair<std::size_t, std::size_t>> alternativas;
        // Only optional rows are pruned. A sequence or group equal to the fresh object is not
        // written, and a Sequencia without a default object is always written (ComoNovo returns
        // false).
        if (d.escrever && c.minOcorr == 0) {
            if (c.linha == TLinha::Sequencia)
                d.escrever = !ComoNovo(campos, i + 1, proximo - 1, obj, padrao);
            else if (c.linha == TLinha::Grupo && c.objeto && padrao) {
                const auto sub = Grupo(c.sub).campos;
                d.escrever = !ComoNovo(sub, 0, sub.size(), c.objeto(objeto), c.objeto(const_cast<void*>(padrao)));
            }
        }
        if (c.linha == TLinha::Escolha) {
            alternativas = Alternativas(campos, i);
            // the first alternative that holds values; a required choice without any, the first
            bool achou = false;
            for (const auto& [a, b] : alternativas) {
                // A sequence alternative is judged on its inner rows, without its own Sequencia
                // and Fim rows.
                const std::size_t ini = campos[a].linha == TLinha::Sequencia ? a + 1 : a;
                const std::size_t fimAlt = campos[a].linha == TLinha::Sequencia ? b - 1 : b;
                if (!ComoNovo(campos, ini, fimAlt, obj, padrao)) {
                    d.escolha = campos[a].chave;
                    achou = true;
                    break;
                }
            }
            // When no alternative holds values, a required choice writes its first alternative and
            // an optional choice writes nothing.
            if (!achou) {
                if (c.minOcorr > 0 && !alternativas.empty())
                    d.escolha = campos[alternativas.front().first].chave;
                else
                    d.escrever = false;
            }
        }
        // The rule sees the full default decision and may change escrever, escolha or valor, or
        // set feito to write the row itself. i already points past the row or block, so a skipped
        // block's rows are never visited.
        if (regra) regra(d);
        i = proximo;
        if (d.feito || !d.escrever) continue;
        switch (c.linha) {
            case TLinha::Sequencia:
                // The sequence's rows are written into the same parent, without its Fim row; no
                // element of its own is created.
                EscreverFaixa(ctx, no, campos, static_cast<std::size_t>(&c - campos.data()) + 1, proximo - 1, obj, padrao,
                              regra);
                break;
            case TLinha::Escolha:
                for (const auto& [a, b] : alternativas)
                    if (campos[a].chave == d.escolha) EscreverFaixa(ctx, no, campos, a, b, obj, padrao, regra);
                break;
            case TLinha::Elemento:
            case TLinha::Atributo:
                EscreverCampo(ctx, d);
                break;
            case TLinha::Grupo:
                // The group's element is appended even when none of its rows write anything.
                // Optional groups are removed only by the pruning above.
                if (c.objeto) no.AppendChild(EscreverGrupo(ctx, Grupo(c.sub), c.objeto(objeto), regra, c.tag));
                break;
            case TLinha::Lista:
                if (c.contar)
                    for (int k = 0, n = c.contar(obj); k < n; ++k)
                        no.AppendChild(EscreverGrupo(ctx, Grupo(c.sub), c.item(objeto, k), regra, c.tag));
                break;
            case TLinha::Valores:
                if (c.contar) {
                    // Each item gets its own decision from the sub-group's first row and its own
                    // rule call. The values are written as siblings directly in no, without a
                    // wrapping element.
                    const TCampo& valor = Grupo(c.sub).campos.front();
                    for (int k = 0, n = c.contar(obj); k < n; ++k) {
                        TDecisaoEscrita dv = Decisao(ctx, no, valor, c.item(objeto, k));
                        if (regra) regra(dv);
                        if (!dv.feito) EscreverCampo(ctx, dv);
                    }
                }
                break;
            default:
                break;
        }
    }
}

}  // namespace

void EscreverCampos(TContextoEscrita& ctx, TIbiraXmlNode& no, const TGrupo& grupo, const void* obj,
                    const TRegraEscrita& regra) {
    // The fresh object the group offers, when it offers one, is what the optional rows are
    // compared with.
    EscreverFaixa(ctx, no, grupo.campos, 0, grupo.campos.size(), obj, grupo.padrao ? grupo.padrao() : nullptr,
                  regra);
}

// Writes only the first row whose key matches, with its whole block when it opens one; an absent
// key writes nothing.
void EscreverLinha(TContextoEscrita& ctx, TIbiraXmlNode& no, const TGrupo& grupo, C chave, const void* obj,
                   const TRegraEscrita& regra) {
    const auto campos = grupo.campos;
    for (std::size_t i = 0; i < campos.size(); ++i) {
        if (campos[i].chave != chave) continue;
        const TLinha l = campos[i].linha;
        const std::size_t fim = l == TLinha::Sequencia || l == TLinha::Escolha ? FimDoBloco(campos, i) : i + 1;
        EscreverFaixa(ctx, no, campos, i, fim, obj, grupo.padrao ? grupo.padrao() : nullptr, regra);
        return;
    }
}

std::unique_ptr<TIbiraXmlNode> EscreverGrupo(TContextoEscrita& ctx, const TGrupo& grupo, const void* obj,
                                             const TRegraEscrita& regra, std::string_view tag) {
    // A given tag overrides the group's own, e.g. list items written under the list row's tag.
    auto no = ctx.w.CreateElement(tag.empty() ? grupo.tag : tag);
    EscreverCampos(ctx, *no, grupo, obj, regra);
    return no;
}

void AlertaLimite(TContextoEscrita& ctx, const TCampo& lista, int limite, std::string_view descricao) {
    ctx.w.wAlerta(lista.id, lista.tag, descricao,
                  "Número de ocorrências maior que o máximo permitido - Máximo " + std::to_string(limite));
}

// ---------------------------------------------------------------------------------------
// Reading

namespace {

void Desconhecido(TContextoLeitura& ctx, const TCampo& c, const std::string& texto) {
    ctx.alertas.push_back(nfe::xml::FormatarAlerta(ctx.formatoAlerta, c.id, c.tag, c.descricao,
                                                   "Código desconhecido, mantido como lido [" + texto + "]"));
}

// Parsing twice with defaults 0 and 1 detects failure without a separate test. "12" gives 12 both
// times and "0" gives 0 both times, but "x" gives 0 and 1 and raises.
int64_t InteiroDoAtributo(const TCampo& c, const std::string& texto) {
    const int64_t v = plat::StrToInt64Def(texto, 0);
    if (v != plat::StrToInt64Def(texto, 1))
        throw plat::EConvertError("'" + texto + "' não é um valor inteiro válido para o atributo " + std::string(c.tag));
    return v;
}

TValor LerCodigo(TContextoLeitura& ctx, const TCampo& c, const std::string& texto, const std::string& busca) {
    TValor v;
    v.tipo = TValor::Codigo;
    // An exact reader has no unknown-code path. A searching reader that fails on non-empty text
    // keeps that text beside the ordinal and raises an alert.
    if (c.conversao->lerExato) {
        v.inteiro = c.conversao->lerExato(busca);
        return v;
    }
    bool ok = false;
    v.inteiro = c.conversao->lerBusca(ok, busca);
    if (!ok && !texto.empty()) {
        v.texto = texto;
        Desconhecido(ctx, c, texto);
    }
    return v;
}

// The trimmed text of a row's element (empty for none), as the value parser gives it.
std::string TextoDoElemento(const TIbiraXmlNode* el) {
    // With the hook set, even the plain text goes through the value parser, so hook and text
    // agree.
    if (OnObterConteudoTag) return ObterConteudoTag(el, T::tcStr).AsString();
    return el ? plat::Trim(el->Content()) : std::string();
}

// The value parser's reading of the element `el` whose text TextoDoElemento gave.
TIbiraVariant Conteudo(const TIbiraXmlNode* el, const std::string& texto, T tipo) {
    // a hook set on the value parser is asked for every reading, as it always was
    if (OnObterConteudoTag) return ObterConteudoTag(el, tipo);
    // A missing element yields zero for numbers and dates directly. Other types still go through
    // ConteudoDoTexto with empty text.
    if (!el) {
        // most rows have no element: the empty text reads as zero in every number and date
        switch (tipo) {
            case T::tcInt: case T::tcInt64: return TIbiraVariant(int64_t{0});
            case T::tcDe2: case T::tcDe3: case T::tcDe4: case T::tcDe10:
            case T::tcDat: case T::tcHor: case T::tcDatHor: return TIbiraVariant(0.0);
            default: return ConteudoDoTexto(std::string(), tipo);
        }
    }
    return ConteudoDoTexto(texto, tipo, el->FloatIsIntString());
}

// The value of a simple row from its text (attributes) or its element (whose text then is
// `texto`).
TValor Ler(TContextoLeitura& ctx, const TCampo& c, const TIbiraXmlNode* el, const std::string& texto) {
    TValor v;
    switch (c.formato) {
        case TFormato::Inteiro:
            v.tipo = TValor::Inteiro;
            // An attribute with text goes through the strict parse, which raises on bad text.
            // Elements and empty attributes go through Conteudo, where nothing reads as 0.
            v.inteiro = el || texto.empty() ? Conteudo(el, texto, T::tcInt).AsInt64() : InteiroDoAtributo(c, texto);
            return v;
        case TFormato::Dec2: case TFormato::Dec3: case TFormato::Dec4: case TFormato::Dec10:
        case TFormato::Pct: case TFormato::Pct2: case TFormato::Unitario: {
            v.tipo = TValor::Real;
            // Dec2 and Pct2 read as tcDe2, Dec3 as tcDe3, Dec10 and Unitario as tcDe10, and Dec4
            // and Pct as tcDe4.
            const T tipo = c.formato == TFormato::Dec2 || c.formato == TFormato::Pct2 ? T::tcDe2
                           : c.formato == TFormato::Dec3                             ? T::tcDe3
                           : c.formato == TFormato::Dec10 || c.formato == TFormato::Unitario ? T::tcDe10
                                                                                     : T::tcDe4;
            if (el || texto.empty()) {
                v.real = Conteudo(el, texto, tipo).AsDouble();
            } else {
                double d = 0;
                // An attribute that is not a number reads as 0 without an alert.
                v.real = plat::TryStrToFloat(texto, d) ? d : 0;
            }
            return v;
        }
        case TFormato::Data:
        case TFormato::Hora:
        case TFormato::DataHora:
        case TFormato::DataHoraLocal:
            v.tipo = TValor::Real;
            v.real = Conteudo(el, texto,
                              c.formato == TFormato::Data   ? T::tcDat
                              : c.formato == TFormato::Hora ? T::tcHor
                                                            : T::tcDatHor)
                         .AsDouble();
            return v;
        case TFormato::AnoMes:
            v.tipo = TValor::Real;
            // The day "-01" is appended so a year-month text parses as the first day of that
            // month.
            v.real = nfe::xml::TextToDateTime(texto + "-01", nfe::xml::DateOrder::YMD);
            return v;
        case TFormato::Codigo:
            return LerCodigo(ctx, c, texto, texto);
        case TFormato::CodigoInteiro: {
            // The code is looked up by its integer reading, so "01" and "1" find the same code; an
            // unknown code keeps the text as read.
            const std::string numero = std::to_string(Conteudo(el, texto, T::tcInt).AsInt64());
            return LerCodigo(ctx, c, texto, numero);
        }
        default:
            return ValorDe(texto);
    }
}

void Lido(TContextoLeitura& ctx, const TIbiraXmlNode* el) {
    if (el) ctx.lidos.push_back(el->XmlNode());
}

void LerSimples(TContextoLeitura& ctx, const TIbiraXmlNode& no, const TCampo& c, const TIbiraXmlNode* el,
                void* obj) {
    if (!c.gravar) return;
    if (c.formato == TFormato::CnpjCpf) {
        // the CNPJ when it is not blank, else the CPF
        std::string valor = ObterConteudoTag(el, T::tcStr).AsString();
        Lido(ctx, el);
        if (plat::Trim(valor).empty()) {
            const auto campos = Grupo(c.grupo).campos;
            if (const TCampo* cpf = ParCpf(campos, static_cast<std::size_t>(&c - campos.data()))) {
                const TIbiraXmlNode* elCpf = Filho(no, *cpf);
                valor = ObterConteudoTag(elCpf, T::tcStr).AsString();
                Lido(ctx, elCpf);
            }
        }
        c.gravar(obj, ValorDe(valor));
        return;
    }
    // Only elements are marked; attributes are never reported as unread.
    if (c.linha != TLinha::Atributo) Lido(ctx, el);
    std::string texto;
    if (c.linha == TLinha::Atributo) {
        const TIbiraXmlAttribute* atributo = no.Attributes()[c.tag];
        texto = ObterConteudoAtributo(atributo);
    } else {
        texto = TextoDoElemento(el);
    }
    c.gravar(obj, Ler(ctx, c, c.linha == TLinha::Atributo ? nullptr : el, texto));
    // The offset is taken from the same text, and is empty when the text had none, so a later
    // write falls back to GetUTC.
    if (c.formato == TFormato::DataHora && c.gravarFuso) c.gravarFuso(obj, FusoDoTexto(texto));
}

}  // namespace

void LerCampo(TContextoLeitura& ctx, const TIbiraXmlNode& no, const TCampo& c, void* obj) {
    if (!Simples(c) || c.formato == TFormato::Cpf) return;
    LerSimples(ctx, no, c, c.linha == TLinha::Atributo ? nullptr : Filho(no, c), obj);
}

void LerCampos(TContextoLeitura& ctx, const TIbiraXmlNode& no, const TGrupo& grupo, void* obj,
               const TRegraLeitura& regra) {
    // The group's own element is marked, so a read group with only read children is not reported.
    Lido(ctx, &no);
    const auto campos = grupo.campos;
    // The children's names are summed once per group, so each row's lookup can skip the full
    // search when its bit is clear.
    const uint64_t nomes = NomesDosFilhos(no);
    std::size_t i = 0;
    while (i < campos.size()) {
        const TCampo& c = campos[i];
        if (c.linha == TLinha::Fim || c.formato == TFormato::Cpf) {
            ++i;
            continue;
        }
        TDecisaoLeitura d{c, no, obj};
        // blocks are only a frame when reading: their rows carry their own ranges
        d.ler = c.linha == TLinha::Sequencia || c.linha == TLinha::Escolha || c.leitura.Contem(ctx.versao);
        // Only element and group rows are looked up here. Attribute rows read from no itself, and
        // lists search their own elements through Filhos.
        if (c.linha == TLinha::Elemento || c.linha == TLinha::Grupo) d.no = Filho(no, c, nomes);
        if (regra) regra(d);
        if (c.linha == TLinha::Sequencia || c.linha == TLinha::Escolha) {
            i = d.ler ? i + 1 : FimDoBloco(campos, i);
            continue;
        }
        ++i;
        if (!d.ler) continue;
        // A row the rule read itself still has its node marked, so it is not reported as unread.
        if (d.feito) {
            Lido(ctx, d.no);
            continue;
        }
        switch (c.linha) {
            case TLinha::Elemento:
            case TLinha::Atributo:
                LerSimples(ctx, no, c, d.no, obj);
                break;
            case TLinha::Grupo:
                // A missing element leaves the sub-object as it was.
                if (d.no && c.objeto) LerCampos(ctx, *d.no, Grupo(c.sub), c.objeto(obj), regra);
                break;
            case TLinha::Lista:
                if (c.novo)
                    for (const TIbiraXmlNode* el : Filhos(no, c)) LerCampos(ctx, *el, Grupo(c.sub), c.novo(obj), regra);
                break;
            case TLinha::Valores:
                if (c.novo) {
                    const TCampo& valor = Grupo(c.sub).campos.front();
                    // Each value element is read into a new item through the sub-group's first
                    // row; the parent no is what attribute and CNPJ reads would look in.
                    for (const TIbiraXmlNode* el : Filhos(no, c)) LerSimples(ctx, no, valor, el, c.novo(obj));
                }
                break;
            default:
                break;
        }
    }
}

namespace {

// The children of an element counted by name (their part after the first ":", of any node
// kind), with each child element's place among its namesakes: one pass over the children.
struct Homonimos {
    std::unordered_map<std::string_view, std::size_t> quantos;
    std::unordered_map<const xmlNode*, std::size_t> lugar;

    explicit Homonimos(const xmlNode* pai) {
        for (const xmlNode* n = pai->children; n; n = n->next) {
            // Places are numbered from 1 among the children sharing the same part after ":".
            const std::size_t i = ++quantos[ParteLocal(n)];
            if (n->type == XML_ELEMENT_NODE) lugar.emplace(n, i);
        }
    }
    // "[i]" for an element that has namesakes, else nothing.
    std::string Indice(const xmlNode* el) const {
        // Example: three det children give "[1]", "[2]" and "[3]"; a lone ide gives nothing.
        if (quantos.at(ParteLocal(el)) < 2) return {};
        return "[" + std::to_string(lugar.at(el)) + "]";
    }
};

void NaoLidos(TContextoLeitura& ctx, const TIbiraXmlNode& no, const std::string& caminho) {
    const auto& filhos = no.Childrens();
    // The counting pass is made only when some child needs a path.
    std::optional<Homonimos> homonimos;  // counted when the first child is named
    for (const TIbiraXmlNode* f : filhos) {
        if (f->NodeType() != TIbiraXmlNodeType::ntElement) continue;
        // binary_search needs ctx.lidos sorted, which AlertarNaoLidos does before the first call.
        const bool lido = std::binary_search(ctx.lidos.begin(), ctx.lidos.end(), f->XmlNode());
        bool soTexto = true;
        for (const xmlNode* n = f->XmlNode()->children; n && soTexto; n = n->next)
            soTexto = n->type != XML_ELEMENT_NODE;
        // A read element with child elements is searched further. An unread element gets one
        // alert, with its text when it has no child elements, and nothing below it is visited.
        if (lido && soTexto) continue;  // read, and nothing below it to tell (most fields)
        if (!homonimos) homonimos.emplace(no.XmlNode());
        // Paths read like "NFe/infNFe/det[2]/prod".
        const std::string aqui = caminho + "/" + f->LocalName() + homonimos->Indice(f->XmlNode());
        if (lido) {
            NaoLidos(ctx, *f, aqui);
            continue;
        }
        const std::string valor = soTexto ? " [" + f->Content() + "]" : std::string();
        ctx.alertas.push_back(nfe::xml::FormatarAlerta(ctx.formatoAlerta, "", aqui, "Elemento não lido",
                                                       "Não lido: uma nota gerada de novo não o terá" + valor));
    }
}

}  // namespace

void AlertarNaoLidos(TContextoLeitura& ctx, const TIbiraXmlNode& no) {
    // Sorting once here lets every test in NaoLidos use binary search; any mark added after this
    // call would break that order.
    std::sort(ctx.lidos.begin(), ctx.lidos.end());
    // The path starts at the root's local name.
    NaoLidos(ctx, no, no.LocalName());
}

}  // namespace nfe::leiaute
