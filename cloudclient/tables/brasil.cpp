/*
 * Defines every request the company registry accepts as a constant Operation record, and lists
 * them all in All(). Each record sets a name, the arguments that must be present, the builder, the
 * verb, a path template and, where needed, fixed or placeholder-filled headers and query
 * parameters, an Accept type, a body kind and a result kind; any field left out keeps Operation's
 * default. Path templates are assembled from the macros below by adjacent string-literal
 * concatenation. "{name}" placeholders in them name the call's arguments. Nothing in this file
 * sends a request.
 */
#include "cloudclient/tables/brasil.h"

#include "cloudclient/models/modelos.h"

namespace vq::brasil {

namespace {

using B = BodyKind;
using R = ResultKind;

// Adjacent literals join at compile time, so EMPRESA "/{id}" becomes
// "velquarine_brasil/v1/empresa/{id}". The company operations therefore address a company by the
// "id" argument, never by "{idEmpresa}".
#define EMPRESA "velquarine_brasil/v1/empresa"
// CONTAS "/{idConta}" expands to "velquarine_brasil/v1/empresa/{idEmpresa}/conta/{idConta}". Both
// inserted values are path parameters, so TRestRequest percent-encodes them.
#define CONTAS "velquarine_brasil/v1/empresa/{idEmpresa}/conta"
// Ends in "/" so that a register name is appended bare: REGISTRO "imposto" gives
// "velquarine_brasil/v1/empresa/{idEmpresa}/imposto".
#define REGISTRO "velquarine_brasil/v1/empresa/{idEmpresa}/"
// The query is written into the path itself. TRestRequest sends this literal text as written and
// percent-encodes only the inserted dates. "{inicial}" is required by both log listings; the
// bracketed part carries "{final}".
#define CONTA_LOG \
    "velquarine_brasil/v1/empresa/{idEmpresa}/contaLog?dataEncerramentoInicial={inicial}[&dataEncerramentoFinal={final}]"
// A tax rule by its codes: every code goes inside the path, the later ones joined by "/".
#define REGRA_POR_CODIGOS REGISTRO "regraFiscal?ncm={ncm}[/cest={cest}][/nbs={nbs}]"

// An empty id would address the registry's list of companies, not one of them.
const Required kIdEmpresa{"id", "Id da empresa não informado."};
// Every operation on REGRA_POR_CODIGOS requires this: Alterar, Buscar, Excluir and
// ListarRegraPorNCM. "cest" and "nbs" have no Required entry.
const Required kNcm{"ncm", "NCM vazio ou não informado."};
// Uses the same argument name "id" as kIdEmpresa but has its own message. Only the two rule
// operations on "regraFiscal/{id}" use it.
const Required kIdRegra{"id", "O Id da regra deve ser informado."};
// Gives page 1 with 1000 rows. RegraFiscalListarRegraPorNCM uses this vector, while
// RegraFiscalListar writes the same two pairs inline ahead of its own filters.
const std::vector<Param> kPagina = {{"page", "1"}, {"pageSize", "1000"}};

// Builds the three emission operations, which differ only in name and in the value of the "modelo"
// header. Each posts a compact JSON body to
// "velquarine_brasil/v1/empresa/{idEmpresa}/conta/emissao".
Operation Emissao(const char* name, const char* modelo) {
    return Operation{
        .name = name,
        .builder = Builder::NFSe,
        .verb = Verb::Post,
        .path = CONTAS "/emissao",
        .headers = {{"modelo", modelo}},
        .body = B::CompactJson,
    };
}

}  // namespace

// Company and certificate.

const Operation EmpresaIncluir{
    .name = "Brasil.Empresa.Incluir",
    .builder = Builder::NFSe,
    .verb = Verb::Post,
    .path = EMPRESA,
    .body = B::Text,
    .result = R::IdUpdate,
};

// Designated initializers must appear in the order in which Operation declares its members, so a
// field added to any record here goes in that order ("required" before "builder", "builder" before
// "verb"). No result kind is set, so Operation's default applies.
const Operation EmpresaAlterar{
    .name = "Brasil.Empresa.Alterar",
    .required = {kIdEmpresa},
    .builder = Builder::NFSe,
    .verb = Verb::Put,
    .path = EMPRESA "/{id}",
    .body = B::Text,
};

// No verb is given, so Operation's default verb applies, as it does for every lookup and listing
// in this file.
const Operation EmpresaConsultar{
    .name = "Brasil.Empresa.Consultar",
    .required = {kIdEmpresa},
    .builder = Builder::NFSe,
    .path = EMPRESA "/{id}",
    .result = R::Model,
};

// Reads the same "certificadoDigital" address that EmpresaEnviarCertificado posts a text body to;
// only the verb, body and result differ.
const Operation EmpresaInfoCertificado{
    .name = "Brasil.Empresa.InfoCertificado",
    .required = {kIdEmpresa},
    .builder = Builder::NFSe,
    .path = EMPRESA "/{id}/certificadoDigital",
    .result = R::Model,
};

const Operation EmpresaEnviarCertificado{
    .name = "Brasil.Empresa.EnviarCertificado",
    .required = {kIdEmpresa},
    .builder = Builder::NFSe,
    .verb = Verb::Post,
    .path = EMPRESA "/{id}/certificadoDigital",
    .body = B::Text,
};

const Operation EmpresaEnviarLogoTipo{
    .name = "Brasil.Empresa.EnviarLogoTipo",
    .required = {kIdEmpresa},
    .builder = Builder::NFSe,
    .verb = Verb::Post,
    .path = EMPRESA "/{id}/logotipo",
    .body = B::Text,
};

// Lives under "vqmanager/v1" instead of "velquarine_brasil/v1" and has no placeholder, so it
// requires no argument.
const Operation EmpresaListAll{
    .name = "Brasil.Empresa.ListAll",
    .builder = Builder::NFSe,
    .path = "vqmanager/v1/empresa",
    .result = R::List,
};

// Uses the same prefix as EmpresaListAll, narrowed by the literal segments "brasil/nfse".
const Operation EmpresaListNFSe{
    .name = "Brasil.Empresa.ListNFSe",
    .builder = Builder::NFSe,
    .path = "vqmanager/v1/empresa/brasil/nfse",
    .result = R::List,
};

// System users.

const Operation UsuarioSistemaGravar{
    .name = "Brasil.UsuarioSistema.Gravar",
    .builder = Builder::NFSe,
    .verb = Verb::Post,
    .path = "velquarine_brasil/v1/empresa/{idEmpresa}/usuarioSistema",
    .body = B::Text,
    .requestBeforePath = true,
};

// Matches UsuarioSistemaGravar except for the "vqmanager" prefix and the name; both set
// requestBeforePath.
const Operation UsuarioSistemaGravarVqManager{
    .name = "Brasil.UsuarioSistema.GravarVqManager",
    .builder = Builder::NFSe,
    .verb = Verb::Post,
    .path = "vqmanager/v1/empresa/{idEmpresa}/usuarioSistema",
    .body = B::Text,
    .requestBeforePath = true,
};

// Unlike the two writes above, its path has no "{idEmpresa}".
const Operation UsuarioSistemaListarEmpresas{
    .name = "Brasil.UsuarioSistema.ListarEmpresas",
    .builder = Builder::NFSe,
    .path = "velquarine_brasil/v1/usuarioSistema/empresaCliente",
    .result = R::List,
};

// Accounts.

const Operation ContaIncluir{
    .name = "Brasil.Conta.Incluir",
    .builder = Builder::NFSe,
    .verb = Verb::Post,
    .path = CONTAS,
    .body = B::Text,
};

const Operation ContaAlterar{
    .name = "Brasil.Conta.Alterar",
    .builder = Builder::NFSe,
    .verb = Verb::Put,
    .path = CONTAS "/{idConta}",
    .body = B::Text,
};

// ContaExcluir, ContaCancelar and ContaBloquear send the same delete to the same account path.
// They differ only in how the action is given: the "action" header ("excluir" or "cancelar"), or
// for blocking the "action" query parameter with the reason in "motivo".
const Operation ContaExcluir{
    .name = "Brasil.Conta.Excluir",
    .builder = Builder::NFSe,
    .verb = Verb::Delete,
    .path = CONTAS "/{idConta}",
    .headers = {{"action", "excluir"}},
};

const Operation ContaCancelar{
    .name = "Brasil.Conta.Cancelar",
    .builder = Builder::NFSe,
    .verb = Verb::Delete,
    .path = CONTAS "/{idConta}",
    .headers = {{"action", "cancelar"}},
};

const Operation ContaBloquear{
    .name = "Brasil.Conta.Bloquear",
    .builder = Builder::NFSe,
    .verb = Verb::Delete,
    .path = CONTAS "/{idConta}",
    .query = {{"action", "bloquear"}, {"motivo", "{motivo}"}},
};

// Addresses the account by "{id}" and sends the header "tipoId: _id". ContaFind uses "{idConta}"
// and sends no such header. Both ask for JSON explicitly.
const Operation ContaFindId{
    .name = "Brasil.Conta.FindId",
    .builder = Builder::NFSe,
    .path = CONTAS "/{id}",
    .headers = {{"tipoId", "_id"}},
    .accept = "application/json",
    .result = R::Model,
};

const Operation ContaFind{
    .name = "Brasil.Conta.Find",
    .builder = Builder::NFSe,
    .path = CONTAS "/{idConta}",
    .accept = "application/json",
    .result = R::Model,
};

// Example: ContaEmitirNFCe posts to ".../conta/emissao" with the header "modelo: meNFCe".
const Operation ContaEmitir = Emissao("Brasil.Conta.Emitir", "meNFSe");
const Operation ContaEmitirNFCe = Emissao("Brasil.Conta.EmitirNFCe", "meNFCe");
const Operation ContaEmitirNFe = Emissao("Brasil.Conta.EmitirNFe", "meNFe");

// The literal "?integrado=" is part of the path, so the "integrado" value reaches the query with
// no query entry. ContaIntegrarRPSerie posts to the same address and adds only the "tipoId:
// RPSerie" header.
const Operation ContaIntegrarIds{
    .name = "Brasil.Conta.IntegrarIds",
    .builder = Builder::NFSe,
    .verb = Verb::Post,
    .path = CONTAS "/integracao?integrado={integrado}",
    .body = B::CompactJson,
};

const Operation ContaIntegrarRPSerie{
    .name = "Brasil.Conta.IntegrarRPSerie",
    .builder = Builder::NFSe,
    .verb = Verb::Post,
    .path = CONTAS "/integracao?integrado={integrado}",
    .headers = {{"tipoId", "RPSerie"}},
    .body = B::CompactJson,
};

// Most query names differ from the arguments that fill them. For example,
// "contaNFSe_dataAutorizacaoInicial" takes "{dataAutorizacaoInicio}" and "_id" takes "{id}". Every
// entry is marked When::NotBlank.
const Operation ContaList{
    .name = "Brasil.Conta.List",
    .builder = Builder::NFSe,
    .path = CONTAS,
    .query = {{"dataEmissaoInicio", "{dataEmissaoInicio}", When::NotBlank},
              {"dataEmissaoFim", "{dataEmissaoFim}", When::NotBlank},
              {"contaBloqueio_dataBloqueioInicio", "{dataBloqueioInicio}", When::NotBlank},
              {"contaBloqueio_dataBloqueioFim", "{dataBloqueioFim}", When::NotBlank},
              {"contaNFSe_dataAutorizacaoInicial", "{dataAutorizacaoInicio}", When::NotBlank},
              {"contaNFSe_dataAutorizacaoFinal", "{dataAutorizacaoFim}", When::NotBlank},
              {"contaNFSe_dataCancelamentoInicial", "{dataCancelamentoInicio}", When::NotBlank},
              {"contaNFSe_dataCancelamentoFinal", "{dataCancelamentoFim}", When::NotBlank},
              {"contaNFSe_situacao", "{nfseSituacao}", When::NotBlank},
              {"situacaoRP", "{situacaoRP}", When::NotBlank},
              {"integrado", "{integrado}", When::NotBlank},
              {"_id", "{id}", When::NotBlank}},
    .result = R::List,
};

// Account logs: the dates go inside the path.

const Operation ContaLogList{
    .name = "Brasil.ContaLog.List",
    .required = {{"inicial", "Informe a Data Encerramento Inicial."}},
    .builder = Builder::NFSe,
    .path = CONTA_LOG,
    .result = R::List,
};

// Uses the same address and required date as ContaLogList, but its result is a data packet shaped
// by TabelaContaLog instead of a list.
const Operation ContaLogListOle{
    .name = "Brasil.ContaLog.ListOle",
    .required = {{"inicial", "Informe a Data Encerramento Inicial."}},
    .builder = Builder::NFSe,
    .path = CONTA_LOG,
    .result = R::DataPacket,
    .tabela = TabelaContaLog,
};

// Written out in full rather than built from CONTA_LOG, because that macro carries the listing's
// query.
const Operation ContaLogExcluir{
    .name = "Brasil.ContaLog.Excluir",
    .builder = Builder::NFSe,
    .verb = Verb::Delete,
    .path = "velquarine_brasil/v1/empresa/{idEmpresa}/contaLog/{idConta}",
};

// Tax and product registers: the three plain registers share one shape.

#define PLAIN_REGISTER(Prefix, x)                                                                         \
    const Operation Prefix##Incluir{.name = "Brasil." #Prefix ".Incluir",                                \
                                    .builder = Builder::NFSe,                                            \
                                    .verb = Verb::Post,                                                  \
                                    .path = REGISTRO x,                                                  \
                                    .body = B::Text};                                                    \
    const Operation Prefix##Alterar{.name = "Brasil." #Prefix ".Alterar",                                \
                                    .builder = Builder::NFSe,                                            \
                                    .verb = Verb::Put,                                                   \
                                    .path = REGISTRO x "/{id}",                                          \
                                    .body = B::Text};                                                    \
    const Operation Prefix##Buscar{                                                                      \
        .name = "Brasil." #Prefix ".Buscar", .builder = Builder::NFSe, .path = REGISTRO x "/{id}", .result = R::Model}; \
    const Operation Prefix##Excluir{.name = "Brasil." #Prefix ".Excluir",                                \
                                    .builder = Builder::NFSe,                                            \
                                    .verb = Verb::Delete,                                                \
                                    .path = REGISTRO x "/{id}"};                                         \
    const Operation Prefix##Listar{                                                                      \
        .name = "Brasil." #Prefix ".Listar", .builder = Builder::NFSe, .path = REGISTRO x, .result = R::List};

