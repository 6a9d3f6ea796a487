#pragma once
// The NF-e layout as data: one row per element, attribute, sub-group or block of each group
// of the layout, generated from model/layout_nfe.txt (the file says how to read a row), and
// the two generic walks over those rows:
//  - the writing walk puts a group's rows, in layout order, into an element through the
//    typed writer (field id, tag, type, sizes, occurrence, description and its alerts);
//  - the reading walk fills the model from a group's element through the value parser.
// Both apply the rows' version ranges and ask an optional rule, called once per row before
// the row is handled, which may change or skip that row or handle it itself. The rules of
// the reader and the writer (choices between groups, conditions on values, checks,
// substitutions) live in those rules, never in the rows.
//
// Each layout group has a typed pair generated for it (layout_generated.h):
//   std::unique_ptr<TIbiraXmlNode> nfe::leiaute::Escrever_<group>(TContextoEscrita&, const <Class>&, const TRegraEscrita& = {});
//   void nfe::leiaute::Ler_<group>(TContextoLeitura&, const TIbiraXmlNode* element, <Class>&, const TRegraLeitura& = {});
// and every row a key C::<group>_<key> with which a rule recognises it (the key is the tag,
// or the name the table gives a block or a second row of the same tag).
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "nfe/codes/codes.h"
#include "nfe/model/coded.h"
#include "nfe/xml/variant.h"
#include "nfe/xml/xml_document.h"
#include "platform/money.h"

class TIbiraXmlWriter;

