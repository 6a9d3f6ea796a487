/*
 * Defines the MDe service's requests as constant Operation records and lists them in All(). Every
 * path hangs off "mde/v1/empresa/{idEmpresa}" through the macros below, which join by adjacent
 * string-literal concatenation. A listing and its data-packet twin share one filter vector, so
 * both send the same query. Records set the builder (MDe for all but ProcessoGerarProcesso), verb,
 * path, headers, query, body kind or JSON body template, Accept type and result kind. Nothing in
 * this file sends a request.
 */
#include "cloudclient/tables/mde.h"

#include "cloudclient/models/modelos.h"

namespace vq::mde {

namespace {

using B = BodyKind;
using R = ResultKind;

// Has no trailing "/", so each macro below adds its own: DISTRIBUICAO becomes
// "mde/v1/empresa/{idEmpresa}/distribuicaoDFe". "{idEmpresa}" is therefore part of every MDe path.
#define EMPRESA "mde/v1/empresa/{idEmpresa}"
#define DISTRIBUICAO EMPRESA "/distribuicaoDFe"
#define NOTAS EMPRESA "/notaEletronica"
// Expands to
// "mde/v1/empresa/{idEmpresa}/notaEletronica/{chave}/itemNotaFiscal/{numeroItem}/anexo", so every
// attachment operation needs the note's key and the item number.
#define ANEXOS NOTAS "/{chave}/itemNotaFiscal/{numeroItem}/anexo"
#define PROCESSOS EMPRESA "/processo"

// Shared by HistoricoDistribuicao and its Ole twin; every entry is marked When::NotBlank.
const std::vector<Param> kFiltrosHistorico = {
    {"dataInicio", "{dataInicio}", When::NotBlank},
    {"dataFim", "{dataFim}", When::NotBlank},
    {"valorConsultado", "{valorConsultado}", When::NotBlank},
    {"status", "{status}", When::NotBlank},
    {"tipo", "{tipo}", When::NotBlank},
};

// Each query name equals the argument that fills it; for example, "nomeEmitente" takes
// "{nomeEmitente}". Shared by NotaEletronicaList and NotaEletronicaListOle.
const std::vector<Param> kFiltrosNotas = {
    {"dataEmissaoInicio", "{dataEmissaoInicio}", When::NotBlank},
    {"dataEmissaoFim", "{dataEmissaoFim}", When::NotBlank},
    {"dataConferenciaInicio", "{dataConferenciaInicio}", When::NotBlank},
    {"dataConferenciaFim", "{dataConferenciaFim}", When::NotBlank},
    {"dataDevolucaoInicio", "{dataDevolucaoInicio}", When::NotBlank},
    {"dataDevolucaoFim", "{dataDevolucaoFim}", When::NotBlank},
    {"nomeEmitente", "{nomeEmitente}", When::NotBlank},
    {"numeroDocumentoEmitente", "{numeroDocumentoEmitente}", When::NotBlank},
    {"integrado", "{integrado}", When::NotBlank},
    {"situacao", "{situacao}", When::NotBlank},
    {"devolucaoSituacao", "{devolucaoSituacao}", When::NotBlank},
    {"manifestoTipo", "{manifestoTipo}", When::NotBlank},
};

// Uses the same two names as the history's first two filters. Shared by ProcessoListar and
// ProcessoListarDataSet.
const std::vector<Param> kPeriodoProcessos = {
    {"dataInicio", "{dataInicio}", When::NotBlank},
    {"dataFim", "{dataFim}", When::NotBlank},
};

}  // namespace

// Distribution. A single result read from an empty answer is the model at its constructor
// values.

const Operation DistribuicaoConsultaPorUltimoNSU{
    .name = "MDe.Distribuicao.ConsultaPorUltimoNSU",
    .builder = Builder::MDe,
    .verb = Verb::Post,
    .path = DISTRIBUICAO,
    .result = R::Model,
    .emptyGivesDefault = true,
};

// The NSU goes into the path as "{nsu}". Like the other two distribution queries, this is a POST
// with no body kind set.
const Operation DistribuicaoConsultaPorNSUEspecifico{
    .name = "MDe.Distribuicao.ConsultaPorNSUEspecifico",
    .builder = Builder::MDe,
    .verb = Verb::Post,
    .path = DISTRIBUICAO "/nsu/{nsu}",
    .result = R::Model,
    .emptyGivesDefault = true,
};

const Operation DistribuicaoConsultaPorChaveEletronica{
    .name = "MDe.Distribuicao.ConsultaPorChaveEletronica",
    .builder = Builder::MDe,
    .verb = Verb::Post,
    .path = DISTRIBUICAO "/notaEletronica/{chave}",
    .result = R::Model,
    .emptyGivesDefault = true,
};

// The body is a raw-string template whose "{tipo}" and "{justificativa}" placeholders are filled
// in. The quotes around them belong to the template, so each value lands inside a JSON string.
const Operation DistribuicaoManifesto{
    .name = "MDe.Distribuicao.Manifesto",
    .builder = Builder::MDe,
    .verb = Verb::Post,
    .path = DISTRIBUICAO "/notaEletronica/{chave}/manifesto",
    .body = B::Text,
    .bodyFormat = R"({"tipo": "{tipo}", "justificativa": "{justificativa}"})",
    .result = R::Model,
    .emptyGivesDefault = true,
};

// History of the distribution queries.

const Operation HistoricoConsultaControleConsultaDistribuicao{
    .name = "MDe.HistoricoConsulta.ControleConsultaDistribuicao",
    .builder = Builder::MDe,
    .path = EMPRESA "/controleConsultaDistribuicao",
    .result = R::Model,
    .emptyGivesDefault = true,
};

const Operation HistoricoConsultaHistoricoDistribuicao{
    .name = "MDe.HistoricoConsulta.HistoricoDistribuicao",
    .builder = Builder::MDe,
    .path = EMPRESA "/historicoDistribuicao",
    .query = kFiltrosHistorico,
    .result = R::List,
};

// Uses the same path and filters as HistoricoDistribuicao; the answer becomes a data packet shaped
// by TabelaHistoricoDistribuicao.
const Operation HistoricoConsultaHistoricoDistribuicaoOle{
    .name = "MDe.HistoricoConsulta.HistoricoDistribuicaoOle",
    .builder = Builder::MDe,
    .path = EMPRESA "/historicoDistribuicao",
    .query = kFiltrosHistorico,
    .result = R::DataPacket,
    .tabela = TabelaHistoricoDistribuicao,
};

// Notes.

const Operation NotaEletronicaList{
    .name = "MDe.NotaEletronica.List",
    .builder = Builder::MDe,
    .path = NOTAS,
    .query = kFiltrosNotas,
    .result = R::List,
};

// Differs from NotaEletronicaList only in its result kind and in TabelaNotaEletronicaMDe.
const Operation NotaEletronicaListOle{
    .name = "MDe.NotaEletronica.ListOle",
    .builder = Builder::MDe,
    .path = NOTAS,
    .query = kFiltrosNotas,
    .result = R::DataPacket,
    .tabela = TabelaNotaEletronicaMDe,
};

// NotaEletronicaConsultar, XmlDestinatario and PDF share the path ".../notaEletronica/{chave}".
// Only the Accept type (none, "application/xml" or "application/pdf") and the result kind (model
// or file) separate them.
const Operation NotaEletronicaConsultar{
    .name = "MDe.NotaEletronica.Consultar",
    .builder = Builder::MDe,
    .path = NOTAS "/{chave}",
    .result = R::Model,
    .emptyGivesDefault = true,
};

const Operation NotaEletronicaNotaFiscal{
    .name = "MDe.NotaEletronica.NotaFiscal",
    .builder = Builder::MDe,
    .path = NOTAS "/{chave}/notaFiscal",
    .result = R::Model,
    .emptyGivesDefault = true,
};

const Operation NotaEletronicaXmlDestinatario{
    .name = "MDe.NotaEletronica.XmlDestinatario",
    .builder = Builder::MDe,
    .path = NOTAS "/{chave}",
    .accept = "application/xml",
    .result = R::File,
};

const Operation NotaEletronicaPDF{
    .name = "MDe.NotaEletronica.PDF",
    .builder = Builder::MDe,
    .path = NOTAS "/{chave}",
    .accept = "application/pdf",
    .result = R::File,
};

const Operation NotaEletronicaPedidoDevolucao{
    .name = "MDe.NotaEletronica.PedidoDevolucao",
    .builder = Builder::MDe,
    .verb = Verb::Post,
    .path = NOTAS "/{chave}/devolucaoPedido",
    .result = R::Model,
    .emptyGivesDefault = true,
};

// Posts a compact JSON body taken as given and sets no result kind. The status update below
// instead builds its body from a template.
const Operation NotaEletronicaConferencia{
    .name = "MDe.NotaEletronica.Conferencia",
    .builder = Builder::MDe,
    .verb = Verb::Post,
    .path = NOTAS "/{chave}/conferencia",
    .body = B::CompactJson,
};

// Built member by member: an empty observation goes as an empty string.
const Operation NotaEletronicaAtualizarStatusConferencia{
    .name = "MDe.NotaEletronica.AtualizarStatusConferencia",
    .builder = Builder::MDe,
    .verb = Verb::Patch,
    .path = NOTAS "/{chave}/conferencia/status",
    .body = B::CompactJson,
    .bodyFormat = R"({"observacao": "{observacao}", "status": "{status}"})",
};

// "corpo": {"integrado": true|false, "chavesEletronicas": [...]}.
const Operation NotaEletronicaIntegrar{
    .name = "MDe.NotaEletronica.Integrar",
    .builder = Builder::MDe,
    .verb = Verb::Patch,
    .path = NOTAS "/integrado",
    .headers = {{"app", "{app}"}},
    .body = B::CompactJson,
};

// Attachments of a note's item. An attachment inserted takes the "_id" the service gave it;
// an answer without one is an error.

const Operation NotaEletronicaAnexoInserir{
    .name = "MDe.NotaEletronicaAnexo.Inserir",
    .builder = Builder::MDe,
    .verb = Verb::Post,
    .path = ANEXOS,
    .body = B::CompactJson,
    .result = R::IdUpdate,
};

// Alterar, Consultar and Excluir address one attachment by "{idAnexo}" under ANEXOS; only
// Consultar reads the answer as a model.
const Operation NotaEletronicaAnexoAlterar{
    .name = "MDe.NotaEletronicaAnexo.Alterar",
    .builder = Builder::MDe,
    .verb = Verb::Put,
    .path = ANEXOS "/{idAnexo}",
    .body = B::CompactJson,
};

const Operation NotaEletronicaAnexoConsultar{
    .name = "MDe.NotaEletronicaAnexo.Consultar",
    .builder = Builder::MDe,
    .path = ANEXOS "/{idAnexo}",
    .result = R::Model,
    .emptyGivesDefault = true,
};

const Operation NotaEletronicaAnexoExcluir{
    .name = "MDe.NotaEletronicaAnexo.Excluir",
    .builder = Builder::MDe,
    .verb = Verb::Delete,
    .path = ANEXOS "/{idAnexo}",
};

// Batch processes. A process is started under the NFS-e environment.

const Operation ProcessoGerarProcesso{
    .name = "MDe.Processo.GerarProcesso",
    .builder = Builder::NFSe,
    .verb = Verb::Post,
    .path = PROCESSOS,
    .headers = {{"reprocessar", "{reprocessar}", When::NotBlank}},
    .body = B::CompactJson,
};

// ProcessoConsultar and ProcessoDownload share ".../processo/{id}". Download asks for
// "application/zip" and takes the answer as a stream rather than a model.
const Operation ProcessoConsultar{
    .name = "MDe.Processo.Consultar",
    .builder = Builder::MDe,
    .path = PROCESSOS "/{id}",
    .result = R::Model,
    .emptyGivesDefault = true,
};

const Operation ProcessoDownload{
    .name = "MDe.Processo.Download",
    .builder = Builder::MDe,
    .path = PROCESSOS "/{id}",
    .accept = "application/zip",
    .result = R::Stream,
};

const Operation ProcessoListar{
    .name = "MDe.Processo.Listar",
    .builder = Builder::MDe,
    .path = PROCESSOS,
    .query = kPeriodoProcessos,
    .result = R::List,
};

// The listing as the data packet the caller's table receives.
const Operation ProcessoListarDataSet{
    .name = "MDe.Processo.ListarDataSet",
    .builder = Builder::MDe,
    .path = PROCESSOS,
    .query = kPeriodoProcessos,
    .result = R::DataPacket,
    .tabela = TabelaProcesso,
};

// Returns a new vector of pointers to each of the 26 operations defined above, once each and in
// definition order. The namespace-scope objects outlive any caller. A new operation is missing
// from the list until it is added here.
std::vector<const Operation*> All() {
    return {&DistribuicaoConsultaPorUltimoNSU,
            &DistribuicaoConsultaPorNSUEspecifico,
            &DistribuicaoConsultaPorChaveEletronica,
            &DistribuicaoManifesto,
            &HistoricoConsultaControleConsultaDistribuicao,
            &HistoricoConsultaHistoricoDistribuicao,
            &HistoricoConsultaHistoricoDistribuicaoOle,
            &NotaEletronicaList,
            &NotaEletronicaListOle,
            &NotaEletronicaConsultar,
            &NotaEletronicaNotaFiscal,
            &NotaEletronicaXmlDestinatario,
            &NotaEletronicaPDF,
            &NotaEletronicaPedidoDevolucao,
            &NotaEletronicaConferencia,
            &NotaEletronicaAtualizarStatusConferencia,
            &NotaEletronicaIntegrar,
            &NotaEletronicaAnexoInserir,
            &NotaEletronicaAnexoAlterar,
            &NotaEletronicaAnexoConsultar,
            &NotaEletronicaAnexoExcluir,
            &ProcessoGerarProcesso,
            &ProcessoConsultar,
            &ProcessoDownload,
            &ProcessoListar,
            &ProcessoListarDataSet};
}

}  // namespace vq::mde
