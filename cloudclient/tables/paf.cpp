/*
 * Each PAF register's operation is a namespace-scope constant, mostly built by the local
 * factories. Buscar makes a single read, Listar a listing, ListarOle a data-packet copy of an
 * already defined listing, and Salvar a POST of JSON text. Se and Sempre turn an argument name
 * into a query parameter whose value is that argument's placeholder. All hands back the addresses
 * of every constant. Constants in one translation unit are initialized in definition order, so
 * each ListarOle row must stay below the listing it copies.
 */
#include "cloudclient/tables/paf.h"

#include "cloudclient/models/modelos.h"

namespace vq::paf {

namespace {

using B = BodyKind;
using R = ResultKind;

// A bare literal, so adjacent-literal joining builds each path at compile time: EMPRESA "/davD2"
// becomes "paf/v1/empresa/{idEmpresa}/davD2".
#define EMPRESA "paf/v1/empresa/{idEmpresa}"

// The read of one register: the answer's object, or the model at its constructor values.
Operation Buscar(const char* name, Builder builder, std::string path, std::vector<Param> query = {}) {
    // absentGivesDefault yields the model at its constructor values when the answer has no object.
    // requestBeforePath builds the request, and a login it needs, before the address.
    return Operation{.name = name, .builder = builder, .path = std::move(path), .query = std::move(query),
                     .result = R::Model, .absentGivesDefault = true, .requestBeforePath = true};
}

// A listing: as a list of models, or as the data packet of its table.
Operation Listar(const char* name, Builder builder, std::string path, std::vector<Param> query = {}) {
    // Only the result kind separates a listing from its data-packet twin; everything else is
    // shared through ListarOle.
    return Operation{.name = name, .builder = builder, .path = std::move(path), .query = std::move(query),
                     .result = R::List, .requestBeforePath = true};
}
// Copies the whole listing, so the path, builder, query filters and request order stay identical;
// only the name, the result kind and the table it fills change. For example, DAVD2ListarOle keeps
// D2's two always-sent dates.
Operation ListarOle(const char* name, const Operation& listar, const TDefinicaoTabela& (*tabela)()) {
    Operation ole = listar;
    ole.name = name;
    ole.result = R::DataPacket;
    ole.tabela = tabela;
    return ole;
}

// POST of a register's JSON text.
Operation Salvar(const char* name, Builder builder, std::string path) {
    // The body is the register's JSON text as given; no result kind is set here.
    return Operation{.name = name, .builder = builder, .verb = Verb::Post, .path = std::move(path),
                     .body = B::Text, .requestBeforePath = true};
}

// Se("dataFim") gives {"dataFim", "{dataFim}", When::NotEmpty}, so an unset filter leaves the
// query entirely.
Param Se(const char* name) { return {name, std::string("{") + name + "}", When::NotEmpty}; }
// The same pair without a condition; it is used for the dates these rows must always send.
Param Sempre(const char* name) { return {name, std::string("{") + name + "}"}; }

}  // namespace

// Company and developer company (the latter needs no company id).

const Operation EmpresaBuscar = Buscar("PAF.Empresa.Buscar", Builder::NFCe, EMPRESA);
// The path has no {idEmpresa}, so this read does not depend on a company id.
const Operation EmpresaDesenvolvedoraBuscar =
    Buscar("PAF.EmpresaDesenvolvedora.Buscar", Builder::NFCe, "paf/v1/empresaDesenvolvedora");

// DAV documents (D2), their items (D3) and item changes (D4). D2's period is always sent.

const Operation DAVD2Buscar = Buscar("PAF.DAVD2.Buscar", Builder::NFCe, EMPRESA "/davD2/{numeroDAV}");
// Both period dates use Sempre, so this listing always sends a period, even an empty one.
const Operation DAVD2Listar =
    Listar("PAF.DAVD2.Listar", Builder::NFCe, EMPRESA "/davD2", {Sempre("dataDAVInicio"), Sempre("dataDAVFim")});
const Operation DAVD2ListarOle = ListarOle("PAF.DAVD2.ListarOle", DAVD2Listar, TabelaPAFDAVD2);
const Operation DAVD2Salvar = Salvar("PAF.DAVD2.Salvar", Builder::NFCe, EMPRESA "/davD2");

const Operation DAVD3Buscar = Buscar("PAF.DAVD3.Buscar", Builder::NFCe, EMPRESA "/davD3/{numeroDAV}/{id}");
// The query key "_id" differs from the argument "id", so it is written out instead of using Se,
// which uses one name for both.
const Operation DAVD3Listar =
    Listar("PAF.DAVD3.Listar", Builder::NFCe, EMPRESA "/davD3",
           {Se("numeroDAV"), {"_id", "{id}", When::NotEmpty}, Se("dataInclusaoItemInicio"), Se("dataInclusaoItemFim")});
const Operation DAVD3ListarOle = ListarOle("PAF.DAVD3.ListarOle", DAVD3Listar, TabelaPAFDAVD3);
const Operation DAVD3Salvar = Salvar("PAF.DAVD3.Salvar", Builder::NFCe, EMPRESA "/davD3");

// Same shape as D3, with the change dates as the period filter.
const Operation DAVD4Buscar = Buscar("PAF.DAVD4.Buscar", Builder::NFCe, EMPRESA "/davD4/{numeroDAV}/{id}");
const Operation DAVD4Listar =
    Listar("PAF.DAVD4.Listar", Builder::NFCe, EMPRESA "/davD4",
           {Se("numeroDAV"), {"_id", "{id}", When::NotEmpty}, Se("dataAlteracaoInicio"), Se("dataAlteracaoFim")});
const Operation DAVD4ListarOle = ListarOle("PAF.DAVD4.ListarOle", DAVD4Listar, TabelaPAFDAVD4);
const Operation DAVD4Salvar = Salvar("PAF.DAVD4.Salvar", Builder::NFCe, EMPRESA "/davD4");

// PAF files of a period.

const Operation ArquivoListar = Listar("PAF.Arquivo.Listar", Builder::NFCe, EMPRESA "/arquivo",
                                       {Se("dataInicio"), Se("dataFim"), Se("tipo")});
// Inherits ArquivoListar's three optional filters.
const Operation ArquivoListarOle = ListarOle("PAF.Arquivo.ListarOle", ArquivoListar, TabelaPAFArquivo);

// Sent past the hooks: an HTTP error keeps its default text, and the answer is ignored.
const Operation ArquivoGerar{
    .name = "PAF.Arquivo.Gerar",
    .builder = Builder::NFCe,
    .verb = Verb::Post,
    .path = EMPRESA "/arquivo",
    .headers = {{"reprocessar", "{reprocessar}"}},
    .body = B::Text,
    .send = Send::Direct,
    .requestBeforePath = true,
};

// Unlike the other rows, requestBeforePath is left unset, so the address, with "tipo" and both
// dates as path segments, is worked out before the request. The answer is taken as a plain-text
// file.
const Operation ArquivoDownload{
    .name = "PAF.Arquivo.Download",
    .builder = Builder::NFCe,
    .path = EMPRESA "/arquivo/{tipo}/{dataInicio}/{dataFim}",
    .accept = "text/plain",
    .result = R::File,
};

// Stock (E2) and goods (P2) carry the NFC-e environment; payments (A2), notes (J1, J2) and
// totals (Z4, Z9) the NFS-e one.

const Operation EstoqueE2Buscar =
    Buscar("PAF.EstoqueE2.Buscar", Builder::NFCe, EMPRESA "/estoqueE2/{id}/{dataEstoque}");
// The stock date is always sent, as the list's only filter.
const Operation EstoqueE2Listar =
    Listar("PAF.EstoqueE2.Listar", Builder::NFCe, EMPRESA "/estoqueE2", {Sempre("dataEstoque")});
const Operation EstoqueE2ListarOle = ListarOle("PAF.EstoqueE2.ListarOle", EstoqueE2Listar, TabelaPAFEstoqueE2);
const Operation EstoqueE2Salvar = Salvar("PAF.EstoqueE2.Salvar", Builder::NFCe, EMPRESA "/estoqueE2");

// Builder::NFSe is what separates A2, J1, J2, Z4 and Z9 from the NFC-e rows.
const Operation PagamentoA2Listar = Listar("PAF.PagamentoA2.Listar", Builder::NFSe, EMPRESA "/pagamentoA2",
                                           {Se("dataInicio"), Se("dataFim"), Se("meioPagamento")});
const Operation PagamentoA2ListarOle =
    ListarOle("PAF.PagamentoA2.ListarOle", PagamentoA2Listar, TabelaPAFPagamentoA2);

const Operation MercadoriaP2Buscar = Buscar("PAF.MercadoriaP2.Buscar", Builder::NFCe, EMPRESA "/mercadoriaP2/{id}");
// No query list, so this listing sends no filters.
const Operation MercadoriaP2Listar = Listar("PAF.MercadoriaP2.Listar", Builder::NFCe, EMPRESA "/mercadoriaP2");
const Operation MercadoriaP2ListarOle =
    ListarOle("PAF.MercadoriaP2.ListarOle", MercadoriaP2Listar, TabelaPAFMercadoriaP2);
const Operation MercadoriaP2Salvar = Salvar("PAF.MercadoriaP2.Salvar", Builder::NFCe, EMPRESA "/mercadoriaP2");

// J1 and J2 share the same five optional filters and differ only in path and name.
const Operation NFCeEmitidaJ1Listar =
    Listar("PAF.NFCeEmitidaJ1.Listar", Builder::NFSe, EMPRESA "/nfceEmitidaJ1",
           {Se("dataEmissaoInicio"), Se("dataEmissaoFim"), Se("serie"), Se("chaveEletronica"), Se("numeroNota")});
const Operation NFCeEmitidaJ1ListarOle =
    ListarOle("PAF.NFCeEmitidaJ1.ListarOle", NFCeEmitidaJ1Listar, TabelaPAFNFCeEmitidaJ1);

// Contingency twin of J1 on its own path.
const Operation NFCeContingenciaJ2Listar =
    Listar("PAF.NFCeContingenciaJ2.Listar", Builder::NFSe, EMPRESA "/nfceContingenciaJ2",
           {Se("dataEmissaoInicio"), Se("dataEmissaoFim"), Se("serie"), Se("chaveEletronica"), Se("numeroNota")});
const Operation NFCeContingenciaJ2ListarOle =
    ListarOle("PAF.NFCeContingenciaJ2.ListarOle", NFCeContingenciaJ2Listar, TabelaPAFNFCeContingenciaJ2);

// Only the emission period filters the totals, each date sent only when set.
const Operation TotalizacaoVendasZ4Listar = Listar("PAF.TotalizacaoVendasZ4.Listar", Builder::NFSe,
                                                   EMPRESA "/totalizacaoVendasZ4",
                                                   {Se("dataEmissaoInicio"), Se("dataEmissaoFim")});
const Operation TotalizacaoVendasZ4ListarOle =
    ListarOle("PAF.TotalizacaoVendasZ4.ListarOle", TotalizacaoVendasZ4Listar, TabelaPAFTotalizacaoVendasZ4);

// Both dates always go, 0 as 1899-12-30.
const Operation TotalizacaoArquivoZ9Buscar =
    Buscar("PAF.TotalizacaoArquivoZ9.Buscar", Builder::NFSe, EMPRESA "/totalizacaoArquivoZ9",
           {Sempre("dataEmissaoInicio"), Sempre("dataEmissaoFim")});

// Builds a new vector on each call, holding one pointer per constant defined above, 35 in all,
// grouped by register. A new row needs a line here too or callers of All will not see it.
std::vector<const Operation*> All() {
    return {&EmpresaBuscar,
            &EmpresaDesenvolvedoraBuscar,
            &DAVD2Buscar,
            &DAVD2Listar,
            &DAVD2ListarOle,
            &DAVD2Salvar,
            &DAVD3Buscar,
            &DAVD3Listar,
            &DAVD3ListarOle,
            &DAVD3Salvar,
            &DAVD4Buscar,
            &DAVD4Listar,
            &DAVD4ListarOle,
            &DAVD4Salvar,
            &ArquivoListar,
            &ArquivoListarOle,
            &ArquivoGerar,
            &ArquivoDownload,
            &EstoqueE2Buscar,
            &EstoqueE2Listar,
            &EstoqueE2ListarOle,
            &EstoqueE2Salvar,
            &PagamentoA2Listar,
            &PagamentoA2ListarOle,
            &MercadoriaP2Buscar,
            &MercadoriaP2Listar,
            &MercadoriaP2ListarOle,
            &MercadoriaP2Salvar,
            &NFCeEmitidaJ1Listar,
            &NFCeEmitidaJ1ListarOle,
            &NFCeContingenciaJ2Listar,
            &NFCeContingenciaJ2ListarOle,
            &TotalizacaoVendasZ4Listar,
            &TotalizacaoVendasZ4ListarOle,
            &TotalizacaoArquivoZ9Buscar};
}

}  // namespace vq::paf
