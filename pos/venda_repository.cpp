// The sales repository: the class, its helpers, the control table and the lookups.
#include "pos/venda_repository.h"

#include "platform/clock.h"
#include "platform/db/sql_text.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/text.h"
#include "pos/sql_dialeto.h"

using plat::db::DriverKind;

// Factory that builds the repository over the given components, moving the shared pointer in
// rather than copying it.
std::shared_ptr<IZarpelDAOKovaVendaRepository> TZarpelDAOKovaVendaRepository::New(
    std::shared_ptr<IZarpelComponents> components) {
    return std::make_shared<TZarpelDAOKovaVendaRepository>(std::move(components));
}

// Free-function entry point that only forwards to TZarpelDAOKovaVendaRepository::New.
std::shared_ptr<IZarpelDAOKovaVendaRepository> NewDAOKovaVendaRepository(std::shared_ptr<IZarpelComponents> components) {
    return TZarpelDAOKovaVendaRepository::New(std::move(components));
}

namespace pos {

// Formats the time of day with milliseconds, e.g. 13:05:09.042; the date part of the value is
// ignored.
std::string HoraOperacao(plat::TDateTime data) { return plat::FormatDateTime("hh:nn:ss.zzz", data); }

// Turns the series into an integer, using 0 when it does not parse, then pads it to at least three
// digits: "1" gives "001", "abc" gives "000", and "1234" stays "1234" because the width is a
// minimum, not a cut.
std::string SerieTresDigitos(std::string_view serie) { return plat::Format("%.3d", plat::StrToIntDef(serie, 0)); }

// Builds a comma-separated list of SQL string literals for an IN clause, doubling each single
// quote: {"a", "b'c"} gives 'a','b''c'. An empty span gives an empty string. With semQuebras set,
// CR and LF are removed from each text before quoting.
std::string ListaTextos(std::span<const std::string> textos, bool semQuebras) {
    std::string lista;
    for (const auto& t : textos) {
        std::string texto = t;
        if (semQuebras) {
            std::erase(texto, '\r');
            std::erase(texto, '\n');
        }
        // The comma goes only between items, so a single text gives 'x' with no trailing
        // separator.
        if (!lista.empty()) lista += ",";
        lista += "'" + plat::ReplaceAll(texto, "'", "''") + "'";
    }
    return lista;
}

}  // namespace pos

// Adds SQL lines to the shared query and returns it so callers can chain parameters. For SQL
// Server the lines are added unchanged.
plat::db::Query& TZarpelDAOKovaVendaRepository::Texto(std::initializer_list<std::string_view> linhas) {
    auto& query = Query();
    // Any non-SQLite driver takes this path, so the SQL Server text is the form that callers
    // write.
    if (!Sqlite()) {
        for (auto l : linhas) query.Add(l);
        return query;
    }
    std::string texto;
    for (auto l : linhas) {
        // For SQLite the lines are first joined with newlines, so that ParaSqlite sees the whole
        // statement at once. A construct whose parts are on different lines can then be rewritten,
        // and the result is split back into lines.
        if (!texto.empty()) texto += '\n';
        texto += l;
    }
    for (const auto& l : plat::Split(pos::sql::ParaSqlite(texto), '\n')) query.Add(l);
    return query;
}

// Opens the current query text; a result with at least one row counts as found, and the row's
// contents are never read.
bool TZarpelDAOKovaVendaRepository::AlgumaLinha() { return !Query().Open()->Eof(); }

// Reads the named column of the first row as an integer, or returns padrao when the query yields
// no rows. Later rows are ignored.
int32_t TZarpelDAOKovaVendaRepository::Inteiro(std::string_view coluna, int32_t padrao) {
    const auto ds = Query().Open();
    return ds->Eof() ? padrao : ds->FieldByName(coluna).AsInteger();
}

// Guard for operations that exist only in the SQL Server database: on SQLite it throws, naming the
// operation in the message.
void TZarpelDAOKovaVendaRepository::SomenteSqlServer(std::string_view operacao) {
    if (Sqlite())
        throw plat::Exception(
            plat::Format("%s existe apenas no banco do Kova em SQL Server.", std::string(operacao)));
}

// ---- control table ----

