// The sales repository: the product lines and fee rows of a sale made to agree with its item
// lines.
#include "platform/format.h"
#include "platform/text.h"
#include "pos/sql_dialeto.h"
#include "pos/venda_colunas.h"
#include "pos/venda_repository.h"

// Makes the sale's product and fee rows agree with its item lines. It does nothing when the sale
// has no payment row, or when the totals already agree and there is no service value.
void TZarpelDAOKovaVendaRepository::GarantirProdutos(std::string_view chaveVenda, int32_t codigoLoja) {
    const auto itens = ListarItensVenda(chaveVenda);
    const bool pagamentos = ExistemPagamentos(chaveVenda);
    const double servico = ValorTotalServico(codigoLoja, chaveVenda);
    // The three lookups above run even for a sale without payments.
    if (!pagamentos) return;
    double quantidades = 0;
    for (const auto& i : itens) quantidades += i.Quantidade;
    double comComposicao = 0, semComposicao = 0;
    SomarQuantidadesVenda(chaveVenda, comComposicao, semComposicao);
    // Skips the work when product lines exist, when the item quantities equal the non-composition
    // product quantities plus the fee rows, and when there is no service value. For example, items
    // 2 + 1 = 3 against products 2 and one fee row of 1 gives 3, so it returns. Equality is exact
    // on doubles, and a NaN service value also returns.
    if (comComposicao != 0 && semComposicao == quantidades && !(servico > 0)) return;
    // Fee rows are written before the product lines.
    GarantirTaxas(chaveVenda, itens, servico, codigoLoja);
    GarantirProdutosDosItens(chaveVenda, itens, codigoLoja);
}

// Reads every item line of the sale, whether cancelled or not, in no set order. The item code and
// coupon number are read as floats and truncated to integers.
std::vector<TZarpelModeloKovaEcfItemLog> TZarpelDAOKovaVendaRepository::ListarItensVenda(std::string_view chaveVenda) {
    Texto({"SELECT ChaveVenda, StatusVenda, Desconto, [Valor Liquido], [Código Item], [Quantidade],",
           "  [Numero Item], [Nº Loja], ObjectID, GuidVenda, DataCaixaMovimento, NumeroCupom, [Nº Caixa],",
           "  GuidNfe, [Data/Hora Venda] FROM [Ecf Item Log] WITH (NOLOCK) WHERE [ChaveVenda] = :chaveVenda"})
        .ParamText("chaveVenda", chaveVenda);
    const auto ds = Query().Open();
    std::vector<TZarpelModeloKovaEcfItemLog> itens;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        TZarpelModeloKovaEcfItemLog i;
        i.ChaveVenda = ds->FieldByName("ChaveVenda").AsString();
        i.StatusVenda = ds->FieldByName("StatusVenda").AsInteger();
        i.Desconto = ds->FieldByName("Desconto").AsFloat();
        i.ValorLiquido = ds->FieldByName("Valor Liquido").AsFloat();
        i.CodigoProduto = static_cast<int64_t>(ds->FieldByName("Código Item").AsFloat());
        i.Quantidade = ds->FieldByName("Quantidade").AsFloat();
        i.NumeroItem = ds->FieldByName("Numero Item").AsInteger();
        i.CodigoLoja = ds->FieldByName("Nº Loja").AsInteger();
        i.ObjectId = ds->FieldByName("ObjectID").AsString();
        i.GuidVenda = ds->FieldByName("GuidVenda").AsString();
        i.DataCaixaMovimento = ds->FieldByName("DataCaixaMovimento").AsDateTime();
        i.NumeroCupom = static_cast<int32_t>(ds->FieldByName("NumeroCupom").AsFloat());
        i.NumeroCaixa = ds->FieldByName("Nº Caixa").AsInteger();
        i.GuidNfe = ds->FieldByName("GuidNfe").AsString();
        i.DataHoraVenda = ds->FieldByName("Data/Hora Venda").AsDateTime();
        itens.push_back(std::move(i));
    }
    return itens;
}

