/*
 * Produces the rows of report 65 from a point-of-sale database by one of three routes, chosen in
 * Percorrer on every call. On SQLite it runs the query text built by TextoRelatorio65Sqlite. A SQL
 * Server base whose upper-cased name starts with the web prefix and holds the web procedure runs
 * that procedure. Any other SQL Server base runs usp_R065_Cupons, installed from a resource when
 * absent, or replaced on a prefixed base when its definition lacks the version mark. Each route
 * fills the shared Query, and only the first result is read. Variante and Colunas map either
 * procedure's column names onto one TZarpelModeloKovaRelatorio65Linha, which Listar collects.
 */
#include "pos/relatorio65.h"

#include <optional>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/resources.h"
#include "platform/text.h"

std::shared_ptr<IZarpelDAOKovaRelatorio65> TZarpelDAOKovaRelatorio65::New(std::shared_ptr<IZarpelComponents> components) {
    return std::make_shared<TZarpelDAOKovaRelatorio65>(std::move(components));
}

std::shared_ptr<IZarpelDAOKovaRelatorio65> NewDAOKovaRelatorio65(std::shared_ptr<IZarpelComponents> components) {
    return TZarpelDAOKovaRelatorio65::New(std::move(components));
}

namespace {

// The four result columns the two procedures name differently.
struct Variante {
    const char* data;
    const char* cupom;
    const char* serie;
    const char* valor;
};
// kPropria holds the names the own procedure and the SQLite query give their columns. kWeb holds
// the web procedure's names, with spaces and accented signs.
constexpr Variante kPropria = {"DataCaixaOperacao", "NumeroCupom", "NumeroSerieNotaFiscal", "ValorTotal"};
constexpr Variante kWeb = {"Data Caixa", "Nº Cupom", "Num_Serie_NF", "Valor Total"};

bool BancoDeSistema(const std::string& nome) {
    // Compared without letter case, so "MASTER" also counts. Percorrer refuses to run against any
    // of these four names.
    for (const char* sistema : {"master", "model", "msdb", "tempdb"})
        if (plat::SameText(nome, sistema)) return true;
    return false;
}

// Column readers: a missing column or a NULL gives the default.
double Numero(const std::optional<plat::db::Field>& campo) {
    if (!campo || campo->IsNull()) return 0;
    // Text columns are trimmed and parsed, and unparseable text gives 0. Any other kind goes
    // through AsFloat.
    if (campo->AsValue().Kind() == plat::db::ValueKind::Text) {
        double v = 0;
        return plat::TryStrToFloat(plat::Trim(campo->AsString()), v) ? v : 0;
    }
    return campo->AsFloat();
}

// The cast truncates toward zero: 3.9 gives 3 and -3.9 gives -3.
int32_t Inteiro(const std::optional<plat::db::Field>& campo) { return static_cast<int32_t>(Numero(campo)); }

bool Logico(const std::optional<plat::db::Field>& campo) {
    if (!campo || campo->IsNull()) return false;
    // Text counts as true only when it trims to exactly "1", so text "2" or "true" is false, while
    // a numeric 2 is true.
    if (campo->AsValue().Kind() == plat::db::ValueKind::Text) return plat::Trim(campo->AsString()) == "1";
    return campo->AsFloat() != 0;
}

// A missing column gives empty text; a present NULL is left to AsString.
std::string Texto(const std::optional<plat::db::Field>& campo) { return campo ? campo->AsString() : std::string(); }

// The columns of the report's result, found once per result.
struct Colunas {
    // Each name is looked up once per result, so rows are then read by index. Data treats a
    // negative index as a missing column.
    Colunas(const plat::db::ResultColumns& c, const Variante& v)
        : loja(c.IndexOf("Loja")), data(c.IndexOf(v.data)), periodo(c.IndexOf("Período")), caixa(c.IndexOf("Nº Caixa")),
          cupom(c.IndexOf(v.cupom)), coo(c.IndexOf("COO")), serie(c.IndexOf(v.serie)), valor(c.IndexOf(v.valor)),
          chave(c.IndexOf("CHAVE")), protocolo(c.IndexOf("PROTOCOLO")), status(c.IndexOf("StatusNFCe")),
          motivo(c.IndexOf("MotivoRejeicaoNFCe")), numNfce(c.IndexOf("NumNFCe")), nfce(c.IndexOf("NFCe")),
          sat(c.IndexOf("SAT")), chaveVenda(c.IndexOf("ChaveVenda")), nomeData(v.data) {}

    int loja, data, periodo, caixa, cupom, coo, serie, valor, chave, protocolo, status, motivo, numNfce, nfce, sat,
        chaveVenda;
    // Kept only for Data's error message; it points at the chosen Variante's string literal.
    const char* nomeData;
};

// The date column is required.
plat::TDateTime Data(const plat::db::Row& linha, const Colunas& colunas) {
    // Unlike the other columns, a missing date column raises, naming the column the variant
    // expected. A NULL date gives 0.
    if (colunas.data < 0)
        throw plat::db::EDatabaseError(plat::Format("Campo '%s' não encontrado no resultado.", std::string(colunas.nomeData)));
    const plat::db::Field campo = linha.FieldByIndex(colunas.data);
    return campo.IsNull() ? 0 : campo.AsDateTime();
}

}  // namespace

