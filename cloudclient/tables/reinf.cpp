/*
 * Each Reinf operation is a namespace-scope constant. Row is the base factory and fixes
 * Builder::Reinf, verb, path, result and request order. Post adds a compact JSON body, and Gravar
 * turns a Post into an id update. Lancamentos and Fechamentos stamp out the same group of rows for
 * each entry client and each period series, named "Reinf.<group>.<operation>". All flattens the
 * single constants and the grouped rows into one pointer list.
 */
#include "cloudclient/tables/reinf.h"

#include "cloudclient/models/modelos.h"

namespace vq::reinf {

namespace {

using B = BodyKind;
using R = ResultKind;

// Nested macros expand to joined literals: ENTIDADES becomes "reinf/v1/empresa/{idEmpresa}"
// "/entidadeLigada", one path.
#define EMPRESA "reinf/v1/empresa/{idEmpresa}"
#define ENTIDADES EMPRESA "/entidadeLigada"
#define TRANSMISSOES EMPRESA "/transmissao"
#define EVENTOS EMPRESA "/transmissaoEvento"
#define R1000 EMPRESA "/transmissaoR1000"

// requestBeforePath defaults to false, so rows that do not pass true work out their address before
// building the request.
Operation Row(const char* name, Verb verb, std::string path, R result, bool requestBeforePath = false) {
    return Operation{.name = name, .builder = Builder::Reinf, .verb = verb, .path = std::move(path),
                     .result = result, .requestBeforePath = requestBeforePath};
}

// A POST of a model's JSON object, made before the request.
Operation Post(const char* name, std::string path, R result, bool requestBeforePath) {
    // Post only adds the body kind; the result and request order come through from the caller.
    Operation op = Row(name, Verb::Post, std::move(path), result, requestBeforePath);
    op.body = B::CompactJson;
    return op;
}

// Gravar: the "id" the service answers, when it answers an object; an object without it
// gives an empty id.
Operation Gravar(const char* name, std::string path) {
    // The result updates the caller's id from the answer's "id" member.
    Operation op = Post(name, std::move(path), R::IdUpdate, true);
    op.idMember = "id";
    op.idOptional = true;
    return op;
}

// For cliente "LancamentoFederal" the rows are named "Reinf.LancamentoFederal.Gravar",
// "...Excluir" and so on. Excluir and Buscar address one entry as path + "/{id}", while Gravar and
// Listar use the bare path.
LancamentoRows Lancamentos(const std::string& cliente, const std::string& path) {
    const std::string nome = "Reinf." + cliente + ".";
    LancamentoRows rows{
        .Gravar = Gravar((nome + "Gravar").c_str(), path),
        .Excluir = Row((nome + "Excluir").c_str(), Verb::Delete, path + "/{id}", R::None, true),
        .Buscar = Row((nome + "Buscar").c_str(), Verb::Get, path + "/{id}", R::Model, true),
        .Listar = Row((nome + "Listar").c_str(), Verb::Get, path, R::ListOrNone, true),
    };
    // Set after construction because Row takes no such flag: a read without an object gives the
    // default model.
    rows.Buscar.absentGivesDefault = true;
    // Both emission dates are optional filters, each dropped when empty.
    rows.Listar.query = {{"dataEmissaoInicio", "{dataEmissaoInicio}", When::NotEmpty},
                         {"dataEmissaoFim", "{dataEmissaoFim}", When::NotEmpty}};
    return rows;
}

// The state of a period's closing or reopening; without an object in the answer, the model
// at its constructor values.
FechamentoRows Fechamentos(const std::string& serie) {
    // For serie "R2000" the paths are ".../fechamentoR2000/ano/{ano}/mes/{mes}" for Consulta,
    // ".../fechamentoR2000" for Fechamento and ".../reaberturaR2000" for Reabertura. All three
    // build the address before the request.
    const std::string nome = "Reinf.FechamentoReabertura" + serie + ".";
    FechamentoRows rows{
        .Consulta = Row((nome + "Consulta").c_str(), Verb::Get, EMPRESA "/fechamento" + serie + "/ano/{ano}/mes/{mes}",
                        R::Model),
        .Fechamento = Post((nome + "Fechamento").c_str(), EMPRESA "/fechamento" + serie, R::Model, false),
        .Reabertura = Post((nome + "Reabertura").c_str(), EMPRESA "/reabertura" + serie, R::Model, false),
    };
    // One loop gives all three rows the default model for an answer without an object.
    for (Operation* op : {&rows.Consulta, &rows.Fechamento, &rows.Reabertura}) op->absentGivesDefault = true;
    return rows;
}

}  // namespace

// Linked entities. Incluir reads the answered object, when there is one, into the caller's
// entity.

const Operation EntidadeLigadaIncluir = Post("Reinf.EntidadeLigada.Incluir", ENTIDADES, R::ModelOrNone, true);
// No requestBeforePath: the address, with the document number, comes before the request.
const Operation EntidadeLigadaExcluir =
    Row("Reinf.EntidadeLigada.Excluir", Verb::Delete, ENTIDADES "/{numeroDocumento}", R::ModelOrNone);
const Operation EntidadeLigadaBuscar =
    Row("Reinf.EntidadeLigada.Buscar", Verb::Get, ENTIDADES "/{numeroDocumento}", R::ModelOrNone);
// Unlike Excluir and Buscar, the listing builds the request first.
const Operation EntidadeLigadaListar = Row("Reinf.EntidadeLigada.Listar", Verb::Get, ENTIDADES, R::ListOrNone, true);

// The listing's rows appended to the caller's table; a listing that returns none adds none.
const Operation EntidadeLigadaListarDataSet{
    .name = "Reinf.EntidadeLigada.ListarDataSet",
    .builder = Builder::Reinf,
    .path = ENTIDADES,
    .result = R::RowsAppended,
    .absentGivesDefault = true,
    .tabela = TabelaReinfEntidadeLigada,
    .requestBeforePath = true,
};

// Income statements and entries.

const Operation InformeRendimentoGravar = Gravar("Reinf.InformeRendimento.Gravar", EMPRESA "/informeRendimento");
// Listing with no filters, request first.
const Operation InformeRendimentoListar =
    Row("Reinf.InformeRendimento.Listar", Verb::Get, EMPRESA "/informeRendimento", R::ListOrNone, true);

// Two clients with the same four rows, differing only in name prefix and path segment.
const LancamentoRows LancamentoFederal = Lancamentos("LancamentoFederal", EMPRESA "/lancamentoFederal");
const LancamentoRows LancamentoPrevidenciario =
    Lancamentos("LancamentoPrevidenciario", EMPRESA "/lancamentoPrevidenciario");

// Both dates always go, 0 as 1899-12-30.
const Operation ResumoLancamentosListar{
    .name = "Reinf.ResumoLancamentos.Listar",
    .builder = Builder::Reinf,
    .path = EMPRESA "/resumoLancamentos",
    .query = {{"dataApuracaoInicio", "{dataApuracaoInicio}"}, {"dataApuracaoFim", "{dataApuracaoFim}"}},
    .result = R::ListOrNone,
    .requestBeforePath = true,
};

// Period closing and reopening.

const FechamentoRows FechamentoReaberturaR2000 = Fechamentos("R2000");
// Same three rows as R2000, on the R4000 paths.
const FechamentoRows FechamentoReaberturaR4000 = Fechamentos("R4000");

// Transmissions and their events.

const Operation TransmissaoTransmitirPeriodo{
    .name = "Reinf.Transmissao.TransmitirPeriodo",
    .builder = Builder::Reinf,
    .verb = Verb::Post,
    .path = TRANSMISSOES,
    .headers = {{"filialNumeroDocumento", "{filialNumeroDocumento}", When::NotBlank}},
    .body = B::CompactJson,
    .result = R::ModelOrNone,
    .requestBeforePath = true,
};

// Address first; the id is a path segment.
const Operation TransmissaoConsultar =
    Row("Reinf.Transmissao.Consultar", Verb::Get, TRANSMISSOES "/{id}", R::ModelOrNone);

// Both dates are optional, unlike the summary's always-sent pair.
const Operation TransmissaoListar{
    .name = "Reinf.Transmissao.Listar",
    .builder = Builder::Reinf,
    .path = TRANSMISSOES,
    .query = {{"dataInicio", "{dataInicio}", When::NotEmpty}, {"dataFim", "{dataFim}", When::NotEmpty}},
    .result = R::ListOrNone,
    .requestBeforePath = true,
};

// Entries of one event are reached through its transmission: the path needs both ids.
const Operation TransmissaoLancamentosFederais =
    Row("Reinf.Transmissao.LancamentosFederais", Verb::Get,
        TRANSMISSOES "/{idTransmissao}/transmissaoEvento/{idEvento}/lancamentoFederal", R::ListOrNone);
const Operation TransmissaoLancamentosPrevidenciarios =
    Row("Reinf.Transmissao.LancamentosPrevidenciarios", Verb::Get,
        TRANSMISSOES "/{idTransmissao}/transmissaoEvento/{idEvento}/lancamentoPrevidenciario", R::ListOrNone);

// Direct event paths need only the event id, not the transmission's.
const Operation TransmissaoEventoConsultar =
    Row("Reinf.TransmissaoEvento.Consultar", Verb::Get, EVENTOS "/{idEvento}", R::ModelOrNone);
const Operation TransmissaoEventoExcluir =
    Row("Reinf.TransmissaoEvento.Excluir", Verb::Delete, EVENTOS "/{idEvento}", R::ModelOrNone);
const Operation TransmissaoEventoLancamentosFederais =
    Row("Reinf.TransmissaoEvento.LancamentosFederais", Verb::Get, EVENTOS "/{idEvento}/lancamentoFederal",
        R::ListOrNone);
const Operation TransmissaoEventoLancamentosPrevidenciarios =
    Row("Reinf.TransmissaoEvento.LancamentosPrevidenciarios", Verb::Get, EVENTOS "/{idEvento}/lancamentoPrevidenciario",
        R::ListOrNone);

// Taxpayer registration.

const Operation TransmissaoR1000Incluir = Post("Reinf.TransmissaoR1000.Incluir", R1000, R::ModelOrNone, true);
// Address first, like the other single-item R1000 rows.
const Operation TransmissaoR1000Consultar =
    Row("Reinf.TransmissaoR1000.Consultar", Verb::Get, R1000 "/{id}", R::ModelOrNone);

// "periodoExato" goes as a header with no condition, and the address is worked out before the
// request.
const Operation TransmissaoR1000ConsultarPeriodo{
    .name = "Reinf.TransmissaoR1000.ConsultarPeriodo",
    .builder = Builder::Reinf,
    .path = R1000 "/ano/{ano}/mes/{mes}",
    .headers = {{"periodoExato", "{periodoExato}"}},
    .result = R::ModelOrNone,
};

// The period only gives the address: no body.
const Operation TransmissaoR1000Excluir =
    Row("Reinf.TransmissaoR1000.Excluir", Verb::Delete, R1000 "/ano/{ano}/mes/{mes}", R::ModelOrNone);
// Made with Row rather than Post, so no body kind is set here.
const Operation TransmissaoR1000Importar =
    Row("Reinf.TransmissaoR1000.Importar", Verb::Post, R1000 "/importacao", R::ModelOrNone);

// Returns a new list each call: the single constants and the grouped rows, 36 pointers in all.
std::vector<const Operation*> All() {
    std::vector<const Operation*> all = {&EntidadeLigadaIncluir, &EntidadeLigadaExcluir,   &EntidadeLigadaBuscar,
                                         &EntidadeLigadaListar,  &EntidadeLigadaListarDataSet,
                                         &InformeRendimentoGravar, &InformeRendimentoListar};
    // Each group's rows are added in their struct's field order, federal before social-security.
    for (const LancamentoRows* l : {&LancamentoFederal, &LancamentoPrevidenciario})
        for (const Operation* op : {&l->Gravar, &l->Excluir, &l->Buscar, &l->Listar}) all.push_back(op);
    all.push_back(&ResumoLancamentosListar);
    // Same pattern for the two period series, R2000 first.
    for (const FechamentoRows* f : {&FechamentoReaberturaR2000, &FechamentoReaberturaR4000})
        for (const Operation* op : {&f->Consulta, &f->Fechamento, &f->Reabertura}) all.push_back(op);
    for (const Operation* op :
         {&TransmissaoTransmitirPeriodo, &TransmissaoConsultar, &TransmissaoListar, &TransmissaoLancamentosFederais,
          &TransmissaoLancamentosPrevidenciarios, &TransmissaoEventoConsultar, &TransmissaoEventoExcluir,
          &TransmissaoEventoLancamentosFederais, &TransmissaoEventoLancamentosPrevidenciarios,
          &TransmissaoR1000Incluir, &TransmissaoR1000Consultar, &TransmissaoR1000ConsultarPeriodo,
          &TransmissaoR1000Excluir, &TransmissaoR1000Importar})
        all.push_back(op);
    return all;
}

}  // namespace vq::reinf