void TZarpelDAOKovaVendaRepository::SomarQuantidadesVenda(std::string_view chaveVenda, double& somaComComposicao,
                                                          double& somaSemComposicao) {
    // ISNULL around each subquery gives 0 instead of NULL when the sale has no rows in that table.
    Texto({"SELECT",
           "  ISNULL((SELECT SUM(ISNULL(Quantidade,0)) FROM [Produto] WITH (NOLOCK) WHERE ChaveVenda = :chaveVenda),0) AS SomaProduto,",
           "  ISNULL((SELECT SUM(CASE WHEN ISNULL([Composição],0) = 0 THEN ISNULL(Quantidade,0) ELSE 0 END)",
           "    FROM [Produto] WITH (NOLOCK) WHERE ChaveVenda = :chaveVenda),0) AS SomaProdutoSemComposicao,",
           "  ISNULL((SELECT SUM(ISNULL(Quantidade,0)) FROM [Comissões] WITH (NOLOCK) WHERE ChaveVenda = :chaveVenda),0) AS SomaComissoes"})
        .ParamText("chaveVenda", chaveVenda);
    const auto ds = Query().Open();
    // Both outputs are zeroed first, so an empty result leaves them at 0.
    somaComComposicao = somaSemComposicao = 0;
    if (ds->Eof()) return;
    // The [Comissões] quantity is added to both sums, because fee rows stand in for the fee items
    // that have no product line.
    const double comissoes = ds->FieldByName("SomaComissoes").AsFloat();
    somaComComposicao = ds->FieldByName("SomaProduto").AsFloat() + comissoes;
    somaSemComposicao = ds->FieldByName("SomaProdutoSemComposicao").AsFloat() + comissoes;
}

// Writes the delivery and service fee rows the item lines call for.
void TZarpelDAOKovaVendaRepository::GarantirTaxas(std::string_view chaveVenda,
                                                  const std::vector<TZarpelModeloKovaEcfItemLog>& itens,
                                                  double valorServico, int32_t codigoLoja) {
    const TZarpelModeloKovaEcfItemLog* entrega = nullptr;
    bool temServico = false;
    for (const auto& i : itens) {
        // Only the first delivery item counts.
        if (i.CodigoProduto == pos::kCodigoTaxaEntrega && !entrega) entrega = &i;
        if (i.CodigoProduto == pos::kCodigoTaxaServico) temServico = true;
    }
    if (entrega) InserirComissaoEntrega(chaveVenda, *entrega);
    // With a service item present, InserirTaxaServico, InserirComissaoServico and
    // InserirProdutoServico each decide by their own test whether to write. Without one, only a
    // service charge is written, and only for a positive value.
    if (temServico) {
        InserirTaxaServico(chaveVenda, itens, valorServico);
        InserirComissaoServico(chaveVenda, itens, valorServico);
        InserirProdutoServico(chaveVenda, itens, valorServico, codigoLoja);
    } else if (valorServico > 0) {
        InserirTaxaServico(chaveVenda, itens, valorServico);
    }
}

// The two flags select the kind of row: (true, false) is the delivery fee, (false, true) the
// service charge, and (false, false) the service fee. Each inserter checks its own kind, so a
// repeated run writes nothing new.
bool TZarpelDAOKovaVendaRepository::ExisteComissao(std::string_view chaveVenda, bool entrega, bool acrescimo) {
    Texto({"SELECT TOP 1 1 AS Achou FROM [Comissões]",
           "WHERE ChaveVenda = :chaveVenda AND Entrega = :entrega AND IsAcrescimo = :isAcrescimo"})
        .ParamText("chaveVenda", chaveVenda)
        .ParamBoolean("entrega", entrega)
        .ParamBoolean("isAcrescimo", acrescimo);
    return AlgumaLinha();
}

