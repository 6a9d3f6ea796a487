/*
 * Converts between fiscal enumerations and their text codes, and keeps a registry of event-code
 * converters per document type. The table lookups take parallel code and value spans and use only
 * the shorter length. The registry is a function-local static guarded by a mutex; a lookup copies
 * the matching converters under the lock and calls them after releasing it, so a converter may
 * itself register without blocking on the non-recursive mutex.
 */
#include "nfe/codes/codes.h"

#include <charconv>
#include <mutex>
#include <vector>

#include "platform/text.h"

std::string EnumeradoToStr(int valor, std::span<const std::string_view> codigos,
                           std::span<const int> valores) {
    std::string_view resultado;
    // Rows past the shorter span are ignored; when no row matches, the result is empty text.
    const std::size_t n = std::min(codigos.size(), valores.size());
    for (std::size_t i = 0; i < n; ++i)  // no early exit: the last matching row wins
        if (valores[i] == valor) resultado = codigos[i];
    return std::string(resultado);
}

int StrToEnumerado(bool& ok, std::string_view texto, std::span<const std::string_view> codigos,
                   std::span<const int> valores) {
    const std::size_t n = std::min(codigos.size(), valores.size());
    int resultado = -1;
    for (std::size_t i = 0; i < n; ++i)  // no early exit: the last matching row wins
        if (plat::SameText(texto, codigos[i])) resultado = valores[i];
    ok = resultado != -1;
    // On failure the first row's value is the default, and -1 comes back only for empty tables; an
    // unknown text with values {0, 1} gives `ok` false and 0.
    if (!ok && n > 0) resultado = valores[0];
    return resultado;
}

std::string ModeloDFToPrefixo(TpcnModeloDF modelo) {
    return modelo == TpcnModeloDF::moNFCe ? "NFCe" : "NFe";
}

// `ok` is always set true because every double lands in one of the four ranges: 3.5 gives ve310
// and 4.5 gives ve400.
TpcnVersaoDF DblToVersaoDF(bool& ok, double versao) {
    ok = true;
    // Plain double comparisons: the double nearest to 3.10 is not below 3.10.
    if (versao < 3.00) return TpcnVersaoDF::ve200;
    if (versao < 3.10) return TpcnVersaoDF::ve300;
    if (versao < 4.00) return TpcnVersaoDF::ve310;
    return TpcnVersaoDF::ve400;
}

std::string SchemaNFeToStr(TSchemaNFe schema) {
    const std::string_view nome = nfecodes::NomeValor(schema);
    // Drops the first three characters of the enumerator's name; a name of three characters or
    // fewer gives empty text.
    return std::string(nome.size() > 3 ? nome.substr(3) : std::string_view{});
}

TSchemaDFe StrToSchemaDFe(std::string_view texto) {
    // Only the text before the first underscore counts, and "sch" is prefixed unless already
    // there: "nfe_v4.00" becomes "schnfe", which is then matched against the names ignoring case,
    // its position being taken as the enum value.
    std::string nome(texto.substr(0, texto.find('_')));
    if (nome.compare(0, 3, "sch") != 0) nome.insert(0, "sch");
    const auto& nomes = nfecodes::EnumInfo<TSchemaDFe>::names;
    for (std::size_t i = 0; i < nomes.size(); ++i)
        if (plat::SameText(nomes[i], nome)) return static_cast<TSchemaDFe>(i);
    throw plat::Exception("\"" + nome + "\" não é um valor TSchemaDFe válido.");
}

// ---- Event-code converter registry ----

namespace {

// Made on first use with the NF-e converter already in it, so no caller depends on the
// order in which the program's static objects are initialised.
struct Registro {
    std::mutex trava;
    // The NF-e converter is present from construction under "NFE", so any later registration of
    // that name is ignored.
    std::vector<TStrToTpEventoDFe> conversores{{StrToTpEventoNFe, "NFE"}};
};

Registro& RegistroConversores() {
    static Registro registro;
    return registro;
}

}  // namespace

void RegistrarStrToTpEventoDFe(TStrToTpEvento conversor, std::string_view nomeDFe) {
    // Names are kept upper-cased, so "nfe" and "NFE" are the same entry.
    const std::string nome = plat::UpperAscii(nomeDFe);
    Registro& registro = RegistroConversores();
    std::lock_guard lock(registro.trava);
    for (const auto& entrada : registro.conversores)
        if (entrada.NomeDFe == nome) return;  // the first registration of a name stays
    registro.conversores.push_back({conversor, nome});
}

TIbiraTipoEvento StrToTpEventoDFe(bool& ok, std::string_view s, std::string_view nomeDFe) {
    const std::string nome = plat::UpperAscii(nomeDFe);
    std::vector<TStrToTpEvento> encontrados;
    {
        Registro& registro = RegistroConversores();
        std::lock_guard lock(registro.trava);
        for (const auto& entrada : registro.conversores)
            if (entrada.NomeDFe == nome) encontrados.push_back(entrada.StrToTpEventoMethod);
    }
    // Registration refuses duplicate names, so at most one converter runs; with none found, or a
    // null one, the result is teNaoMapeado and `ok` is not written.
    TIbiraTipoEvento resultado = TIbiraTipoEvento::teNaoMapeado;
    for (TStrToTpEvento conversor : encontrados)  // called outside the lock
        if (conversor) resultado = conversor(ok, s);
    return resultado;
}

// ---- Helpers of the generated conversions ----

namespace nfecodes::detail {

std::string Indexado(std::span<const std::string_view> codigos, int valor) {
    // A negative `valor` turns into a very large size_t and so fails the bounds check too, giving
    // empty text.
    const auto i = static_cast<std::size_t>(valor);
    return i < codigos.size() ? std::string(codigos[i]) : std::string();
}

int LerExato(std::string_view texto, std::span<const std::string_view> codigos,
             std::string_view nomeTipo) {
    // Exact, case-sensitive match; the position found is the enum value.
    for (std::size_t i = 0; i < codigos.size(); ++i)
        if (codigos[i] == texto) return static_cast<int>(i);
    throw EIbiraException("Valor string inválido para " + std::string(nomeTipo) + ": " +
                          std::string(texto));
}

std::string TextoNumero(double valor) {
    char buf[32];
    // to_chars without a format gives the shortest text that reads back as the same double, 0.1 as
    // "0.1"; such text fits in 32 bytes.
    const auto r = std::to_chars(buf, buf + sizeof buf, valor);
    return std::string(buf, r.ptr);
}

}  // namespace nfecodes::detail
