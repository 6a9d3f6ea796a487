// The layout table against the official schema: from the note (TNFe) and the protocol
// (TProtNFe) down, every group's rows must name the schema's elements in its order, with its
// blocks (optional sequences, choices), occurrences, attributes and lengths.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>

#include "nfe/model/layout.h"
#include "nfe/model/layout_generated.h"
#include "nfe/nfce_assinada.h"
#include "nfe/xml/xml_document.h"
#include "platform/text.h"

namespace {

using namespace nfe::leiaute;
using testing_nfe::SchemaPath;

// Stands for maxOccurs="unbounded"; particle occurrences are compared directly with the table's
// maxOcorr, so an unbounded particle matches only a row holding this value.
constexpr int kIlimitado = -1;

// ---- Lengths from the schema's facets and patterns ----

struct Faixa {
    int min = 0;
    std::optional<int> max;  // none: unbounded
};

// Length range of the strings a pattern matches (the subset of regular expressions the
// schema uses: literals, escapes, classes, groups, alternatives and quantifiers).
class Padrao {
public:
    // Holds a view of the pattern, which must outlive the object; Faixa_ resets the cursor, so it
    // can be called again.
    explicit Padrao(std::string_view p) : p_(p) {}
    Faixa Faixa_() {
        i_ = 0;
        return Alternativas();
    }

private:
    // A missing length means unbounded, so it makes the sum unbounded.
    static std::optional<int> Soma(std::optional<int> a, std::optional<int> b) {
        if (!a || !b) return std::nullopt;
        return *a + *b;
    }
    // Alternatives widen the range to the shortest minimum and the longest maximum, unbounded if
    // any branch is: for 0|0\.[0-9]{2}|[1-9]{1}[0-9]{0,12}(\.[0-9]{2})? the branches give 1-1, 4-4
    // and 1-16, so 1-16.
    Faixa Alternativas() {
        Faixa f = Sequencia();
        while (i_ < p_.size() && p_[i_] == '|') {
            ++i_;
            const Faixa g = Sequencia();
            f.min = std::min(f.min, g.min);
            f.max = f.max && g.max ? std::optional<int>(std::max(*f.max, *g.max)) : std::nullopt;
        }
        return f;
    }
    // Adds up its atoms after scaling each one by its quantifier, so [0-9]{6}[0-9A-Z]{12}[0-9]{26}
    // gives 6+12+26 = 44 both ways; it stops at | or ) and leaves them for the caller.
    Faixa Sequencia() {
        Faixa f{0, 0};
        while (i_ < p_.size() && p_[i_] != '|' && p_[i_] != ')') {
            Faixa a = Atomo();
            const auto [qmin, qmax] = Quantificador();
            // A zero minimum from {0} or ? wipes out the atom's minimum; an unbounded atom or
            // quantifier makes the product unbounded.
            a.min *= qmin;
            a.max = a.max && qmax ? std::optional<int>(*a.max * *qmax) : std::nullopt;
            f.min += a.min;
            f.max = Soma(f.max, a.max);
        }
        return f;
    }
    Faixa Atomo() {
        const char c = p_[i_];
        // A group recurses into Alternativas and then steps over the closing parenthesis, which
        // that call leaves in place.
        if (c == '(') {
            ++i_;
            Faixa f = Alternativas();
            ++i_;  // ')'
            return f;
        }
        // A class counts as one character whatever it lists; a ] right after [ is a member, not
        // the end, and escapes inside are skipped as pairs so \] does not close the class.
        if (c == '[') {
            std::size_t j = i_ + 1;
            if (j < p_.size() && p_[j] == ']') ++j;
            while (j < p_.size() && p_[j] != ']') j += p_[j] == '\\' ? 2 : 1;
            i_ = j + 1;
            return {1, 1};
        }
        // An escape such as \. is one character but two bytes of pattern.
        if (c == '\\') {
            i_ += 2;
            return {1, 1};
        }
        // one character, whatever the bytes of its UTF-8 form
        ++i_;
        while (i_ < p_.size() && (static_cast<unsigned char>(p_[i_]) & 0xC0) == 0x80) ++i_;
        return {1, 1};
    }
    // Gives the repeat range of the atom just read, 1-1 when none follows: ? 0-1, * 0-unbounded, +
    // 1-unbounded, {n} n-n, {n,} n-unbounded, {n,m} n-m, e.g. {0,12} → 0-12.
    std::pair<int, std::optional<int>> Quantificador() {
        if (i_ >= p_.size()) return {1, 1};
        switch (p_[i_]) {
            case '?': ++i_; return {0, 1};
            case '*': ++i_; return {0, std::nullopt};
            case '+': ++i_; return {1, std::nullopt};
            case '{': {
                const auto fim = p_.find('}', i_);
                const std::string corpo(p_.substr(i_ + 1, fim - i_ - 1));
                i_ = fim + 1;
                const auto virgula = corpo.find(',');
                if (virgula == std::string::npos) return {std::stoi(corpo), std::stoi(corpo)};
                const std::string resto = corpo.substr(virgula + 1);
                return {std::stoi(corpo.substr(0, virgula)),
                        resto.empty() ? std::nullopt : std::optional<int>(std::stoi(resto))};
            }
            default: return {1, 1};
        }
    }
    std::string_view p_;
    std::size_t i_ = 0;
};

// Strips a namespace prefix, "xs:string" → "string"; a name without a colon comes back whole.
std::string SemPrefixo(std::string_view nome) {
    const auto c = nome.find(':');
    return std::string(c == std::string_view::npos ? nome : nome.substr(c + 1));
}

// Empty when the node is null or lacks the attribute, so callers cannot tell an absent attribute
// from an empty one.
std::string Atributo(const TIbiraXmlNode* no, std::string_view nome) {
    const TIbiraXmlAttribute* a = no ? no->Attributes()[nome] : nullptr;
    return a ? a->Content() : std::string();
}

// Keeps only element children, so text, whitespace and comments between declarations are never
// taken for particles.
std::vector<const TIbiraXmlNode*> Elementos(const TIbiraXmlNode* no) {
    std::vector<const TIbiraXmlNode*> out;
    if (!no) return out;
    for (const TIbiraXmlNode* f : no->Childrens())
        if (f->NodeType() == TIbiraXmlNodeType::ntElement) out.push_back(f);
    return out;
}

// Null when no element child has that name, and also for a null node, through Elementos.
const TIbiraXmlNode* Primeiro(const TIbiraXmlNode* no, std::string_view nome) {
    for (const TIbiraXmlNode* f : Elementos(no))
        if (f->Name() == nome) return f;
    return nullptr;
}

// ---- The schema as particles ----

struct Particula {
    // An Elemento particle carries decl; Sequencia and Escolha particles carry their nested
    // particles in filhos instead.
    enum Tipo { Elemento, Sequencia, Escolha } tipo = Elemento;
    std::string nome;
    // As in the schema: 1 when the attribute is absent, kIlimitado for unbounded.
    int min = 1, max = 1;
    const TIbiraXmlNode* decl = nullptr;  // the xs:element
    std::vector<Particula> filhos;
};

class Esquema {
public:
    // docs_ keeps ownership because the type maps hold raw node pointers into these documents, and
    // unique_ptr keeps the nodes in place as the vector grows. Only top-level types are indexed,
    // and a name repeated in a later file replaces the earlier entry.
    Esquema() {
        for (const char* arquivo : {"tiposBasico_v4.00.xsd", "DFeTiposBasicos_v1.00.xsd", "leiauteNFe_v4.00.xsd"}) {
            docs_.push_back(std::make_unique<TIbiraXmlDocument>());
            docs_.back()->LoadFromFile(SchemaPath(arquivo));
            for (const TIbiraXmlNode* t : Elementos(docs_.back()->Root())) {
                if (t->Name() == "complexType") complexos_[Atributo(t, "name")] = t;
                if (t->Name() == "simpleType") simples_[Atributo(t, "name")] = t;
            }
        }
    }