void TZarpelDAOKovaVendaRepository::CriarTabelaImportacao() {
    // The SQLite table uses TEXT COLLATE NOCASE for ChaveVenda and ObjectID, so equality on these
    // GUID strings ignores letter case. ObjectID gets its default from the kNovoGuidSqlite
    // expression. The column is spelled StatusIportacaoVenda, and every query in this file uses
    // that spelling.
    if (Sqlite()) {
        Query()
            .Add("CREATE TABLE IF NOT EXISTS ImportacaoVenda (")
            .Add("  ChaveSefaz VARCHAR(50), NumeroNota INT, NumeroSerie VARCHAR(20), NumeroCaixa INT, NFCe BIT,")
            .Add("  DataNota DATETIME, ChaveVenda TEXT COLLATE NOCASE, EcfLog INT, EcfItemLog INT, CapaVenda INT,")
            .Add("  Produto INT, Caixa INT, Comissoes INT, Descontos INT, StatusIportacaoVenda INT, NumeroLoja INT,")
            .AddFormat("  NomeMaquinaProcessamento VARCHAR(500), ObjectID TEXT COLLATE NOCASE DEFAULT %s", pos::sql::kNovoGuidSqlite)
            .Add(");");
    } else {
        // SQL Server has no CREATE TABLE IF NOT EXISTS, so the table catalog is checked first.
        // Either way, calling this again leaves an existing table and its rows untouched.
        Query()
            .Add("IF NOT EXISTS (SELECT 1 FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = 'ImportacaoVenda')")
            .Add("BEGIN")
            .Add("  CREATE TABLE ImportacaoVenda (")
            .Add("    ChaveSefaz VARCHAR(50), NumeroNota INT, NumeroSerie VARCHAR(20), NumeroCaixa INT, NFCe BIT,")
            .Add("    DataNota DATETIME, ChaveVenda UNIQUEIDENTIFIER, EcfLog INT, EcfItemLog INT, CapaVenda INT,")
            .Add("    Produto INT, Caixa INT, Comissoes INT, Descontos INT, StatusIportacaoVenda INT, NumeroLoja INT,")
            .Add("    NomeMaquinaProcessamento VARCHAR(500), ObjectID UNIQUEIDENTIFIER DEFAULT NEWID()")
            .Add("  );")
            .Add("END");
    }
    // Runs whichever dialect's text was built above; neither branch used Texto, so no translation
    // takes place.
    Query().ExecSQL();
}

// Store number from the general settings table: the first row is used, and the default of Inteiro
// applies when the table is empty.
int32_t TZarpelDAOKovaVendaRepository::NumeroLoja() {
    Texto({"SELECT [Nº Loja] AS codigoLoja FROM [Configurações Geral]"});
    return Inteiro("codigoLoja");
}

// A sale counts as present if its access key matches, or if the note number, store and series all
// match. The stored series is trimmed, null becomes empty, and it is left-padded to three
// characters on the database side. The parameter goes through SerieTresDigitos, so a stored ' 1'
// and a passed "1" both compare as '001'.
bool TZarpelDAOKovaVendaRepository::ExisteVenda(std::string_view chaveSefaz, std::string_view serie,
                                                int64_t numeroNota, int32_t numeroLoja) {
    // SQLite uses LIMIT and string concatenation (||) where SQL Server uses TOP and +, so this
    // query is written once per dialect rather than through Texto.
    if (Sqlite()) {
        Query()
            .Add("SELECT 1 AS Achou FROM CapaVenda")
            .Add("WHERE ChaveSefaz = :chaveSefaz")
            .Add("   OR (NumeroNota = :numeroNota AND CodigoLoja = :numeroLoja")
            .Add("       AND substr('000' || trim(ifnull(SerieNota, '')), -3) = :serie)")
            .Add("LIMIT 1");
    } else {
        Query()
            .Add("SELECT TOP 1 1 AS Achou FROM CapaVenda")
            .Add("WHERE ChaveSefaz = :chaveSefaz")
            .Add("   OR (NumeroNota = :numeroNota AND CodigoLoja = :numeroLoja")
            .Add("       AND RIGHT('000' + LTRIM(RTRIM(ISNULL(SerieNota, ''))), 3) = :serie)");
    }
    // The 64-bit note number is bound as a double. Whole numbers up to 2^53 convert exactly, which
    // covers any real note number.
    Query()
        .ParamText("chaveSefaz", chaveSefaz)
        .ParamFloat("numeroNota", static_cast<double>(numeroNota))
        .ParamText("serie", pos::SerieTresDigitos(serie))
        .ParamInteger("numeroLoja", numeroLoja);
    return AlgumaLinha();
}

// Looks for the access key in [Ecf Log Local]; the query goes through Texto so that TOP 1 is
// translated for SQLite.
bool TZarpelDAOKovaVendaRepository::ExisteEmCaixaAberto(std::string_view chaveSefaz) {
    Texto({"SELECT TOP 1 1 AS Achou FROM [Ecf Log Local] WHERE chave_nfe = :chaveSefaz"})
        .ParamText("chaveSefaz", chaveSefaz);
    return AlgumaLinha();
}

// Loads every row of the control table into models, converting each status column with
// IntegerParaStatusImportacao; nothing is filtered or ordered.
std::vector<TZarpelModeloKovaImportacaoVenda> TZarpelDAOKovaVendaRepository::ListarImportacoes() {
    std::vector<TZarpelModeloKovaImportacaoVenda> lista;
    Texto({"SELECT * FROM ImportacaoVenda"});
    const auto ds = Query().Open();
    // The lambda captures the dataset by reference and is only called inside the loop below, while
    // ds is alive.
    auto status = [&](std::string_view coluna) {
        return IntegerParaStatusImportacao(ds->FieldByName(coluna).AsInteger());
    };
    // The loop starts from First() explicitly, then walks the rows until Eof.
    for (ds->First(); !ds->Eof(); ds->Next()) {
        TZarpelModeloKovaImportacaoVenda i;
        i.ChaveSefaz = ds->FieldByName("ChaveSefaz").AsString();
        i.NumeroSerie = ds->FieldByName("NumeroSerie").AsString();
        i.ChaveVenda = ds->FieldByName("ChaveVenda").AsString();
        i.NomeMaquinaProcessamento = ds->FieldByName("NomeMaquinaProcessamento").AsString();
        i.NumeroNota = ds->FieldByName("NumeroNota").AsInteger();
        i.NumeroCaixa = ds->FieldByName("NumeroCaixa").AsInteger();
        i.NumeroLoja = ds->FieldByName("NumeroLoja").AsInteger();
        i.NFCe = ds->FieldByName("NFCe").AsBoolean();
        i.DataNota = ds->FieldByName("DataNota").AsDateTime();
        i.Caixa = status("Caixa");
        i.Produto = status("Produto");
        i.CapaVenda = status("CapaVenda");
        i.EcfLog = status("EcfLog");
        i.EcfItemLog = status("EcfItemLog");
        i.Descontos = status("Descontos");
        i.Comissoes = status("Comissoes");
        // The model field is StatusImportacaoVenda, but the column it reads is spelled
        // StatusIportacaoVenda.
        i.StatusImportacaoVenda = status("StatusIportacaoVenda");
        lista.push_back(std::move(i));
    }
    return lista;
}