void TZarpelDAOKovaVendaRepository::InserirComissaoDaLinha(std::string_view chaveVenda,
                                                           const TZarpelModeloKovaEcfItemLog& linha,
                                                           std::span<const pos::sql::ColunaValor> colunas,
                                                           bool comEcfLog) {
    // The SELECT of the column table is completed by one of the FROM texts below.
    pos::sql::InsertSelect(Query(), "INSERT INTO [Comissões] (", colunas, "SELECT", Kind());
    if (comEcfLog) {
        // With comEcfLog the fiscal header joins as EL. Every join is inner, so a sale lacking a
        // CapaVenda, a payment row or, here, an [Ecf Log] row gets no fee row. CX is one arbitrary
        // payment row of the sale.
        Texto({"FROM [CapaVenda] CV",
               "INNER JOIN [Ecf Item Log] EIL ON EIL.ChaveVenda = CV.ChaveVenda AND EIL.Cancelado = 'N'",
               "INNER JOIN (SELECT TOP 1 * FROM [Caixa] WHERE ChaveVenda = :chaveVenda) CX ON CX.ChaveVenda = CV.ChaveVenda",
               "INNER JOIN [Ecf Log] EL ON EL.ChaveVenda = CV.ChaveVenda",
               "WHERE CV.ChaveVenda = :chaveVenda AND EIL.[Numero Item] = :numeroItem AND EIL.[Nº Loja] = :numeroLoja",
               "ORDER BY EIL.[Código Item]"});
    } else {
        Texto({"FROM [CapaVenda] CV",
               "INNER JOIN [Ecf Item Log] EIL ON EIL.ChaveVenda = CV.ChaveVenda AND EIL.Cancelado = 'N'",
               "INNER JOIN (SELECT TOP 1 * FROM [Caixa] WHERE ChaveVenda = :chaveVenda) CX ON CX.ChaveVenda = CV.ChaveVenda",
               "WHERE CV.ChaveVenda = :chaveVenda AND EIL.[Numero Item] = :numeroItem AND EIL.[Nº Loja] = :numeroLoja",
               "ORDER BY EIL.[Código Item]"});
    }
    // numeroItem and numeroLoja pick the item line of the fee.
    Query()
        .ParamText("chaveVenda", chaveVenda)
        .ParamInteger("numeroItem", linha.NumeroItem)
        .ParamInteger("numeroLoja", linha.CodigoLoja);
    Query().ExecSQL();
}

void TZarpelDAOKovaVendaRepository::InserirComissaoEntrega(std::string_view chaveVenda,
                                                           const TZarpelModeloKovaEcfItemLog& linha) {
    // a repeated run finds the delivery row of the first and writes no second one
    if (ExisteComissao(chaveVenda, true, false)) return;
    InserirComissaoDaLinha(chaveVenda, linha, pos::colunas::ComissaoEntrega(), true);
}

void TZarpelDAOKovaVendaRepository::InserirTaxaServico(std::string_view chaveVenda,
                                                       const std::vector<TZarpelModeloKovaEcfItemLog>& itens,
                                                       double valorServico) {
    // itens.front() below supplies the sale data, so an empty list must stop here.
    if (itens.empty()) return;
    int linhasServico = 0;
    const TZarpelModeloKovaEcfItemLog* primeira = nullptr;
    for (const auto& i : itens) {
        if (i.CodigoProduto != pos::kCodigoTaxaServico) continue;
        if (!primeira) primeira = &i;
        ++linhasServico;
    }
    // The value is written when there is no service line and the value is positive, or when there
    // is exactly one service line whose quantity differs from the value. One line of 5.00 against
    // 7.50 writes a charge of 7.50. Two service lines never write. primeira is set whenever
    // linhasServico is 1.
    const bool gravar = (linhasServico == 0 && valorServico > 0) ||
                        (linhasServico == 1 && primeira->Quantidade != valorServico);
    if (!gravar || ExisteComissao(chaveVenda, false, true)) return;
    // Any line of the sale, not only a service line, supplies the time, coupon, register, caixa
    // date and GUIDs.
    const auto& linha = itens.front();
    pos::sql::InsertValues(Query(), "INSERT [Comissões] (", pos::colunas::TaxaServico(), Kind());
    Query()
        .ParamDateTime("dataHoraVenda", linha.DataHoraVenda)
        .ParamInteger("numeroCupom", linha.NumeroCupom)
        .ParamFloat("valorTaxaServico", valorServico)
        .ParamInteger("numeroLoja", linha.CodigoLoja)
        .ParamInteger("numeroCaixa", linha.NumeroCaixa)
        .ParamDateTime("dataCaixa", linha.DataCaixaMovimento)
        .ParamText("guidNfe", linha.GuidNfe, true)
        .ParamText("guidVenda", linha.GuidVenda)
        .ParamText("chaveVenda", chaveVenda);
    Query().ExecSQL();
}