std::string TZarpelDAOKovaRelatorio65::BancoAtual() {
    if (Sqlite()) {
        // the file stands for the database: its name without the folder and the extension
        Query().Add("SELECT file AS Banco FROM pragma_database_list WHERE name = 'main'");
        const auto ds = Query().Open();
        // On SQLite the main database's file stands for the database. Only the last dot is cut, so
        // "loja.copia.db" gives "loja.copia", and no row gives an empty name.
        std::string nome = plat::ExtractFileName(ds->Eof() ? std::string() : ds->FieldByName("Banco").AsString());
        const auto ponto = nome.rfind('.');
        return ponto == std::string::npos ? nome : nome.substr(0, ponto);
    }
    Query().Add("SELECT DB_NAME() AS Banco");
    const auto ds = Query().Open();
    // DB_NAME() names the connection's current database, which Percorrer then checks against the
    // system names and the web prefix.
    return ds->Eof() ? std::string() : ds->FieldByName("Banco").AsString();
}

bool TZarpelDAOKovaRelatorio65::ExisteProcedure(std::string_view nome) {
    // Both procedure types, P and PC, are matched by exact name; any row means the procedure
    // exists.
    Query()
        .Add("SELECT TOP 1 1 AS Achou FROM sys.objects WHERE type IN ('P', 'PC') AND name = :nome")
        .ParamText("nome", nome);
    return !Query().Open()->Eof();
}

bool TZarpelDAOKovaRelatorio65::TemVersaoAtual() {
    // CHARINDEX gives a 1-based position, or 0 when the mark is absent. ISNULL turns a missing
    // procedure's NULL definition into '', so it also reads as not current.
    Query()
        .Add("SELECT CHARINDEX(:marca, ISNULL(OBJECT_DEFINITION(OBJECT_ID(:nome)), '')) AS Posicao")
        .ParamText("marca", pos::kMarcaVersao)
        .ParamText("nome", "dbo.usp_R065_Cupons");
    const auto ds = Query().Open();
    return !ds->Eof() && ds->FieldByName("Posicao").AsInteger() > 0;
}

void TZarpelDAOKovaRelatorio65::Instalar(const std::string& banco) {
    Components()->Log()->Log("Criando a procedure %s na base %s do Kova...", std::string(pos::kProcedurePropria), banco);
    // The whole resource text is sent as one batch.
    Query().Add(plat::GetResource(pos::kRecursoProcedure));
    Query().ExecSQL();
}

void TZarpelDAOKovaRelatorio65::ExecutarPropria() {
    // Only the call text is built here. Percorrer binds the parameters afterwards, under the same
    // names the SQLite query uses, so one binding block serves both routes.
    Query()
        .Add("EXEC dbo.usp_R065_Cupons")
        .Add("  @ListaLojas = :listaLojas,")
        .Add("  @DataInicial = :dataInicial,")
        .Add("  @DataFinal = :dataFinal,")
        .Add("  @ExibirLoja = :exibirLoja,")
        .Add("  @ExibirDataCaixa = :exibirDataCaixa,")
        .Add("  @ExibirPeriodo = :exibirPeriodo,")
        .Add("  @ExibirNumeroCaixa = :exibirNumeroCaixa,")
        .Add("  @FiltrarECF = :filtrarEcf,")
        .Add("  @FiltrarPED = :filtrarPed,")
        .Add("  @FiltrarCNFM = :filtrarCnfm,")
        .Add("  @FiltrarNFe = :filtrarNfe,")
        .Add("  @FiltrarNFeSemProtocolo = :filtrarNfeSemProtocolo,")
        .Add("  @FiltrarNFCe = :filtrarNfce,")
        .Add("  @FiltrarAssinadas = :filtrarAssinadas,")
        .Add("  @FiltrarSAT = :filtrarSat,")
        .Add("  @UsarDataOperaco = :usarDataOperacao,")
        .Add("  @FiltrarInutilizadas = :filtrarInutilizadas");
}

void TZarpelDAOKovaRelatorio65::ConsultarSqlite(const TZarpelModeloKovaRelatorio65Params& p) {
    // the procedure refuses the interval before anything else; the query cannot raise
    if (plat::DateOf(p.DataInicial()) > plat::DateOf(p.DataFinal()))
        throw plat::db::EDatabaseError("O intervalo de datas recebido pela rotina não é válido. Procedimento abortado.");
    // Like ExecutarPropria, this only sets the text; binding happens in Percorrer.
    for (const auto& linha : plat::Split(pos::TextoRelatorio65Sqlite(), '\n')) Query().Add(linha);
}