// Each call defines five operations by token pasting and stringizing. PLAIN_REGISTER(Imposto,
// "imposto") yields ImpostoIncluir, named "Brasil.Imposto.Incluir", posting to
// ".../{idEmpresa}/imposto"; ImpostoAlterar, ImpostoBuscar and ImpostoExcluir on
// ".../imposto/{id}"; and ImpostoListar on ".../imposto". The pasted names must match the extern
// declarations in brasil.h.
PLAIN_REGISTER(Imposto, "imposto")
PLAIN_REGISTER(Item, "item")
PLAIN_REGISTER(TipoDebCred, "tipoDebCred")

const Operation ProdutoParametrosBuscar{
    .name = "Brasil.ProdutoParametros.Buscar",
    .builder = Builder::NFSe,
    .path = REGISTRO "produtoParametros",
    .result = R::Model,
};

// Inserts at the plain "regraFiscal" address. Changes, lookups and deletions go either by codes
// through REGRA_POR_CODIGOS, which requires "ncm", or by "{id}" through the PorId variants.
const Operation RegraFiscalIncluir{
    .name = "Brasil.RegraFiscal.Incluir",
    .builder = Builder::NFSe,
    .verb = Verb::Post,
    .path = REGISTRO "regraFiscal",
    .body = B::Text,
};

