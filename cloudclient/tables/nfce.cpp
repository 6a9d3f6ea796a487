/*
 * Defines the NFC-e family's operations as constant tables. Most are copied from the rows Notas
 * builds for this family's paths. The rest are written out here where NFC-e has requests of its
 * own: the coupon text, imports, contingency, the tax-burden table, the integration triggers and
 * the series numbering. kNotas must stay above every definition that copies from it, because
 * namespace-scope objects in one translation unit are initialized in the order they are defined.
 * All hands out the addresses of these objects, which have static storage.
 */
#include "cloudclient/tables/nfce.h"

#include "cloudclient/tables/notas.h"

namespace vq::nfce {

namespace {

using B = BodyKind;
using R = ResultKind;

// Macros ignore namespaces, so EMPRESA, NOTAS and SERIES stay usable below the anonymous
// namespace. Each is built by literal concatenation, e.g. NOTAS is
// "nfce/v1/empresa/{idEmpresa}/nfce".
#define EMPRESA "nfce/v1/empresa/{idEmpresa}"
#define NOTAS EMPRESA "/nfce"
#define SERIES EMPRESA "/serie"

// The rows the NF-e family repeats on its own paths, and what the NFC-e's do differently.
const NotaRows kNotas = Notas({
    .familia = "NFCe",
    .builder = Builder::NFCe,
    .empresa = EMPRESA,
    .documento = "nfce",
    // The print service gives the DANFE and the recipient's XML.
    .impressao = "nfce-impressao/v1/empresa/{idEmpresa}/nfce",
    .enviarOffline = true,
    .consultaRequestBeforePath = true,
});

}  // namespace

// Notes. A single note read from an empty answer is a note at its constructor values.

const Operation NotaFiscalList = kNotas.List;
// Each Ole row is the row before it with "Ole" appended to its name and the notes returned as a
// data packet, so the pair shares one path and one set of filters.
const Operation NotaFiscalListOle = kNotas.ListOle;
const Operation NotaFiscalNotasComErro = kNotas.NotasComErro;
const Operation NotaFiscalNotasComErroOle = kNotas.NotasComErroOle;
const Operation NotaFiscalConsultarChaveNFCe = kNotas.ConsultarChave;
const Operation NotaFiscalConsultarPorRP = kNotas.ConsultarPorRP;
const Operation NotaFiscalArquivoEnvLot = kNotas.ArquivoEnvLot;
const Operation NotaFiscalDanfe = kNotas.Danfe;
const Operation NotaFiscalXmlDestinatario = kNotas.XmlDestinatario;
const Operation NotaFiscalCancelar = kNotas.Cancelar;
const Operation NotaFiscalEnviar = kNotas.Enviar;
const Operation NotaFiscalEnviarEmail = kNotas.EnviarEmail;
const Operation NotaFiscalIntegrar = kNotas.Integrar;

// Uses the same path as ConsultarChave from kNotas, "nfce/v1/empresa/{idEmpresa}/nfce/{chave}",
// and differs only by asking for text/plain and reading the answer as text instead of a model.
const Operation NotaFiscalCupom{
    .name = "NFCe.NotaFiscal.Cupom",
    .builder = Builder::NFCe,
    .path = NOTAS "/{chave}",
    .accept = "text/plain",
    .result = R::Text,
};

// Three members built one by one: an empty RP goes as an empty string.
const Operation NotaFiscalImportar{
    .name = "NFCe.NotaFiscal.Importar",
    .builder = Builder::NFCe,
    .verb = Verb::Post,
    .path = NOTAS "/importacao",
    .headers = {{"app", "{app}"}},
    .body = B::CompactJson,
    .bodyFormat = R"({"RP": "{rp}", "chaveEletronica": "{chave}", "xmlAutorizado": "{xmlAutorizado}"})",
    .result = R::Model,
    .emptyGivesDefault = true,
    .requestBeforePath = true,
};

// The note's JSON object with "xmlAutorizado" added at its end, as "corpo".
const Operation NotaFiscalImportarNotaEletronica{
    .name = "NFCe.NotaFiscal.ImportarNotaEletronica",
    .builder = Builder::NFCe,
    .verb = Verb::Post,
    .path = NOTAS "/importacao",
    .headers = {{"app", "{app}"}},
    .body = B::CompactJson,
    .result = R::Model,
    .emptyGivesDefault = true,
    .requestBeforePath = true,
};

// The ignoraConta header is marked When::NotBlank, matching an argument that is "true" or empty;
// the app headers elsewhere in this file carry no condition.
const Operation NotaFiscalResolverContingencia{
    .name = "NFCe.NotaFiscal.ResolverContingencia",
    .builder = Builder::NFCe,
    .verb = Verb::Post,
    .path = NOTAS "/{chave}/contingencia",
    .headers = {{"ignoraConta", "{ignoraConta}", When::NotBlank}},
    .result = R::Model,
    .emptyGivesDefault = true,
};

// Accounts.

const Operation ContaEnviar = kNotas.ContaEnviar;
const Operation ContaAtualizarNotaEletronica = kNotas.ContaAtualizarNotaEletronica;

// The tax-burden table and the integration triggers.

const Operation IBPTDownload{
    .name = "NFCe.IBPT.Download",
    .builder = Builder::NFCe,
    .path = "nfce/v1/ibpt?versao={versao}",
    .accept = "application/zip",
    .result = R::Stream,
};

// The three Post triggers spell out the company path instead of using EMPRESA, and declare neither
// a body nor a result.
const Operation IntegracaoIntegrarEmpresa{
    .name = "NFCe.Integracao.IntegrarEmpresa",
    .builder = Builder::NFCe,
    .verb = Verb::Post,
    .path = "nfce/v1/empresa/{idEmpresa}/integracao",
};

const Operation IntegracaoIntegrarRegraFiscal{
    .name = "NFCe.Integracao.IntegrarRegraFiscal",
    .builder = Builder::NFCe,
    .verb = Verb::Post,
    .path = "nfce/v1/empresa/{idEmpresa}/regraFiscal/integracao",
};

const Operation IntegracaoIntegrarSerie{
    .name = "NFCe.Integracao.IntegrarSerie",
    .builder = Builder::NFCe,
    .verb = Verb::Post,
    .path = "nfce/v1/empresa/{idEmpresa}/serie/integracao",
};

// Unlike the other triggers this one sets no verb. Its fixed query limpar=true is written into the
// path, with uf inside the bracketed segment.
const Operation IntegracaoIntegrarIBPT{
    .name = "NFCe.Integracao.IntegrarIBPT",
    .builder = Builder::NFCe,
    .path = "nfce/v1/ibpt_create?limpar=true[&uf={uf}]",
};

// Series.

const Operation SerieListar = kNotas.Serie.Listar;
// These copy the generic series rows out of kNotas one by one, while the NF-e family exports its
// SerieRows whole.
const Operation SerieBuscar = kNotas.Serie.Buscar;
const Operation SerieInserir = kNotas.Serie.Inserir;
const Operation SerieAlterar = kNotas.Serie.Alterar;
const Operation SerieExcluir = kNotas.Serie.Excluir;
const Operation SerieInutilizarFaixa = kNotas.SerieInutilizarFaixa;

// BuscarNumeracao and AtualizarStatus share this path; AtualizarStatus differs by being a Put with
// a compact JSON body and reading no model.
const Operation SerieBuscarNumeracao{
    .name = "NFCe.Serie.BuscarNumeracao",
    .builder = Builder::NFCe,
    .path = SERIES "/{serie}/numeracao/{numero}",
    .result = R::Model,
    .emptyGivesDefault = true,
};

// The range comes from two path placeholders, and the request has no body.
const Operation SerieInserirNumeracao{
    .name = "NFCe.Serie.InserirNumeracao",
    .builder = Builder::NFCe,
    .verb = Verb::Post,
    .path = SERIES "/{serie}/numeracao/{numeroInicial}/{numeroFinal}",
};

const Operation SerieAtualizarStatus{
    .name = "NFCe.Serie.AtualizarStatus",
    .builder = Builder::NFCe,
    .verb = Verb::Put,
    .path = SERIES "/{serie}/numeracao/{numero}",
    .body = B::CompactJson,
};

// Lists each of the 33 operations the header declares, once each; pointers to these
// namespace-scope constants stay valid for the program's lifetime.
std::vector<const Operation*> All() {
    return {&NotaFiscalList,
            &NotaFiscalListOle,
            &NotaFiscalNotasComErro,
            &NotaFiscalNotasComErroOle,
            &NotaFiscalConsultarChaveNFCe,
            &NotaFiscalConsultarPorRP,
            &NotaFiscalArquivoEnvLot,
            &NotaFiscalCupom,
            &NotaFiscalDanfe,
            &NotaFiscalXmlDestinatario,
            &NotaFiscalCancelar,
            &NotaFiscalEnviar,
            &NotaFiscalEnviarEmail,
            &NotaFiscalImportar,
            &NotaFiscalImportarNotaEletronica,
            &NotaFiscalIntegrar,
            &NotaFiscalResolverContingencia,
            &ContaEnviar,
            &ContaAtualizarNotaEletronica,
            &IBPTDownload,
            &IntegracaoIntegrarEmpresa,
            &IntegracaoIntegrarRegraFiscal,
            &IntegracaoIntegrarSerie,
            &IntegracaoIntegrarIBPT,
            &SerieListar,
            &SerieBuscar,
            &SerieInserir,
            &SerieAlterar,
            &SerieExcluir,
            &SerieBuscarNumeracao,
            &SerieInserirNumeracao,
            &SerieAtualizarStatus,
            &SerieInutilizarFaixa};
}

}  // namespace vq::nfce