void TZarpelDAOKovaRelatorio65::ExecutarWeb(const TZarpelModeloKovaRelatorio65Params& p) {
    // The text and the parameters are set together here. Dates go as yyyymmdd text, and the
    // display switches are fixed at 1. No parameter carries the date type, the display flags or
    // FiltrarInutilizadas, so those choices never reach this procedure.
    Query()
        .Add("EXEC dbo.Proc_Rel_65_Cupons")
        .Add("  @DtIni = :dtIni,")
        .Add("  @DtFim = :dtFim,")
        .Add("  @MultiLojas = 1,")
        .Add("  @DataCaixa = 1,")
        .Add("  @Periodo = 1,")
        .Add("  @Caixa = 1,")
        .Add("  @ECF = :ecf,")
        .Add("  @PED = :ped,")
        .Add("  @CNFM = :cnfm,")
        .Add("  @NFe = :nfe,")
        .Add("  @NFeSemProt = :nfeSemProt,")
        .Add("  @NFCe = :nfce,")
        .Add("  @Assinadas = :assinadas,")
        .Add("  @ListaLojas = :listaLojas,")
        .Add("  @SAT = :sat")
        .ParamText("dtIni", plat::FormatDateTime("yyyymmdd", p.DataInicial()))
        .ParamText("dtFim", plat::FormatDateTime("yyyymmdd", p.DataFinal()))
        .ParamBoolean("ecf", p.FiltrarECF())
        .ParamBoolean("ped", p.FiltrarPED())
        .ParamBoolean("cnfm", p.FiltrarCNFM())
        .ParamBoolean("nfe", p.FiltrarNFe())
        .ParamBoolean("nfeSemProt", p.FiltrarNFeSemProtocolo())
        .ParamBoolean("nfce", p.FiltrarNFCe())
        .ParamBoolean("assinadas", p.FiltrarAssinadas())
        .ParamBoolean("sat", p.FiltrarSAT())
        .ParamText("listaLojas", p.ListaLojas());
}

TZarpelModeloKovaRelatorio65Lista TZarpelDAOKovaRelatorio65::Listar(const TZarpelModeloKovaRelatorio65Params& params) {
    TZarpelModeloKovaRelatorio65Lista linhas;
    // Percorrer reuses one row object, so each push_back stores a copy of its current values.
    Percorrer(params, [&](const TZarpelModeloKovaRelatorio65Linha& l) { linhas.push_back(l); });
    return linhas;
}

