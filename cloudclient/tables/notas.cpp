/*
 * Builds every note, account and series row that the NF-e and NFC-e families share, from one
 * description of a family: its name, builder, company path, document segment and a few switches.
 * Notas derives all paths from the company path. A separate print root may replace the note path
 * for the DANFE and the recipient XML. Two list requests are turned into their data-packet twins
 * by ComoPacote, and the helpers above Notas only assemble query lists.
 */
#include "cloudclient/tables/notas.h"

#include <vector>

#include "cloudclient/models/modelos.h"

namespace vq {

namespace {

using B = BodyKind;
using R = ResultKind;

// Builds the list filters in the order they are sent, each marked When::NotBlank. Devolucao is
// inserted just before situacao only for families with returns, so NF-e gets eight filters and
// NFC-e seven.
std::vector<Param> FiltrosNotas(bool devolucao) {
    std::vector<Param> filtros = {
        {"dataEmissaoInicio", "{dataEmissaoInicio}", When::NotBlank},
        {"dataEmissaoFim", "{dataEmissaoFim}", When::NotBlank},
        {"dataCancelamentoInicio", "{dataCancelamentoInicio}", When::NotBlank},
        {"dataCancelamentoFim", "{dataCancelamentoFim}", When::NotBlank},
        {"_id", "{id}", When::NotBlank},
        {"integrado", "{integrado}", When::NotBlank},
    };
    if (devolucao) filtros.push_back({"devolucao", "{devolucao}", When::NotBlank});
    filtros.push_back({"situacao", "{situacao}", When::NotBlank});
    return filtros;
}

// The error listing fixes situacao to the literal sneErro and, unlike FiltrosNotas, leaves both
// dates unconditional and offers no other filters.
std::vector<Param> FiltrosNotasComErro() {
    return {{"situacao", "sneErro"},
            {"dataEmissaoInicio", "{dataEmissaoInicio}"},
            {"dataEmissaoFim", "{dataEmissaoFim}"}};
}

// The same request, its notes given as the data packet of the notes' table ("Ole").
Operation ComoPacote(Operation lista) {
    // lista is taken by value, so the caller's row is untouched. For example,
    // "NFe.NotaFiscal.List" becomes "NFe.NotaFiscal.ListOle", keeping its path, filters and
    // requestBeforePath.
    lista.name += "Ole";
    lista.result = R::DataPacket;
    // The packet is tied to TabelaNotaEletronica whatever the family.
    lista.tabela = TabelaNotaEletronica;
    return lista;
}

}  // namespace

// NotaRows' members are given with designated initializers, which C++ requires in declaration
// order, so a new row must go where NotaRows declares it.
NotaRows Notas(const FamiliaNotas& f) {
    // For NF-e, nome is "NFe.NotaFiscal.", notas is "nfe/v1/empresa/{idEmpresa}/nfe", and contas
    // and series append "/conta" and "/serie" to the company path.
    const std::string nome = f.familia + ".NotaFiscal.";
    // ConsultarPorRP and ArquivoEnvLot share notas + "/rp/{rp}/serie/{serie}" and are told apart
    // by ArquivoEnvLot's application/xml Accept. ConsultarChave's name ends with the family,
    // giving e.g. ConsultarChaveNFe.
    const std::string notas = f.empresa + "/" + f.documento;
    // An empty impressao puts Danfe and XmlDestinatario on the note path itself, where they differ
    // from ConsultarChave and Cancelar only by verb and Accept; NFC-e sets a print root of its
    // own.
    const std::string impressao = f.impressao.empty() ? notas : f.impressao;
    const std::string contas = f.empresa + "/conta";
    const std::string series = f.empresa + "/serie";
    std::vector<Param> enviar = {{"app", "{app}"}};
    // Only families with enviarOffline add the offline header to Enviar, while ContaEnviar below
    // carries offline for every family.
    if (f.enviarOffline) enviar.push_back({"offline", "{offline}"});

    // list and notasComErro are named locals because each row is used twice, once as is and once
    // through ComoPacote.
    const Operation list = {.name = nome + "List",
                            .builder = f.builder,
                            .path = notas,
                            .query = FiltrosNotas(f.devolucao),
                            .result = R::List,
                            .requestBeforePath = true};
    // Has no requestBeforePath, unlike list, and its Ole copy inherits that.
    const Operation notasComErro = {.name = nome + "NotasComErro",
                                    .builder = f.builder,
                                    .path = notas,
                                    .query = FiltrosNotasComErro(),
                                    .result = R::List};

    // A single result read from an empty answer is the model at its constructor values.
    return NotaRows{
        .List = list,
        .ListOle = ComoPacote(list),
        .NotasComErro = notasComErro,
        .NotasComErroOle = ComoPacote(notasComErro),
        .ConsultarChave = {.name = nome + "ConsultarChave" + f.familia,
                           .builder = f.builder,
                           .path = notas + "/{chave}",
                           .result = R::Model,
                           .emptyGivesDefault = true,
                           .requestBeforePath = f.consultaRequestBeforePath},
        .ConsultarPorRP = {.name = nome + "ConsultarPorRP",
                           .builder = f.builder,
                           .path = notas + "/rp/{rp}/serie/{serie}",
                           .result = R::Model,
                           .emptyGivesDefault = true},
        .ArquivoEnvLot = {.name = nome + "ArquivoEnvLot",
                          .builder = f.builder,
                          .path = notas + "/rp/{rp}/serie/{serie}",
                          .accept = "application/xml",
                          .result = R::File},
        .Danfe = {.name = nome + "Danfe",
                  .builder = f.builder,
                  .path = impressao + "/{chave}",
                  .accept = "application/pdf",
                  .result = R::File},
        .XmlDestinatario = {.name = nome + "XmlDestinatario",
                            .builder = f.builder,
                            .path = impressao + "/{chave}",
                            .accept = "application/xml",
                            .result = R::File,
                            .requestBeforePath = f.consultaRequestBeforePath},
        .Cancelar = {.name = nome + "Cancelar",
                     .builder = f.builder,
                     .verb = Verb::Delete,
                     .path = notas + "/{chave}",
                     .query = {{"justificativa", "{justificativa}"}},
                     .result = R::Model,
                     .emptyGivesDefault = true},
        .Enviar = {.name = nome + "Enviar",
                   .builder = f.builder,
                   .verb = Verb::Post,
                   .path = notas,
                   .headers = enviar,
                   .body = B::Text,
                   .result = R::Model,
                   .emptyGivesDefault = true},
        .EnviarEmail = {.name = nome + "EnviarEmail",
                        .builder = f.builder,
                        .verb = Verb::Post,
                        .path = notas + "/email",
                        .headers = {{"app", "{app}"}},
                        .body = B::Text},
        // "corpo": the JSON array of the keys.
        .Integrar = {.name = nome + "Integrar",
                     .builder = f.builder,
                     .verb = Verb::Post,
                     .path = notas + "/integracao",
                     .query = {{"integrado", "{integrado}"}},
                     .headers = {{"app", "{app}"}},
                     .body = B::CompactJson,
                     .requestBeforePath = true},
        .ContaEnviar = {.name = f.familia + ".Conta.Enviar",
                        .builder = f.builder,
                        .verb = Verb::Post,
                        .path = contas,
                        .headers = {{"app", "plugin"}, {"offline", "{offline}"}},
                        .body = B::Text,
                        .result = R::Model,
                        .emptyGivesDefault = true},
        .ContaAtualizarNotaEletronica = {.name = f.familia + ".Conta.AtualizarNotaEletronica",
                                         .builder = f.builder,
                                         .verb = Verb::Post,
                                         .path = contas + "/{idConta}/" + f.documento,
                                         .headers = {{"app", "plugin"}},
                                         .body = B::Text,
                                         .bodyFormat = R"({"numeroEletronico": "{chave}"})"},
        .Serie = Series(f.familia, f.builder, series),
        .SerieInutilizarFaixa = {.name = f.familia + ".Serie.InutilizarFaixa",
                                 .builder = f.builder,
                                 .verb = Verb::Post,
                                 .path = series + "/{serie}/inutilizarFaixa",
                                 .body = B::Text,
                                 .result = R::Model,
                                 .emptyGivesDefault = true},
    };
}

}  // namespace vq