bool TZarpelDAOKovaVendaRepository::ExisteImportacao(std::string_view chaveSefaz) {
    Texto({"SELECT TOP 1 1 AS Achou FROM ImportacaoVenda WHERE ChaveSefaz = :chaveSefaz"})
        .ParamText("chaveSefaz", chaveSefaz);
    return AlgumaLinha();
}

// New control rows start with all eight status columns at 0. ChaveVenda is left null and ObjectID
// takes its column default. AtualizarCaixaImportacoes only touches rows still at status 0, and
// AtualizarSituacaoImportacoes later moves rows to 1 or 2.
void TZarpelDAOKovaVendaRepository::InserirImportacao(const TZarpelModeloKovaImportacaoVenda& i) {
    Texto({"INSERT INTO ImportacaoVenda (ChaveSefaz, NumeroNota, NumeroSerie, NFCe, DataNota, NumeroCaixa,",
           "  Caixa, Produto, CapaVenda, EcfLog, EcfItemLog, Descontos, Comissoes, StatusIportacaoVenda,",
           "  NomeMaquinaProcessamento, NumeroLoja)",
           "VALUES (:chaveSefaz, :numeroNota, :numeroSerie, :nfce, :dataNota, :numeroCaixa,",
           "  0, 0, 0, 0, 0, 0, 0, 0, :nomeMaquina, :numeroLoja)"})
        .ParamText("chaveSefaz", i.ChaveSefaz)
        .ParamInteger("numeroNota", i.NumeroNota)
        .ParamText("numeroSerie", i.NumeroSerie)
        .ParamBoolean("nfce", i.NFCe)
        .ParamDateTime("dataNota", i.DataNota)
        .ParamInteger("numeroCaixa", i.NumeroCaixa)
        .ParamText("nomeMaquina", i.NomeMaquinaProcessamento)
        .ParamInteger("numeroLoja", i.NumeroLoja);
    Query().ExecSQL();
}

// Counts how many of the given access keys already have status 2. Because the number of keys
// varies, they are written into the SQL as quoted literals by ListaTextos instead of bound as
// parameters.
int32_t TZarpelDAOKovaVendaRepository::QuantidadeImportadas(std::span<const std::string> chaves) {
    // An empty span returns 0 without a query, since it would otherwise produce "IN ()", which is
    // not valid SQL.
    if (chaves.empty()) return 0;
    // Line breaks are removed from the keys, because Texto splits the translated text on newlines
    // and a key containing one would be broken across two query lines.
    const std::string lista = pos::ListaTextos(chaves, true);
    const std::string linha = plat::Format(
        "SELECT COUNT(1) AS Qtde FROM [ImportacaoVenda] WITH(NOLOCK) WHERE StatusIportacaoVenda = 2 AND ChaveSefaz IN (%s)",
        lista);
    Texto({linha});
    return Inteiro("Qtde");
}

// Assigns the cash register to every still-pending row (status 0) of one series in one store. Rows
// that have already been processed keep their register.
void TZarpelDAOKovaVendaRepository::AtualizarCaixaImportacoes(int32_t numeroCaixa, std::string_view numeroSerie,
                                                             int32_t numeroLoja) {
    Texto({"UPDATE ImportacaoVenda SET NumeroCaixa = :numeroCaixa",
           "WHERE NumeroSerie = :numeroSerie AND NumeroLoja = :numeroLoja AND StatusIportacaoVenda = 0"})
        .ParamInteger("numeroCaixa", numeroCaixa)
        .ParamText("numeroSerie", numeroSerie)
        .ParamInteger("numeroLoja", numeroLoja);
    Query().ExecSQL();
}

