#pragma once
// The column tables of the long inserts of the sales repository, in the order the point-of-sale
// tables expect them, with the value each column receives (a ":parameter" or a T-SQL expression).
// The statements that use them are in the repository units; SQLite gets the same values
// rewritten by pos::sql::ParaSqlite.
#include <span>
#include <string_view>

#include "pos/sql_dialeto.h"

namespace pos::colunas {

using pos::sql::ColunaValor;

// One payment row of a rebuilt sale ([Caixa], 117 columns).
std::span<const ColunaValor> Caixa();
// The fiscal header ([Ecf Log], 97 columns).
std::span<const ColunaValor> EcfLog();
// The discount row ([dbo].[Descontos], 40 columns).
std::span<const ColunaValor> Descontos();
// The sale header made from the fiscal header E, a payment row C and the product sums P
// ([CapaVenda], 57 columns).
std::span<const ColunaValor> CapaVenda();
// The delivery-fee row from item line EIL ([Comissões], 69 columns).
std::span<const ColunaValor> ComissaoEntrega();
// The service charge row ([Comissões], 42 columns).
std::span<const ColunaValor> TaxaServico();
// The service-fee row from item line EIL ([Comissões], 45 columns).
std::span<const ColunaValor> ComissaoServico();
// The product line from item line ECFI, payment row CX, fiscal header EL and the catalogue
// ([Produto], 146 columns); its amounts use the quantity @QUANTIDADE.
std::span<const ColunaValor> Produto();
// The rebuilt cash closing ([Fechamento de Caixa], 24 columns).
std::span<const ColunaValor> FechamentoCaixa();

// The reconciliation rows ([Conciliação de Caixa], 31 columns): the value of the branch with
// a closing (alias f) and of the branch without one (aliases da and df).
struct ColunaConciliacao {
    std::string_view coluna;
    std::string_view comFechamento;
    std::string_view semFechamento;
};
std::span<const ColunaConciliacao> Conciliacao();

// How a column of the item-line insert ([Ecf Item Log], 102 columns) gets its value.
enum class OrigemItem {
    Fixo,           // the SQL text in `fixo`
    Item,           // from the item, the sale header or the latest payment row (see the insert)
    ModeloTexto,    // the template's column of the same name, text, empty as NULL
    ModeloInteiro,  // integer
    ModeloLogico,   // Boolean
    ModeloReal,     // floating
    ModeloCodigo,   // a code kept as the template stores it (integer, NULL as NULL)
};
struct ColunaItem {
    std::string_view coluna;
    OrigemItem origem;
    std::string_view fixo = {};
};
std::span<const ColunaItem> EcfItemLog();

}  // namespace pos::colunas