namespace nfe::leiaute {

enum class C : uint16_t;  // every row, as <group>_<tag> (layout_generated.h)
enum class G : uint16_t;  // every group

// What a row stands for.
enum class TLinha : uint8_t {
    Elemento,   // a simple element
    Atributo,   // an attribute of the group's element
    Grupo,      // a sub-group: one element, filled from a group member (or from the same object)
    Lista,      // a repeated sub-group: one element per item of a list member
    Valores,    // a repeated simple element: one per item of a list member
    Sequencia,  // opens a block of rows (xs:sequence of the layout) up to its Fim
    Escolha,    // opens a choice between rows (xs:choice) up to its Fim
    Fim,        // closes the innermost open block
    Externo,    // an element the model does not write through the rows (Signature)
};

// How a simple row's value travels. The typed writer's field type follows from it.
enum class TFormato : uint8_t {
    Nenhum,
    Texto,       // tcStr
    Esp,         // tcEsp: text that must hold digits only
    Digitos,     // tcStr of the digits of the member's text (so never "not numeric")
    NumStr,      // tcNumStr: text zero-filled to the minimum
    Inteiro,     // tcInt (zero-filled to the minimum)
    Dec2, Dec3, Dec4, Dec10,
    Pct,         // a percentage: tcDe4 from layout 3.10 on, tcDe2 (maximum 2 less) below
    Pct2,        // tcDe2 in every version
    Unitario,    // a unit value: tcDe10 from layout 2.00 on, tcDe4 below
    Data,        // tcDat
    Hora,        // tcHor
    DataHora,    // date-time with its UTC offset ("YYYY-MM-DDThh:nn:ss-03:00"); see TCampo::fuso
    DataHoraLocal,  // date-time without offset (layouts before 3.00)
    AnoMes,      // "yyyy-mm": written as text, read as the first day of that month
    Codigo,      // a layout code of an enumeration, through the row's conversions
    CodigoInteiro,  // the same, read as a whole number whose decimal text is looked up ("07" as "7")
    CnpjCpf,     // the CNPJ row of a CNPJ/CPF pair: writes the one the digits call for, reads either
    Cpf,         // the CPF row of that pair: left to the CNPJ row
};

// A layout version range [desde, ate).
struct TVersoes {
    double desde = 0;
    double ate = 1e9;
    bool Contem(double versao) const;
};

enum TFlag : uint16_t {
    fQualquerNs = 1,      // read by local name, any namespace prefix
    fZeros = 2,           // CNPJ/CPF pair: zero-filled to 14 or 11 digits
    fSemAjuste = 4,       // written without the text clean-up (accents, blanks, line breaks)
    fForaDoEsquema = 8,   // not in the current schema (leiauteNFe_v4.00.xsd)
    fSemMembro = 16,      // an element of the layout that the model does not hold
    fTamanhoProprio = 32, // the writer's length bounds are its own, not the schema's
    fObrigatorio = 64,    // written as required although the layout lets it out
    fOpcional = 128,      // written as optional although the layout requires it
};

// A member's value as the walks see it.
struct TValor {
    enum Tipo : uint8_t { Vazio, Texto, Inteiro, Fixo, Real, Codigo } tipo = Vazio;
    std::string texto;      // Texto; Codigo: the unknown code kept beside the value, if any
    int64_t inteiro = 0;    // Inteiro; Codigo: the enumeration's ordinal
    double real = 0;        // Real (floating members and date-times)
    plat::Currency fixo;    // Fixo (fixed-point members)
};

// The conversions of a coded row, from the code tables.
struct TConversao {
    std::string_view escrita{}, leitura{};                   // function names, for messages
    std::string (*escrever)(int ordinal) = nullptr;
    int (*lerBusca)(bool& ok, std::string_view texto) = nullptr;   // lookup reading
    int (*lerExato)(std::string_view texto) = nullptr;             // exact, raising reading
};

struct TGrupo;

// One row of a group. Rows are generated; the accessors reach the member of the object the
// walk is on (passed as void*: the typed functions guarantee the class).
struct TCampo {
    C chave;
    G grupo;                 // the group the row belongs to
    TLinha linha;
    TFormato formato;
    std::string_view id{};      // field id of the layout (B02), shown in alerts
    std::string_view tag{};     // element or attribute name
    std::string_view membro{};  // model member, for messages
    std::string_view descricao{};
    int min = 0, max = 0;    // length bounds handed to the typed writer
    int minOcorr = 1, maxOcorr = 1;  // occurrences in the layout; maxOcorr -1: unbounded
    TVersoes escrita, leitura;
    uint16_t flags = 0;
    G sub{};                 // Grupo, Lista, Valores: the group of the child element(s)
    bool temSub = false;
    const TConversao* conversao = nullptr;
    TValor (*obter)(const void* obj) = nullptr;
    void (*gravar)(void* obj, const TValor& valor) = nullptr;
    // DataHora rows: the member that keeps the UTC offset read with the value ("-03:00", or
    // empty when none was read); null for rows without one.
    std::string (*obterFuso)(const void* obj) = nullptr;
    void (*gravarFuso)(void* obj, std::string fuso) = nullptr;
    // Grupo rows: the sub-object (the same object for groups the model flattens).
    void* (*objeto)(void* obj) = nullptr;
    // Lista and Valores rows.
    int (*contar)(const void* obj) = nullptr;
    void* (*item)(void* obj, int indice) = nullptr;
    void* (*novo)(void* obj) = nullptr;