    const TIbiraXmlNode* Complexo(const std::string& nome) const {
        const auto it = complexos_.find(nome);
        return it == complexos_.end() ? nullptr : it->second;
    }

    // The complex type of an element: named or inline; null for a simple element.
    const TIbiraXmlNode* TipoComplexo(const TIbiraXmlNode* elemento) const {
        // With a type attribute the named type decides, so a reference to a simple type, absent
        // from complexos_, gives null; without one, an inline complexType child is used.
        const std::string tipo = SemPrefixo(Atributo(elemento, "type"));
        if (!tipo.empty()) return Complexo(tipo);
        return Primeiro(elemento, "complexType");
    }

    // Passing emSequencia as true flattens the type's outermost sequence into a plain list of
    // elements and inner blocks; attribute children are ignored here and read by Atributos.
    std::vector<Particula> Particulas(const TIbiraXmlNode* tipo) const {
        std::vector<Particula> out;
        for (const TIbiraXmlNode* f : Elementos(tipo)) Acrescentar(f, out, true);
        return out;
    }

    // name -> required, of a complex type's attributes
    std::map<std::string, bool> Atributos(const TIbiraXmlNode* tipo) const {
        // An attribute without use="required" counts as optional.
        std::map<std::string, bool> out;
        for (const TIbiraXmlNode* f : Elementos(tipo))
            if (f->Name() == "attribute") out[Atributo(f, "name")] = Atributo(f, "use") == "required";
        return out;
    }

