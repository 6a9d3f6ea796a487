#pragma once
// The point-of-sale tables in a SQLite file that stands for the point-of-sale database (the
// demonstration file and the tests): the tables and columns that the repository's SQLite
// statements and the "Relatório 65" query read and write, under their point-of-sale names.
// Dates are kept as text "yyyy-mm-dd hh:nn:ss.zzz", amounts, codes and flags as numbers,
// identifiers (ChaveVenda, GuidNfe, GuidVenda, ObjectID) as text compared without regard to
// letter case, as SQL Server compares its GUIDs. The control table ImportacaoVenda is made by
// the repository itself (CriarTabelaImportacao).
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db.h"

namespace pos {

struct ColunaEsquema {
    enum class Tipo { Texto, Numero, Guid };
    std::string_view nome;  // without brackets
    Tipo tipo;
};
struct TabelaEsquema {
    std::string_view nome;  // without brackets
    std::vector<ColunaEsquema> colunas;
};

// The tables, in the order they are created.
const std::vector<TabelaEsquema>& EsquemaKovaSqlite();

// Creates the tables the file lacks; existing ones are kept as they are.
void CriarTabelasKovaSqlite(plat::db::Connection& connection);

}  // namespace pos