// Infers the register of import rows from NFC-e entries in [ECF Log] from the last six months. The
// series is Num_Serie_NF, or [Nº Serie ECF] when that is null or empty. Each (series, register,
// store) group yields its lowest and highest COO. The first update sets the register of rows whose
// note number falls inside a range. The second update gives rows whose register is still null or 0
// a register from any group with the same series and store.
void TZarpelDAOKovaVendaRepository::InferirCaixaImportacoes() {
    if (Sqlite()) {
        // the stand-in's "now" is the process's clock (platform/clock.h), not the machine's; a
        // literal, so that both dialects take the same parameters (none)
        const std::string agora = "'" + plat::db::DateTimeToSqlText(plat::Now()) + "'";
        // Example: if register 3 has COOs 100 to 250 for series 001 in store 1, note 180 gets
        // register 3 from the first update. Note 900 misses every range and is filled by the
        // second update only if its register is still 0. The temp table is dropped before and
        // after, so a run that failed earlier does not block this one.
        Query()
            .Add("DROP TABLE IF EXISTS temp.VendaLog;")
            .Add("CREATE TEMP TABLE VendaLog AS")
            .Add("SELECT CASE WHEN ifnull(Num_Serie_NF,'')='' THEN [Nº Serie ECF] ELSE Num_Serie_NF END NumeroSerie,")
            .Add("  [Nº Caixa] NumeroCaixa, MIN(COO) NumeroNotaInicial, MAX(COO) NumeroNotaFinal, [Nº Loja] NumeroLoja")
            .Add("FROM [ECF Log]")
            .Add("WHERE DataCaixaMovimento BETWEEN strftime('%Y-%m-%d %H:%M:%f', " + agora + ", '-6 months')")
            .Add("  AND strftime('%Y-%m-%d %H:%M:%f', " + agora + ") AND NFCe = 1")
            .Add("GROUP BY Num_Serie_NF, [Nº Serie ECF], [Nº Caixa], [Nº Loja];")
            .Add("")
            .Add("UPDATE ImportacaoVenda SET NumeroCaixa = c.NumeroCaixa")
            .Add("FROM VendaLog c")
            .Add("WHERE ImportacaoVenda.NumeroNota BETWEEN c.NumeroNotaInicial AND c.NumeroNotaFinal")
            .Add("  AND ImportacaoVenda.NumeroSerie = c.NumeroSerie AND ImportacaoVenda.NumeroLoja = c.NumeroLoja;")
            .Add("")
            .Add("UPDATE ImportacaoVenda SET NumeroCaixa = c.NumeroCaixa")
            .Add("FROM VendaLog c")
            .Add("WHERE ImportacaoVenda.NumeroSerie = c.NumeroSerie AND ImportacaoVenda.NumeroLoja = c.NumeroLoja")
            .Add("  AND ifnull(ImportacaoVenda.NumeroCaixa,0) = 0;")
            .Add("")
            .Add("DROP TABLE VendaLog;");
    } else {
        // The work table lives as long as the session: one left by a failed run is dropped
        // first, and this run's is dropped at the end.
        Query()
            .Add("IF OBJECT_ID('tempdb..#VendaLog') IS NOT NULL DROP TABLE #VendaLog")
            .Add("")
            .Add("SELECT CASE WHEN ISNULL(Num_Serie_NF,'')='' THEN [Nº Serie ECF] ELSE Num_Serie_NF END NumeroSerie,")
            .Add("  [Nº Caixa] NumeroCaixa, MIN(COO) NumeroNotaInicial, MAX(COO) NumeroNotaFinal, [Nº Loja] NumeroLoja")
            .Add("INTO #VendaLog")
            .Add("FROM [ECF Log]")
            .Add("WHERE DataCaixaMovimento BETWEEN DATEADD(MONTH,-6,GETDATE()) AND GETDATE() AND NFCe = 1")
            .Add("GROUP BY Num_Serie_NF, [Nº Serie ECF], [Nº Caixa], [Nº Loja]")
            .Add("")
            .Add("UPDATE i SET i.NumeroCaixa = c.NumeroCaixa")
            .Add("FROM ImportacaoVenda i")
            .Add("INNER JOIN #VendaLog c ON (i.NumeroNota BETWEEN c.NumeroNotaInicial AND c.NumeroNotaFinal")
            .Add("  AND i.NumeroSerie = c.NumeroSerie AND i.NumeroLoja = c.NumeroLoja)")
            .Add("")
            .Add("UPDATE i SET i.NumeroCaixa = c.NumeroCaixa")
            .Add("FROM ImportacaoVenda i")
            .Add("INNER JOIN #VendaLog c ON (i.NumeroSerie = c.NumeroSerie AND i.NumeroLoja = c.NumeroLoja)")
            .Add("WHERE ISNULL(i.NumeroCaixa,0) = 0")
            .Add("")
            .Add("DROP TABLE #VendaLog");
    }
    // All statements run in one batch through a single ExecSQL, so the work table created by the
    // first statement is still visible to the updates and the final drop.
    Query().ExecSQL();
}

// ---- lookups ----

