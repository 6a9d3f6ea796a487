#include "core/data/esquema_sqlite.h"

#include <utility>
#include <vector>

#include "platform/format.h"
#include "platform/text.h"

namespace app::data {

namespace {

struct Tabela {
    const char* nome;
    const char* colunaId;                // the company id, kept in one form
    std::vector<const char*> definicao;  // "create table if not exists ...", one statement
    std::vector<const char*> indices;    // "create index if not exists ...", one statement each
};

const std::vector<Tabela>& TabelasLocais() {
    static const std::vector<Tabela> tabelas = {
        {"velquarine_empresa",
         "id",
         {"create table if not exists velquarine_empresa (",
          "  id text not null primary key,",
          "  nome text, nomeFantasia text, numDocumento text, inscricaoEstadual text, UF text,",
          "  CscHomId text, CscHomCodigo text, CscProdId text, CscProdCodigo text, CertificadoSenha text);"},
         {}},
        {"nfce_notaeletronica",
         "idEmpresa",
         {"create table if not exists nfce_notaeletronica (",
          "  id text not null primary key,",
          "  idEmpresa text not null,",
          "  ambiente text, rp text, serie text, numeroNota real, dataEmissao text, valorTotal real,",
          "  formaEmissao text, situacao text, chaveEletronica text, status integer, protocolo text,",
          "  pathXml text, pathXmlEnvio text, pathXmlContingencia text, chaveContingencia text,",
          "  erro text, dataErro text, integrado integer not null default 0);"},
         // the index of the access key: ChaveUnicaDasNotas
         {"create index if not exists ix_nfce_notaeletronica_periodo on nfce_notaeletronica (idEmpresa, dataEmissao);"}},
        // one content per company and access key
        {"nfce_notaeletronica_content",
         "idEmpresa",
         {"create table if not exists nfce_notaeletronica_content (",
          "  idEmpresa text not null,",
          "  chaveEletronica text not null,",
          "  serie text, numeroNota real, rp text, xmlContent64 text,",
          "  primary key (idEmpresa, chaveEletronica));"},
         {}},
        {"nfce_mensagem_morta",
         "IdEmpresa",
         {"create table if not exists nfce_mensagem_morta (",
          "  Id text not null primary key, IdEmpresa text not null,",
          "  Action text, Data text, Mensagem text);"},
         {"create index if not exists ix_nfce_mensagem_morta_empresa on nfce_mensagem_morta (IdEmpresa);"}},
        {"nfce_mensagemcloud_morta",
         "IdEmpresa",
         {"create table if not exists nfce_mensagemcloud_morta (",
          "  Id text not null primary key, IdEmpresa text not null,",
          "  Action text, Data text, Mensagem text);"},
         {"create index if not exists ix_nfce_mensagemcloud_morta_empresa on nfce_mensagemcloud_morta (IdEmpresa);"}},
        {"nfce_mensagemcloud",
         "IdEmpresa",
         {"create table if not exists nfce_mensagemcloud (",
          "  Id text not null primary key, IdEmpresa text not null,",
          "  Action text, Data text, DataProximaExecucao text, NumeroTentativas integer not null default 0,",
          "  Mensagem text);"},
         {}},
    };
    return tabelas;
}

constexpr const char* kTabelaSaleCustody[] = {
    "create table if not exists SaleCustody (",
    "  Id integer primary key,",
    "  SefazKey text not null, SerieNote text, NumberNote real, IssuanceDate text, ValueNote real,",
    "  SefazProtocol text, Canceled integer not null default 0, Unused integer not null default 0, Xml text);",
    "create index if not exists ix_SaleCustody_SefazKey on SaleCustody (SefazKey);",
};

// The stored form of the id in `expressao`, in SQLite's own functions: lower case (ASCII, as
// GUIDs are written), braces removed.
std::string FormaDoId(const std::string& expressao) {
    return plat::Format("lower(replace(replace(%s, '{', ''), '}', ''))", expressao);
}

// The triggers that bring every id written to the table, by insert or by update, to its form.
std::vector<std::string> GatilhosDoId(const Tabela& t) {
    const std::string coluna = std::string("new.") + t.colunaId;
    const std::string quando = plat::Format("when %s <> %s", coluna, FormaDoId(coluna));
    const std::string corpo =
        plat::Format("begin update %s set %s = %s where rowid = new.rowid; end;", t.nome, t.colunaId, FormaDoId(coluna));
    return {
        plat::Format("create trigger if not exists %s_id_insert after insert on %s", t.nome, t.nome),
        quando,
        corpo,
        plat::Format("create trigger if not exists %s_id_update after update of %s on %s", t.nome, t.colunaId, t.nome),
        quando,
        corpo,
    };
}

// How long the change of a file's journal mode waits for a lock another program holds.
constexpr int kEsperaPelaMudancaDeDiarioMs = 200;

void Executar(plat::db::Connection& connection, const std::vector<std::string>& lines) {
    auto query = connection.NewQuery();
    for (const std::string& line : lines) query->Add(line);
    query->ExecSQL();
}

std::vector<std::string> Colunas(plat::db::Connection& connection, const std::string& tabela) {
    auto query = connection.NewQuery();
    query->Add("select name from pragma_table_info(:tabela) order by cid").ParamText("tabela", tabela);
    std::vector<std::string> colunas;
    for (auto ds = query->Open(); !ds->Eof(); ds->Next()) colunas.push_back(ds->FieldByName("name").AsString());
    return colunas;
}

bool CompararPorColacaoAntiga(plat::db::Connection& connection, const Tabela& t) {
    auto query = connection.NewQuery();
    query->Add("select sql from sqlite_master where type = 'table' and name = :nome").ParamText("nome", t.nome);
    const auto ds = query->Open();
    return !ds->Eof() && plat::ContainsText(ds->FieldByName("sql").AsString(), "ZQ_ID");
}

// Builds the table again from its definition and copies its rows, ids in their stored form.
// The old table's indexes go with it; the caller creates the table's own afterwards.
void Reconstruir(plat::db::Connection& connection, const Tabela& t) {
    const std::string antiga = std::string(t.nome) + "_antiga";
    const std::vector<std::string> colunasAntigas = Colunas(connection, t.nome);
    Executar(connection, {plat::Format("alter table %s rename to %s", t.nome, antiga)});
    Executar(connection, std::vector<std::string>(t.definicao.begin(), t.definicao.end()));
    std::string destino, origem;
    for (const std::string& coluna : Colunas(connection, t.nome)) {
        bool naAntiga = false;
        for (const std::string& a : colunasAntigas) naAntiga = naAntiga || plat::SameText(a, coluna);
        if (!naAntiga) continue;
        if (!destino.empty()) destino += ", ", origem += ", ";
        destino += coluna;
        origem += plat::SameText(coluna, t.colunaId) ? FormaDoId(coluna) : coluna;
    }
    Executar(connection, {plat::Format("insert into %s (%s) select %s from %s", t.nome, destino, origem, antiga)});
    Executar(connection, {plat::Format("drop table %s", antiga)});
}

// f in a transaction: the caller's when one is running, otherwise one of its own.
template <typename F>
auto EmTransacao(plat::db::Connection& connection, F&& f) -> decltype(f()) {
    if (connection.InTransaction()) return f();
    return plat::db::RunInTransaction(connection, std::forward<F>(f));
}

void MigrarColacaoAntiga(plat::db::Connection& connection) {
    std::vector<const Tabela*> antigas;
    for (const Tabela& t : TabelasLocais())
        if (CompararPorColacaoAntiga(connection, t)) antigas.push_back(&t);
    if (antigas.empty()) return;
    EmTransacao(connection, [&] {
        for (const Tabela* t : antigas) Reconstruir(connection, *t);
    });
}

// The access key's index: unique, one note per company and key. Files of earlier versions had
// it without that; they get the unique one and lose the former at the first opening that finds
// no key repeated. While a key is repeated the former stays (and is made if missing) and the
// number of repeated keys is the answer.
constexpr const char* kIndiceDaChave = "ix_nfce_notaeletronica_chave_unica";
constexpr const char* kIndiceAntigoDaChave = "ix_nfce_notaeletronica_chave";

bool IndiceExiste(plat::db::Connection& connection, const char* nome) {
    auto query = connection.NewQuery();
    query->Add("select 1 from sqlite_master where type = 'index' and name = :nome").ParamText("nome", nome);
    return !query->Open()->Eof();
}

int ChavesRepetidas(plat::db::Connection& connection) {
    auto query = connection.NewQuery();
    query->Add("select count(*) from (select 1 from nfce_notaeletronica where chaveEletronica is not null")
        .Add("  group by idEmpresa, chaveEletronica having count(*) > 1)");
    return query->Open()->FieldByIndex(0).AsInteger();
}

// While a key is repeated: the former index, made if missing; the number of repeated keys.
int ComIndiceAntigo(plat::db::Connection& connection, int repetidas) {
    Executar(connection, {plat::Format("create index if not exists %s on nfce_notaeletronica (idEmpresa, chaveEletronica)",
                                       kIndiceAntigoDaChave)});
    return repetidas;
}

int ChaveUnicaDasNotas(plat::db::Connection& connection) {
    // a file that has it, or holds a key twice, is read without taking the write lock
    if (IndiceExiste(connection, kIndiceDaChave)) return 0;
    if (const int repetidas = ChavesRepetidas(connection)) return ComIndiceAntigo(connection, repetidas);
    return EmTransacao(connection, [&] {
        // again under the write lock: no note comes in between the count and the index
        if (IndiceExiste(connection, kIndiceDaChave)) return 0;
        if (const int repetidas = ChavesRepetidas(connection)) return ComIndiceAntigo(connection, repetidas);
        Executar(connection, {plat::Format("create unique index %s on nfce_notaeletronica (idEmpresa, chaveEletronica)",
                                           kIndiceDaChave)});
        Executar(connection, {plat::Format("drop index if exists %s", kIndiceAntigoDaChave)});
        return 0;
    });
}

}  // namespace

TEsquemaLocalSqlite CriarTabelasLocaisSqlite(plat::db::Connection& connection) {
    MigrarColacaoAntiga(connection);
    std::vector<std::string> lines;
    for (const Tabela& t : TabelasLocais()) {
        lines.insert(lines.end(), t.definicao.begin(), t.definicao.end());
        lines.insert(lines.end(), t.indices.begin(), t.indices.end());
        const std::vector<std::string> gatilhos = GatilhosDoId(t);
        lines.insert(lines.end(), gatilhos.begin(), gatilhos.end());
    }
    Executar(connection, lines);
    TEsquemaLocalSqlite esquema;
    esquema.chavesRepetidas = ChaveUnicaDasNotas(connection);
    return esquema;
}

void DiarioAntecipadoLocalSqlite(plat::db::Connection& connection) {
    auto modo = connection.NewQuery();
    modo->Add("pragma journal_mode");
    if (plat::SameText(modo->Open()->FieldByIndex(0).AsString(), "wal")) return;
    // held by another program: the opening does not wait for it, the mode changes at a later one
    const int espera = connection.CommandTimeoutMs();
    connection.CommandTimeoutMs(kEsperaPelaMudancaDeDiarioMs);
    try {
        Executar(connection, {"pragma journal_mode = wal"});
    } catch (const plat::db::EDatabaseError&) {
    }
    connection.CommandTimeoutMs(espera);
}

void CriarTabelaSaleCustodySqlite(plat::db::Connection& connection) {
    Executar(connection, std::vector<std::string>(std::begin(kTabelaSaleCustody), std::end(kTabelaSaleCustody)));
}

}  // namespace app::data