void TZarpelDAOKovaVendaRepository::InserirComissaoServico(std::string_view chaveVenda,
                                                           const std::vector<TZarpelModeloKovaEcfItemLog>& itens,
                                                           double valorServico) {
    // Only the first service line whose quantity equals the service value gets a fee row, written
    // from its own item line through the join. Any later lines are ignored.
    for (const auto& i : itens) {
        if (i.CodigoProduto != pos::kCodigoTaxaServico || i.Quantidade != valorServico) continue;
        if (!ExisteComissao(chaveVenda, false, false))
            InserirComissaoDaLinha(chaveVenda, i, pos::colunas::ComissaoServico(), false);
        return;
    }
}

void TZarpelDAOKovaVendaRepository::InserirProdutoServico(std::string_view chaveVenda,
                                                          const std::vector<TZarpelModeloKovaEcfItemLog>& itens,
                                                          double valorServico, int32_t codigoLoja) {
    for (const auto& i : itens) {
        // Only the first service line whose quantity differs from the service value gets a product
        // line.
        if (i.CodigoProduto != pos::kCodigoTaxaServico || i.Quantidade == valorServico) continue;
        // a repeated run finds the product line of the first
        if (BuscarProdutoDoItem(chaveVenda, pos::kCodigoTaxaServico, codigoLoja).linhas > 0) return;
        // the server reads the amount with a point as decimal separator
        InserirProdutoDoItem(chaveVenda, i.ObjectId, pos::sql::NumeroComPonto(i.Quantidade), codigoLoja);
        return;
    }
}

// Sums the quantity of all product lines of the product in the sale and store, and counts them. It
// takes the ObjectID of the newest line, which is read first because of the ORDER BY.
TZarpelDAOKovaVendaRepository::ProdutoDoItem TZarpelDAOKovaVendaRepository::BuscarProdutoDoItem(
    std::string_view chaveVenda, int64_t codigoProduto, int32_t codigoLoja) {
    Texto({"SELECT ObjectID, ISNULL(Quantidade,0) AS Quantidade FROM [Produto] WITH (NOLOCK)",
           "WHERE ChaveVenda = :chaveVenda AND [Código Produto] = :codigoProduto AND Loja = :codigoLoja",
           "ORDER BY [Data Movimento] DESC"})
        .ParamText("chaveVenda", chaveVenda)
        .ParamFloat("codigoProduto", static_cast<double>(codigoProduto))
        .ParamInteger("codigoLoja", codigoLoja);
    const auto ds = Query().Open();
    ProdutoDoItem p;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        if (p.linhas == 0) p.objectId = ds->FieldByName("ObjectID").AsString();
        ++p.linhas;
        p.quantidade += ds->FieldByName("Quantidade").AsFloat();
    }
    return p;
}

void TZarpelDAOKovaVendaRepository::GarantirProdutosDosItens(std::string_view chaveVenda,
                                                             const std::vector<TZarpelModeloKovaEcfItemLog>& itens,
                                                             int32_t codigoLoja) {
    // Fee items are skipped, since GarantirTaxas has handled them.
    for (const auto& i : itens) {
        if (i.CodigoProduto == pos::kCodigoTaxaServico || i.CodigoProduto == pos::kCodigoTaxaEntrega) continue;
        const ProdutoDoItem produto = BuscarProdutoDoItem(chaveVenda, i.CodigoProduto, codigoLoja);
        // An item with no product line gets one, taking its quantity from the item line because
        // the quantity text is empty. When the quantities differ, only the newest product line is
        // rewritten. An item of 3 against lines of 2 and 1 sums to 3 and is left alone.
        if (produto.linhas == 0)
            InserirProdutoDoItem(chaveVenda, i.ObjectId, "", codigoLoja);
        else if (produto.quantidade != i.Quantidade)
            AtualizarProdutoDoItem(chaveVenda, i.ObjectId, produto.objectId);
    }
}