std::optional<TZarpelModeloKovaIdChaves> TZarpelDAOKovaVendaRepository::BuscarIdChaves(std::string_view serie,
                                                                                        int32_t numeroCaixa,
                                                                                        int32_t coo,
                                                                                        int32_t numeroCupom) {
    // Finds the sale identifiers by vote across four tables. Each table contributes each distinct
    // tuple of identifiers, register and closing number at most once. Grouping then counts how
    // many tables agree on a tuple, and the most agreed-upon tuple comes first. For example, if
    // Caixa, Produto and [ECF Log] give tuple A and [ECF Item Log] gives B, A wins 3 to 1. Only
    // Caixa and [ECF Log] also filter on the series. The Votos count is not read afterwards.
    Texto({"SELECT TOP 1 *, COUNT(1) AS Votos FROM (",
           "  SELECT DISTINCT GuidNfe, GuidVenda, ChaveVenda, [Nº Caixa], [Nº Fechamento] FROM Caixa",
           "    WHERE COO = :coo AND [Serie Nota Fiscal] = :serie AND [Nº Caixa] = :caixa AND [Nº Cupom] = :cupom",
           "  UNION ALL",
           "  SELECT DISTINCT GuidNfe, GuidVenda, ChaveVenda, [Nº Caixa], [Nº Fechamento] FROM Produto",
           "    WHERE COO = :coo AND [Nº Caixa] = :caixa AND [Nº Cupom] = :cupom",
           "  UNION ALL",
           "  SELECT DISTINCT GuidNfe, GuidVenda, ChaveVenda, [Nº Caixa], [Nº Fechamento] FROM [ECF Log]",
           "    WHERE COO = :coo AND Num_Serie_NF = :serie AND [Nº Caixa] = :caixa AND NumeroCupom = :cupom",
           "  UNION ALL",
           "  SELECT DISTINCT GuidNfe, GuidVenda, ChaveVenda, [Nº Caixa], [Nº Fechamento] FROM [ECF Item Log]",
           "    WHERE COO = :coo AND [Nº Caixa] = :caixa AND NumeroCupom = :cupom",
           ") x",
           "GROUP BY GuidNfe, GuidVenda, ChaveVenda, [Nº Caixa], [Nº Fechamento]",
           "ORDER BY COUNT(1) DESC"})
        .ParamInteger("coo", coo)
        .ParamText("serie", serie)
        .ParamInteger("caixa", numeroCaixa)
        .ParamInteger("cupom", numeroCupom);
    // The same named parameters are reused in all four subqueries, each bound once here.
    const auto ds = Query().Open();
    // No matching row in any of the four tables gives no result, rather than a model with empty
    // identifiers.
    if (ds->Eof()) return std::nullopt;
    TZarpelModeloKovaIdChaves ids;
    ids.GuidNfe = ds->FieldByName("GuidNfe").AsString();
    ids.GuidVenda = ds->FieldByName("GuidVenda").AsString();
    ids.ChaveVenda = ds->FieldByName("ChaveVenda").AsString();
    // The register and closing columns are read by their stored names, including the Nº character,
    // because the query keeps them without aliases.
    ids.NumeroCaixa = ds->FieldByName("Nº Caixa").AsInteger();
    ids.NumeroFechamento = ds->FieldByName("Nº Fechamento").AsInteger();
    return ids;
}

// Returns the ChaveVenda of the matching header, or an empty string when none matches. Unlike
// ExisteVenda, the series is compared exactly as passed, with no padding.
std::string TZarpelDAOKovaVendaRepository::BuscarChaveVenda(std::string_view serie, int32_t numeroCaixa, int64_t coo,
                                                            int32_t numeroCupom) {
    Texto({"SELECT DISTINCT TOP 1 ChaveVenda FROM CapaVenda",
           "WHERE NumeroNota = :coo AND SerieNota = :serie AND NumeroCaixa = :numeroCaixa AND NumeroCupom = :numeroCupom"})
        .ParamFloat("coo", static_cast<double>(coo))
        .ParamText("serie", serie)
        .ParamInteger("numeroCaixa", numeroCaixa)
        .ParamInteger("numeroCupom", numeroCupom);
    const auto ds = Query().Open();
    return ds->Eof() ? std::string() : ds->FieldByName("ChaveVenda").AsString();
}

// Checks whether any row of the given table has the sale key. The table name is formatted into the
// text because identifiers cannot be bound as parameters, so names with spaces must be passed with
// their brackets, e.g. "[ECF Log]".
bool TZarpelDAOKovaVendaRepository::ExisteChaveVenda(std::string_view tabela, std::string_view chaveVenda) {
    const std::string linha = plat::Format("SELECT 1 AS Achou FROM %s WHERE ChaveVenda = :chaveVenda", std::string(tabela));
    Texto({linha}).ParamText("chaveVenda", chaveVenda);
    return AlgumaLinha();
}

bool TZarpelDAOKovaVendaRepository::ExistePagamento(std::string_view chaveVenda, std::string_view tipoPagamento,
                                                    double valor) {
    // The payment value is matched by exact equality of the bound double against [Valor Total], so
    // 10.0 and 10.001 count as different payments.
    Texto({"SELECT 1 AS Achou FROM [Caixa] WHERE ChaveVenda = :chaveVenda",
           "  AND [Tipo Pagamento] = :tipoPagamento AND [Valor Total] = :valorPagamento"})
        .ParamText("chaveVenda", chaveVenda)
        .ParamText("tipoPagamento", tipoPagamento)
        .ParamFloat("valorPagamento", valor);
    return AlgumaLinha();
}

// Returns the Contador of the cash closing whose opening-to-closing interval contains the moment.
// If intervals overlap, the latest opening wins. When none contains it, the default of Inteiro is
// returned.
int32_t TZarpelDAOKovaVendaRepository::BuscarContadorFechamento(int32_t numeroCaixa, int32_t loja,
                                                                plat::TDateTime dataMovimento) {
    Texto({"SELECT TOP 1 Contador FROM [Fechamento de Caixa] WITH (NOLOCK)",
           "WHERE [Nº Caixa] = :caixa AND Loja = :loja",
           "  AND :dataMovimento BETWEEN [Data/Hora Abertura] AND [Data/Hora Fechamento]",
           "ORDER BY [Data/Hora Abertura] DESC"})
        .ParamInteger("caixa", numeroCaixa)
        .ParamInteger("loja", loja)
        .ParamDateTime("dataMovimento", dataMovimento);
    return Inteiro("Contador");
}

