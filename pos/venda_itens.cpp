// The sales repository: the fiscal item lines of a rebuilt sale, their duplicates and the ICMS
// of the product lines.
#include "platform/text.h"
#include "pos/sql_dialeto.h"
#include "pos/venda_colunas.h"
#include "pos/venda_repository.h"

using pos::colunas::OrigemItem;

// Counts item lines with the same item number, unit value, store, register, quantity, sale day and
// COO. DateOf drops the time, so any line of that day matches. Unit value and quantity are
// compared for exact equality, and COO is sent as a float. The method is true when at least one
// line matches.
bool TZarpelDAOKovaVendaRepository::ExisteEcfItemLog(int32_t numeroItem, int32_t numeroLoja, double valorUnitario,
                                                     int32_t numeroCaixa, double quantidade,
                                                     plat::TDateTime dataMovimento, int64_t coo) {
    Texto({"SELECT COUNT(1) AS Qtde FROM [ECF Item Log]",
           "WHERE [Numero Item] = :numeroItem AND [Valor Unitario] = :valorUnitario",
           "  AND [Nº Loja] = :numeroLoja AND [Nº Caixa] = :numeroCaixa",
           "  AND Quantidade = :quantidade AND [Data Movimento] = :dataMovimento AND COO = :coo"})
        .ParamInteger("numeroItem", numeroItem)
        .ParamFloat("valorUnitario", valorUnitario)
        .ParamInteger("numeroLoja", numeroLoja)
        .ParamInteger("numeroCaixa", numeroCaixa)
        .ParamFloat("quantidade", quantidade)
        .ParamDateTime("dataMovimento", plat::DateOf(dataMovimento))
        .ParamFloat("coo", static_cast<double>(coo));
    return Inteiro("Qtde") > 0;
}

// Finds a template item line for a product in a store, either the newest non-cancelled line of
// that product or a fallback. InserirEcfItemLog copies the template's tax and descriptive columns.
TZarpelDataSet TZarpelDAOKovaVendaRepository::BuscarEcfItemLogModelo(int32_t codigoLoja, int64_t codigoProduto) {
    Texto({"SELECT TOP 1 * FROM [Ecf Item Log] WHERE [Código Item] = :codigoProduto AND [Nº Loja] = :codigoLoja",
           "  AND Cancelado = 'N' ORDER BY [Data Movimento] DESC"})
        .ParamFloat("codigoProduto", static_cast<double>(codigoProduto))
        .ParamInteger("codigoLoja", codigoLoja);
    auto modelo = Query().Open();
    // When a line of the product itself exists, that data set is returned. Otherwise it is
    // released before the query is reused for the fallback.
    if (!modelo->Eof()) return modelo;
    modelo.reset();
    // The fallback takes the newest non-cancelled line of any product whose unit, tax code, rate
    // and unit price equal the Estoque entry of the wanted product. This result may be empty too,
    // so callers must test Eof.
    Texto({"SELECT TOP 1 i.* FROM [Ecf Item Log] i",
           "INNER JOIN Estoque e ON (e.Unidade = i.Unidade AND e.Loja = i.[Nº Loja] AND e.Tributo = i.Tributo",
           "  AND e.Imposto = i.Aliquota AND e.[Preço Venda] = i.[Valor Unitario])",
           "WHERE e.[Código Produto] = :codigoProduto AND i.[Nº Loja] = :codigoLoja AND i.Cancelado = 'N'",
           "ORDER BY i.[Data Movimento] DESC"})
        .ParamFloat("codigoProduto", static_cast<double>(codigoProduto))
        .ParamInteger("codigoLoja", codigoLoja);
    return Query().Open();
}

namespace {

// A template column without its brackets, as the data set names it.
std::string NomeNoModelo(std::string_view coluna) {
    // Strips one outer pair of brackets only, so "[Nº Loja]" gives "Nº Loja", while "COO" and a
    // lone "[" stay unchanged.
    if (coluna.size() >= 2 && coluna.front() == '[' && coluna.back() == ']') coluna = coluna.substr(1, coluna.size() - 2);
    return std::string(coluna);
}

}  // namespace

