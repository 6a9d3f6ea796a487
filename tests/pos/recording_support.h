#pragma once
// What the point-of-sale code sends to SQL Server, recorded by a connection that runs nothing:
// the façade over it, and readers of the recorded statements.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/components.h"
#include "platform/db/recording.h"
#include "platform/text.h"

namespace testing_pos {

using Lines = std::vector<std::string>;

// "name Type value" of every parameter, in the order they were set.
inline Lines Params(const plat::db::RecordedStatement& s) {
    Lines out;
    for (const auto& p : s.params)
        out.push_back(p.name + " " + std::string(plat::db::ParamTypeName(p.type)) + " " + p.value.Describe());
    return out;
}

// The parameter of that name as "Type value".
inline std::string Param(const plat::db::RecordedStatement& s, const std::string& name) {
    const auto& p = s.ParamNamed(name);
    return std::string(plat::db::ParamTypeName(p.type)) + " " + p.value.Describe();
}

// True when `parte` appears in `todas` in order (other lines may come between).
inline bool EmOrdem(const Lines& todas, const Lines& parte) {
    auto it = todas.begin();
    for (const auto& l : parte) {
        it = std::find(it, todas.end(), l);
        if (it == todas.end()) return false;
        ++it;
    }
    return true;
}

// The items of a comma-separated list at parenthesis depth 0 (strings and [names] kept whole).
inline Lines ItensDaLista(const std::string& texto) {
    Lines itens;
    std::string atual;
    int nivel = 0;
    char fecha = 0;
    for (char c : texto) {
        if (fecha) {
            atual += c;
            if (c == fecha) fecha = 0;
            continue;
        }
        if (c == '\'') fecha = '\'';
        else if (c == '[') fecha = ']';
        else if (c == '(') ++nivel;
        else if (c == ')') --nivel;
        if (c == ',' && nivel == 0) {
            itens.push_back(plat::Trim(atual));
            atual.clear();
            continue;
        }
        atual += c;
    }
    if (!plat::Trim(atual).empty()) itens.push_back(plat::Trim(atual));
    return itens;
}

// The columns of an insert and the value each receives: the lines after the line that starts
// with `cabecalho` up to the one ending the column list, then the values after the line
// `inicioValores` ("VALUES (", "  SELECT TOP 1", "SELECT") up to the line before `fimValores`
// (a line starting with it), or to the closing parenthesis of VALUES.
struct Insercao {
    Lines colunas, valores;
    std::map<std::string, std::string> valorDe;  // column -> value (the first column of a name)
};

inline Insercao LerInsercao(const Lines& linhas, const std::string& cabecalho, const std::string& inicioValores,
                            const std::string& fimValores = {}) {
    Insercao ins;
    std::size_t i = 0;
    while (i < linhas.size() && linhas[i].rfind(cabecalho, 0) != 0) ++i;
    std::string colunas;
    for (++i; i < linhas.size(); ++i) {
        colunas += linhas[i] + " ";
        if (plat::EndsWith(plat::TrimRight(linhas[i]), ")")) break;
    }
    colunas = plat::TrimRight(colunas);
    colunas.pop_back();  // the ")" that closes the list
    while (i < linhas.size() && plat::Trim(linhas[i]) != plat::Trim(inicioValores)) ++i;
    std::string valores;
    for (++i; i < linhas.size(); ++i) {
        if (!fimValores.empty() && plat::StartsWith(plat::Trim(linhas[i]), fimValores)) break;
        valores += linhas[i] + " ";
        if (fimValores.empty() && plat::EndsWith(plat::TrimRight(linhas[i]), ")")) break;
    }
    valores = plat::TrimRight(valores);
    if (fimValores.empty()) valores.pop_back();
    ins.colunas = ItensDaLista(colunas);
    ins.valores = ItensDaLista(valores);
    for (std::size_t k = 0; k < ins.colunas.size() && k < ins.valores.size(); ++k)
        ins.valorDe.emplace(ins.colunas[k], ins.valores[k]);
    return ins;
}

// The item lines of a sale as the repository lists them for GarantirProdutos: (product,
// quantity) pairs of sale "CV", store 2, register 3, objects "OBJ1", "OBJ2"...
inline plat::db::ResultSetData Itens(const std::vector<std::pair<int, double>>& itens) {
    plat::db::ResultSetData r{{"ChaveVenda", "StatusVenda", "Desconto", "Valor Liquido", "Código Item", "Quantidade",
                               "Numero Item", "Nº Loja", "ObjectID", "GuidVenda", "DataCaixaMovimento", "NumeroCupom",
                               "Nº Caixa", "GuidNfe", "Data/Hora Venda"},
                              {}};
    int n = 0;
    for (const auto& [produto, quantidade] : itens) {
        ++n;
        r.rows.push_back({"CV", 2, 0.0, 0.0, static_cast<double>(produto), quantidade, n, 2, "OBJ" + std::to_string(n), "GV",
                          "2024-05-10 00:00:00.000", 12.0, 3, "", "2024-05-10 14:35:07.250"});
    }
    return r;
}

// The façade with the recording connection as its point-of-sale connection.
struct KovaGravado {
    std::shared_ptr<plat::db::RecordingConnection> db = plat::db::RecordingConnection::New();
    std::shared_ptr<IZarpelComponents> components = TZarpelComponents::New();
    KovaGravado() { components->ConnectionKova(TZarpelComponentsConnectionKova::New(db)); }

    const plat::db::RecordedStatement& Ultimo() const { return db->Statements().back(); }
    const plat::db::RecordedStatement& Unico() const {
        EXPECT_EQ(db->Statements().size(), 1u);
        return db->Statements().back();
    }
    // An empty result (for an Open) or no rows changed (for an ExecSQL).
    KovaGravado& Nada() {
        db->Respond(plat::db::ResultSetData{});
        return *this;
    }
    KovaGravado& Linha(std::vector<std::string> colunas, std::vector<plat::db::Value> valores) {
        db->Respond(plat::db::ResultSetData{std::move(colunas), {std::move(valores)}});
        return *this;
    }
};

}  // namespace testing_pos