namespace {

// The FROM joins shared by both dialects of InserirProdutoDoItem. Every join is inner, so a sale
// lacking a CapaVenda, a payment row or a fiscal header gets no product line. CX is one arbitrary
// payment row of the sale.
constexpr std::string_view kFontesProduto[] = {
    "FROM [CapaVenda] CV",
    "INNER JOIN [Ecf Item Log] ECFI ON ECFI.ChaveVenda = CV.ChaveVenda AND ECFI.Cancelado = 'N'",
    "INNER JOIN (SELECT TOP 1 * FROM [Caixa] WHERE ChaveVenda = :chaveVenda) CX ON CX.ChaveVenda = CV.ChaveVenda",
    "INNER JOIN [Ecf Log] EL ON EL.ChaveVenda = CV.ChaveVenda",
};
// Loja is unqualified, so it is resolved from whichever joined table has that column. The ObjectID
// limits the insert to one item line.
constexpr std::string_view kFiltroProduto =
    "WHERE ECFI.ChaveVenda = :chaveVenda AND Loja = :codigoLoja AND ECFI.[ObjectID] = :objectIdEcfItemLog";
constexpr std::string_view kOrdemProduto = "ORDER BY ECFI.[Código Item]";

}  // namespace

// Inserts the product line of one item line. The quantity is either the text given, or the item
// line's own quantity when that text is empty.
void TZarpelDAOKovaVendaRepository::InserirProdutoDoItem(std::string_view chaveVenda,
                                                         std::string_view objectIdEcfItemLog,
                                                         std::string_view quantidade, int32_t codigoLoja) {
    auto& q = Query();
    if (Sqlite()) {
        // the quantity is one row of its own, joined to the source
        std::vector<std::string> valores;
        std::vector<pos::sql::ColunaValor> colunas;
        // Each reference to the T-SQL variable @QUANTIDADE in the column values becomes the CTE
        // column Q.QUANTIDADE. The rebuilt values are then paired with their column names by
        // index.
        for (const auto& c : pos::colunas::Produto()) valores.push_back(plat::ReplaceAll(c.valor, "@QUANTIDADE", "Q.QUANTIDADE"));
        for (std::size_t i = 0; i < valores.size(); ++i) colunas.push_back({pos::colunas::Produto()[i].coluna, valores[i]});
        pos::sql::InsertSelect(q, "INSERT INTO [Produto] (", colunas,
                               "WITH Q AS (SELECT CASE WHEN :quantidadeInformada = 1 THEN CAST(:quantidade AS REAL)\n"
                               "  ELSE (SELECT [Quantidade] FROM [Ecf Item Log] WHERE ChaveVenda = :chaveVenda"
                               " AND ObjectID = :objectIdEcfItemLog) END AS QUANTIDADE)\n"
                               "SELECT",
                               Kind());
        // Only the source joins go through ParaSqlite. The filter and order are added unchanged
        // after CROSS JOIN Q, which adds the single quantity row to each source row.
        for (auto l : kFontesProduto) q.Add(pos::sql::ParaSqlite(l));
        q.Add("CROSS JOIN Q").Add(kFiltroProduto).Add(kOrdemProduto);
    } else {
        // T-SQL computes the quantity once into a variable, and the column values of
        // pos::colunas::Produto() read it as @QUANTIDADE.
        q.Add("DECLARE @QUANTIDADE MONEY")
            .Add("IF :quantidadeInformada = 1")
            .Add("  SET @QUANTIDADE = :quantidade")
            .Add("ELSE")
            .Add("  SET @QUANTIDADE = (SELECT [Quantidade] FROM [Ecf Item Log] WHERE ChaveVenda = :chaveVenda AND ObjectID = :objectIdEcfItemLog)");
        pos::sql::InsertSelect(q, "INSERT INTO [Produto] (", pos::colunas::Produto(), "SELECT", Kind());
        for (auto l : kFontesProduto) q.Add(l);
        q.Add(kFiltroProduto).Add(kOrdemProduto);
    }
    // The "0" only fills :quantidade when no quantity is given. The flag is then 0, so the SQL
    // uses the item line's quantity instead.
    q.ParamBoolean("quantidadeInformada", !quantidade.empty())
        .ParamText("quantidade", quantidade.empty() ? std::string_view("0") : quantidade, true)
        .ParamText("chaveVenda", chaveVenda)
        .ParamText("objectIdEcfItemLog", objectIdEcfItemLog)
        .ParamInteger("codigoLoja", codigoLoja);
    q.ExecSQL();
}