// Inserts one item line. Columns come from three sources: fixed SQL text, values of the item and
// sale, or the template line's column of the same name.
void TZarpelDAOKovaVendaRepository::InserirEcfItemLog(const TZarpelModeloKovaEcfItemLog& item,
                                                      const plat::db::DataSet& modelo,
                                                      const TZarpelModeloKovaVendaBase& venda) {
    // The sale's newest payment row supplies the sale time, the closing number and the two GUIDs.
    // A sale with no payment row gets no item line and no error.
    Texto({"SELECT TOP 1 * FROM Caixa WHERE ChaveVenda = :chaveVenda ORDER BY [Data Operação] DESC"})
        .ParamText("chaveVenda", item.ChaveVenda);
    const auto caixa = Query().Open();
    if (caixa->Eof()) return;

    std::vector<pos::sql::ColunaValor> colunas;
    std::vector<std::string> parametros;
    const auto tabela = pos::colunas::EcfItemLog();
    parametros.reserve(tabela.size());
    // parametros[i] is the placeholder for column i, so index i lines up with the table. Fixed
    // columns use their SQL text instead, and their placeholder is never bound.
    for (const auto& c : tabela) parametros.push_back(":" + pos::sql::NomeParametro(c.coluna));
    for (std::size_t i = 0; i < tabela.size(); ++i)
        colunas.push_back({tabela[i].coluna, tabela[i].origem == OrigemItem::Fixo ? tabela[i].fixo : parametros[i]});
    pos::sql::InsertValues(Query(), "INSERT INTO [Ecf Item Log] (", colunas, Kind());

    auto& q = Query();
    for (const auto& c : tabela) {
        const std::string nome = pos::sql::NomeParametro(c.coluna);
        // A column absent from the template counts as NULL. Its value is then the empty text, 0,
        // false or NULL, depending on how the column is sourced.
        const auto campo = modelo.FindField(NomeNoModelo(c.coluna));
        const bool nulo = !campo || campo->IsNull();
        switch (c.origem) {
            case OrigemItem::Fixo:
            case OrigemItem::Item: break;
            // The true flag matches the table's rule for these columns: an empty template text is
            // stored as NULL.
            case OrigemItem::ModeloTexto: q.ParamText(nome, nulo ? std::string() : campo->AsString(), true); break;
            case OrigemItem::ModeloInteiro: q.ParamInteger(nome, nulo ? 0 : campo->AsInteger()); break;
            case OrigemItem::ModeloLogico: q.ParamBoolean(nome, nulo ? false : campo->AsBoolean()); break;
            case OrigemItem::ModeloReal: q.ParamFloat(nome, nulo ? 0.0 : campo->AsFloat()); break;
            case OrigemItem::ModeloCodigo:
                // a code (CSOSN 102, an issuing form): kept as the template stores it
                if (nulo)
                    q.ParamNull(nome, plat::db::ParamType::Integer);
                else
                    q.ParamInteger(nome, campo->AsInteger());
                break;
        }
    }
    // These bindings serve the Item-source columns, so each name must be the parameter
    // NomeParametro gives one of those columns. ccf receives the same Coo as coo. For the net
    // value, 2 × 10.50 − 1.00 discount + 0.50 surcharge = 21.50.
    q.ParamFloat("coo", static_cast<double>(venda.Coo))
        .ParamFloat("ccf", static_cast<double>(venda.Coo))
        .ParamInteger("numeroItem", item.NumeroItem)
        .ParamFloat("codigoItem", static_cast<double>(item.CodigoItem))
        .ParamFloat("quantidade", item.Quantidade)
        .ParamFloat("valorUnitario", item.ValorUnitario)
        .ParamFloat("desconto", item.ValorDesconto)
        .ParamFloat("acrescimo", item.Acrescimo)
        .ParamFloat("valorLiquido", item.ValorUnitario * item.Quantidade - item.ValorDesconto + item.Acrescimo)
        .ParamDateTime("dataMovimento", item.DataMovimento)
        .ParamDateTime("dataHoraVenda", caixa->FieldByName("Data Operação").AsDateTime())
        .ParamInteger("numeroCaixa", venda.NumeroCaixa)
        .ParamInteger("numeroLoja", venda.NumeroLoja)
        .ParamInteger("numeroFechamento", caixa->FieldByName("Nº Fechamento").AsInteger())
        .ParamText("guidNfe", caixa->FieldByName("GuidNfe").AsString(), true)
        .ParamText("guidVenda", caixa->FieldByName("GuidVenda").AsString(), true)
        .ParamDateTime("dataCaixaMovimento", item.DataMovimento)
        .ParamFloat("numeroCupom", static_cast<double>(venda.NumeroCupom))
        .ParamText("chaveVenda", item.ChaveVenda)
        .ParamInteger("statusVenda", item.StatusVenda);
    q.ExecSQL();
}

