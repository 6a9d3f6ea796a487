#include "core/data/mensagem_morta.h"

#include "core/model/nota_json.h"

namespace app::data {

std::string PadraoMensagem(std::string_view membro, std::string_view valor) {
    std::string padrao = "%\"";
    padrao += membro;
    padrao += "\":\"";
    padrao += valor;
    padrao += "\"%";
    return padrao;
}

}  // namespace app::data

std::shared_ptr<IZarpelDAOMensagemMorta> TZarpelDAOMensagemMorta::New(std::shared_ptr<IZarpelComponents> components) {
    return std::make_shared<TZarpelDAOMensagemMorta>(std::move(components));
}

std::shared_ptr<IZarpelDAOMensagemMorta> TZarpelDAOMensagemMorta::Tipo(TZarpelTipoMensagem tipo) {
    return Definir(FTipo, tipo);
}

void TZarpelDAOMensagemMorta::CondicaoDaNota(std::string_view chave, std::string_view chaveContingencia) {
    Query().Add("where IdEmpresa = :idEmpresa");
    if (chaveContingencia.empty())
        Query().Add("and Mensagem like :chaveEletronica");
    else
        Query().Add("and (Mensagem like :chaveEletronica or Mensagem like :chaveContingencia)");
    Query()
        .ParamText("idEmpresa", IdParaBanco(FIdEmpresa))
        .ParamText("chaveEletronica", app::data::PadraoMensagem("chaveEletronica", chave));
    if (!chaveContingencia.empty())
        Query().ParamText("chaveContingencia", app::data::PadraoMensagem("chaveContingencia", chaveContingencia));
}

bool TZarpelDAOMensagemMorta::Remover(std::string_view chave, std::string_view chaveContingencia) {
    const std::string tabela = TabelaMensagemMorta(FTipo);
    Query().AddFormat("select count(*) as Qtde from %s", tabela);
    CondicaoDaNota(chave, chaveContingencia);
    if (Query().Open()->FieldByName("Qtde").AsInteger() == 0) return false;

    Query().AddFormat("delete from %s", tabela);
    CondicaoDaNota(chave, chaveContingencia);
    Query().ExecSQL();
    return true;
}

TZarpelModeloNotaEletronicaLista TZarpelDAOMensagemMorta::ListarNotas() {
    Query()
        .AddFormat("select Mensagem from %s", TabelaMensagemMorta(FTipo))
        .Add("where IdEmpresa = :idEmpresa")
        .ParamText("idEmpresa", IdParaBanco(FIdEmpresa));
    const auto dataSet = Query().Open();
    TZarpelModeloNotaEletronicaLista notas;
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
        if (auto nota = app::JsonParaNotaEletronica(dataSet->FieldByName("Mensagem").AsString()))
            notas.push_back(std::move(*nota));
    }
    return notas;
}

int32_t TZarpelDAOMensagemMorta::Quantidade() {
    Query()
        .AddFormat("select count(*) as Qtde from %s", TabelaMensagemMorta(FTipo))
        .Add("where IdEmpresa = :idEmpresa")
        .ParamText("idEmpresa", IdParaBanco(FIdEmpresa));
    return Query().Open()->FieldByName("Qtde").AsInteger();
}
