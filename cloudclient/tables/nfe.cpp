/*
 * Builds the NF-e family's operations, almost all copied from the rows Notas derives for the nfe
 * paths, with devolucao set so the list filters take a devolucao argument. Only the correction
 * letter and the return of a sold note are written out here. kNotas must precede the copies, since
 * objects in one translation unit are initialized in definition order.
 */
#include "cloudclient/tables/nfe.h"

#include "cloudclient/tables/notas.h"

namespace vq::nfe {

namespace {

using B = BodyKind;
using R = ResultKind;

// NOTAS expands to "nfe/v1/empresa/{idEmpresa}/nfe", the same note path Notas builds from empresa
// and documento, so the rows written here sit beside the generated ones.
#define EMPRESA "nfe/v1/empresa/{idEmpresa}"
#define NOTAS EMPRESA "/nfe"

// The rows the NFC-e family repeats on its own paths, and what the NF-e's do differently.
const NotaRows kNotas = Notas({
    .familia = "NFe",
    .builder = Builder::NFe,
    .empresa = EMPRESA,
    .documento = "nfe",
    .devolucao = true,
});

}  // namespace

// Notes. A single result read from an empty answer is the model at its constructor values.

const Operation NotaFiscalList = kNotas.List;
// ListOle and NotasComErroOle repeat the request of the row before them, returning the notes as a
// data packet instead of a list.
const Operation NotaFiscalListOle = kNotas.ListOle;
const Operation NotaFiscalNotasComErro = kNotas.NotasComErro;
const Operation NotaFiscalNotasComErroOle = kNotas.NotasComErroOle;
const Operation NotaFiscalConsultarChaveNFe = kNotas.ConsultarChave;
const Operation NotaFiscalConsultarPorRP = kNotas.ConsultarPorRP;
const Operation NotaFiscalArquivoEnvLot = kNotas.ArquivoEnvLot;
const Operation NotaFiscalDanfe = kNotas.Danfe;
const Operation NotaFiscalXmlDestinatario = kNotas.XmlDestinatario;
const Operation NotaFiscalCancelar = kNotas.Cancelar;
const Operation NotaFiscalEnviar = kNotas.Enviar;
const Operation NotaFiscalEnviarEmail = kNotas.EnviarEmail;
const Operation NotaFiscalIntegrar = kNotas.Integrar;

// The correction text is placed into a fixed JSON template sent as text rather than compacted
// JSON, and the note is chosen by chave in the path.
const Operation NotaFiscalEnviarCCe{
    .name = "NFe.NotaFiscal.EnviarCCe",
    .builder = Builder::NFe,
    .verb = Verb::Post,
    .path = NOTAS "/{chave}/cce",
    .headers = {{"app", "{app}"}},
    .body = B::Text,
    .bodyFormat = R"({"textoCorrecao": "{correcao}"})",
    .result = R::Model,
    .emptyGivesDefault = true,
};

// "corpo": {"motivo", "notaFiscal"} with the sale's JSON object.
const Operation NotaFiscalEnviarDevolucao{
    .name = "NFe.NotaFiscal.EnviarDevolucao",
    .builder = Builder::NFe,
    .verb = Verb::Post,
    .path = NOTAS "/{chaveDevolvida}/devolucao",
    .headers = {{"app", "{app}"}},
    .body = B::CompactJson,
    .result = R::Model,
    .emptyGivesDefault = true,
};

// Accounts.

const Operation ContaEnviar = kNotas.ContaEnviar;
const Operation ContaAtualizarNotaEletronica = kNotas.ContaAtualizarNotaEletronica;

// Series.

const SerieRows Serie = kNotas.Serie;
const Operation SerieInutilizarFaixa = kNotas.SerieInutilizarFaixa;

// Takes the addresses of Serie's members alongside the plain rows. Serie is an exported object
// with static storage, so these pointers stay valid.
std::vector<const Operation*> All() {
    return {&NotaFiscalList,
            &NotaFiscalListOle,
            &NotaFiscalNotasComErro,
            &NotaFiscalNotasComErroOle,
            &NotaFiscalConsultarChaveNFe,
            &NotaFiscalConsultarPorRP,
            &NotaFiscalArquivoEnvLot,
            &NotaFiscalDanfe,
            &NotaFiscalXmlDestinatario,
            &NotaFiscalCancelar,
            &NotaFiscalEnviar,
            &NotaFiscalEnviarCCe,
            &NotaFiscalEnviarDevolucao,
            &NotaFiscalEnviarEmail,
            &NotaFiscalIntegrar,
            &ContaEnviar,
            &ContaAtualizarNotaEletronica,
            &Serie.Listar,
            &Serie.Buscar,
            &Serie.Inserir,
            &Serie.Alterar,
            &Serie.Excluir,
            &SerieInutilizarFaixa};
}

}  // namespace vq::nfe