// Addressed by the rule's codes, not by its id.
const Operation RegraFiscalAlterar{
    .name = "Brasil.RegraFiscal.Alterar",
    .required = {kNcm},
    .builder = Builder::NFSe,
    .verb = Verb::Put,
    .path = REGRA_POR_CODIGOS,
    .body = B::Text,
};

const Operation RegraFiscalBuscar{
    .name = "Brasil.RegraFiscal.Buscar",
    .required = {kNcm},
    .builder = Builder::NFSe,
    .path = REGRA_POR_CODIGOS,
    .result = R::Model,
};

const Operation RegraFiscalBuscarPorId{
    .name = "Brasil.RegraFiscal.BuscarPorId",
    .required = {kIdRegra},
    .builder = Builder::NFSe,
    .path = REGISTRO "regraFiscal/{id}",
    .result = R::Model,
};

const Operation RegraFiscalExcluir{
    .name = "Brasil.RegraFiscal.Excluir",
    .required = {kNcm},
    .builder = Builder::NFSe,
    .verb = Verb::Delete,
    .path = REGRA_POR_CODIGOS,
};

const Operation RegraFiscalExcluirPorId{
    .name = "Brasil.RegraFiscal.ExcluirPorId",
    .required = {kIdRegra},
    .builder = Builder::NFSe,
    .verb = Verb::Delete,
    .path = REGISTRO "regraFiscal/{id}",
};