void TZarpelDAOKovaRelatorio65::Percorrer(const TZarpelModeloKovaRelatorio65Params& params,
                                          const std::function<void(const TZarpelModeloKovaRelatorio65Linha&)>& linha) {
    auto log = Components()->Log();
    const std::string banco = BancoAtual();
    // The name is checked before any procedure lookup, so a connection left on a system database
    // never has the procedure installed there.
    if (BancoDeSistema(banco))
        throw plat::Exception(plat::Format(
            "A conexao do Kova esta no banco de sistema %s. Informe o banco do Kova na aba Sincronizacao e teste a "
            "conexao.",
            banco));

    bool web = false;
    if (!Sqlite()) {
        const bool nomeWeb = plat::StartsWith(plat::UpperUtf8(banco), "BORVEN");
        // The existence check runs only when the prefix matches. Otherwise the own procedure is
        // used even if the web one exists.
        web = nomeWeb && ExisteProcedure(pos::kProcedureWeb);
        if (!web) {
            bool existe = ExisteProcedure(pos::kProcedurePropria);
            // Only prefixed bases have an outdated procedure replaced. On any other base an
            // existing usp_R065_Cupons is used as it stands, whatever its version.
            if (existe && nomeWeb && !TemVersaoAtual()) {
                log->Log("Substituindo a %s da base %s pela versao do utilitario...",
                         std::string(pos::kProcedurePropria), banco);
                Query().Add("DROP PROCEDURE dbo.usp_R065_Cupons");
                Query().ExecSQL();
                // Setting existe to false sends the dropped procedure down the same path as a
                // missing one, so Instalar creates it anew.
                existe = false;
            }
            if (!existe) Instalar(banco);
        }
    }

    const Variante& variante = web ? kWeb : kPropria;
    if (web) {
        log->Log("Relatorio 65 pela %s (base web %s).", std::string(pos::kProcedureWeb), banco);
        // Any nonzero date type is reported as ignored.
        if (params.UsarDataOperacao() != 0)
            log->Log("A %s so filtra por Data Caixa; o tipo de data escolhido foi ignorado.",
                     std::string(pos::kProcedureWeb));
        ExecutarWeb(params);
    } else {
        log->Log("Relatorio 65 pela %s (base %s).", std::string(pos::kProcedurePropria), banco);
        if (Sqlite())
            ConsultarSqlite(params);
        else
            ExecutarPropria();
        // These names match both the SQLite text and ExecutarPropria's call. The dates are reduced
        // to their date part before binding.
        Query()
            .ParamText("listaLojas", params.ListaLojas())
            .ParamDateTime("dataInicial", plat::DateOf(params.DataInicial()))
            .ParamDateTime("dataFinal", plat::DateOf(params.DataFinal()))
            .ParamBoolean("exibirLoja", params.ExibirLoja())
            .ParamBoolean("exibirDataCaixa", params.ExibirDataCaixa())
            .ParamBoolean("exibirPeriodo", params.ExibirPeriodo())
            .ParamBoolean("exibirNumeroCaixa", params.ExibirNumeroCaixa())
            .ParamBoolean("filtrarEcf", params.FiltrarECF())
            .ParamBoolean("filtrarPed", params.FiltrarPED())
            .ParamBoolean("filtrarCnfm", params.FiltrarCNFM())
            .ParamBoolean("filtrarNfe", params.FiltrarNFe())
            .ParamBoolean("filtrarNfeSemProtocolo", params.FiltrarNFeSemProtocolo())
            .ParamBoolean("filtrarNfce", params.FiltrarNFCe())
            .ParamBoolean("filtrarAssinadas", params.FiltrarAssinadas())
            .ParamBoolean("filtrarSat", params.FiltrarSAT())
            .ParamInteger("usarDataOperacao", params.UsarDataOperacao())
            .ParamBoolean("filtrarInutilizadas", params.FiltrarInutilizadas());
    }

    // the report is the first result; a procedure's later results, if any, are not part of it
    std::optional<Colunas> colunas;
    // Counts result sets as they begin; Colunas is built only for the first one.
    int resultados = 0;
    // One row object is reused for every row. Every setter is called on each row, so no value
    // carries over, but the callback must copy the row to keep it.
    TZarpelModeloKovaRelatorio65Linha l;
    Query().Each([&](const plat::db::ResultColumns& c) {
                     if (++resultados == 1) colunas.emplace(c, variante);
                 },
                 [&](const plat::db::Row& r) {
                     // Rows of the second and later results are still stepped through, but
                     // ignored.
                     if (resultados != 1) return;
                     const Colunas& c = *colunas;
                     // Of all the text columns, only the key is trimmed.
                     l.Loja(Inteiro(r.FindField(c.loja)))
                         .DataCaixaOperacao(Data(r, c))
                         .Periodo(Inteiro(r.FindField(c.periodo)))
                         .NumeroCaixa(Inteiro(r.FindField(c.caixa)))
                         .NumeroCupom(Inteiro(r.FindField(c.cupom)))
                         .Coo(Numero(r.FindField(c.coo)))
                         .SerieNotaFiscal(Texto(r.FindField(c.serie)))
                         .ValorTotal(Numero(r.FindField(c.valor)))
                         .Chave(plat::Trim(Texto(r.FindField(c.chave))))
                         .Protocolo(Texto(r.FindField(c.protocolo)))
                         .StatusNFCe(Texto(r.FindField(c.status)))
                         .MotivoRejeicaoNFCe(Texto(r.FindField(c.motivo)))
                         .NumNFCe(Texto(r.FindField(c.numNfce)))
                         .NFCe(Logico(r.FindField(c.nfce)))
                         .SAT(Logico(r.FindField(c.sat)))
                         .ChaveVenda(Texto(r.FindField(c.chaveVenda)));
                     // The callback runs once per row of the first result, in the order the
                     // database returns them.
                     linha(l);
                 });
}

