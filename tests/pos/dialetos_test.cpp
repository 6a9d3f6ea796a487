// The two texts of every point-of-sale statement that has both: the SQL Server text and the SQLite
// one name the same tables and columns and take the same parameters. Each operation runs once on
// a recording connection of each kind, with the same answers; the report's SQLite query is set
// against the procedure's script.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <set>

#include "platform/db/sql_text.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "pos/esquema_sqlite.h"
#include "pos/relatorio65.h"
#include "pos/venda_repository.h"
#include "recording_support.h"

namespace {

using Nomes = std::set<std::string>;

// Every table and column name of the point-of-sale tables, lower-cased.
const Nomes& Vocabulario() {
    // The set is built once, on first use, from the SQLite schema's table and column names plus a
    // fixed list of extra names. NomesDoTexto reports only words found here, so SQL keywords,
    // functions and aliases never enter the comparison.
    static const Nomes nomes = [] {
        Nomes n;
        for (const auto& t : pos::EsquemaKovaSqlite()) {
            n.insert(plat::LowerAscii(t.nome));
            for (const auto& c : t.colunas) n.insert(plat::LowerAscii(c.nome));
        }
        for (const char* c : {"ImportacaoVenda", "ChaveSefaz", "NumeroNota", "NumeroSerie", "NumeroCaixa", "NFCe", "DataNota",
                              "ChaveVenda", "EcfLog", "EcfItemLog", "CapaVenda", "Produto", "Caixa", "Comissoes", "Descontos",
                              "StatusIportacaoVenda", "NumeroLoja", "NomeMaquinaProcessamento", "ObjectID"})
            n.insert(plat::LowerAscii(c));
        return n;
    }();
    return nomes;
}

// The table and column names a text uses: [bracketed] and bare names found in the vocabulary;
// strings, comments and @variables are not names.
Nomes NomesDoTexto(const std::string& t) {
    Nomes nomes;
    auto guarda = [&](const std::string& nome) {
        const std::string n = plat::LowerAscii(nome);
        if (Vocabulario().count(n)) nomes.insert(n);
    };
    // One index walks the text, and each branch moves it past exactly one token: a quoted string,
    // a line comment, a bracketed name, a prefixed variable or parameter, a bare word, or any
    // other single character.
    for (std::size_t i = 0; i < t.size();) {
        const char c = t[i];
        // A doubled quote inside a string is an escaped quote, so 'O''Brien' is skipped whole and
        // yields no name. The final ++i steps past the closing quote, and an unclosed string ends
        // the scan.
        if (c == '\'') {
            for (++i; i < t.size(); ++i)
                if (t[i] == '\'') {
                    if (i + 1 < t.size() && t[i + 1] == '\'') ++i;
                    else break;
                }
            ++i;
        } else if (c == '-' && i + 1 < t.size() && t[i + 1] == '-') {
            // A -- comment runs to the newline, which the last branch then passes over. With no
            // newline, the comment runs to the end of the text.
            i = t.find('\n', i);
            if (i == std::string::npos) i = t.size();
        } else if (c == '[') {
            // The text between the brackets is looked up whole, spaces included. So [Ecf Log] is
            // checked as "ecf log", while the bare words Ecf and Log would be checked separately.
            const std::size_t fim = t.find(']', i);
            guarda(t.substr(i + 1, fim - i - 1));
            i = fim + 1;
        } else if (c == '@' || c == ':' || c == '#') {
            // @, : and # open a variable, named parameter or temporary name. The identifier after
            // them is skipped without lookup, so a parameter :NumeroLoja does not count as the
            // column NumeroLoja. Bytes with the high bit set (negative as char) count as
            // identifier characters, keeping UTF-8 words whole.
            for (++i; i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_' || t[i] < 0); ++i) {
            }
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c < 0) {
            // A bare word is letters, digits, underscores and non-ASCII bytes, so an accented name
            // in UTF-8 stays one word.
            const std::size_t inicio = i;
            while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_' || t[i] < 0)) ++i;
            guarda(t.substr(inicio, i - inicio));
        } else {
            ++i;
        }
    }
    return nomes;
}

// Parameter names come as plat::db::ParseNamedParams finds them, lower-cased and gathered into a
// set. A parameter used twice in one dialect and once in the other still compares equal, and case
// differences are ignored.
Nomes Parametros(const std::string& t) {
    const auto p = plat::db::ParseNamedParams(t).names;
    Nomes out;
    for (const auto& n : p) out.insert(plat::LowerAscii(n));
    return out;
}

// The texts an operation sends on a connection of that kind, with the answers given.
std::vector<std::string> Textos(plat::db::DriverKind kind,
                                const std::function<void(IZarpelDAOKovaVendaRepository&)>& operacao,
                                const std::function<void(plat::db::RecordingConnection&)>& respostas) {
    // Each call gets a fresh recording connection and repository, so statements of one run never
    // mix with another's. The answers are given before the operation runs, and the recorded
    // statement texts are returned in the order they were sent.
    auto db = plat::db::RecordingConnection::New(kind);
    auto components = TZarpelComponents::New();
    components->ConnectionKova(TZarpelComponentsConnectionKova::New(db));
    if (respostas) respostas(*db);
    operacao(*NewDAOKovaVendaRepository(components));
    std::vector<std::string> out;
    for (const auto& s : db->Statements()) out.push_back(s.text);
    return out;
}

// Answers the next statement with a result set of exactly one row under the given column names.
void Linha(plat::db::RecordingConnection& db, std::vector<std::string> colunas, std::vector<plat::db::Value> valores) {
    db.Respond(plat::db::ResultSetData{std::move(colunas), {std::move(valores)}});
}

// Three goods lines of sale "CV", with product codes 10, 997 and 999 and quantities 2, 5 and 3.
// The column names are given as the repository reads them, spaces and accents included.
plat::db::ResultSetData ItensDaVenda() {
    return {{"ChaveVenda", "StatusVenda", "Desconto", "Valor Liquido", "Código Item", "Quantidade", "Numero Item", "Nº Loja",
             "ObjectID", "GuidVenda", "DataCaixaMovimento", "NumeroCupom", "Nº Caixa", "GuidNfe", "Data/Hora Venda"},
            {{"CV", 2, 0.0, 0.0, 10.0, 2.0, 1, 2, "O1", "GV", "2024-05-10 00:00:00.000", 1.0, 3, "", "2024-05-10 14:00:00.000"},
             {"CV", 2, 0.0, 0.0, 997.0, 5.0, 2, 2, "O2", "GV", "2024-05-10 00:00:00.000", 1.0, 3, "", "2024-05-10 14:00:00.000"},
             {"CV", 2, 0.0, 0.0, 999.0, 3.0, 3, 2, "O3", "GV", "2024-05-10 00:00:00.000", 1.0, 3, "", "2024-05-10 14:00:00.000"}}};
}

}  // namespace

