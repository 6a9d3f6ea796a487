#include "pos/tabelas_kova.h"

#include <algorithm>

#include "pos/esquema_sqlite.h"
#include "platform/text.h"

namespace pos {

std::vector<std::string> TabelasKovaDosPassos() {
    std::vector<std::string> nomes;
    for (const TabelaEsquema& tabela : EsquemaKovaSqlite()) nomes.emplace_back(tabela.nome);
    return nomes;
}

std::vector<std::string> TabelasKovaAusentes(plat::db::Connection& connection) {
    auto query = connection.NewQuery();
    if (connection.Kind() == plat::db::DriverKind::SqlServer)
        query->Add("select TABLE_NAME as Nome from INFORMATION_SCHEMA.TABLES");
    else
        query->Add("select name as Nome from sqlite_master where type in ('table', 'view')");
    std::vector<std::string> existentes;
    for (auto ds = query->Open(); !ds->Eof(); ds->Next()) existentes.push_back(ds->FieldByName("Nome").AsString());

    std::vector<std::string> ausentes;
    for (const std::string& nome : TabelasKovaDosPassos()) {
        const bool existe = std::any_of(existentes.begin(), existentes.end(),
                                        [&](const std::string& e) { return plat::SameText(plat::Trim(e), nome); });
        if (!existe) ausentes.push_back(nome);
    }
    return ausentes;
}

}  // namespace pos
