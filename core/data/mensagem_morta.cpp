/*
 * Reads, counts and deletes the company's dead messages in the table chosen by FTipo, and builds
 * an in-memory index of them by the note keys their JSON names. Key lookups take two paths:
 * Remover matches with a SQL LIKE pattern from PadraoMensagem, while Indexar reads every message
 * once and IndexarMembros extracts the same member values, so that
 * TZarpelIndiceMensagensMortas::Ids answers without a query. Cobre tells when both paths agree.
 * RemoverIds then deletes by id in batches of kIdsPorComando.
 */
#include "core/data/mensagem_morta.h"

#include <algorithm>
#include <unordered_set>

#include "core/model/nota_json.h"
#include "platform/text.h"

namespace app::data {

// For member chaveEletronica and value K this gives %"chaveEletronica":"K"%, matching the pair
// anywhere in the text. The value goes in as given, so a % or _ in it acts as a wildcard.
std::string PadraoMensagem(std::string_view membro, std::string_view valor) {
    std::string padrao = "%\"";
    padrao += membro;
    padrao += "\":\"";
    padrao += valor;
    padrao += "\"%";
    return padrao;
}

namespace {

// Whether the text at `pos` is `minusculas` with its ASCII letters in any case.
bool ComecaSemCaixa(std::string_view texto, size_t pos, std::string_view minusculas) {
    // The size check comes first so substr stays in range and a tail shorter than the prefix is
    // rejected; pos is always a found index, so size() - pos cannot underflow.
    return texto.size() - pos >= minusculas.size() && plat::SameText(texto.substr(pos, minusculas.size()), minusculas);
}

// Every value the text holds under "membro":"..." (the prefix given lower-cased, matched in any
// case): what follows the opening quote up to the next quote, lower-cased. One pass over the
// text's quotes, without a lower-cased copy of the whole message.
void IndexarMembros(std::string_view texto, const std::string& id,
                    std::unordered_map<std::string, std::vector<std::string>>& porChave,
                    std::unordered_map<std::string, std::vector<std::string>>& porContingencia) {
    static constexpr std::string_view kChave = "\"chaveeletronica\":\"";
    static constexpr std::string_view kContingencia = "\"chavecontingencia\":\"";
    // After a match the scan resumes at the next quote after pos, not after the value; the quotes
    // in between are tried too, but only a full member prefix counts.
    for (size_t pos = texto.find('"'); pos != std::string_view::npos; pos = texto.find('"', pos + 1)) {
        auto* indice = ComecaSemCaixa(texto, pos, kChave)         ? &porChave
                       : ComecaSemCaixa(texto, pos, kContingencia) ? &porContingencia
                                                                   : nullptr;
        if (!indice) continue;
        // For {"chaveEletronica":"ABC"}, pos is at the quote before chaveEletronica, inicio at A,
        // fim at the quote after C, and the index key becomes abc.
        const size_t inicio = pos + (indice == &porChave ? kChave : kContingencia).size();
        const size_t fim = texto.find('"', inicio);
        // A value with no closing quote ends the scan, since no later quote remains to match.
        if (fim == std::string_view::npos) return;
        (*indice)[plat::LowerAscii(texto.substr(inicio, fim - inicio))].push_back(id);
    }
}

// The ids a statement names at most: SQL Server takes up to 2,100 parameters.
constexpr size_t kIdsPorComando = 500;

}  // namespace

}  // namespace app::data

void TZarpelIndiceMensagensMortas::Adicionar(const std::string& id, std::string_view mensagem) {
    app::data::IndexarMembros(mensagem, id, porChave, porContingencia);
}

bool TZarpelIndiceMensagensMortas::Cobre(std::string_view chave, std::string_view chaveContingencia) {
    const auto simples = [](std::string_view valor) {
        return std::none_of(valor.begin(), valor.end(), [](char c) {
            // LIKE's wildcards % and _ and the bracket are refused because the index compares
            // literally; the quote is refused because it ends the value in the JSON text; bytes
            // above 127 are refused because the index lower-cases ASCII only.
            return c == '%' || c == '_' || c == '[' || c == '"' || static_cast<unsigned char>(c) >= 0x80;
        });
    };
    return simples(chave) && simples(chaveContingencia);
}