namespace pos {

std::string TextoRelatorio65Sqlite() {
    // Written for SQLite's planner, the rows and their order the same: a CROSS JOIN keeps the
    // loops in the order written (the sales drive the report, the product lines drive their
    // own matching), the unary plus keeps it from indexing the product lines for a filter that
    // a scan applies as cheaply, and the fiscal headers are sorted once (grouping by every
    // column but the repeated key) instead of once by the UNION and again by a DISTINCT.
    // The chosen date of a payment row (C) or a product line (Pr), as @UsarDataOperaco says.
    const std::string dataCaixa =
        "CASE P.UsarDataOperaco WHEN 0 THEN C.[Data Caixa] WHEN 1 THEN C.[Data Operação] ELSE C.[Data Movimento] END";
    const std::string dataProduto =
        "CASE P.UsarDataOperaco WHEN 0 THEN Pr.[Data Caixa] WHEN 1 THEN Pr.[Data Operação] ELSE Pr.[Data Movimento] END";
    // Truncates toward zero at two decimals. Multiplying by 100 and rounding to 6 places absorbs
    // binary error before the INTEGER cast drops the fraction. 12.349 gives 1234.9, then 1234,
    // then 12.34. 0.29 gives 28.999… before rounding, so it still yields 0.29.
    const auto trunca = [](const std::string& x) { return "(CAST(round(" + x + " * 100, 6) AS INTEGER) / 100.0)"; };
    // A payment row counts only when none of these flags marks it. TmpCaixa and the NOT EXISTS of
    // the last branch both use it, so they agree on which sales exist.
    const std::string pagamentoValido =
        "C.Sangria = 0 AND C.Repique = 0 AND C.Setor <> 'CRÉDITO' AND C.[Crédito Pendura] <> 1 AND C.Sinal <> 1";
    // The columns shared by both log tables are listed once, so the two UNION ALL arms stay
    // aligned.
    const std::string colunasEcf =
        "ChaveVenda, [Nº Loja], GuidNfe, chave_nfe, Protocolo_NFe, StatusNFCe, MotivoRejeicaoNFCe, NFCe, COO,\n"
        "      ProtocoloSefaz, Num_Serie_NF, PED, [NF-e], [Total Documento], NUMEROCUPOM, TipoNota";
    std::string s;
    s += "WITH RECURSIVE\n";
    // One row holds every parameter, so each is bound once and cross joined wherever it is needed.
    // The first ten characters of each bound date are taken as the day. The final day D becomes
    // D+1 at 00:00:00.000, and comparisons use < it, so every time on D is included.
    s += "Parametros AS (\n"
         "  SELECT :listaLojas AS ListaLojas,\n"
         "    substr(:dataInicial, 1, 10) || ' 00:00:00.000' AS Inicio,\n"
         "    date(substr(:dataFinal, 1, 10), '+1 day') || ' 00:00:00.000' AS FimExclusivo,\n"
         "    :exibirLoja AS ExibirLoja, :exibirDataCaixa AS ExibirDataCaixa, :exibirPeriodo AS ExibirPeriodo,\n"
         "    :exibirNumeroCaixa AS ExibirNumeroCaixa, :filtrarEcf AS FiltrarECF, :filtrarPed AS FiltrarPED,\n"
         "    :filtrarCnfm AS FiltrarCNFM, :filtrarNfe AS FiltrarNFe, :filtrarNfeSemProtocolo AS FiltrarNFeSemProtocolo,\n"
         "    :filtrarNfce AS FiltrarNFCe, :filtrarAssinadas AS FiltrarAssinadas, :filtrarSat AS FiltrarSAT,\n"
         "    :usarDataOperacao AS UsarDataOperaco, :filtrarInutilizadas AS FiltrarInutilizadas),\n";
    // Appending a comma ends the last item too. Each step takes the text before the first comma
    // and keeps the rest, stopping when the rest is empty. "1, 3" yields the seed NULL, then "1"
    // and "3".
    s += "Partes(Item, Resto) AS (\n"
         "  SELECT NULL, trim(ListaLojas) || ',' FROM Parametros\n"
         "  UNION ALL\n"
         "  SELECT trim(substr(Resto, 1, instr(Resto, ',') - 1)), substr(Resto, instr(Resto, ',') + 1)\n"
         "  FROM Partes WHERE Resto <> ''),\n";
    // Only one arm can contribute. An empty list means every store in Lojas; otherwise the listed
    // codes are used, with empty items such as those from ",," dropped.
    s += "TmpLojas(Loja) AS (\n"
         "  SELECT DISTINCT CAST(Item AS INTEGER) FROM Partes, Parametros P\n"
         "  WHERE trim(P.ListaLojas) <> '' AND Item IS NOT NULL AND Item <> ''\n"
         "  UNION\n"
         "  SELECT [Código Loja] FROM [Lojas], Parametros P WHERE trim(P.ListaLojas) = '' AND [Código Loja] IS NOT NULL),\n";
    // One row per sale key and chosen date within [Inicio, FimExclusivo), over valid payments of
    // listed stores. The value sums the truncated Valor Total, less the truncated Valor Maior,
    // plus the signed-account Saida when one matches.
    s += "TmpCaixa AS (\n"
         "  SELECT C.Loja, " + dataCaixa + " AS DataCaixaOperacao,\n"
         "    C.Período, C.[Nº Caixa], C.[Nº Cupom], C.COO, C.[Ordem Nota Fiscal], C.[Serie Nota Fiscal],\n"
         "    C.[Subserie Nota Fiscal], C.[Crédito Pendura], C.ChaveVenda, C.ChaveVenda AS ChaveVendaOuGuidNFE,\n"
         "    C.GuidNfe, C.SAT, C.ChaveCFe, C.GuidVenda, C.[Data Operação], C.[Nº Fechamento],\n"
         "    SUM(" + trunca("C.[Valor Total]") + " - " + trunca("C.[Valor Maior]") + " + ifnull(" + trunca("CA.Saida") +
         ", 0)) AS ValorTotal\n"
         "  FROM [Caixa] C\n"
         "  CROSS JOIN Parametros P\n"
         "  INNER JOIN TmpLojas L ON L.Loja = C.Loja\n"
         "  LEFT JOIN [Conta Corrente Assinada] CA\n"
         "    ON CA.[Nº Cupom] = C.[Nº Cupom] AND CA.Loja = C.Loja AND CA.ChaveVenda = C.ChaveVenda AND CA.Deletado = 0\n"
         "  WHERE " + dataCaixa + " >= P.Inicio\n"
         "    AND " + dataCaixa + " < P.FimExclusivo\n"
         "    AND " + pagamentoValido + "\n"
         "  GROUP BY C.Loja, " + dataCaixa + ",\n"
         "    C.Período, C.[Nº Caixa], C.[Nº Cupom], C.COO, C.[Ordem Nota Fiscal], C.[Serie Nota Fiscal],\n"
         "    C.[Subserie Nota Fiscal], C.[Crédito Pendura], C.ChaveVenda, C.GuidNfe, C.SAT, C.ChaveCFe, C.GuidVenda,\n"
         "    C.[Data Operação], C.[Nº Fechamento]),\n";
    // Only lines whose Composição is 0 are kept, and only those matching a TmpCaixa sale on store,
    // chosen date, register, period, coupon and closing.
    s += "TmpProduto AS (\n"
         "  SELECT DISTINCT Pr.Loja, " + dataProduto + " AS DataCaixaOperacao,\n"
         "    Pr.[Nº Caixa], Pr.Período, Pr.[Nº Cupom], Pr.[Nº Fechamento], Pr.SAT, Pr.NFCe, Pr.[CPF ou CNPJ Consumidor], Pr.[Nº NFD]\n"
         "  FROM [Produto] Pr\n"
         "  CROSS JOIN Parametros P\n"
         "  CROSS JOIN TmpCaixa T\n"
         "    ON T.Loja = Pr.Loja AND T.DataCaixaOperacao = " + dataProduto + "\n"
         "   AND T.[Nº Caixa] = Pr.[Nº Caixa] AND T.Período = Pr.Período AND T.[Nº Cupom] = Pr.[Nº Cupom]\n"
         "   AND T.[Nº Fechamento] = Pr.[Nº Fechamento]\n"
         "  WHERE +Pr.Composição = 0),\n";
    // Both log tables are merged. Notes of TipoNota 6 are dropped, while NULL ones are kept, and
    // only logs of sales in TmpCaixa remain. GROUP BY skips position 2 because it repeats position
    // 1.
    s += "TmpECFLOG AS (\n"
         "  SELECT E.ChaveVenda, E.ChaveVenda AS ChaveVendaOuGuidNFE, E.[Nº Loja] AS Loja, E.GuidNfe, E.chave_nfe,\n"
         "    E.Protocolo_NFe, E.StatusNFCe, E.MotivoRejeicaoNFCe, E.NFCe, E.COO AS NumeroNFCe, E.ProtocoloSefaz,\n"
         "    E.Num_Serie_NF, E.PED, E.[NF-e], E.[Total Documento], E.NUMEROCUPOM\n"
         "  FROM (\n"
         "    SELECT " + colunasEcf + "\n"
         "    FROM [ECF LOG]\n"
         "    UNION ALL\n"
         "    SELECT " + colunasEcf + "\n"
         "    FROM [ECF LOG LOCAL]) E\n"
         "  WHERE (E.TipoNota IS NULL OR E.TipoNota <> 6)\n"
         "    AND EXISTS (SELECT 1 FROM TmpCaixa T WHERE T.Loja = E.[Nº Loja] AND T.ChaveVendaOuGuidNFE = E.ChaveVenda)\n"
         "  GROUP BY 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16),\n";
    // A sale appears only when a log row with a Total Documento matches it, and that total becomes
    // its value. NumeroNFD comes from a line that is neither SAT nor NFC-e. The CPF comes from any
    // line of the same closing, '' when there is none. SAT sales get an empty key, and status
    // codes 1 to 4 become text.
    s += "TmpVendas AS (\n"
         "  SELECT DISTINCT T.Loja, T.DataCaixaOperacao, T.Período, T.[Nº Caixa], T.[Nº Cupom] AS NumeroCupom, T.COO,\n"
         "    T.[Ordem Nota Fiscal] AS OrdemNotaFiscal, T.[Serie Nota Fiscal] AS SerieNotaFiscal,\n"
         "    T.[Subserie Nota Fiscal] AS SubSerieNotaFiscal, T.[Crédito Pendura] AS CreditoPendura,\n"
         "    (SELECT Pr.[Nº NFD] FROM TmpProduto Pr\n"
         "      WHERE Pr.Loja = T.Loja AND Pr.DataCaixaOperacao = T.DataCaixaOperacao AND Pr.[Nº Caixa] = T.[Nº Caixa]\n"
         "        AND Pr.Período = T.Período AND Pr.[Nº Cupom] = T.[Nº Cupom]\n"
         "        AND ifnull(Pr.SAT, 0) = 0 AND ifnull(Pr.NFCe, 0) = 0 LIMIT 1) AS NumeroNFD,\n"
         "    ifnull((SELECT Pr.[CPF ou CNPJ Consumidor] FROM TmpProduto Pr\n"
         "      WHERE Pr.Loja = T.Loja AND Pr.DataCaixaOperacao = T.DataCaixaOperacao AND Pr.[Nº Caixa] = T.[Nº Caixa]\n"
         "        AND Pr.Período = T.Período AND Pr.[Nº Cupom] = T.[Nº Cupom] AND Pr.[Nº Fechamento] = T.[Nº Fechamento]\n"
         "      LIMIT 1), '') AS CPFouCNPJ,\n"
         "    E.[Total Documento] AS ValorTotal,\n"
         "    E.Num_Serie_NF AS NumeroSerieNotaFiscal,\n"
         "    CASE WHEN E.NFCe = 1 THEN E.ProtocoloSefaz ELSE E.Protocolo_NFe END AS PROTOCOLO,\n"
         "    CASE WHEN ifnull(T.SAT, 0) = 1 THEN '' ELSE E.chave_nfe END AS CHAVE,\n"
         "    CASE E.StatusNFCe WHEN 1 THEN 'EMISSAO NORMAL AUTORIZADA' WHEN 2 THEN 'CONTINGENCIA PENDENTE'\n"
         "      WHEN 3 THEN 'CONTINGENCIA AUTORIZADA' WHEN 4 THEN 'CONTINGENCIA REJEITADA' ELSE '' END AS StatusNFCe,\n"
         "    E.MotivoRejeicaoNFCe,\n"
         "    ifnull(E.NFCe, 0) AS NFCe,\n"
         "    CASE WHEN E.NFCe = 1 THEN CAST(CAST(E.NumeroNFCe AS INTEGER) AS TEXT) ELSE '' END AS NumNFCe,\n"
         "    ifnull(T.SAT, 0) AS SAT,\n"
         "    T.ChaveCFe, T.ChaveVenda,\n"
         "    E.PED, E.[NF-e] AS NFe\n"
         "  FROM TmpCaixa T\n"
         "  CROSS JOIN TmpECFLOG E ON E.ChaveVendaOuGuidNFE = T.ChaveVendaOuGuidNFE AND E.Loja = T.Loja\n"
         "  WHERE E.[Total Documento] IS NOT NULL)\n";
    // the sale rows that pass the filters (every one with no filter on), then the rows of their own
    s += "SELECT V.Loja, V.DataCaixaOperacao, V.Período AS [Período], V.[Nº Caixa] AS [Nº Caixa], V.NumeroCupom, V.COO,\n"
         "  V.OrdemNotaFiscal, V.SerieNotaFiscal, V.SubSerieNotaFiscal, V.CreditoPendura, V.NumeroNFD, V.CPFouCNPJ,\n"
         "  V.ValorTotal, V.NumeroSerieNotaFiscal, V.PROTOCOLO, V.CHAVE, V.StatusNFCe, V.MotivoRejeicaoNFCe, V.NFCe,\n"
         "  V.NumNFCe, V.SAT, V.ChaveCFe, V.ChaveVenda\n"
         "FROM TmpVendas V CROSS JOIN Parametros P\n"
         "WHERE (P.FiltrarECF + P.FiltrarPED + P.FiltrarCNFM + P.FiltrarNFe + P.FiltrarNFeSemProtocolo + P.FiltrarNFCe\n"
         "       + P.FiltrarAssinadas + P.FiltrarSAT) = 0\n"
         "   OR (P.FiltrarECF = 1 AND ifnull(V.COO, 0) <> 0 AND ifnull(V.SAT, 0) = 0 AND ifnull(V.NFCe, 0) = 0)\n"
         "   OR (P.FiltrarPED = 1 AND ifnull(V.PED, 0) = 1 AND ifnull(V.NFe, 0) = 0)\n"
         "   OR (P.FiltrarCNFM = 1 AND ifnull(V.OrdemNotaFiscal, '') <> '')\n"
         "   OR (P.FiltrarNFe = 1 AND ifnull(V.CHAVE, '') <> '' AND ifnull(V.NFCe, 0) = 0)\n"
         "   OR (P.FiltrarNFeSemProtocolo = 1 AND ifnull(V.PROTOCOLO, '') <> '' AND ifnull(V.NFCe, 0) = 0)\n"
         "   OR (P.FiltrarNFCe = 1 AND ifnull(V.NFCe, 0) = 1)\n"
         "   OR (P.FiltrarAssinadas = 1 AND ifnull(V.CreditoPendura, 0) = 1)\n"
         "   OR (P.FiltrarSAT = 1 AND ifnull(V.SAT, 0) = 1)\n";
    // UNION ALL takes its column names from the first SELECT, so each arm lists its 23 values in
    // that order. Here the receipt number lands in PROTOCOLO, the motive in StatusNFCe and the
    // note number in NumNFCe. These rows ignore the type filters, and the first note in
    // contingency is valued 0.
    s += "UNION ALL\n"
         "SELECT NC.CodigoLoja, NC.DataRecibo, 0, NC.NumeroCaixa, 0, NULL, '', '', '', 0, NULL, '',\n"
         "  CASE WHEN NC.Motivo = 'CANCELADA - PRIMEIRA NOTA EM CONTINGÊNCIA' THEN 0 ELSE NC.Valor END,\n"
         "  NC.SerieNota, NC.NumeroRecibo, NC.ChaveSefaz, NC.Motivo, '', 1, CAST(CAST(NC.NumeroNota AS INTEGER) AS TEXT), 0,\n"
         "  NULL, NULL\n"
         "FROM NotasCanceladasContingencia NC\n"
         "CROSS JOIN Parametros P\n"
         "INNER JOIN TmpLojas L ON L.Loja = NC.CodigoLoja\n"
         "WHERE NC.DataRecibo >= P.Inicio AND NC.DataRecibo < P.FimExclusivo\n";
    // Present only with FiltrarInutilizadas. The status is fixed at 'INUTILIZADA', the motive goes
    // to MotivoRejeicaoNFCe, and NumNFCe shows the range, so notes 10 to 12 read "10-12".
    s += "UNION ALL\n"
         "SELECT NI.CodigoLoja, NI.DataRecibo, 0, NI.NumeroCaixa, 0, NULL, '', '', '', 0, NULL, '', 0,\n"
         "  NI.SerieNota, NI.NumeroRecibo, NI.ChaveSefaz, 'INUTILIZADA', NI.Motivo, 1,\n"
         "  CAST(CAST(NI.NumeroNotaInicial AS INTEGER) AS TEXT) || '-' || CAST(CAST(NI.NumeroNotaFinal AS INTEGER) AS TEXT), 0,\n"
         "  NULL, NULL\n"
         "FROM [NotasInutilizadas] NI\n"
         "CROSS JOIN Parametros P\n"
         "INNER JOIN TmpLojas L ON L.Loja = NI.CodigoLoja\n"
         "WHERE P.FiltrarInutilizadas = 1 AND NI.DataRecibo >= P.Inicio AND NI.DataRecibo < P.FimExclusivo\n";
    // Canceled accounts are filtered by Data Caixa whatever UsarDataOperaco says, with reopenings
    // excluded. Each is joined to at most one ECF LOG row, the first of the same sale and store by
    // rowid; the local log is not searched. The value is 0, and the CPF is '' without a client.
    s += "UNION ALL\n"
         "SELECT CC.Loja, CC.[Data Caixa], CC.Período, CC.[Nº Caixa], CC.[Nº Cupom], NULL, '', '', '', 0, NULL,\n"
         "  ifnull(CL.CPF, ''), 0,\n"
         "  E.Num_Serie_NF, CASE WHEN E.NFCe = 1 THEN E.ProtocoloSefaz ELSE E.Protocolo_NFe END, E.chave_nfe,\n"
         "  'CANCELADA', E.MotivoRejeicaoNFCe, ifnull(E.NFCe, 0),\n"
         "  CASE WHEN E.NFCe = 1 THEN CAST(CAST(E.COO AS INTEGER) AS TEXT) ELSE '' END, ifnull(E.SAT, 0),\n"
         "  NULL, CC.ChaveVenda\n"
         "FROM [Contas Canceladas] CC\n"
         "CROSS JOIN Parametros P\n"
         "INNER JOIN TmpLojas L ON L.Loja = CC.Loja\n"
         "LEFT JOIN [Clientes] CL ON CL.[Código Cliente] = CC.[Código Cliente]\n"
         "LEFT JOIN [ECF LOG] E ON E.rowid = (SELECT E0.rowid FROM [ECF LOG] E0\n"
         "  WHERE E0.ChaveVenda = CC.ChaveVenda AND E0.[Nº Loja] = CC.Loja LIMIT 1)\n"
         "WHERE CC.[Data Caixa] >= P.Inicio AND CC.[Data Caixa] < P.FimExclusivo AND CC.Motivo <> 'REABERTURA DE CONTA'\n";
    // Only with FiltrarNFe: notes not canceled ('N') that fall in the range by Data movimento and
    // whose sale has no valid payment row in the chosen-date range. The status here is the raw
    // code as text, not the mapped wording of TmpVendas.
    s += "UNION ALL\n"
         "SELECT E.[Nº Loja], E.[Data movimento], 0, E.[Nº Caixa], E.Num_Cupom, NULL,\n"
         "  '', E.Num_Serie_NF, '', 0, NULL, E.[CPF/CNPJ], E.[Total Documento],\n"
         "  E.Num_Serie_NF, CASE WHEN E.NFCe = 1 THEN E.ProtocoloSefaz ELSE E.Protocolo_NFe END, E.chave_nfe,\n"
         "  CAST(E.StatusNFCe AS TEXT), '', ifnull(E.NFCe, 0), CAST(CAST(E.COO AS INTEGER) AS TEXT), ifnull(E.SAT, 0),\n"
         "  NULL, NULL\n"
         "FROM [ECF LOG] E\n"
         "CROSS JOIN Parametros P\n"
         "INNER JOIN TmpLojas L ON L.Loja = E.[Nº Loja]\n"
         "WHERE P.FiltrarNFe = 1 AND E.[Data movimento] >= P.Inicio AND E.[Data movimento] < P.FimExclusivo\n"
         "  AND E.CANCELADO = 'N'\n"
         "  AND NOT EXISTS (\n"
         "    SELECT 1 FROM [Caixa] C\n"
         "    WHERE C.Loja = E.[Nº Loja] AND C.ChaveVenda = E.ChaveVenda\n"
         "      AND " + dataCaixa + " >= P.Inicio\n"
         "      AND " + dataCaixa + " < P.FimExclusivo\n"
         "      AND " + pagamentoValido + ")";
    return s;
}

}  // namespace pos
