#pragma once
// The code tables of the NF-e layout: every coded field is held as a value of a scoped
// enumeration and travels in the XML as the layout's code text.
//
// `<Name>ToStr` writes a value as its code and `StrTo<Name>` reads a code back. Two kinds
// of tables exist and the readers depend on their rules:
//  - indexed: one code per value in value order. The writing never fails; the exact
//    reading `StrTo<Name>(text)` compares exactly and raises EIbiraException
//    "Valor string inválido para <Type>: <text>" for a text that no value holds;
//  - lookup: rows (code, value) in a fixed order. `StrTo<Name>(ok, text)` compares without
//    regard to letter case, keeps the last matching row, and for a text that no row holds
//    returns the first row's value with ok false; it never raises. The writing gives the
//    code of the last row holding the value, or the empty text.
// A few lookup tables hold the value 255 for "not set" (modBCST, motDesICMS, tBand), so
// those enumerations may carry 255, which is not one of their declared values.
//
// The enumerations, tables and table-driven conversions are generated at build time from
// code_tables.txt (codes_generated.h); this header adds the generic routines, the
// conversions that are not one code per value and the event-code converter registry.
#include <span>
#include <string>
#include <string_view>

#include "nfe/codes/codes_generated.h"
#include "nfe/exception.h"

// ---- Generic lookup routines (values travel as their ordinals) ----

// The code of the last row whose value is `valor`; the empty text when no row holds it.
std::string EnumeradoToStr(int valor, std::span<const std::string_view> codigos,
                           std::span<const int> valores);
// The value of the last row whose code equals `texto` ignoring letter case (ok true);
// when none does, the first row's value and ok false. The text is not trimmed.
int StrToEnumerado(bool& ok, std::string_view texto, std::span<const std::string_view> codigos,
                   std::span<const int> valores);

// ---- Conversions that are not one code per value ----

// "NFCe" for moNFCe, "NFe" for every other value: the prefix of service keys and file names.
std::string ModeloDFToPrefixo(TpcnModeloDF modelo);
// The layout version of a number: below 3.00 ve200, below 3.10 ve300, below 4.00 ve310,
// else ve400 (3.10 itself is ve310). Every number gives a result; ok is set to true.
TpcnVersaoDF DblToVersaoDF(bool& ok, double versao);
// The base of a schema file name: the value's name without its leading "sch"
// (schconsSitNFe gives "consSitNFe").
std::string SchemaNFeToStr(TSchemaNFe schema);
// The schema of a distributed document from its schema text ("resNFe_v1.01.xsd",
// "procEventoNFe", "schprocnfe"): the part before the first "_", "sch" put in front when
// the text does not start with it, then the value of that name ignoring letter case.
// Raises plat::Exception "\"<name>\" não é um valor TSchemaDFe válido." when none has it.
TSchemaDFe StrToSchemaDFe(std::string_view texto);

// ---- Event-code converters per fiscal document ----

// Reads an event code (tpEvento) of one document family.
using TStrToTpEvento = TIbiraTipoEvento (*)(bool& ok, std::string_view s);

struct TStrToTpEventoDFe {
    TStrToTpEvento StrToTpEventoMethod = nullptr;
    std::string NomeDFe;  // the document name in upper case
};

// Adds a converter under a document name (upper-cased); the first registration of a
// name stays. The NF-e converter is registered under "NFe" before any use.
void RegistrarStrToTpEventoDFe(TStrToTpEvento conversor, std::string_view nomeDFe);
// Reads an event code with the converter registered under the document name (any letter
// case). An unknown name gives teNaoMapeado and leaves ok as it was.
TIbiraTipoEvento StrToTpEventoDFe(bool& ok, std::string_view s, std::string_view nomeDFe);

namespace nfecodes {

// The name of a value ("taProducao"); the empty text for a value outside the declared ones.
template <class E>
std::string_view NomeValor(E valor) {
    const auto& nomes = EnumInfo<E>::names;
    const auto i = static_cast<std::size_t>(valor);
    return i < nomes.size() ? nomes[i] : std::string_view{};
}

// Every table-driven conversion by name, with its input and output as ordinals and texts;
// lets a checker run each conversion against the rows of the tables.
struct Conversao {
    enum Tipo { EscritaIndexada, EscritaBusca, EscritaCasos, LeituraBusca, LeituraExata };
    std::string_view nome;
    std::string_view tipo;  // the enumeration ("int" for a case table)
    Tipo forma;
    std::string (*escrever)(int valor);                  // writings (numbers and values as text)
    int (*lerBusca)(bool& ok, std::string_view texto);   // lookup readings
    int (*lerExata)(std::string_view texto);             // exact readings
};
std::span<const Conversao> Catalogo();

namespace detail {
std::string Indexado(std::span<const std::string_view> codigos, int valor);
int LerExato(std::string_view texto, std::span<const std::string_view> codigos,
             std::string_view nomeTipo);
std::string TextoNumero(double valor);
}  // namespace detail

}  // namespace nfecodes