int32_t TZarpelDAOKovaVendaRepository::BuscarNumeroFechamento(int32_t numeroCaixa, int32_t loja,
                                                              plat::TDateTime dataMovimento) {
    // DateOf drops the time of day because [Data Movimento] is compared by equality. A moment of
    // 14:30 on a given day is matched against that day at 00:00.
    Texto({"SELECT DISTINCT TOP 1 [Nº Fechamento] FROM [ECF Log] WITH (NOLOCK)",
           "WHERE [Data Movimento] = :dataMovimento AND [Nº Caixa] = :caixa AND [Nº Loja] = :loja"})
        .ParamDateTime("dataMovimento", plat::DateOf(dataMovimento))
        .ParamInteger("caixa", numeroCaixa)
        .ParamInteger("loja", loja);
    return Inteiro("Nº Fechamento");
}

// Finds the shift period with three fallbacks. First it uses the opening period recorded on the
// matching closing. Failing that, it takes the most frequent Período among that closing's Caixa
// rows for the day. If neither exists, it returns 0, so the default of Inteiro never applies here.
int32_t TZarpelDAOKovaVendaRepository::BuscarPeriodo(int32_t numeroCaixa, int32_t loja, plat::TDateTime dataMovimento,
                                                     int32_t numeroFechamento) {
    if (Sqlite()) {
        Query()
            .Add("SELECT COALESCE(")
            .Add("  (SELECT [Período Abertura] FROM [Fechamento de Caixa]")
            .Add("    WHERE Contador = :numeroFechamento AND [Data Movimento] = :dataMovimento")
            .Add("      AND [Nº Caixa] = :numeroCaixa AND Loja = :loja LIMIT 1),")
            .Add("  (SELECT Período FROM [Caixa]")
            .Add("    WHERE [Nº Fechamento] = :numeroFechamento AND [Data Caixa] = :dataMovimento")
            .Add("      AND [Nº Caixa] = :numeroCaixa AND Loja = :loja")
            .Add("    GROUP BY Período ORDER BY COUNT(*) DESC LIMIT 1), 0) AS Periodo");
    } else {
        // In the SQL Server text each parameter appears once, copied into a T-SQL variable, and
        // both subqueries read the variables. The SQLite text instead repeats the named parameters
        // in each subquery.
        Query()
            .Add("DECLARE @dataMovimento DATETIME = :dataMovimento, @numeroCaixa INTEGER = :numeroCaixa,")
            .Add("  @loja INTEGER = :loja, @numeroFechamento INTEGER = :numeroFechamento")
            .Add("SELECT COALESCE(")
            .Add("  (SELECT TOP 1 [Período Abertura] FROM [Fechamento de Caixa] WITH (NOLOCK)")
            .Add("    WHERE Contador = @numeroFechamento AND [Data Movimento] = @dataMovimento")
            .Add("      AND [Nº Caixa] = @numeroCaixa AND Loja = @loja),")
            .Add("  (SELECT TOP 1 Período FROM [Caixa] WITH (NOLOCK)")
            .Add("    WHERE [Nº Fechamento] = @numeroFechamento AND [Data Caixa] = @dataMovimento")
            .Add("      AND [Nº Caixa] = @numeroCaixa AND Loja = @loja")
            .Add("    GROUP BY Período ORDER BY COUNT(*) DESC), 0) AS Periodo");
    }
    // Both dialects bind the same four names. The movement date is cut to the day so it can equal
    // [Data Movimento] and [Data Caixa].
    Query()
        .ParamDateTime("dataMovimento", plat::DateOf(dataMovimento))
        .ParamInteger("numeroCaixa", numeroCaixa)
        .ParamInteger("loja", loja)
        .ParamInteger("numeroFechamento", numeroFechamento);
    return Inteiro("Periodo");
}

// True when the sale has at least one row in Caixa. COUNT always returns a row, so the default of
// Inteiro is never used.
bool TZarpelDAOKovaVendaRepository::ExistemPagamentos(std::string_view chaveVenda) {
    Texto({"SELECT COUNT(*) AS Qtde FROM [Caixa] WITH (NOLOCK) WHERE [ChaveVenda] = :chaveVenda"})
        .ParamText("chaveVenda", chaveVenda);
    return Inteiro("Qtde") > 0;
}

// Service total of the sale's header in the given store. The first row is used, and a missing
// header gives 0.0.
double TZarpelDAOKovaVendaRepository::ValorTotalServico(int32_t codigoLoja, std::string_view chaveVenda) {
    Texto({"SELECT ValorTotalServico FROM [CapaVenda] WHERE CodigoLoja = :codigoLoja AND [ChaveVenda] = :chaveVenda"})
        .ParamInteger("codigoLoja", codigoLoja)
        .ParamText("chaveVenda", chaveVenda);
    const auto ds = Query().Open();
    return ds->Eof() ? 0.0 : ds->FieldByName("ValorTotalServico").AsFloat();
}

