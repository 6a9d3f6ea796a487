/*
 * Holds the SQLite schema as arrays of statement fragments and runs one array per call as a single
 * batch on the given connection. Every statement is a create-if-not-exists, so running a batch
 * again changes nothing that already exists.
 */
#include "app/data/esquema_sqlite.h"

namespace app::data {

namespace {

// Run as one batch, each statement in turn.
constexpr const char* kTabelasLocais[] = {
    "create table if not exists velquarine_empresa (",
    "  id text not null primary key collate ZQ_ID,",
    "  nome text, nomeFantasia text, numDocumento text, inscricaoEstadual text, UF text,",
    "  CscHomId text, CscHomCodigo text, CscProdId text, CscProdCodigo text, CertificadoSenha text);",

    "create table if not exists nfce_notaeletronica (",
    "  id text not null primary key,",
    "  idEmpresa text not null collate ZQ_ID,",
    "  ambiente text, rp text, serie text, numeroNota real, dataEmissao text, valorTotal real,",
    "  formaEmissao text, situacao text, chaveEletronica text, status integer, protocolo text,",
    "  pathXml text, pathXmlEnvio text, pathXmlContingencia text, chaveContingencia text,",
    "  erro text, dataErro text, integrado integer not null default 0);",
    "create index if not exists ix_nfce_notaeletronica_periodo on nfce_notaeletronica (idEmpresa, dataEmissao);",
    "create index if not exists ix_nfce_notaeletronica_chave on nfce_notaeletronica (idEmpresa, chaveEletronica);",

    // one content per company and access key
    "create table if not exists nfce_notaeletronica_content (",
    "  idEmpresa text not null collate ZQ_ID,",
    "  chaveEletronica text not null,",
    "  serie text, numeroNota real, rp text, xmlContent64 text,",
    "  primary key (idEmpresa, chaveEletronica));",

    "create table if not exists nfce_mensagem_morta (",
    "  Id text not null primary key, IdEmpresa text not null collate ZQ_ID,",
    "  Action text, Data text, Mensagem text);",
    "create index if not exists ix_nfce_mensagem_morta_empresa on nfce_mensagem_morta (IdEmpresa);",

    "create table if not exists nfce_mensagemcloud_morta (",
    "  Id text not null primary key, IdEmpresa text not null collate ZQ_ID,",
    "  Action text, Data text, Mensagem text);",
    "create index if not exists ix_nfce_mensagemcloud_morta_empresa on nfce_mensagemcloud_morta (IdEmpresa);",

    "create table if not exists nfce_mensagemcloud (",
    "  Id text not null primary key, IdEmpresa text not null collate ZQ_ID,",
    "  Action text, Data text, DataProximaExecucao text, NumeroTentativas integer not null default 0,",
    "  Mensagem text);",
};

// "Id integer primary key" makes Id the row id, which SQLite fills in when an insert leaves it
// out; SefazKey is indexed but may repeat.
constexpr const char* kTabelaSaleCustody[] = {
    "create table if not exists SaleCustody (",
    "  Id integer primary key,",
    "  SefazKey text not null, SerieNote text, NumberNote real, IssuanceDate text, ValueNote real,",
    "  SefazProtocol text, Canceled integer not null default 0, Unused integer not null default 0, Xml text);",
    "create index if not exists ix_SaleCustody_SefazKey on SaleCustody (SefazKey);",
};

// N is deduced from the array, so entries can be added without keeping a count; every line goes
// into one query, which is executed once.
template <std::size_t N>
void Executar(plat::db::Connection& connection, const char* const (&lines)[N]) {
    auto query = connection.NewQuery();
    for (const char* line : lines) query->Add(line);
    query->ExecSQL();
}

}  // namespace

// Called from the local connection's open hook, so these tables are checked at every opening.
void CriarTabelasLocaisSqlite(plat::db::Connection& connection) { Executar(connection, kTabelasLocais); }

// Runs only the SaleCustody statements, on whichever connection the caller gives.
void CriarTabelaSaleCustodySqlite(plat::db::Connection& connection) { Executar(connection, kTabelaSaleCustody); }

}  // namespace app::data