void TZarpelDAOKovaVendaRepository::RemoverDuplicidadeEcfLog(std::string_view chaveVenda) {
    // Keeps one row per ObjectID among the sale's fiscal headers. SQLite keeps the lowest rowid.
    // SQL Server walks a cursor over the ObjectIDs that have more than one row and caps each
    // DELETE at count − 1 rows. With 3 copies, @rowcnt drops from 3 to 2, two rows go, and one
    // stays.
    if (Sqlite()) {
        Query()
            .Add("DELETE FROM [ECF Log] WHERE ChaveVenda = :chaveVenda")
            .Add("  AND rowid NOT IN (SELECT MIN(rowid) FROM [ECF Log] WHERE ChaveVenda = :chaveVenda GROUP BY ObjectID)");
    } else {
        // The row limit holds for the session: a failure inside the loop lifts it and drops the
        // cursor before the error goes on, so that no later statement on the connection is cut
        // short; a cursor or a limit left all the same goes first.
        Query()
            .Add("IF CURSOR_STATUS('global', 'c1') >= -1 DEALLOCATE c1")
            .Add("SET ROWCOUNT 0")
            .Add("BEGIN TRY")
            .Add("DECLARE @objectId uniqueidentifier, @rowcnt int")
            .Add("DECLARE c1 CURSOR FOR")
            .Add("  SELECT ObjectID, COUNT(*) FROM [ECF Log] WHERE ChaveVenda = :chaveVenda GROUP BY ObjectID HAVING COUNT(*) > 1")
            .Add("OPEN c1")
            .Add("FETCH NEXT FROM c1 INTO @objectId, @rowcnt")
            .Add("WHILE @@FETCH_STATUS = 0")
            .Add("BEGIN")
            .Add("  SET @rowcnt = @rowcnt - 1")
            .Add("  SET ROWCOUNT @rowcnt")
            .Add("  DELETE FROM [ECF Log] WHERE ObjectID = @objectId AND ChaveVenda = :chaveVenda")
            .Add("  FETCH NEXT FROM c1 INTO @objectId, @rowcnt")
            .Add("END")
            .Add("CLOSE c1")
            .Add("DEALLOCATE c1")
            .Add("SET ROWCOUNT 0")
            .Add("END TRY")
            .Add("BEGIN CATCH")
            .Add("  SET ROWCOUNT 0")
            .Add("  IF CURSOR_STATUS('global', 'c1') >= -1 DEALLOCATE c1")
            .Add("  ;THROW")
            .Add("END CATCH");
    }
    // The same value serves every :chaveVenda occurrence in either text.
    Query().ParamText("chaveVenda", chaveVenda);
    Query().ExecSQL();
}

// Deletes repeated item lines of a sale, meaning lines equal in every column of the PARTITION BY
// list, and keeps one per set.
void TZarpelDAOKovaVendaRepository::RemoverDuplicidadeEcfItemLog(std::string_view chaveVenda) {
    // SQLite keeps the lowest rowid of each set.
    if (Sqlite()) {
        Query()
            .Add("DELETE FROM [ECF Item Log] WHERE ChaveVenda = :chaveVenda AND rowid IN (")
            .Add("  SELECT rowid FROM (")
            .Add("    SELECT rowid, ROW_NUMBER() OVER (PARTITION BY ChaveVenda,[Nº Serie ECF],[Nº ECF],COO,CCF,")
            .Add("      [Numero Item],[Código Item],[Nome Item],Quantidade,Unidade,[Valor Unitario],Desconto,Acrescimo,")
            .Add("      [Valor Liquido],DataCaixaMovimento ORDER BY rowid) AS RowNumber")
            .Add("    FROM [ECF Item Log] WHERE ChaveVenda = :chaveVenda)")
            .Add("  WHERE RowNumber > 1)");
    } else {
        // Here the kept row is arbitrary, because of ORDER BY (SELECT NULL). The CTE numbers rows
        // across the whole table, but ChaveVenda is in the partition, so filtering on it in the
        // DELETE gives the same result as filtering first.
        Query()
            .Add("WITH CTE AS (")
            .Add("  SELECT *, ROW_NUMBER() OVER (PARTITION BY ChaveVenda,[Nº Serie ECF],[Nº ECF],COO,CCF,")
            .Add("    [Numero Item],[Código Item],[Nome Item],Quantidade,Unidade,[Valor Unitario],Desconto,Acrescimo,")
            .Add("    [Valor Liquido],DataCaixaMovimento ORDER BY (SELECT NULL)) AS RowNumber")
            .Add("  FROM [ECF Item Log]")
            .Add(")")
            .Add("DELETE FROM CTE WHERE RowNumber > 1 AND ChaveVenda = :chaveVenda");
    }
    Query().ParamText("chaveVenda", chaveVenda);
    Query().ExecSQL();
}

