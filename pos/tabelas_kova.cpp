/*
 * Checks that a database is the point of sale's by comparing its catalogue against the table names
 * of the SQLite point-of-sale schema. TabelasKovaAusentes reads the whole catalogue of tables and
 * views in one statement and then tests each expected name against it, so its result keeps the
 * schema's order. ConfirmarBancoKova first checks that the named database exists and only then
 * asks for the missing tables on the same connection, turning the first gap into an error.
 */
#include "pos/tabelas_kova.h"

#include <algorithm>

#include "platform/exception.h"
#include "platform/format.h"
#include "platform/text.h"
#include "pos/esquema_sqlite.h"

namespace pos {

std::vector<std::string> TabelasKovaDosPassos() {
    std::vector<std::string> nomes;
    for (const TabelaEsquema& tabela : EsquemaKovaSqlite()) nomes.emplace_back(tabela.nome);
    return nomes;
}

std::vector<std::string> TabelasKovaAusentes(plat::db::Connection& connection) {
    auto query = connection.NewQuery();
    // INFORMATION_SCHEMA.TABLES lists views as well as tables, matching the SQLite branch, which
    // asks sqlite_master for both kinds.
    if (connection.Kind() == plat::db::DriverKind::SqlServer)
        query->Add("select TABLE_NAME as Nome from INFORMATION_SCHEMA.TABLES");
    else
        query->Add("select name as Nome from sqlite_master where type in ('table', 'view')");
    std::vector<std::string> existentes;
    // The full catalogue is read before any comparison, so the check costs one statement however
    // many names are expected.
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

namespace app {

void ConfirmarBancoKova(IZarpelComponentsConnectionKova& kova, const std::string& nome) {
    auto query = kova.Query();
    if (query->GetConnection()->Kind() == plat::db::DriverKind::SqlServer) {
        query->Add("select count(*) as Achou from sys.databases where name = :banco");
        query->ParamText("banco", nome);
    } else {
        // This row always holds 1, so on SQLite the existence check below never raises; only the
        // table check that follows can reject the file.
        query->Add("select 1 as Achou from (select count(*) from sqlite_master)");
    }
    if (query->Open()->FieldByName("Achou").AsInteger() == 0)
        throw plat::Exception(plat::Format("Conectou no servidor do Kova, mas o banco \"%s\" não existe nele.", nome));

    // a database that exists is not yet the point of sale's
    const std::vector<std::string> ausentes = pos::TabelasKovaAusentes(*query->GetConnection());
    if (ausentes.size() == 1)
        throw plat::Exception(plat::Format(
            "Conectou no banco \"%s\", mas ele não tem a tabela [%s] do Kova, que os passos 1, 5 e 6 usam.", nome,
            ausentes.front()));
    // With several tables missing, the message gives both counts and the first name; for example,
    // 3 missing out of the list gives "faltam 3 das" the list's size.
    if (!ausentes.empty())
        throw plat::Exception(plat::Format("Conectou no banco \"%s\", mas ele não é um banco do Kova: faltam %d das %d "
                                           "tabelas que os passos 1, 5 e 6 usam, a começar por [%s].",
                                           nome, static_cast<int>(ausentes.size()),
                                           static_cast<int>(pos::TabelasKovaDosPassos().size()), ausentes.front()));
}

}  // namespace app
