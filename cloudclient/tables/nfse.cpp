/*
 * Defines the NFS-e family's operations directly, without the Notas rows. It covers the RPS-based
 * notes addressed by their NFS-e number, the company's parameters, the generic series rows and the
 * numbering of a series. Serie is built once during static initialization by SeriesNFSe, which
 * adjusts the generic rows before they are stored. Single-model reads here use absentGivesDefault
 * instead of the emptyGivesDefault used by the NF-e and NFC-e rows.
 */
#include "cloudclient/tables/nfse.h"

namespace vq::nfse {

namespace {

using B = BodyKind;
using R = ResultKind;

// NUMERACAO embeds the serieRPS placeholder, so every numbering row needs that argument besides
// the company.
#define RPS "nfse/v1/empresa/{idEmpresa}/rps"
#define NUMERACAO "nfse/v1/empresa/{idEmpresa}/serie/{serieRPS}/numeracao"

// Copies the generic series rows and marks only Buscar to give a default model when the answer has
// none; the other rows keep what Series set.
SerieRows SeriesNFSe() {
    SerieRows rows = Series("NFSe", Builder::NFSe, "nfse/v1/empresa/{idEmpresa}/serie");
    rows.Buscar.absentGivesDefault = true;
    return rows;
}

}  // namespace

// Notes.

const Operation NotaEletronicaAlterarSituacao{
    .name = "NFSe.NotaEletronica.AlterarSituacao",
    .builder = Builder::NFSe,
    .verb = Verb::Patch,
    .path = RPS "/{numeroNFSe}/situacao",
    .body = B::CompactJson,
};

// BloquearRP addresses a note by its RP series and RP number instead of its NFS-e number.
const Operation NotaEletronicaBloquearRP{
    .name = "NFSe.NotaEletronica.BloquearRP",
    .builder = Builder::NFSe,
    .verb = Verb::Delete,
    .path = RPS "/serie/{serieRP}/rp/{rp}",
};

// Bloquear and Cancelar are both Delete on the same note path and are told apart only by the value
// of their action header.
const Operation NotaEletronicaBloquear{
    .name = "NFSe.NotaEletronica.Bloquear",
    .builder = Builder::NFSe,
    .verb = Verb::Delete,
    .path = RPS "/{numeroNFSe}",
    .headers = {{"action", "bloquear"}},
};

// Fixes assincrono to true and sends the reason's identifier from motivo in a header named
// justificativa, not in the query as the Notas Cancelar row does.
const Operation NotaEletronicaCancelar{
    .name = "NFSe.NotaEletronica.Cancelar",
    .builder = Builder::NFSe,
    .verb = Verb::Delete,
    .path = RPS "/{numeroNFSe}",
    .headers = {{"assincrono", "true"}, {"justificativa", "{motivo}"}, {"action", "cancelar"}},
    .result = R::Model,
    .absentGivesDefault = true,
};

// The PDF comes as its bytes; the XML as a file model in a JSON object ("fileName",
// "content").
const Operation NotaEletronicaDownloadPDF{
    .name = "NFSe.NotaEletronica.DownloadPDF",
    .builder = Builder::NFSe,
    .path = RPS "/{numeroNFSe}",
    .accept = "application/pdf",
    .result = R::File,
};

// Uses the same path as DownloadPDF; the Accept header alone selects XML or PDF, and the two
// answers are read as different result kinds.
const Operation NotaEletronicaDownloadXML{
    .name = "NFSe.NotaEletronica.DownloadXML",
    .builder = Builder::NFSe,
    .path = RPS "/{numeroNFSe}",
    .accept = "application/xml",
    .result = R::Model,
    .absentGivesDefault = true,
};

// The service may take its time over a batch of e-mails, whatever the façade's time-out.
const Operation NotaEletronicaEnviarEmail{
    .name = "NFSe.NotaEletronica.EnviarEmail",
    .builder = Builder::NFSe,
    .verb = Verb::Post,
    .path = RPS "/email",
    .body = B::CompactJson,
    .fixedTimeoutMs = 120000,
};

// Parameters.

const Operation ParametrosBuscar{
    .name = "NFSe.Parametros.Buscar",
    .builder = Builder::NFSe,
    .path = "velquarine_brasil/v1/empresa/{idEmpresa}/nfseParametros",
    .result = R::Model,
    .absentGivesDefault = true,
};

// The parameters' JSON object with "logotipo" at its end, sent as text.
const Operation ParametrosSalvar{
    .name = "NFSe.Parametros.Salvar",
    .builder = Builder::NFSe,
    .verb = Verb::Post,
    .path = "velquarine_brasil/v1/empresa/{idEmpresa}/nfseParametros",
    .body = B::Text,
};

// Series: the requests of the NFC-e series on the NFS-e path.
const SerieRows Serie = SeriesNFSe();

// RPS numbering of a series.

const Operation SerieNumeracaoListar{
    .name = "NFSe.SerieNumeracao.Listar",
    .builder = Builder::NFSe,
    .path = NUMERACAO,
    .result = R::List,
};

// Buscar, Alterar and Excluir share this path and differ only by verb and body.
const Operation SerieNumeracaoBuscar{
    .name = "NFSe.SerieNumeracao.Buscar",
    .builder = Builder::NFSe,
    .path = NUMERACAO "/{numeroRPSVelquarine}",
    .result = R::Model,
    .absentGivesDefault = true,
};

const Operation SerieNumeracaoInserir{
    .name = "NFSe.SerieNumeracao.Inserir",
    .builder = Builder::NFSe,
    .verb = Verb::Post,
    .path = NUMERACAO,
    .body = B::CompactJson,
};

const Operation SerieNumeracaoAlterar{
    .name = "NFSe.SerieNumeracao.Alterar",
    .builder = Builder::NFSe,
    .verb = Verb::Put,
    .path = NUMERACAO "/{numeroRPSVelquarine}",
    .body = B::CompactJson,
};

const Operation SerieNumeracaoExcluir{
    .name = "NFSe.SerieNumeracao.Excluir",
    .builder = Builder::NFSe,
    .verb = Verb::Delete,
    .path = NUMERACAO "/{numeroRPSVelquarine}",
};

// Returns pointers to the 19 operations, including Serie's members, all of them static objects
// that outlive any caller.
std::vector<const Operation*> All() {
    return {&NotaEletronicaAlterarSituacao,
            &NotaEletronicaBloquearRP,
            &NotaEletronicaBloquear,
            &NotaEletronicaCancelar,
            &NotaEletronicaDownloadPDF,
            &NotaEletronicaDownloadXML,
            &NotaEletronicaEnviarEmail,
            &ParametrosBuscar,
            &ParametrosSalvar,
            &Serie.Listar,
            &Serie.Buscar,
            &Serie.Inserir,
            &Serie.Alterar,
            &Serie.Excluir,
            &SerieNumeracaoListar,
            &SerieNumeracaoBuscar,
            &SerieNumeracaoInserir,
            &SerieNumeracaoAlterar,
            &SerieNumeracaoExcluir};
}

}  // namespace vq::nfse