    // The length range of a simple element's type; none when its type gives no maximum.
    std::optional<Faixa> Comprimento(const TIbiraXmlNode* elemento, bool* enumerado) const {
        // An inline simpleType wins over a type attribute; a type that is not among the named
        // simple types, such as a built-in one, gives no range.
        const TIbiraXmlNode* tipo = Primeiro(elemento, "simpleType");
        if (!tipo) {
            const auto it = simples_.find(SemPrefixo(Atributo(elemento, "type")));
            if (it == simples_.end()) return std::nullopt;
            tipo = it->second;
        }
        std::optional<int> minLength, maxLength, length;
        std::optional<Faixa> padrao, enumeracao;
        // the most derived facet of each kind counts
        while (tipo) {
            const TIbiraXmlNode* restricao = Primeiro(tipo, "restriction");
            if (!restricao) break;
            // The enumeration range starts inverted, with a huge minimum and a zero maximum, so
            // the first value sets both ends: values "1" and "10" give 1-2.
            Faixa enums{1 << 20, 0};
            bool temEnum = false;
            for (const TIbiraXmlNode* f : Elementos(restricao)) {
                const std::string v = Atributo(f, "value");
                if (f->Name() == "minLength" && !minLength) minLength = std::stoi(v);
                if (f->Name() == "maxLength" && !maxLength) maxLength = std::stoi(v);
                if (f->Name() == "length" && !length) length = std::stoi(v);
                if (f->Name() == "pattern" && !padrao) padrao = Padrao(v).Faixa_();
                if (f->Name() == "enumeration") {
                    temEnum = true;
                    const int n = static_cast<int>(v.size());
                    enums.min = std::min(enums.min, n);
                    enums.max = std::max(enums.max.value_or(0), n);
                }
            }
            if (temEnum && !enumeracao) enumeracao = enums;
            // The walk follows the restriction's base while it names a known simple type; a
            // built-in base ends it.
            const auto it = simples_.find(SemPrefixo(Atributo(restricao, "base")));
            tipo = it == simples_.end() ? nullptr : it->second;
        }
        // Tells the caller whether enumerated values took part, since the decimal check skips
        // those.
        if (enumerado) *enumerado = enumeracao.has_value();
        // A fixed length overrides everything else. Otherwise the range from minLength and
        // maxLength is narrowed by the pattern and enumeration ranges, taking the larger minimum
        // and the smaller maximum: maxLength 60 with a pattern of 2 to 60 characters gives 2-60.
        if (length) return Faixa{*length, *length};
        Faixa f{minLength.value_or(0), maxLength};
        for (const auto& o : {padrao, enumeracao}) {
            if (!o) continue;
            f.min = std::max(f.min, o->min);
            if (o->max) f.max = f.max ? std::min(*f.max, *o->max) : *o->max;
        }
        // Without any maximum there is nothing to compare, and callers skip the check.
        if (!f.max) return std::nullopt;
        return f;
    }

private:
    // A missing minOccurs or maxOccurs means 1, and unbounded maps to kIlimitado; anything else is
    // parsed as an integer.
    static int Ocorrencia(const TIbiraXmlNode* no, std::string_view nome) {
        const std::string v = Atributo(no, nome);
        if (v.empty()) return 1;
        return v == "unbounded" ? kIlimitado : std::stoi(v);
    }