std::vector<std::string> TZarpelIndiceMensagensMortas::Ids(std::string_view chave,
                                                           std::string_view chaveContingencia) const {
    std::vector<std::string> ids;
    std::unordered_set<std::string> vistos;
    const auto juntar = [&](const std::unordered_map<std::string, std::vector<std::string>>& indice,
                            std::string_view valor) {
        // Lower-cased like the keys IndexarMembros stored, so ABC and abc find the same messages.
        const auto it = indice.find(plat::LowerAscii(valor));
        if (it == indice.end()) return;
        for (const std::string& id : it->second)
            if (vistos.insert(id).second) ids.push_back(id);
    };
    juntar(porChave, chave);
    // Without a contingency key only the key index is searched, as CondicaoDaNota then tests only
    // the key pattern.
    if (!chaveContingencia.empty()) juntar(porContingencia, chaveContingencia);
    return ids;
}

std::shared_ptr<IZarpelDAOMensagemMorta> TZarpelDAOMensagemMorta::New(std::shared_ptr<IZarpelComponents> components) {
    return std::make_shared<TZarpelDAOMensagemMorta>(std::move(components));
}

std::shared_ptr<IZarpelDAOMensagemMorta> TZarpelDAOMensagemMorta::Tipo(TZarpelTipoMensagem tipo) {
    return Definir(FTipo, tipo);
}

// The one filter used by both Remover's count and its delete, so the two statements select the
// same rows; the contingency pattern joins as an OR only when a contingency key is given.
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
    // Counting first lets Remover return false without running a delete when no message matches.
    if (Query().Open()->FieldByName("Qtde").AsInteger() == 0) return false;

    Query().AddFormat("delete from %s", tabela);
    CondicaoDaNota(chave, chaveContingencia);
    Query().ExecSQL();
    return true;
}

TZarpelIndiceMensagensMortas TZarpelDAOMensagemMorta::Indexar() {
    Query()
        .AddFormat("select Id, Mensagem from %s", TabelaMensagemMorta(FTipo))
        .Add("where IdEmpresa = :idEmpresa")
        .ParamText("idEmpresa", IdParaBanco(FIdEmpresa));
    // read row by row: the queue may hold many thousands of messages, none of them kept
    TZarpelIndiceMensagensMortas indice;
    int colunaId = -1, colunaMensagem = -1;
    Query().Each(
        [&](const plat::db::ResultColumns& colunas) {
            // Column positions are read once from the result header, so each row is read by index.
            colunaId = colunas.IndexOf("Id");
            colunaMensagem = colunas.IndexOf("Mensagem");
        },
        [&](const plat::db::Row& linha) {
            // Each message text is indexed and then dropped; only the extracted keys and ids stay
            // in memory.
            indice.Adicionar(linha.FieldByIndex(colunaId).AsString(), linha.FieldByIndex(colunaMensagem).AsString());
        });
    return indice;
}

void TZarpelDAOMensagemMorta::CondicaoDosIds(const std::vector<std::string>& ids, size_t inicio, size_t fim) {
    std::string lista;
    for (size_t i = inicio; i < fim; ++i) {
        if (i > inicio) lista += ", ";
        // Parameter names are numbered from zero within each batch, so a batch of 500 ids binds
        // :id0 to :id499 and the names restart for the next batch.
        lista += ":id" + std::to_string(i - inicio);
    }
    Query().Add("where Id in (" + lista + ")");
    for (size_t i = inicio; i < fim; ++i) Query().ParamText("id" + std::to_string(i - inicio), ids[i]);
}

bool TZarpelDAOMensagemMorta::RemoverIds(const std::vector<std::string>& ids) {
    const std::string tabela = TabelaMensagemMorta(FTipo);
    int64_t encontradas = 0;
    // Counts over every batch before deleting anything, so false means none of the ids exists;
    // 1,200 ids take three counts, of 500, 500 and 200. An empty list runs no statement and
    // returns false.
    for (size_t inicio = 0; inicio < ids.size(); inicio += app::data::kIdsPorComando) {
        const size_t fim = std::min(ids.size(), inicio + app::data::kIdsPorComando);
        Query().AddFormat("select count(*) as Qtde from %s", tabela);
        CondicaoDosIds(ids, inicio, fim);
        encontradas += Query().Open()->FieldByName("Qtde").AsInteger();
    }
    if (encontradas == 0) return false;

    // Deletes in the same batches; ids already gone simply match no row.
    for (size_t inicio = 0; inicio < ids.size(); inicio += app::data::kIdsPorComando) {
        const size_t fim = std::min(ids.size(), inicio + app::data::kIdsPorComando);
        Query().AddFormat("delete from %s", tabela);
        CondicaoDosIds(ids, inicio, fim);
        Query().ExecSQL();
    }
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
        // Messages whose JSON does not parse as a note are skipped; the rest keep the order the
        // query returns them in.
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
    // Counts all of the company's messages in the current table, whatever note they name.
    return Query().Open()->FieldByName("Qtde").AsInteger();
}