// Rewrites one product line from one item line: quantity, net value, ICMS base and value, and the
// copied tax columns. Net = unit × qty − discount + surcharge. For 10.00 × 3 − 1.00 = 29.00, a 20%
// base reduction gives base 23.20, and an 18% Estoque rate gives 4.176, truncated by ROUND(…, 2,
// 1) to 4.17. A zero rate gives ICMS 0 and base 0.
void TZarpelDAOKovaVendaRepository::AtualizarProdutoDoItem(std::string_view chaveVenda,
                                                           std::string_view objectIdEcfItemLog,
                                                           std::string_view objectIdProduto) {
    auto& q = Query();
    if (Sqlite()) {
        // SQLite takes the UPDATE … FROM form. The two WHERE pairs tie the item line to the
        // product line by their own ObjectIDs within the sale.
        Texto({"UPDATE [Produto]",
               "SET Quantidade = ECFI.[Quantidade]",
               "  ,ValorLiquido = ROUND(ECFI.[Valor Unitario] * ECFI.[Quantidade] - ECFI.Desconto + ECFI.Acrescimo, 2, 1)",
               "  ,ValorICMS = CASE WHEN ((SELECT TOP 1 Imposto FROM Estoque WHERE [Código Produto] = ECFI.[Código Item] AND Loja = ECFI.[Nº Loja]) <> 0)",
               "      THEN ROUND(ROUND(((ECFI.[Valor Unitario] * ECFI.[Quantidade] - ECFI.Desconto + ECFI.Acrescimo) * (1 - (ISNULL(ECFI.PER_REDUCAO_BC_ICMS, 0) / 100))), 2, 1) *",
               "        ((SELECT TOP 1 Imposto FROM Estoque WHERE [Código Produto] = ECFI.[Código Item] AND Loja = ECFI.[Nº Loja]) / 100), 2, 1)",
               "      ELSE 0 END",
               "  ,BaseCalculoICMS = CASE WHEN ((SELECT TOP 1 Imposto FROM Estoque WHERE [Código Produto] = ECFI.[Código Item] AND Loja = ECFI.[Nº Loja]) <> 0)",
               "      THEN ROUND((ECFI.[Valor Unitario] * ECFI.[Quantidade] - ECFI.Desconto + ECFI.Acrescimo) * (1 - (ISNULL(ECFI.PER_REDUCAO_BC_ICMS, 0) / 100)), 2, 1)",
               "      ELSE 0 END",
               "  ,Acrescimo = ECFI.Acrescimo, Desconto = ECFI.Desconto, Imposto = ECFI.Aliquota, Tributo = ECFI.Tributo,",
               "  ValorCOFINS = ECFI.ValorCOFINS, PIS_VALOR = ECFI.PIS_VALOR, COFINS_VALOR = ECFI.COFINS_VALOR,",
               "  ValorFcp = ECFI.ValorFcp, BaseCalculoCOFINS = ECFI.BaseCalcCOFINS, ValorFcpST = ECFI.ValorFcpST,",
               "  ValorIcmsDesonerado = ECFI.ValorIcmsDesonerado, ValorICMSST = ECFI.ValorICMSST, ValorPIS = ECFI.ValorPIS,",
               "  BaseCalculoFcp = ECFI.BaseCalculoFcp, BaseCalculoFcpST = ECFI.BaseCalculoFcpST, BaseCalculoPIS = ECFI.BaseCalculoPIS,",
               "  CST_PIS = ECFI.CST_PIS, PIS_PERCENTUAL = ECFI.PIS_PERCENTUAL, PIS_TIPO_CALCULO = ECFI.PIS_TIPO_CALCULO,",
               "  COFINS_PERCENTUAL = ECFI.COFINS_PERCENTUAL, COFINS_TIPO_CALCULO = ECFI.COFINS_TIPO_CALCULO, CST_COFINS = ECFI.CST_COFINS",
               "FROM [Ecf Item Log] ECFI",
               "WHERE ECFI.[ChaveVenda] = :chaveVenda AND ECFI.ObjectID = :objectIdEcfItemLog",
               "  AND [Produto].[ChaveVenda] = :chaveVenda AND [Produto].ObjectID = :objectIdProduto"});
    } else {
        // T-SQL reads the item line into variables, then updates the product line chosen by
        // objectIdProduto. If no item line matches, the SELECT assigns nothing, and the variables
        // stay NULL for the UPDATE.
        q.Add("DECLARE @Quantidade MONEY, @ValorLiquido MONEY, @ValorICMS MONEY, @BaseCalculoICMS MONEY,")
            .Add("  @Acrescimo MONEY, @Desconto MONEY, @Imposto MONEY, @Tributo VARCHAR(10), @ValorCOFINS MONEY,")
            .Add("  @PIS_VALOR MONEY, @COFINS_VALOR MONEY, @ValorFcp MONEY, @BaseCalculoCOFINS MONEY, @ValorFcpST MONEY,")
            .Add("  @ValorIcmsDesonerado MONEY, @ValorICMSST MONEY, @ValorPIS MONEY, @BaseCalculoFcp MONEY,")
            .Add("  @BaseCalculoFcpST MONEY, @BaseCalculoPIS MONEY, @CST_PIS MONEY, @PIS_PERCENTUAL MONEY,")
            .Add("  @PIS_TIPO_CALCULO VARCHAR(200), @COFINS_PERCENTUAL MONEY, @COFINS_TIPO_CALCULO VARCHAR(200),")
            .Add("  @CST_COFINS MONEY")
            .Add("")
            .Add("SELECT")
            .Add("  @Quantidade = ECFI.[Quantidade]")
            .Add("  ,@ValorLiquido = ROUND(ECFI.[Valor Unitario] * ECFI.[Quantidade] - ECFI.Desconto + ECFI.Acrescimo, 2, 1)")
            .Add("  ,@ValorICMS = CASE WHEN ((SELECT TOP 1 Imposto FROM Estoque WHERE [Código Produto] = ECFI.[Código Item] AND Loja = ECFI.[Nº Loja]) <> 0)")
            .Add("      THEN ROUND(ROUND(((ECFI.[Valor Unitario] * ECFI.[Quantidade] - ECFI.Desconto + ECFI.Acrescimo) * (1 - (ISNULL(ECFI.PER_REDUCAO_BC_ICMS, 0) / 100))), 2, 1) *")
            .Add("        ((SELECT TOP 1 Imposto FROM Estoque WHERE [Código Produto] = ECFI.[Código Item] AND Loja = ECFI.[Nº Loja]) / 100), 2, 1)")
            .Add("      ELSE 0 END")
            .Add("  ,@BaseCalculoICMS = CASE WHEN ((SELECT TOP 1 Imposto FROM Estoque WHERE [Código Produto] = ECFI.[Código Item] AND Loja = ECFI.[Nº Loja]) <> 0)")
            .Add("      THEN ROUND((ECFI.[Valor Unitario] * ECFI.[Quantidade] - ECFI.Desconto + ECFI.Acrescimo) * (1 - (ISNULL(ECFI.PER_REDUCAO_BC_ICMS, 0) / 100)), 2, 1)")
            .Add("      ELSE 0 END")
            .Add("  ,@Acrescimo = ECFI.Acrescimo, @Desconto = ECFI.Desconto, @Imposto = ECFI.Aliquota, @Tributo = ECFI.Tributo,")
            .Add("  @ValorCOFINS = ECFI.ValorCOFINS, @PIS_VALOR = ECFI.PIS_VALOR, @COFINS_VALOR = ECFI.COFINS_VALOR,")
            .Add("  @ValorFcp = ECFI.ValorFcp, @BaseCalculoCOFINS = ECFI.BaseCalcCOFINS, @ValorFcpST = ECFI.ValorFcpST,")
            .Add("  @ValorIcmsDesonerado = ECFI.ValorIcmsDesonerado, @ValorICMSST = ECFI.ValorICMSST, @ValorPIS = ECFI.ValorPIS,")
            .Add("  @BaseCalculoFcp = ECFI.BaseCalculoFcp, @BaseCalculoFcpST = ECFI.BaseCalculoFcpST, @BaseCalculoPIS = ECFI.BaseCalculoPIS,")
            .Add("  @CST_PIS = ECFI.CST_PIS, @PIS_PERCENTUAL = ECFI.PIS_PERCENTUAL, @PIS_TIPO_CALCULO = ECFI.PIS_TIPO_CALCULO,")
            .Add("  @COFINS_PERCENTUAL = ECFI.COFINS_PERCENTUAL, @COFINS_TIPO_CALCULO = ECFI.COFINS_TIPO_CALCULO, @CST_COFINS = ECFI.CST_COFINS")
            .Add("FROM [Ecf Item Log] ECFI")
            .Add("WHERE ECFI.[ChaveVenda] = :chaveVenda AND ObjectID = :objectIdEcfItemLog")
            .Add("")
            .Add("UPDATE [Produto]")
            .Add("SET Quantidade = @Quantidade, ValorLiquido = @ValorLiquido, ValorICMS = @ValorICMS,")
            .Add("  BaseCalculoICMS = @BaseCalculoICMS, Acrescimo = @Acrescimo, Desconto = @Desconto, Imposto = @Imposto,")
            .Add("  Tributo = @Tributo, ValorCOFINS = @ValorCOFINS, PIS_VALOR = @PIS_VALOR, COFINS_VALOR = @COFINS_VALOR,")
            .Add("  ValorFcp = @ValorFcp, BaseCalculoCOFINS = @BaseCalculoCOFINS, ValorFcpST = @ValorFcpST,")
            .Add("  ValorIcmsDesonerado = @ValorIcmsDesonerado, ValorICMSST = @ValorICMSST, ValorPIS = @ValorPIS,")
            .Add("  BaseCalculoFcp = @BaseCalculoFcp, BaseCalculoFcpST = @BaseCalculoFcpST, BaseCalculoPIS = @BaseCalculoPIS,")
            .Add("  CST_PIS = @CST_PIS, PIS_PERCENTUAL = @PIS_PERCENTUAL, PIS_TIPO_CALCULO = @PIS_TIPO_CALCULO,")
            .Add("  COFINS_PERCENTUAL = @COFINS_PERCENTUAL, COFINS_TIPO_CALCULO = @COFINS_TIPO_CALCULO, CST_COFINS = @CST_COFINS")
            .Add("WHERE [ChaveVenda] = :chaveVenda AND ObjectID = :objectIdProduto");
    }
    // objectIdEcfItemLog picks the source item line, and objectIdProduto the product line that is
    // rewritten.
    q.ParamText("chaveVenda", chaveVenda)
        .ParamText("objectIdEcfItemLog", objectIdEcfItemLog)
        .ParamText("objectIdProduto", objectIdProduto);
    q.ExecSQL();
}