    bool Tem(TFlag f) const { return (flags & f) != 0; }
};

struct TGrupo {
    G chave;
    std::string_view nome;    // the group's key in the table
    std::string_view tag;     // its element name
    std::string_view classe;  // the model class it reads and writes
    std::string_view xsd;     // the schema type it is checked against, for the groups checked from the top
    bool valor = false;       // the single-row group of a Valores row
    std::span<const TCampo> campos;
    // A freshly constructed object of the class, to tell whether an object holds values.
    const void* (*padrao)() = nullptr;
};

const TGrupo& Grupo(G g);
const TCampo& Campo(C c);
std::span<const TGrupo> Grupos();

// Every member of every model class, with the same accessors: a generic view of a note
// (copies, comparisons, tests) that needs no list of members of its own.
struct TMembro {
    std::string_view nome{};
    std::string_view tipo{};    // the table's kind: text, int, fixed, float, date, an enumeration,
                                // group or list
    std::string_view classe{};  // group: its class; list: its item class
    TValor (*obter)(const void* obj) = nullptr;
    void (*gravar)(void* obj, const TValor& valor) = nullptr;
    void* (*objeto)(void* obj) = nullptr;
    int (*contar)(const void* obj) = nullptr;
    void* (*item)(void* obj, int indice) = nullptr;
    void* (*novo)(void* obj) = nullptr;
};
struct TClasse {
    std::string_view nome;
    std::span<const TMembro> membros;
};
std::span<const TClasse> Classes();
const TClasse* Classe(std::string_view nome);

// ---- Writing ----

struct TContextoEscrita {
    TIbiraXmlWriter& w;
    double versao = 4.00;  // infNFe.versao of the note
    std::string uf;        // issuer's state, for the UTC offset of date-times that have none
};

// One row as the writing walk is about to handle it. A rule may change any of these, or
// handle the row itself and set `feito`.
struct TDecisaoEscrita {
    const TCampo& campo;
    TIbiraXmlNode& pai;      // the element the row goes into
    const void* objeto;      // the object the row reads from
    bool escrever = true;    // see EscreverCampos
    bool feito = false;
    // Escolha rows: the key of the first row of the alternative to write.
    C escolha{};
    // Simple rows: what goes to the typed writer.
    TIbiraTipoCampo tipo = TIbiraTipoCampo::tcStr;
    std::string_view id{}, descricao{};  // the row's own (the layout table's)
    // Occurrence handed to the typed writer: 1 required, 0 optional; the row's minimum
    // occurrence unless the row says the writer treats it otherwise.
    int min = 0, max = 0, ocorrencias = 1;
    TIbiraVariant valor{};
    bool ajustarTexto = true;
};
using TRegraEscrita = std::function<void(TDecisaoEscrita&)>;

// Puts the rows of `grupo` into `no`, read from `obj`, in layout order. Simple rows go
// through AddNode; a Grupo row becomes its element filled by the same walk; a Lista row one
// element per item; a Valores row one simple element per item; a block is walked row by
// row, a choice writes one of its alternatives; Externo rows are left to the rule.
// Defaults, which the rule may change before a row is handled:
//  - a row is written when its writing version range holds;
//  - an optional group or block (minimum occurrence 0) only when it holds values, that is
//    when some value differs from a freshly constructed object's or a list has items;
//  - a choice writes its first alternative that holds values (`escolha`); a required
//    choice without any, its first alternative; an optional one, nothing;
//  - a simple row goes with its occurrence (an optional one without value writes nothing,
//    a required one is written even empty, with the typed writer's alert).
void EscreverCampos(TContextoEscrita& ctx, TIbiraXmlNode& no, const TGrupo& grupo, const void* obj,
                    const TRegraEscrita& regra = {});
// Writes one row of `grupo` (a block: the block with its rows) into `no` as EscreverCampos
// would, the rule asked first: what a rule needs to write more than one alternative of a
// choice, or a row in another place than the walk's.
void EscreverLinha(TContextoEscrita& ctx, TIbiraXmlNode& no, const TGrupo& grupo, C chave, const void* obj,
                   const TRegraEscrita& regra = {});
// The group's element (named `tag`, or the group's own tag), made by the writer's
// CreateElement and filled by EscreverCampos.
std::unique_ptr<TIbiraXmlNode> EscreverGrupo(TContextoEscrita& ctx, const TGrupo& grupo, const void* obj,
                                             const TRegraEscrita& regra = {}, std::string_view tag = {});
// The decision the walk would take for a simple row of `obj` (version range, type, sizes,
// value); a rule that writes a row in another place starts from it.
TDecisaoEscrita Decisao(TContextoEscrita& ctx, TIbiraXmlNode& pai, const TCampo& campo, const void* obj);
// Writes one simple row as decided; appends the element to d.pai and returns it (or null).
TIbiraXmlNode* EscreverCampo(TContextoEscrita& ctx, const TDecisaoEscrita& d);
// The alert of a list longer than its limit, as the writers record it.
void AlertaLimite(TContextoEscrita& ctx, const TCampo& lista, int limite, std::string_view descricao);

// ---- Reading ----

struct TContextoLeitura {
    double versao = 4.00;  // infNFe.versao of the note being read
    // One line per code that the tables do not hold (the value is kept with its text), and
    // one per element the reader left unread (AlertarNaoLidos).
    std::vector<std::string> alertas;
    std::string formatoAlerta = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";
    // The elements the walk read: each group element it walked and each element a row took
    // its value from (a row a rule handled counts as read). What a document holds beyond
    // them, the model does not. Kept in reading order (an element may come twice); sorted
    // when asked about.
    std::vector<const xmlNode*> lidos;
};

struct TDecisaoLeitura {
    const TCampo& campo;
    const TIbiraXmlNode& pai;  // the group's element
    void* objeto;              // the object the row fills
    bool ler = true;           // the row's reading version range holds
    bool feito = false;
    const TIbiraXmlNode* no = nullptr;  // Elemento and Grupo rows: the element found, or null
};
using TRegraLeitura = std::function<void(TDecisaoLeitura&)>;

// Fills `obj` from the rows of `grupo` found in `no` (its element), each row whose reading
// range holds (blocks are only a frame here). A simple row is read whether its element
// exists or not: an absent one gives the empty value of its kind (empty text, 0, the zero
// date, or what the reading conversion gives for the empty text). A Grupo row whose element
// is absent leaves its object untouched; a Lista or Valores row appends one new item per
// element, in document order. Coded rows with a lookup reading keep a code the table lacks
// beside the value (TCodigo) and record an alert naming the tag and the code; an exact
// reading raises on it (EIbiraException), as the tables do. A DataHora row also stores the
// UTC offset it read ("Z" as "+00:00"). Dates that do not read raise plat::EConvertError.
void LerCampos(TContextoLeitura& ctx, const TIbiraXmlNode& no, const TGrupo& grupo, void* obj,
               const TRegraLeitura& regra = {});
// Reads one simple row of `no` into `obj` (its element or attribute found as the row says).
void LerCampo(TContextoLeitura& ctx, const TIbiraXmlNode& no, const TCampo& campo, void* obj);
// One alert per element under `no` that the walk did not read (the topmost one of an unread
// subtree), naming its path from `no` ("infNFe/det[2]/imposto/IS/pISEspec") and, for an
// element that holds text only, its text: a value of the document the model does not keep.
void AlertarNaoLidos(TContextoLeitura& ctx, const TIbiraXmlNode& no);

// ---- Values ----

// The UTC offset at the end of a date-time text, as "+hh:mm"/"-hh:mm" ("Z" gives
// "+00:00"); empty when the text carries none.
std::string FusoDoTexto(std::string_view texto);
// The typed writer's value of a fixed-point amount: rounded to `casas` decimals (half away
// from zero) on the fixed-point value itself, so no binary fraction moves the last digit.
double FixoParaCampo(plat::Currency valor, int casas);

// Accessor helpers of the generated rows.
TValor ValorDe(const std::string& v);
TValor ValorDe(int v);
TValor ValorDe(double v);
TValor ValorDe(plat::Currency v);
void Gravar(std::string& m, const TValor& v);
void Gravar(int& m, const TValor& v);
void Gravar(double& m, const TValor& v);
void Gravar(plat::Currency& m, const TValor& v);
TValor ValorDe(const TCodigoBase& v);
void Gravar(TCodigoBase& m, const TValor& v);
template <class E>
    requires std::is_enum_v<E>
TValor ValorDe(E v) {
    TValor r;
    r.tipo = TValor::Codigo;
    r.inteiro = static_cast<int>(v);
    return r;
}
// A plain enumeration member cannot keep an unknown code: it takes the value alone.
template <class E>
    requires std::is_enum_v<E>
void Gravar(E& m, const TValor& v) {
    m = static_cast<E>(v.inteiro);
}

}  // namespace nfe::leiaute