// Each case runs once per dialect with identical answers. The two runs must send the same number
// of statements, and at least one. Statement by statement, they must use the same names and
// parameters, and each SQL Server text must name at least one known table or column.
TEST(Dialetos, MesmasTabelasColunasEParametros) {
    // One fixed date-time is used by every case that takes one, so both dialects receive the same
    // value.
    const plat::TDateTime t = plat::EncodeDateTime(2024, 5, 10, 14, 0, 0, 0);
    const std::vector<std::string> chaves = {"CV"};
    struct Caso {
        const char* nome;
        std::function<void(IZarpelDAOKovaVendaRepository&)> rodar;
        std::function<void(plat::db::RecordingConnection&)> respostas;
    };
    TZarpelModeloKovaInputCaixa caixa;
    TZarpelModeloKovaInputEcfLog ecf;
    TZarpelModeloKovaImportacaoVenda importacao;
    TZarpelModeloKovaEcfItemLog item;
    item.ChaveVenda = "CV";
    const plat::db::DataSet modelo({plat::db::ResultSetData{{"Unidade"}, {{"UN"}}}});
    // Cases with answers supply only the rows their operation reads to reach its later statements.
    // The same respostas function feeds both dialects, so any difference in the texts comes from
    // the dialect alone.
    const Caso casos[] = {
        {"NumeroLoja", [](auto& r) { r.NumeroLoja(); }, {}},
        {"CorrigirChaveContingencia", [](auto& r) { r.CorrigirChaveContingencia("C", "A", "P"); },
         [](auto& db) { Linha(db, {"Qtde"}, {1}); }},
        {"ExisteVenda", [](auto& r) { r.ExisteVenda("K", "1", 1, 1); }, {}},
        {"ExisteEmCaixaAberto", [](auto& r) { r.ExisteEmCaixaAberto("K"); }, {}},
        {"ListarImportacoes", [](auto& r) { r.ListarImportacoes(); }, {}},
        {"ExisteImportacao", [](auto& r) { r.ExisteImportacao("K"); }, {}},
        {"InserirImportacao", [&](auto& r) { r.InserirImportacao(importacao); }, {}},
        {"QuantidadeImportadas", [&](auto& r) { r.QuantidadeImportadas(chaves); }, {}},
        {"AtualizarCaixaImportacoes", [](auto& r) { r.AtualizarCaixaImportacoes(1, "1", 1); }, {}},
        {"InferirCaixaImportacoes", [](auto& r) { r.InferirCaixaImportacoes(); }, {}},
        {"BuscarIdChaves", [](auto& r) { r.BuscarIdChaves("1", 1, 1, 1); }, {}},
        {"BuscarChaveVenda", [](auto& r) { r.BuscarChaveVenda("1", 1, 1, 1); }, {}},
        {"ExisteChaveVenda", [](auto& r) { r.ExisteChaveVenda("[Ecf Log]", "CV"); }, {}},
        {"ExistePagamento", [](auto& r) { r.ExistePagamento("CV", "DINHEIRO", 1); }, {}},
        {"BuscarContadorFechamento", [&](auto& r) { r.BuscarContadorFechamento(1, 1, t); }, {}},
        {"BuscarNumeroFechamento", [&](auto& r) { r.BuscarNumeroFechamento(1, 1, t); }, {}},
        {"BuscarPeriodo", [&](auto& r) { r.BuscarPeriodo(1, 1, t, 1); }, {}},
        {"ExistemPagamentos", [](auto& r) { r.ExistemPagamentos("CV"); }, {}},
        {"InserirCaixa", [&](auto& r) { r.InserirCaixa(caixa); }, {}},
        {"InserirEcfLog", [&](auto& r) { r.InserirEcfLog(ecf); }, {}},
        {"InserirDesconto", [&](auto& r) { r.InserirDesconto("CV", "1", 1, 1, 1, 1, t, 1, "GV"); }, {}},
        {"DescontarTroco", [](auto& r) { r.DescontarTroco("CV", 1); }, {}},
        {"CriarCapaVendaFaltante", [&](auto& r) { r.CriarCapaVendaFaltante(t, 1, 1); }, {}},
        {"ListarVendas", [&](auto& r) { r.ListarVendas(1, 1, chaves, t); }, {}},
        {"ValorTotalServico", [](auto& r) { r.ValorTotalServico(1, "CV"); }, {}},
        {"AtualizarValorTotalIcms", [](auto& r) { r.AtualizarValorTotalIcms(1, "CV", 1); }, {}},
        {"AtualizarImpostosCapaVenda", [](auto& r) { r.AtualizarImpostosCapaVenda("CV", 1); }, {}},
        {"ExisteEcfItemLog", [&](auto& r) { r.ExisteEcfItemLog(1, 1, 1, 1, 1, t, 1); }, {}},
        {"BuscarEcfItemLogModelo", [](auto& r) { r.BuscarEcfItemLogModelo(1, 1); }, {}},
        {"InserirEcfItemLog", [&](auto& r) { r.InserirEcfItemLog(item, modelo, TZarpelModeloKovaVendaBase{}); },
         [](auto& db) { Linha(db, {"Data Operação", "Nº Fechamento", "GuidNfe", "GuidVenda"}, {"2024-05-10 14:00:00.000", 1, "G", "V"}); }},
        {"RemoverDuplicidadeEcfLog", [](auto& r) { r.RemoverDuplicidadeEcfLog("CV"); }, {}},
        {"RemoverDuplicidadeEcfItemLog", [](auto& r) { r.RemoverDuplicidadeEcfItemLog("CV"); }, {}},
        {"BuscarProduto", [](auto& r) { r.BuscarProduto("1", 1, 1, "CV"); }, {}},
        {"AtualizarIcmsProduto", [](auto& r) { r.AtualizarIcmsProduto(1, "CV", 1, "1", 1, 1); }, {}},
        {"AtualizarIcmsDesonerado", [](auto& r) { r.AtualizarIcmsDesonerado(1, "CV", 1, "1", 1, "9"); }, {}},
        // every private statement of the product integrity: delivery, service charge and
        // commission, the service line's product, and a goods line inserted then updated
        {"GarantirProdutos", [](auto& r) { r.GarantirProdutos("CV", 2); },
         [](auto& db) {
             // The answers follow the operation's statements in order: the items, a count, the
             // service total, the sums, then for delivery, service charge and commission a lookup
             // that finds nothing followed by a write of one row, and last the product line with
             // its update. Reordering them would hand a statement another statement's answer.
             db.Respond(ItensDaVenda());
             Linha(db, {"Qtde"}, {1});
             Linha(db, {"ValorTotalServico"}, {3.0});
             db.Respond(plat::db::ResultSetData{});          // the sums
             db.Respond(plat::db::ResultSetData{});          // no delivery row
             db.RespondRowsAffected(1);                      // delivery row
             db.Respond(plat::db::ResultSetData{});          // no service charge row
             db.RespondRowsAffected(1);                      // service charge row
             db.Respond(plat::db::ResultSetData{});          // no service commission
             db.RespondRowsAffected(1);                      // service commission
             // Product 10's sale line has quantity 2.0 while this line holds 1.0, so the operation
             // takes its update path.
             Linha(db, {"ObjectID", "Quantidade"}, {"P", 1.0});  // product line of 10, quantity differs
             db.RespondRowsAffected(1);                      // its update
         }},
        {"GarantirProdutos (linha nova)", [](auto& r) { r.GarantirProdutos("CV", 2); },
         [](auto& db) {
             // Only the first item (product 10) and a service total of 0.0 are given, and no later
             // answers follow. This is the new-line path, as opposed to the update path above.
             db.Respond(plat::db::ResultSetData{ItensDaVenda().columns, {ItensDaVenda().rows[0]}});
             Linha(db, {"Qtde"}, {1});
             Linha(db, {"ValorTotalServico"}, {0.0});
         }},
        {"AtualizarSituacaoImportacoes", [](auto& r) { r.AtualizarSituacaoImportacoes(); }, {}},
    };
    // Textos runs twice per case with the same rodar and respostas, once for each driver kind.
    for (const auto& c : casos) {
        const auto sqlServer = Textos(plat::db::DriverKind::SqlServer, c.rodar, c.respostas);
        const auto sqlite = Textos(plat::db::DriverKind::Sqlite, c.rodar, c.respostas);
        // Statements are paired by index below, so the test stops at the first case whose dialects
        // send different counts. Any further pairing would compare unrelated statements.
        ASSERT_EQ(sqlServer.size(), sqlite.size()) << c.nome;
        ASSERT_FALSE(sqlServer.empty()) << c.nome;
        for (std::size_t i = 0; i < sqlServer.size(); ++i) {
            // On a mismatch, the SQLite text is printed next to the case name and index so the
            // differing statement can be found.
            EXPECT_EQ(NomesDoTexto(sqlServer[i]), NomesDoTexto(sqlite[i])) << c.nome << " #" << i << "\n" << sqlite[i];
            EXPECT_EQ(Parametros(sqlServer[i]), Parametros(sqlite[i])) << c.nome << " #" << i;
            // Rules out a statement comparison that passes only because neither side contained a
            // known name.
            EXPECT_FALSE(NomesDoTexto(sqlServer[i]).empty()) << c.nome << " #" << i;
        }
    }
}