    // A sequence of one occurrence inside a sequence is part of it; inside a choice it is
    // one of the alternatives.
    void Acrescentar(const TIbiraXmlNode* f, std::vector<Particula>& out, bool emSequencia) const {
        const std::string n = f->Name();
        if (n == "element") {
            Particula p;
            // The name comes from the name attribute, or from ref when the element refers to a
            // global one, and any prefix is stripped.
            p.nome = SemPrefixo(Atributo(f, "name").empty() ? Atributo(f, "ref") : Atributo(f, "name"));
            p.min = Ocorrencia(f, "minOccurs");
            p.max = Ocorrencia(f, "maxOccurs");
            p.decl = f;
            out.push_back(std::move(p));
        } else if (n == "sequence" || n == "choice") {
            Particula p;
            p.tipo = n == "sequence" ? Particula::Sequencia : Particula::Escolha;
            p.min = Ocorrencia(f, "minOccurs");
            p.max = Ocorrencia(f, "maxOccurs");
            // Children of a choice are added with emSequencia false, so a single sequence inside a
            // choice stays one block, that is, one alternative.
            for (const TIbiraXmlNode* g : Elementos(f)) Acrescentar(g, p.filhos, p.tipo == Particula::Sequencia);
            // The block's children are already flattened into p.filhos, so splicing them moves the
            // whole nested run into the enclosing list.
            if (p.tipo == Particula::Sequencia && p.min == 1 && p.max == 1 && emSequencia) {
                for (auto& q : p.filhos) out.push_back(std::move(q));
                return;
            }
            out.push_back(std::move(p));
        }
    }

    std::vector<std::unique_ptr<TIbiraXmlDocument>> docs_;
    // Top-level complex and simple types by name, across all three files.
    std::map<std::string, const TIbiraXmlNode*> complexos_, simples_;
};

// ---- The table as a tree of the rows that belong to layout 4.00 ----

struct No {
    // Points into the layout rows, which must outlive the tree.
    const TCampo* campo;
    std::vector<No> filhos;  // blocks
};

// A row takes part in the comparison when it is written in layout 4.00 and is not flagged
// fForaDoEsquema.
bool DoEsquema(const TCampo& c) { return c.escrita.Contem(4.00) && !c.Tem(fForaDoEsquema); }

// Consumes rows from i up to the Fim row that closes the current block, or to the end, and returns
// this level's rows, skipping attribute rows. A block reads its nested rows before the DoEsquema
// test, so when a block is dropped its rows are consumed with it and never appear at the outer
// level.
std::vector<No> Arvore(std::span<const TCampo> campos, std::size_t& i) {
    std::vector<No> out;
    while (i < campos.size()) {
        const TCampo& c = campos[i++];
        if (c.linha == TLinha::Fim) return out;
        if (c.linha == TLinha::Atributo) continue;
        No no{&c, {}};
        if (c.linha == TLinha::Sequencia || c.linha == TLinha::Escolha) no.filhos = Arvore(campos, i);
        if (DoEsquema(c)) out.push_back(std::move(no));
    }
    return out;
}

// Walks one table group against one schema type and collects faults as text instead of stopping at
// the first. It recurses through Par into sub-groups and records each group it reaches, which the
// first test uses to find groups left unchecked.
class Comparacao {
public:
    explicit Comparacao(const Esquema& esquema) : esquema_(esquema) {}

    void Grupo_(const TGrupo& g, const TIbiraXmlNode* tipo, const std::string& caminho) {
        alcancados_.insert(std::string(g.nome));
        std::size_t i = 0;
        Lista(Arvore(g.campos, i), esquema_.Particulas(tipo), caminho);
        // attributes, whatever their place in the group
        std::map<std::string, bool> daTabela;
        // An attribute row is required when its minOcorr is above zero; the whole name-to-required
        // map must equal the schema's, so a missing, extra or differently required attribute all
        // give the one message.
        for (const TCampo& c : g.campos)
            if (c.linha == TLinha::Atributo && DoEsquema(c)) daTabela[std::string(c.tag)] = c.minOcorr > 0;
        const auto doEsquema = esquema_.Atributos(tipo);
        if (daTabela != doEsquema) Erro(caminho, "atributos diferentes do esquema");
    }

    const std::vector<std::string>& Erros() const { return erros_; }
    const std::set<std::string>& Alcancados() const { return alcancados_; }

private:
    void Erro(const std::string& caminho, const std::string& texto) { erros_.push_back(caminho + ": " + texto); }

    // Pairs rows with particles by position up to the longer list and reports the leftovers on
    // either side; a single row out of place therefore shifts every later pair and can yield
    // several messages.
    void Lista(const std::vector<No>& tabela, const std::vector<Particula>& esquema, const std::string& caminho) {
        const std::size_t n = std::max(tabela.size(), esquema.size());
        for (std::size_t k = 0; k < n; ++k) {
            if (k >= tabela.size()) {
                Erro(caminho, "falta na tabela: " + esquema[k].nome);
                continue;
            }
            if (k >= esquema.size()) {
                Erro(caminho, "a mais na tabela: " + std::string(tabela[k].campo->tag));
                continue;
            }
            Par(tabela[k], esquema[k], caminho);
        }
    }