// One page of 1000: a longer listing is cut there.
const Operation RegraFiscalListar{
    .name = "Brasil.RegraFiscal.Listar",
    .builder = Builder::NFSe,
    .path = REGISTRO "regraFiscal",
    .query = {{"page", "1"},
              {"pageSize", "1000"},
              {"dataAlteracaoInicio", "{dataAlteracaoInicio}", When::NotBlank},
              {"excluido", "{excluido}", When::NotBlank}},
    .result = R::List,
};

// Its query is split: "ncm" and the optional codes are part of the path text, while kPagina adds
// page and size as query entries.
const Operation RegraFiscalListarRegraPorNCM{
    .name = "Brasil.RegraFiscal.ListarRegraPorNCM",
    .required = {kNcm},
    .builder = Builder::NFSe,
    .path = REGRA_POR_CODIGOS,
    .query = kPagina,
    .result = R::List,
};

// Returns a new vector of pointers to the 51 operations declared in brasil.h, each once and in
// declaration order. The objects live at namespace scope, so the pointers stay valid. An operation
// added above is missing from this list until it is added here.
std::vector<const Operation*> All() {
    return {&EmpresaIncluir,        &EmpresaAlterar,         &EmpresaConsultar,
            &EmpresaInfoCertificado, &EmpresaEnviarCertificado, &EmpresaEnviarLogoTipo,
            &EmpresaListAll,        &EmpresaListNFSe,        &UsuarioSistemaGravar,
            &UsuarioSistemaGravarVqManager, &UsuarioSistemaListarEmpresas, &ContaIncluir,
            &ContaAlterar,          &ContaExcluir,           &ContaCancelar,
            &ContaBloquear,         &ContaFindId,            &ContaFind,
            &ContaEmitir,           &ContaEmitirNFCe,        &ContaEmitirNFe,
            &ContaIntegrarIds,      &ContaIntegrarRPSerie,   &ContaList,
            &ContaLogList,          &ContaLogListOle,        &ContaLogExcluir,
            &ImpostoIncluir,        &ImpostoAlterar,         &ImpostoBuscar,
            &ImpostoExcluir,        &ImpostoListar,          &ItemIncluir,
            &ItemAlterar,           &ItemBuscar,             &ItemExcluir,
            &ItemListar,            &TipoDebCredIncluir,     &TipoDebCredAlterar,
            &TipoDebCredBuscar,     &TipoDebCredExcluir,     &TipoDebCredListar,
            &ProdutoParametrosBuscar, &RegraFiscalIncluir,   &RegraFiscalAlterar,
            &RegraFiscalBuscar,     &RegraFiscalBuscarPorId, &RegraFiscalExcluir,
            &RegraFiscalExcluirPorId, &RegraFiscalListar,    &RegraFiscalListarRegraPorNCM};
}

}  // namespace vq::brasil
