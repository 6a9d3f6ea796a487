#include "cloudclient/tables/nfce.h"

#include "cloudclient/models/modelos.h"
#include "cloudclient/tables/notas.h"

namespace vq::nfce {

namespace {

using B = BodyKind;
using R = ResultKind;

#define NOTAS "nfce/v1/empresa/{idEmpresa}/nfce"
#define IMPRESSAO "nfce-impressao/v1/empresa/{idEmpresa}/nfce"
#define CONTAS "nfce/v1/empresa/{idEmpresa}/conta"
#define SERIES "nfce/v1/empresa/{idEmpresa}/serie"

const std::vector<Param> kFiltrosList = FiltrosNotas(false);
const std::vector<Param> kFiltrosNotasComErro = FiltrosNotasComErro();

}  // namespace

// Notes. A single note read from an empty answer is a note at its constructor values.

const Operation NotaFiscalList{
    .name = "NFCe.NotaFiscal.List",
    .builder = Builder::NFCe,
    .path = NOTAS,
    .query = kFiltrosList,
    .result = R::List,
    .requestBeforePath = true,
};

const Operation NotaFiscalListOle{
    .name = "NFCe.NotaFiscal.ListOle",
    .builder = Builder::NFCe,
    .path = NOTAS,
    .query = kFiltrosList,
    .result = R::DataPacket,
    .tabela = TabelaNotaEletronica,
    .requestBeforePath = true,
};

const Operation NotaFiscalNotasComErro{
    .name = "NFCe.NotaFiscal.NotasComErro",
    .builder = Builder::NFCe,
    .path = NOTAS,
    .query = kFiltrosNotasComErro,
    .result = R::List,
};

const Operation NotaFiscalNotasComErroOle{
    .name = "NFCe.NotaFiscal.NotasComErroOle",
    .builder = Builder::NFCe,
    .path = NOTAS,
    .query = kFiltrosNotasComErro,
    .result = R::DataPacket,
    .tabela = TabelaNotaEletronica,
};

const Operation NotaFiscalConsultarChaveNFCe{
    .name = "NFCe.NotaFiscal.ConsultarChaveNFCe",
    .builder = Builder::NFCe,
    .path = NOTAS "/{chave}",
    .result = R::Model,
    .emptyGivesDefault = true,
    .requestBeforePath = true,
};

const Operation NotaFiscalConsultarPorRP{
    .name = "NFCe.NotaFiscal.ConsultarPorRP",
    .builder = Builder::NFCe,
    .path = NOTAS "/rp/{rp}/serie/{serie}",
    .result = R::Model,
    .emptyGivesDefault = true,
};

const Operation NotaFiscalArquivoEnvLot{
    .name = "NFCe.NotaFiscal.ArquivoEnvLot",
    .builder = Builder::NFCe,
    .path = NOTAS "/rp/{rp}/serie/{serie}",
    .accept = "application/xml",
    .result = R::File,
};

const Operation NotaFiscalCupom{
    .name = "NFCe.NotaFiscal.Cupom",
    .builder = Builder::NFCe,
    .path = NOTAS "/{chave}",
    .accept = "text/plain",
    .result = R::Text,
};

const Operation NotaFiscalDanfe{
    .name = "NFCe.NotaFiscal.Danfe",
    .builder = Builder::NFCe,
    .path = IMPRESSAO "/{chave}",
    .accept = "application/pdf",
    .result = R::File,
};

const Operation NotaFiscalXmlDestinatario{
    .name = "NFCe.NotaFiscal.XmlDestinatario",
    .builder = Builder::NFCe,
    .path = IMPRESSAO "/{chave}",
    .accept = "application/xml",
    .result = R::File,
    .requestBeforePath = true,
};

const Operation NotaFiscalCancelar{
    .name = "NFCe.NotaFiscal.Cancelar",
    .builder = Builder::NFCe,
    .verb = Verb::Delete,
    .path = NOTAS "/{chave}",
    .query = {{"justificativa", "{justificativa}"}},
    .result = R::Model,
    .emptyGivesDefault = true,
};

const Operation NotaFiscalEnviar{
    .name = "NFCe.NotaFiscal.Enviar",
    .builder = Builder::NFCe,
    .verb = Verb::Post,
    .path = NOTAS,
    .headers = {{"app", "{app}"}, {"offline", "{offline}"}},
    .body = B::Text,
    .result = R::Model,
    .emptyGivesDefault = true,
};

const Operation NotaFiscalEnviarEmail{
    .name = "NFCe.NotaFiscal.EnviarEmail",
    .builder = Builder::NFCe,
    .verb = Verb::Post,
    .path = NOTAS "/email",
    .headers = {{"app", "{app}"}},
    .body = B::Text,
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

// "corpo": the JSON array of the keys.
const Operation NotaFiscalIntegrar{
    .name = "NFCe.NotaFiscal.Integrar",
    .builder = Builder::NFCe,
    .verb = Verb::Post,
    .path = NOTAS "/integracao",
    .query = {{"integrado", "{integrado}"}},
    .headers = {{"app", "{app}"}},
    .body = B::CompactJson,
    .requestBeforePath = true,
};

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

const Operation ContaEnviar{
    .name = "NFCe.Conta.Enviar",
    .builder = Builder::NFCe,
    .verb = Verb::Post,
    .path = CONTAS,
    .headers = {{"app", "plugin"}, {"offline", "{offline}"}},
    .body = B::Text,
    .result = R::Model,
    .emptyGivesDefault = true,
};

const Operation ContaAtualizarNotaEletronica{
    .name = "NFCe.Conta.AtualizarNotaEletronica",
    .builder = Builder::NFCe,
    .verb = Verb::Post,
    .path = CONTAS "/{idConta}/nfce",
    .headers = {{"app", "plugin"}},
    .body = B::Text,
    .bodyFormat = R"({"numeroEletronico": "{chave}"})",
};

// The tax-burden table and the integration triggers.

const Operation IBPTDownload{
    .name = "NFCe.IBPT.Download",
    .builder = Builder::NFCe,
    .path = "nfce/v1/ibpt?versao={versao}",
    .accept = "application/zip",
    .result = R::Stream,
};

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

const Operation IntegracaoIntegrarIBPT{
    .name = "NFCe.Integracao.IntegrarIBPT",
    .builder = Builder::NFCe,
    .path = "nfce/v1/ibpt_create?limpar=true[&uf={uf}]",
};

// Series.

const Operation SerieListar{
    .name = "NFCe.Serie.Listar",
    .builder = Builder::NFCe,
    .path = SERIES,
    .result = R::List,
};

const Operation SerieBuscar{
    .name = "NFCe.Serie.Buscar",
    .builder = Builder::NFCe,
    .path = SERIES "/{serie}",
    .result = R::Model,
    .emptyGivesDefault = true,
};

const Operation SerieInserir{
    .name = "NFCe.Serie.Inserir",
    .builder = Builder::NFCe,
    .verb = Verb::Post,
    .path = SERIES,
    .body = B::CompactJson,
};

const Operation SerieAlterar{
    .name = "NFCe.Serie.Alterar",
    .builder = Builder::NFCe,
    .verb = Verb::Put,
    .path = SERIES "/{serie}",
    .body = B::CompactJson,
};

const Operation SerieExcluir{
    .name = "NFCe.Serie.Excluir",
    .builder = Builder::NFCe,
    .verb = Verb::Delete,
    .path = SERIES "/{serie}",
};

const Operation SerieBuscarNumeracao{
    .name = "NFCe.Serie.BuscarNumeracao",
    .builder = Builder::NFCe,
    .path = SERIES "/{serie}/numeracao/{numero}",
    .result = R::Model,
    .emptyGivesDefault = true,
};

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

const Operation SerieInutilizarFaixa{
    .name = "NFCe.Serie.InutilizarFaixa",
    .builder = Builder::NFCe,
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