    // Checks the pair in order: same kind (element or block, and sequence or choice), then name,
    // then occurrences, then descends. A name mismatch stops here and is reported on the parent
    // path, as in "emit: ordem ou nome: ..."; an occurrence mismatch is reported and checking goes
    // on.
    void Par(const No& no, const Particula& p, const std::string& caminho) {
        const TCampo& c = *no.campo;
        const bool bloco = c.linha == TLinha::Sequencia || c.linha == TLinha::Escolha;
        const std::string nome = bloco ? (c.linha == TLinha::Sequencia ? "(sequência)" : "(escolha)") : std::string(c.tag);
        const std::string aqui = caminho + "/" + nome;
        const bool blocoEsquema = p.tipo != Particula::Elemento;
        if (bloco != blocoEsquema ||
            (bloco && (c.linha == TLinha::Sequencia) != (p.tipo == Particula::Sequencia))) {
            Erro(aqui, "no esquema está " + (blocoEsquema ? std::string("um bloco") : p.nome));
            return;
        }
        if (!bloco && nome != p.nome) {
            Erro(caminho, "ordem ou nome: tabela " + nome + ", esquema " + p.nome);
            return;
        }
        if (c.minOcorr != p.min || c.maxOcorr != p.max)
            Erro(aqui, "ocorrências " + std::to_string(c.minOcorr) + "-" + std::to_string(c.maxOcorr) +
                           ", esquema " + std::to_string(p.min) + "-" + std::to_string(p.max));
        if (bloco) {
            Lista(no.filhos, p.filhos, aqui);
            return;
        }
        // Grupo and Lista rows need a complex type and are compared recursively. A Valores row is
        // length-checked through the first row of its sub-group and marks that group as reached. A
        // plain Elemento must be simple.
        const TIbiraXmlNode* complexo = esquema_.TipoComplexo(p.decl);
        switch (c.linha) {
            case TLinha::Grupo:
            case TLinha::Lista:
                if (!complexo)
                    Erro(aqui, "no esquema é um elemento simples");
                else
                    Grupo_(Grupo(c.sub), complexo, aqui);
                break;
            case TLinha::Valores:
                alcancados_.insert(std::string(Grupo(c.sub).nome));
                Comprimento(Grupo(c.sub).campos.front(), p, aqui);
                break;
            case TLinha::Elemento:
                if (complexo) Erro(aqui, "no esquema é um grupo");
                else Comprimento(c, p, aqui);
                break;
            default:
                break;
        }
    }

    void Comprimento(const TCampo& c, const Particula& p, const std::string& aqui) {
        // Rows flagged fTamanhoProprio, rows with no length (0-0) and schema types without a
        // maximum are left out.
        if (c.Tem(fTamanhoProprio) || (c.min == 0 && c.max == 0)) return;
        bool enumerado = false;
        const auto faixa = esquema_.Comprimento(p.decl, &enumerado);
        if (!faixa) return;
        const std::string tem = std::to_string(c.min) + "-" + std::to_string(c.max);
        const std::string esquema = std::to_string(faixa->min) + "-" + std::to_string(*faixa->max);
        switch (c.formato) {
            case TFormato::Texto:
            case TFormato::Esp:
            case TFormato::Digitos:
            case TFormato::CnpjCpf:
            case TFormato::Cpf:
            case TFormato::Data:
            case TFormato::DataHora:
                // the writer may accept less than the schema's minimum, never ask for more
                if (c.max != *faixa->max || c.min > faixa->min) Erro(aqui, "tamanho " + tem + ", esquema " + esquema);
                break;
            case TFormato::Inteiro:
            case TFormato::NumStr:
            case TFormato::Codigo:
            case TFormato::CodigoInteiro:
                // the minimum of a number is the width it is zero-filled to
                if (c.max != *faixa->max) Erro(aqui, "tamanho " + tem + ", esquema " + esquema);
                break;
            case TFormato::Dec2: case TFormato::Dec3: case TFormato::Dec4: case TFormato::Dec10:
            case TFormato::Pct: case TFormato::Pct2: case TFormato::Unitario:
                // the writer counts the digits, the schema's pattern the separator too
                if (!enumerado && c.max + 1 != *faixa->max)
                    Erro(aqui, "dígitos " + tem + ", esquema (com o separador) " + esquema);
                break;
            default:
                break;
        }
    }

