#include "cloudclient/tables/nfe.h"

#include "cloudclient/models/modelos.h"
#include "cloudclient/tables/notas.h"

namespace vq::nfe {

namespace {

using B = BodyKind;
using R = ResultKind;

#define NOTAS "nfe/v1/empresa/{idEmpresa}/nfe"
#define CONTAS "nfe/v1/empresa/{idEmpresa}/conta"
#define SERIES "nfe/v1/empresa/{idEmpresa}/serie"

const std::vector<Param> kFiltrosList = FiltrosNotas(true);
const std::vector<Param> kFiltrosNotasComErro = FiltrosNotasComErro();

}  // namespace

// Notes. A single result read from an empty answer is the model at its constructor values.

const Operation NotaFiscalList{
    .name = "NFe.NotaFiscal.List",
    .builder = Builder::NFe,
    .path = NOTAS,
    .query = kFiltrosList,
    .result = R::List,
    .requestBeforePath = true,
};

const Operation NotaFiscalListOle{
    .name = "NFe.NotaFiscal.ListOle",
    .builder = Builder::NFe,
    .path = NOTAS,
    .query = kFiltrosList,
    .result = R::DataPacket,
    .tabela = TabelaNotaEletronica,
    .requestBeforePath = true,
};

const Operation NotaFiscalNotasComErro{
    .name = "NFe.NotaFiscal.NotasComErro",
    .builder = Builder::NFe,
    .path = NOTAS,
    .query = kFiltrosNotasComErro,
    .result = R::List,
};

const Operation NotaFiscalNotasComErroOle{
    .name = "NFe.NotaFiscal.NotasComErroOle",
    .builder = Builder::NFe,
    .path = NOTAS,
    .query = kFiltrosNotasComErro,
    .result = R::DataPacket,
    .tabela = TabelaNotaEletronica,
};

const Operation NotaFiscalConsultarChaveNFe{
    .name = "NFe.NotaFiscal.ConsultarChaveNFe",
    .builder = Builder::NFe,
    .path = NOTAS "/{chave}",
    .result = R::Model,
    .emptyGivesDefault = true,
};

const Operation NotaFiscalConsultarPorRP{
    .name = "NFe.NotaFiscal.ConsultarPorRP",
    .builder = Builder::NFe,
    .path = NOTAS "/rp/{rp}/serie/{serie}",
    .result = R::Model,
    .emptyGivesDefault = true,
};

const Operation NotaFiscalArquivoEnvLot{
    .name = "NFe.NotaFiscal.ArquivoEnvLot",
    .builder = Builder::NFe,
    .path = NOTAS "/rp/{rp}/serie/{serie}",
    .accept = "application/xml",
    .result = R::File,
};

const Operation NotaFiscalDanfe{
    .name = "NFe.NotaFiscal.Danfe",
    .builder = Builder::NFe,
    .path = NOTAS "/{chave}",
    .accept = "application/pdf",
    .result = R::File,
};

const Operation NotaFiscalXmlDestinatario{
    .name = "NFe.NotaFiscal.XmlDestinatario",
    .builder = Builder::NFe,
    .path = NOTAS "/{chave}",
    .accept = "application/xml",
    .result = R::File,
};

const Operation NotaFiscalCancelar{
    .name = "NFe.NotaFiscal.Cancelar",
    .builder = Builder::NFe,
    .verb = Verb::Delete,
    .path = NOTAS "/{chave}",
    .query = {{"justificativa", "{justificativa}"}},
    .result = R::Model,
    .emptyGivesDefault = true,
};

const Operation NotaFiscalEnviar{
    .name = "NFe.NotaFiscal.Enviar",
    .builder = Builder::NFe,
    .verb = Verb::Post,
    .path = NOTAS,
    .headers = {{"app", "{app}"}},
    .body = B::Text,
    .result = R::Model,
    .emptyGivesDefault = true,
};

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

const Operation NotaFiscalEnviarEmail{
    .name = "NFe.NotaFiscal.EnviarEmail",
    .builder = Builder::NFe,
    .verb = Verb::Post,
    .path = NOTAS "/email",
    .headers = {{"app", "{app}"}},
    .body = B::Text,
};

// "corpo": the JSON array of the keys.
const Operation NotaFiscalIntegrar{
    .name = "NFe.NotaFiscal.Integrar",
    .builder = Builder::NFe,
    .verb = Verb::Post,
    .path = NOTAS "/integracao",
    .query = {{"integrado", "{integrado}"}},
    .headers = {{"app", "{app}"}},
    .body = B::CompactJson,
    .requestBeforePath = true,
};

// Accounts.

const Operation ContaEnviar{
    .name = "NFe.Conta.Enviar",
    .builder = Builder::NFe,
    .verb = Verb::Post,
    .path = CONTAS,
    .headers = {{"app", "plugin"}, {"offline", "{offline}"}},
    .body = B::Text,
    .result = R::Model,
    .emptyGivesDefault = true,
};

const Operation ContaAtualizarNotaEletronica{
    .name = "NFe.Conta.AtualizarNotaEletronica",
    .builder = Builder::NFe,
    .verb = Verb::Post,
    .path = CONTAS "/{idConta}/nfe",
    .headers = {{"app", "plugin"}},
    .body = B::Text,
    .bodyFormat = R"({"numeroEletronico": "{chave}"})",
};

// Series.

const SerieRows Serie = Series("NFe", Builder::NFe, SERIES);

const Operation SerieInutilizarFaixa{
    .name = "NFe.Serie.InutilizarFaixa",
    .builder = Builder::NFe,
    .verb = Verb::Post,
    .path = SERIES "/{serie}/inutilizarFaixa",
    .body = B::Text,
    .result = R::Model,
    .emptyGivesDefault = true,
};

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