// Rechecks every import not yet at status 2. ChaveVenda is found through [ECF Log] by access key,
// then totals are summed per sale from seven tables. A sale is kept only if at least one pair
// agrees within the tolerance: ECF with items, payments with header, or products plus commissions
// with header. The update then sets status 2 when ECF agrees with payments, header, items and
// products, and 1 otherwise, and copies ChaveVenda. Imports whose sale fails every kept test are
// left as they are.
void TZarpelDAOKovaVendaRepository::AtualizarSituacaoImportacoes() {
    // The tolerance of 0.03 accepts differences of up to three cents. With ECF 100.00, Caixa
    // 100.02 and items 99.98, every comparison passes and the status becomes 2. If Caixa were
    // 95.00, the ECF-to-items test would still keep the sale, but its status would become 1.
    const std::string tolerancia = pos::sql::NumeroComPonto(0.03);
    // Item and product lines are cut to whole cents before discounts and surcharges, e.g. 3 ×
    // 3.333 = 9.999 becomes 9.99. Here round(x, 6) comes before the integer cast, so 1.15 × 100,
    // which is 114.99999999999999 as a double, counts as 115. The differences are also rounded:
    // 100.03 − 100.00 is slightly above 0.03 as a double and would otherwise fall outside the
    // range.
    if (Sqlite()) {
        // Amounts are REAL here: the truncation to the cent rounds off the binary noise first.
        Query()
            .Add("DROP TABLE IF EXISTS temp.VendaPendente;")
            .Add("DROP TABLE IF EXISTS temp.VendaEfetivadaBase;")
            .Add("")
            .Add("CREATE TEMP TABLE VendaPendente AS")
            .Add("SELECT DISTINCT E.ChaveVenda, E.chave_nfe")
            .Add("FROM ImportacaoVenda I")
            .Add("INNER JOIN [ECF Log] E ON E.chave_nfe = I.ChaveSefaz")
            .Add("WHERE ifnull(I.StatusIportacaoVenda, 0) <> 2;")
            .Add("")
            .Add("CREATE TEMP TABLE VendaEfetivadaBase AS")
            .Add("SELECT Base.ChaveVenda, MAX(Base.chave_nfe) AS chave_nfe,")
            .Add("  SUM(ifnull(ITEM,0)) AS ITEM, SUM(ifnull(ECF,0)) AS ECF, SUM(ifnull(caixa,0)) AS caixa,")
            .Add("  SUM(ifnull(produto,0)) AS produto, SUM(ifnull(capa,0)) AS capa, SUM(ifnull(Desconto,0)) AS Desconto,")
            .Add("  SUM(ifnull(Comissoes,0)) AS Comissoes")
            .Add("FROM (SELECT Base.ChaveVenda, Base.chave_nfe,")
            .Add("  (SELECT SUM((CAST(round(Quantidade*[Valor Unitario]*100, 6) AS INTEGER)/100.0) - Desconto + Acrescimo) FROM [ECF Item Log] WHERE ChaveVenda = Base.ChaveVenda AND Cancelado = 'N') AS ITEM,")
            .Add("  (SELECT SUM([Total Documento]) FROM [ECF Log] WHERE ChaveVenda = Base.ChaveVenda AND Cancelado = 'N') AS ECF,")
            .Add("  (SELECT SUM([Valor Total]) FROM Caixa WHERE ChaveVenda = Base.ChaveVenda) AS caixa,")
            .Add("  (SELECT SUM((CAST(round(Quantidade*Preço*100, 6) AS INTEGER)/100.0) - Desconto + Acrescimo) FROM Produto WHERE ChaveVenda = Base.ChaveVenda) AS produto,")
            .Add("  (SELECT SUM(ValorTotal) FROM CapaVenda WHERE ChaveVenda = Base.ChaveVenda) AS capa,")
            .Add("  (SELECT SUM([Valor Desconto]) FROM Descontos WHERE ChaveVenda = Base.ChaveVenda) AS Desconto,")
            .Add("  (SELECT SUM(Valor + Acrescimo - Desconto) FROM Comissões WHERE ChaveVenda = Base.ChaveVenda) AS Comissoes")
            .Add("  FROM VendaPendente Base) Base")
            .Add("GROUP BY Base.ChaveVenda")
            .AddFormat("HAVING round(SUM(ifnull(ECF,0)) - SUM(ifnull(ITEM,0)), 6) BETWEEN -%s AND %s", tolerancia, tolerancia)
            .AddFormat("   OR round(SUM(ifnull(caixa,0)) - SUM(ifnull(capa,0)), 6) BETWEEN -%s AND %s", tolerancia, tolerancia)
            .AddFormat("   OR round((SUM(ifnull(produto,0)) + SUM(ifnull(Comissoes,0))) - SUM(ifnull(capa,0)), 6) BETWEEN -%s AND %s",
                       tolerancia, tolerancia)
            .Add(";")
            .Add("UPDATE ImportacaoVenda SET")
            .Add("  StatusIportacaoVenda = CASE WHEN")
            .AddFormat("      round(V.ECF - V.caixa, 6) BETWEEN -%s AND %s", tolerancia, tolerancia)
            .AddFormat("      AND round(V.ECF - V.capa, 6) BETWEEN -%s AND %s", tolerancia, tolerancia)
            .AddFormat("      AND round(V.ECF - V.ITEM, 6) BETWEEN -%s AND %s", tolerancia, tolerancia)
            .AddFormat("      AND round(V.ECF - V.produto, 6) BETWEEN -%s AND %s", tolerancia, tolerancia)
            .Add("    THEN 2 ELSE 1 END,")
            .Add("  ChaveVenda = V.ChaveVenda")
            .Add("FROM VendaEfetivadaBase V")
            .Add("WHERE ImportacaoVenda.ChaveSefaz = V.chave_nfe;")
            .Add("")
            .Add("DROP TABLE VendaEfetivadaBase;")
            .Add("DROP TABLE VendaPendente;");
        // After the SQLite batch the method returns, so the SQL Server text below is never built
        // for SQLite.
        Query().ExecSQL();
        return;
    }
    // The two work tables live as long as the session: ones left by a failed run go first.
    Query()
        .Add("IF OBJECT_ID('tempdb..#VendaEfetivadaBase') IS NOT NULL DROP TABLE #VendaEfetivadaBase")
        .Add("IF OBJECT_ID('tempdb..#VendaPendente') IS NOT NULL DROP TABLE #VendaPendente")
        .AddFormat("DECLARE @tolerancia MONEY = %s", tolerancia)
        .Add("")
        .Add("SELECT DISTINCT E.ChaveVenda, E.chave_nfe")
        .Add("INTO #VendaPendente")
        .Add("FROM ImportacaoVenda I")
        .Add("INNER JOIN [ECF Log] E ON E.chave_nfe = I.ChaveSefaz")
        .Add("WHERE ISNULL(I.StatusIportacaoVenda, 0) <> 2")
        .Add("")
        .Add("SELECT Base.ChaveVenda, MAX(Base.chave_nfe) AS chave_nfe,")
        .Add("  SUM(ISNULL(ITEM,0)) AS ITEM, SUM(ISNULL(ECF,0)) AS ECF, SUM(ISNULL(caixa,0)) AS caixa,")
        .Add("  SUM(ISNULL(produto,0)) AS produto, SUM(ISNULL(capa,0)) AS capa, SUM(ISNULL(Desconto,0)) AS Desconto,")
        .Add("  SUM(ISNULL(Comissoes,0)) AS Comissoes")
        .Add("INTO #VendaEfetivadaBase")
        .Add("FROM #VendaPendente Base")
        .Add("OUTER APPLY (SELECT SUM((FLOOR(Quantidade*[Valor Unitario]*100)/100) - Desconto + Acrescimo) AS ITEM FROM [ECF Item Log] WHERE ChaveVenda = Base.ChaveVenda AND Cancelado = 'N') Item")
        .Add("OUTER APPLY (SELECT SUM([Total Documento]) AS ECF FROM [ECF Log] WHERE ChaveVenda = Base.ChaveVenda AND Cancelado = 'N') Ecf")
        .Add("OUTER APPLY (SELECT SUM([Valor Total]) AS caixa FROM Caixa WHERE ChaveVenda = Base.ChaveVenda) Cx")
        .Add("OUTER APPLY (SELECT SUM((FLOOR(Quantidade*Preço*100)/100) - Desconto + Acrescimo) AS produto FROM Produto WHERE ChaveVenda = Base.ChaveVenda) Pr")
        .Add("OUTER APPLY (SELECT SUM(ValorTotal) AS capa FROM CapaVenda WHERE ChaveVenda = Base.ChaveVenda) Cv")
        .Add("OUTER APPLY (SELECT SUM([Valor Desconto]) AS Desconto FROM Descontos WHERE ChaveVenda = Base.ChaveVenda) Ds")
        .Add("OUTER APPLY (SELECT SUM(Valor + Acrescimo - Desconto) AS Comissoes FROM Comissões WHERE ChaveVenda = Base.ChaveVenda) Cm")
        .Add("GROUP BY Base.ChaveVenda")
        .Add("HAVING (SUM(ISNULL(ECF,0)) - SUM(ISNULL(ITEM,0))) BETWEEN -@tolerancia AND @tolerancia")
        .Add("   OR (SUM(ISNULL(caixa,0)) - SUM(ISNULL(capa,0))) BETWEEN -@tolerancia AND @tolerancia")
        .Add("   OR ((SUM(ISNULL(produto,0)) + SUM(ISNULL(Comissoes,0))) - SUM(ISNULL(capa,0))) BETWEEN -@tolerancia AND @tolerancia")
        .Add("")
        .Add("UPDATE I SET")
        .Add("  I.StatusIportacaoVenda = CASE WHEN")
        .Add("      (V.ECF - V.caixa) BETWEEN -@tolerancia AND @tolerancia")
        .Add("      AND (V.ECF - V.capa) BETWEEN -@tolerancia AND @tolerancia")
        .Add("      AND (V.ECF - V.ITEM) BETWEEN -@tolerancia AND @tolerancia")
        .Add("      AND (V.ECF - V.produto) BETWEEN -@tolerancia AND @tolerancia")
        .Add("    THEN 2 ELSE 1 END,")
        .Add("  I.ChaveVenda = V.ChaveVenda")
        .Add("FROM ImportacaoVenda I")
        .Add("INNER JOIN #VendaEfetivadaBase V ON I.ChaveSefaz = V.chave_nfe")
        .Add("")
        .Add("DROP TABLE #VendaEfetivadaBase")
        .Add("DROP TABLE #VendaPendente");
    // The SQL Server batch holds the tolerance in a MONEY variable and cuts lines to cents with
    // FLOOR over the exact decimal columns, so no rounding step is needed. Leftover work tables
    // from a failed run are dropped at the start, and the single ExecSQL keeps both # tables
    // visible until the drops at the end.
    Query().ExecSQL();
}