// The report: the SQLite query against the procedure's script, and its parameters against the call.
TEST(Dialetos, RelatorioContraOScript) {
    // The names of the procedure's script and of the SQLite query are compared as sets. Order,
    // repetition and case do not matter; only which tables and columns appear.
    const std::string script(plat::GetResource("UspR065Cupons"));
    const std::string consulta = pos::TextoRelatorio65Sqlite();
    EXPECT_EQ(NomesDoTexto(script), NomesDoTexto(consulta));
    // These names are lower-case because Parametros lower-cases its results. The query must take
    // exactly these parameters, none more and none fewer.
    const Nomes chamada = {"listalojas", "datainicial", "datafinal", "exibirloja", "exibirdatacaixa", "exibirperiodo",
                           "exibirnumerocaixa", "filtrarecf", "filtrarped", "filtrarcnfm", "filtrarnfe",
                           "filtrarnfesemprotocolo", "filtrarnfce", "filtrarassinadas", "filtrarsat", "usardataoperacao",
                           "filtrarinutilizadas"};
    EXPECT_EQ(Parametros(consulta), chamada);
}

// The repository refuses, on SQLite, the operations that only the server runs.
TEST(Dialetos, SomenteNoSqlServer) {
    auto db = plat::db::RecordingConnection::New(plat::db::DriverKind::Sqlite);
    auto components = TZarpelComponents::New();
    components->ConnectionKova(TZarpelComponentsConnectionKova::New(db));
    auto repo = NewDAOKovaVendaRepository(components);
    EXPECT_THROW(repo->ListarFechamentosPendentes(), plat::Exception);
    EXPECT_THROW(repo->RecriarFechamentoCaixa(1, 1, 0, 1), plat::Exception);
    EXPECT_THROW(repo->ListarConciliacoesPendentes(), plat::Exception);
    EXPECT_THROW(repo->RecriarConciliacaoCaixa(1, 1, 0, 1, 1), plat::Exception);
    // No statement is recorded, so each refusal happens before anything is sent to the connection.
    EXPECT_TRUE(db->Statements().empty());
}