// Returns the sale's product lines for a product, store and quantity, newest first. The quantity
// goes as text, so its format must match the stored value.
TZarpelDataSet TZarpelDAOKovaVendaRepository::BuscarProduto(std::string_view quantidade, int32_t codigoLoja,
                                                            int64_t codigoProduto, std::string_view chaveVenda) {
    Texto({"SELECT * FROM [Produto] WHERE [Código Produto] = :codigoProduto AND [Quantidade] = :quantidade",
           "  AND [Loja] = :codigoLoja AND [ChaveVenda] = :chaveVenda ORDER BY [Data Movimento] DESC"})
        .ParamFloat("codigoProduto", static_cast<double>(codigoProduto))
        .ParamText("quantidade", quantidade)
        .ParamInteger("codigoLoja", codigoLoja)
        .ParamText("chaveVenda", chaveVenda);
    return Query().Open();
}

void TZarpelDAOKovaVendaRepository::AtualizarIcmsProduto(int32_t codigoLoja, std::string_view chaveVenda,
                                                         int64_t codigoProduto, std::string_view quantidade,
                                                         double baseCalculoIcms, double valorIcms) {
    // Every product line matching product, store, sale and quantity gets the same base and value.
    Texto({"UPDATE [Produto] SET [BaseCalculoICMS] = :baseCalculoIcms, [ValorICMS] = :valorIcms",
           "WHERE [Código Produto] = :codigoProduto AND Loja = :codigoLoja AND [ChaveVenda] = :chaveVenda AND [Quantidade] = :quantidade"})
        .ParamFloat("baseCalculoIcms", baseCalculoIcms)
        .ParamFloat("valorIcms", valorIcms)
        .ParamFloat("codigoProduto", static_cast<double>(codigoProduto))
        .ParamInteger("codigoLoja", codigoLoja)
        .ParamText("chaveVenda", chaveVenda)
        .ParamText("quantidade", quantidade);
    Query().ExecSQL();
}

void TZarpelDAOKovaVendaRepository::AtualizarIcmsDesonerado(int32_t codigoLoja, std::string_view chaveVenda,
                                                            int64_t codigoProduto, std::string_view quantidade,
                                                            double valor, std::string_view motivo) {
    // Binds the same six values to each of the two statements below.
    auto params = [&](plat::db::Query& q) {
        q.ParamFloat("valor", valor)
            .ParamText("motivo", motivo)
            .ParamFloat("codigoProduto", static_cast<double>(codigoProduto))
            .ParamInteger("codigoLoja", codigoLoja)
            .ParamText("chaveVenda", chaveVenda)
            .ParamText("quantidade", quantidade);
    };
    params(Texto({"UPDATE [Produto] SET [ValorIcmsDesonerado] = :valor, MotivoIcmsDesonerado = :motivo",
                  "WHERE [Código Produto] = :codigoProduto AND Loja = :codigoLoja AND [ChaveVenda] = :chaveVenda AND [Quantidade] = :quantidade"}));
    Query().ExecSQL();
    // The item line carries the same data under [Código Item] and [Nº Loja]. Both tables are
    // updated one after the other, with no shared transaction in this method.
    params(Texto({"UPDATE [Ecf Item Log] SET [ValorIcmsDesonerado] = :valor, MotivoIcmsDesonerado = :motivo",
                  "WHERE [Código Item] = :codigoProduto AND [Nº Loja] = :codigoLoja AND [ChaveVenda] = :chaveVenda AND [Quantidade] = :quantidade"}));
    Query().ExecSQL();
}
