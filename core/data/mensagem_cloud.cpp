/*
 * Writes rows into the cloud outbox table nfce_mensagemcloud. Both public queuing methods build a
 * message text and pass it, with a fixed action name, to Enfileirar, which inserts one row for the
 * current company.
 */
#include "core/data/mensagem_cloud.h"

#include "core/model/nota_json.h"
#include "platform/clock.h"
#include "platform/guid.h"

std::shared_ptr<IZarpelDAOMensagemCloud> TZarpelDAOMensagemCloud::New(std::shared_ptr<IZarpelComponents> components) {
    return std::make_shared<TZarpelDAOMensagemCloud>(std::move(components));
}

void TZarpelDAOMensagemCloud::Enfileirar(std::string_view acao, const std::string& mensagem) {
    // Data and the next-execution time each read the clock, so the next execution is 3000 ms after
    // a slightly later instant than Data.
    const plat::TDateTime data = plat::Now();
    // The statement and its parameters are set up first and then run by a separate Query() call;
    // the company id column gets the IdParaBanco form.
    Query()
        .Add("insert into nfce_mensagemcloud (")
        .Add("  Id, IdEmpresa, Action, Data, DataProximaExecucao, NumeroTentativas, Mensagem)")
        .Add("values (:id, :idEmpresa, :action, :data, :dataProximaExecucao, 0, :mensagem)")
        .ParamText("id", plat::NewGuidText())
        .ParamText("idEmpresa", IdParaBanco(FIdEmpresa))
        .ParamText("action", acao)
        .ParamDateTime("data", data)
        .ParamDateTime("dataProximaExecucao", plat::IncMilliSecond(plat::Now(), 3000))
        .ParamText("mensagem", mensagem);
    Query().ExecSQL();
}

void TZarpelDAOMensagemCloud::EnfileirarIntegracao(const TZarpelModeloNotaEletronica& nota) {
    Enfileirar(kAcaoIntegrarNota, app::NotaEletronicaParaJson(nota));
}

void TZarpelDAOMensagemCloud::EnfileirarNumeracao(TNFCeAmbiente ambiente, std::string_view serie, int32_t numero,
                                                  std::string_view pathXml) {
    app::JsonMessageWriter json;
    // The JSON carries FIdEmpresa as set, not through IdParaBanco like the row's column; RP is
    // always empty and situacao always snsInutilizado, for a voided number.
    json.Text("idEmpresa", FIdEmpresa)
        .Text("ambiente", app::AmbienteParaNome(ambiente))
        .Integer("numeroNota", numero)
        .Text("serie", serie)
        .Text("RP", "")
        .Text("data", app::DataParaJson(plat::Now()))
        .Text("situacao", "snsInutilizado")
        .Text("pathXml", pathXml);
    Enfileirar(kAcaoAtualizarNumeracao, json.Result());
}