    const Esquema& esquema_;
    std::vector<std::string> erros_;
    std::set<std::string> alcancados_;
};

// One fault per line, for the failure message.
std::string Juntar(const std::vector<std::string>& linhas) {
    std::string s;
    for (const auto& l : linhas) s += l + "\n";
    return s;
}

// Starts from every group that names a schema type in xsd and reaches the rest by recursion; a
// named type missing from the schema stops the test at once. The set comparison afterwards is
// exact, so it fails both when a group goes unreached and when a listed group becomes reachable.
TEST(LayoutSchema, EveryGroupMatchesTheSchemaFromTheNoteAndTheProtocolDown) {
    const Esquema esquema;
    Comparacao comparacao(esquema);
    for (const TGrupo& g : Grupos()) {
        if (g.xsd.empty()) continue;
        const TIbiraXmlNode* tipo = esquema.Complexo(std::string(g.xsd));
        ASSERT_NE(tipo, nullptr) << g.xsd;
        comparacao.Grupo_(g, tipo, std::string(g.tag));
    }
    EXPECT_TRUE(comparacao.Erros().empty()) << Juntar(comparacao.Erros());

    // every group is checked, but those of older layouts only, those the schema lacks and
    // the reading of ICMS
    std::set<std::string> fora;
    for (const TGrupo& g : Grupos())
        if (!comparacao.Alcancados().count(std::string(g.nome))) fora.insert(std::string(g.nome));
    EXPECT_EQ(fora, (std::set<std::string>{"ICMSComb", "ICMSCons", "ICMSInter", "ICMSLeitura", "gALCZFMCBS",
                                           "refDFeAnt"}));
}

// The checker itself: a row out of order, a wrong occurrence and a wrong length are found.
TEST(LayoutSchema, TheCheckerFindsOrderOccurrenceAndLengthFaults) {
    // Worked cases of the pattern reader: 44 from three fixed runs, 16 as the longest alternative,
    // a minimum of 0 because the optional group may be empty, and no maximum because of *.
    EXPECT_EQ(Padrao("[0-9]{6}[0-9A-Z]{12}[0-9]{26}").Faixa_().max, 44);
    EXPECT_EQ(Padrao("0|0\\.[0-9]{2}|[1-9]{1}[0-9]{0,12}(\\.[0-9]{2})?").Faixa_().max, 16);
    EXPECT_EQ(Padrao("([!-ÿ]{0}|[!-ÿ]{5,20})?").Faixa_().min, 0);
    EXPECT_FALSE(Padrao("[!-ÿ]{1}[ -ÿ]*[!-ÿ]{1}|[!-ÿ]{1}").Faixa_().max.has_value());

    const Esquema esquema;
    const TIbiraXmlNode* tipoEmit = nullptr;
    // emit is an inline type of infNFe: reach it through the note's particles
    for (const auto& p : esquema.Particulas(esquema.TipoComplexo(
             esquema.Particulas(esquema.Complexo("TNFe")).front().decl)))
        if (p.nome == "emit") tipoEmit = esquema.TipoComplexo(p.decl);
    ASSERT_NE(tipoEmit, nullptr);

    const auto original = Grupo(G::emit).campos;
    // The emit rows are copied into a local vector so they can be edited.
    std::vector<TCampo> campos(original.begin(), original.end());
    auto achar = [&](std::string_view tag) -> TCampo& {
        for (auto& c : campos)
            if (c.tag == tag) return c;
        throw std::runtime_error("no row");
    };
    // Three faults are planted: a maximum one below the schema's 60, a required occurrence where
    // the schema allows none, and IE and IEST swapped in place, which breaks the order.
    achar("xNome").max = 59;
    achar("xFant").minOcorr = 1;
    std::swap(achar("IE"), achar("IEST"));
    TGrupo g = Grupo(G::emit);
    // The group's rows now come from the local vector, which must stay alive while g is compared.
    g.campos = campos;
    Comparacao comparacao(esquema);
    comparacao.Grupo_(g, tipoEmit, "emit");
    const std::string erros = Juntar(comparacao.Erros());
    // The edits can produce more messages than these three, so each expected line is searched for
    // in the joined text.
    EXPECT_NE(erros.find("emit/xNome: tamanho 2-59, esquema 2-60"), std::string::npos) << erros;
    EXPECT_NE(erros.find("emit/xFant: ocorrências 1-1, esquema 0-1"), std::string::npos) << erros;
    EXPECT_NE(erros.find("emit: ordem ou nome: tabela IEST, esquema IE"), std::string::npos) << erros;
}

}  // namespace
