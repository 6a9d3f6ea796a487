// What the data-access objects send to SQL Server: every statement's lines and parameters, as
// recorded by a connection that runs nothing.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "core/components.h"
#include "core/data/factory.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "local_db.h"
#include "platform/db/recording.h"
#include "platform/text.h"
#include "pos/tabelas_kova.h"

using testing_app::D;

namespace {

using Lines = std::vector<std::string>;

// "name Type value" for every parameter, in the order they were set.
Lines Params(const plat::db::RecordedStatement& s) {
    // Renders each parameter as its name, the parameter's type and the value's Describe text,
    // which begins with the value's own type; the two types can differ, as xmlContent64's "Memo
    // Text" shows.
    Lines out;
    for (const auto& p : s.params) out.push_back(p.name + " " + std::string(plat::db::ParamTypeName(p.type)) + " " + p.value.Describe());
    return out;
}

// The first line of every note listing's select; each case adds the rest of its column list after
// it.
const Lines kNoteColumns = {
    "select idEmpresa, rp, serie, numeroNota, dataEmissao, valorTotal, chaveEletronica, situacao,"};
// Each test asks from 15:00 of the 10th to 08:00 of the 12th, and the statements get whole days:
// midnight of the first day to 23:59:59.997 of the last.
const Lines kPeriodParams = {"idEmpresa Text Text 'emp'", "dataInicio DateTime DateTime 2026-01-10 00:00:00.000",
                             "dataFim DateTime DateTime 2026-01-12 23:59:59.997"};

class SqlServerTextTest : public ::testing::Test {
protected:
    // Every DAO of dao_ sends its statements to the recording connection set here, which runs
    // nothing and answers opened queries with the results given to Respond, in order; all DAOs act
    // for company "emp".
    SqlServerTextTest() {
        components_->Connection(TZarpelComponentsConnection::New(db_));
        dao_->IdEmpresa("emp");
    }

    // Checks that one statement was recorded since the last ClearRecording and returns the last,
    // so a test still reads a statement when extra ones were sent.
    const plat::db::RecordedStatement& Only() {
        EXPECT_EQ(db_->Statements().size(), 1u);
        return db_->Statements().back();
    }

    std::shared_ptr<plat::db::RecordingConnection> db_ = plat::db::RecordingConnection::New();
    std::shared_ptr<IZarpelComponents> components_ = TZarpelComponents::New();
    std::shared_ptr<IZarpelDAOFactory> dao_ = NewDAOFactory(components_);
};

}  // namespace

TEST_F(SqlServerTextTest, Companies) {
    // Listar asks for four columns only; Buscar below reads all eleven.
    dao_->Empresa()->Listar();
    EXPECT_EQ(Only().lines, Lines{"select id, nome, nomeFantasia, numDocumento from velquarine_empresa"});
    EXPECT_TRUE(Only().params.empty());
    db_->ClearRecording();

    // Respond queues the answer the next opened query gets; this row holds the id braced and in
    // upper case.
    db_->Respond({{"id", "nome", "nomeFantasia", "numDocumento", "inscricaoEstadual", "UF", "CscHomId", "CscHomCodigo",
                   "CscProdId", "CscProdCodigo", "CertificadoSenha"},
                  {{"{ABC-D}", "N", "F", "1", "IE", "SP", "1", "H", "2", "P", "S"}}});
    // Buscar sends the id as given, braces and capitals included, and the company read back
    // carries it bare and in lower case.
    const auto e = dao_->Empresa()->Buscar("{ABC-D}");
    EXPECT_EQ(Only().lines, (Lines{"select id, nome, nomeFantasia, numDocumento, inscricaoEstadual, UF, CscHomId, CscHomCodigo,",
                                   "  CscProdId, CscProdCodigo, CertificadoSenha", "from velquarine_empresa",
                                   "where id = :id"}));
    EXPECT_EQ(Params(Only()), Lines{"id Text Text '{ABC-D}'"});  // sent unchanged
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Id(), "abc-d");
    EXPECT_EQ(e->CertificadoSenha(), "S");
}

// Table-driven: each case gives the lines after kNoteColumns and the parameters after
// kPeriodParams; all four are ordered by note number.
TEST_F(SqlServerTextTest, NoteListings) {
    struct Case {
        const char* name;
        std::function<void(IZarpelDAONotaEletronica&)> run;
        Lines lines;
        Lines extraParams;
    };
    const auto a = D(2026, 1, 10, 15), b = D(2026, 1, 12, 8);
    const Case cases[] = {
        {"ListarPeriodo",
         [&](IZarpelDAONotaEletronica& n) { n.ListarPeriodo(a, b); },
         {"  ambiente, chaveContingencia, pathXml, pathXmlEnvio", "from nfce_notaeletronica",
          "where idEmpresa = :idEmpresa", "and dataEmissao >= :dataInicio", "and dataEmissao <= :dataFim",
          "order by numeroNota"},
         {}},
        {"ListarAutorizadasComContingencia",
         [&](IZarpelDAONotaEletronica& n) { n.ListarAutorizadasComContingencia(a, b); },
         {"  ambiente, chaveContingencia, pathXml, pathXmlEnvio, protocolo", "from nfce_notaeletronica",
          "where idEmpresa = :idEmpresa", "and situacao = 'AUTORIZADA'", "and chaveContingencia is not null",
          "and chaveContingencia <> ''", "and dataEmissao >= :dataInicio", "and dataEmissao <= :dataFim",
          "order by numeroNota"},
         {}},
        {"ListarAutorizadas",
         [&](IZarpelDAONotaEletronica& n) { n.ListarAutorizadas(a, b); },
         {"  ambiente, chaveContingencia, pathXml, pathXmlEnvio", "from nfce_notaeletronica",
          "where idEmpresa = :idEmpresa", "and situacao = 'AUTORIZADA'", "and dataEmissao >= :dataInicio",
          "and dataEmissao <= :dataFim", "order by numeroNota"},
         {}},
        {"ListarContingenciasPendentes",
         [&](IZarpelDAONotaEletronica& n) { n.ListarContingenciasPendentes(taHomologacao, a, b); },
         {"  ambiente, chaveContingencia, pathXml, pathXmlEnvio, pathXmlContingencia, protocolo",
          "from nfce_notaeletronica", "where idEmpresa = :idEmpresa", "and ambiente = :ambiente",
          "and formaEmissao = 'OFFLINE'", "and situacao in ('CONTINGENCIA', 'ERRO')",
          "and dataEmissao >= :dataInicio", "and dataEmissao <= :dataFim", "order by numeroNota"},
         {"ambiente Text Text 'HOMOLOGACAO'"}},
    };
    for (const auto& c : cases) {
        // Cleared for each case so Only sees that case's single statement.
        db_->ClearRecording();
        c.run(*dao_->NotaEletronica());
        Lines lines = kNoteColumns;
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        Lines params = kPeriodParams;
        params.insert(params.end(), c.extraParams.begin(), c.extraParams.end());
        EXPECT_EQ(Only().lines, lines) << c.name;
        EXPECT_EQ(Params(Only()), params) << c.name;
        // Every listing is an opened query, not an executed statement.
        EXPECT_TRUE(Only().open) << c.name;
    }
}

// The period counted, and read a part at a time: the first part from the start, each next one
// from the last note given on (its own number and key included, skipped by count).
TEST_F(SqlServerTextTest, NotePeriodInParts) {
    const auto a = D(2026, 1, 10, 15), b = D(2026, 1, 12, 8);
    auto notas = dao_->NotaEletronica();
    // ContarPeriodo reads the Quantidade column of the answer.
    db_->Respond({{"Quantidade"}, {{3}}});
    EXPECT_EQ(notas->ContarPeriodo(a, b), 3);
    EXPECT_EQ(Only().lines, (Lines{"select count(*) as Quantidade", "from nfce_notaeletronica",
                                   "where idEmpresa = :idEmpresa", "and dataEmissao >= :dataInicio",
                                   "and dataEmissao <= :dataFim"}));
    EXPECT_EQ(Params(Only()), kPeriodParams);
    db_->ClearRecording();

    const std::vector<std::string> columns = {"idEmpresa", "rp", "serie", "numeroNota", "dataEmissao", "valorTotal",
                                              "chaveEletronica", "situacao", "ambiente", "chaveContingencia",
                                              "pathXml", "pathXmlEnvio"};
    // Two answers queued, one for each statement the walk sends: the first page holds K1 and K2;
    // the second, asked from K2 on, holds K2 alone.
    db_->Respond({columns, {{"emp", "", "1", 1.0, nullptr, 0.0, "K1", "", "", "", "", ""},
                            {"emp", "", "1", 2.0, nullptr, 0.0, "K2", "", "", "", "", ""}}});
    db_->Respond({columns, {{"emp", "", "1", 2.0, nullptr, 0.0, "K2", "", "", "", "", ""}}});
    std::vector<std::string> chaves;
    // Page size 2. Trace: the first statement asks top 2 and gives K1, K2; the next starts at
    // number 2 and key K2 inclusive and asks top 3, the page plus the repeated last row; its one
    // row is that repeat, skipped, so no new note arrives and the walk ends with each key once.
    notas->PercorrerPeriodo(a, b, 2, [&](const TZarpelModeloNotaEletronica& n) { chaves.push_back(n.ChaveEletronica()); });
    EXPECT_EQ(chaves, (std::vector<std::string>{"K1", "K2"}));
    ASSERT_EQ(db_->Statements().size(), 2u);
    const Lines from = {"  ambiente, chaveContingencia, pathXml, pathXmlEnvio", "from nfce_notaeletronica",
                        "where idEmpresa = :idEmpresa", "and dataEmissao >= :dataInicio", "and dataEmissao <= :dataFim"};
    Lines first = {"select top 2 idEmpresa, rp, serie, numeroNota, dataEmissao, valorTotal, chaveEletronica, situacao,"};
    first.insert(first.end(), from.begin(), from.end());
    // coalesce puts a null number or key first, as 0 or '', so the order and the resume condition
    // agree on rows with nulls.
    first.push_back("order by coalesce(numeroNota, 0), coalesce(chaveEletronica, '')");
    EXPECT_EQ(db_->Statements()[0].lines, first);
    EXPECT_EQ(Params(db_->Statements()[0]), kPeriodParams);
    Lines next = {"select top 3 idEmpresa, rp, serie, numeroNota, dataEmissao, valorTotal, chaveEletronica, situacao,"};
    next.insert(next.end(), from.begin(), from.end());
    // The resume condition: a greater number, or the same number with a key not smaller; the >=
    // keeps the last row already given, which the count skip drops.
    next.push_back("and (coalesce(numeroNota, 0) > :numeroNota");
    next.push_back("  or (coalesce(numeroNota, 0) = :numeroNota and coalesce(chaveEletronica, '') >= :chaveEletronica))");
    next.push_back("order by coalesce(numeroNota, 0), coalesce(chaveEletronica, '')");
    EXPECT_EQ(db_->Statements()[1].lines, next);
    Lines params = kPeriodParams;
    params.push_back("numeroNota Float Float 2");
    params.push_back("chaveEletronica Text Text 'K2'");
    EXPECT_EQ(Params(db_->Statements()[1]), params);

    // the authorised notes alone: the same walk with the situation after the company
    db_->ClearRecording();
    // An empty first page, so the walk sends nothing more.
    db_->Respond({columns, {}});
    notas->PercorrerAutorizadas(a, b, 2, [](const TZarpelModeloNotaEletronica&) {});
    Lines autorizadas = first;
    // Position 4 is just after "where idEmpresa = :idEmpresa", so the situation filter comes right
    // after the company one.
    autorizadas.insert(autorizadas.begin() + 4, "and situacao = 'AUTORIZADA'");
    EXPECT_EQ(Only().lines, autorizadas);
    EXPECT_EQ(Params(Only()), kPeriodParams);
}

TEST_F(SqlServerTextTest, NoteWrites) {
    auto notas = dao_->NotaEletronica();
    // Arguments: the key the note was registered under, the key it is authorised with, the XML
    // path, the protocol and the status.
    notas->MarcarAutorizada("CHAVE-REG", "CHAVE-AUT", "c:\\xml\\a.xml", "135260000000001", 100);
    // The row is found by its registration key and takes the authorised one; an empty protocol or
    // path keeps the stored value (nullif turns '' into null, coalesce then keeps the column), and
    // the error fields are cleared.
    EXPECT_EQ(Only().lines, (Lines{"update nfce_notaeletronica",
                                   "set situacao = :situacao, status = :status, chaveEletronica = :chaveAutorizada,",
                                   "  protocolo = coalesce(nullif(:protocolo, ''), protocolo),",
                                   "  pathXml = coalesce(nullif(:pathXml, ''), pathXml),",
                                   "  erro = null, dataErro = null", "where idEmpresa = :idEmpresa",
                                   "and chaveEletronica = :chaveRegistro"}));
    EXPECT_EQ(Params(Only()),
              (Lines{"situacao Text Text 'AUTORIZADA'", "status Integer Integer 100", "chaveAutorizada Text Text 'CHAVE-AUT'",
                     "protocolo Text Text '135260000000001'", "pathXml Text Text 'c:\\xml\\a.xml'",
                     "idEmpresa Text Text 'emp'", "chaveRegistro Text Text 'CHAVE-REG'"}));
    // An update runs without opening a result set.
    EXPECT_FALSE(Only().open);
    db_->ClearRecording();

    TZarpelModeloNotaEletronica nota;
    nota.IdEmpresa("outra").NumeroRP("12").Serie("1").NumeroNota(77).DataEmissao(D(2026, 1, 5, 9, 30, 15))
        .ValorTotal(12.5).ChaveEletronica("K").Situacao(snContingencia).Ambiente(taProducao).FormaEmissao("OFFLINE")
        .Status(0).Protocolo("").PathXml("p.xml");
    // The model carries company "outra", and the insert uses it rather than the factory's "emp".
    notas->Inserir(nota);
    EXPECT_EQ(Only().lines, (Lines{"insert into nfce_notaeletronica (",
                                   "  id, idEmpresa, ambiente, rp, serie, numeroNota, dataEmissao, valorTotal,",
                                   "  formaEmissao, situacao, chaveEletronica, status, protocolo, pathXml, integrado)",
                                   "values (",
                                   "  :id, :idEmpresa, :ambiente, :rp, :serie, :numeroNota, :dataEmissao, :valorTotal,",
                                   "  :formaEmissao, :situacao, :chaveEletronica, :status, :protocolo, :pathXml, 0)"}));
    Lines params = Params(Only());
    // Fourteen parameters: the generated id, then one per named column; integrado is the literal
    // 0.
    ASSERT_EQ(params.size(), 14u);
    // The id is a new braced upper-case GUID, so only its form is checked before it is dropped.
    EXPECT_TRUE(std::regex_match(params[0], std::regex(R"(id Text Text '\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}')")))
        << params[0];
    params.erase(params.begin());
    // Enumerations become their stored texts: snContingencia is 'CONTINGENCIA' and taProducao is
    // 'PRODUCAO'.
    EXPECT_EQ(params, (Lines{"idEmpresa Text Text 'outra'", "ambiente Text Text 'PRODUCAO'", "rp Text Text '12'",
                             "serie Text Text '1'", "numeroNota Float Float 77",
                             "dataEmissao DateTime DateTime 2026-01-05 09:30:15.000", "valorTotal Float Float 12.5",
                             "formaEmissao Text Text 'OFFLINE'", "situacao Text Text 'CONTINGENCIA'",
                             "chaveEletronica Text Text 'K'", "status Integer Integer 0", "protocolo Text Text ''",
                             "pathXml Text Text 'p.xml'"}));
}

TEST_F(SqlServerTextTest, NoteLookups) {
    auto notas = dao_->NotaEletronica();
    db_->Respond({{"Achou"}, {{1}}});
    EXPECT_TRUE(notas->Existe("K1"));
    // Existe needs a row to come back, not any value in it.
    EXPECT_EQ(Only().lines, (Lines{"select top 1 1 as Achou from nfce_notaeletronica", "where idEmpresa = :idEmpresa",
                                   "  and chaveEletronica = :chaveEletronica"}));
    EXPECT_EQ(Params(Only()), (Lines{"idEmpresa Text Text 'emp'", "chaveEletronica Text Text 'K1'"}));
    // Nothing is queued for this call, so no row comes back and the key counts as absent.
    EXPECT_FALSE(notas->Existe("K2"));  // no row
    db_->ClearRecording();

    // The stored text is the content in line-broken base64; XmlContent decodes it, and the CR LF
    // inside the content does not reach the result.
    db_->Respond({{"xmlContent64"}, {{plat::Base64EncodeLines("<a>\r\nSão</a>", 4)}}});
    EXPECT_EQ(notas->XmlContent("K1"), "<a>São</a>");
    EXPECT_EQ(Only().lines, (Lines{"select xmlContent64 from nfce_notaeletronica_content", "where idEmpresa = :idEmpresa",
                                   "and chaveEletronica = :chaveEletronica"}));
    EXPECT_EQ(Params(Only()), (Lines{"idEmpresa Text Text 'emp'", "chaveEletronica Text Text 'K1'"}));
}

TEST_F(SqlServerTextTest, ContentMerge) {
    TZarpelModeloNotaEletronica nota;
    // The model's key and RP are not what is stored: the key argument is, and rp comes from that
    // key, as '87654321' in the parameters shows while the model's RP is empty.
    nota.NumeroRP("").Serie("1").NumeroNota(10).ChaveEletronica("NAO-USADA");
    const std::string chave = "35260118456392000163650010000000101876543219";
    dao_->NotaEletronicaContent()->Salvar(nota, chave, "<NFe/>");
    // One MERGE inserts or updates by company and key; the XML goes encoded in xmlContent64, typed
    // Memo.
    EXPECT_EQ(Only().lines,
              (Lines{"MERGE INTO nfce_notaeletronica_content AS target",
                     "USING (SELECT :idEmpresa AS idEmpresa, :chaveEletronica AS chaveEletronica) AS source",
                     "ON target.idEmpresa = source.idEmpresa AND target.chaveEletronica = source.chaveEletronica",
                     "WHEN MATCHED THEN UPDATE SET xmlContent64 = :xmlContent64, serie = :serie,",
                     "  numeroNota = :numeroNota, rp = :rp",
                     "WHEN NOT MATCHED THEN INSERT (idEmpresa, serie, numeroNota, rp, chaveEletronica, xmlContent64)",
                     "  VALUES (:idEmpresa, :serie, :numeroNota, :rp, :chaveEletronica, :xmlContent64);"}));
    EXPECT_EQ(Params(Only()), (Lines{"idEmpresa Text Text 'emp'", "serie Text Text '1'", "numeroNota Float Float 10",
                                     "rp Text Text '87654321'", "chaveEletronica Text Text '" + chave + "'",
                                     "xmlContent64 Memo Text 'PE5GZS8+'"}));
}

TEST_F(SqlServerTextTest, DeadMessages) {
    // mortas starts on the local dead-message table.
    auto mortas = dao_->MensagemMorta();
    db_->Respond({{"Qtde"}, {{0}}});
    // With no contingency key only the access key condition is sent; a count of 0 returns false
    // and no delete follows, hence one statement.
    EXPECT_FALSE(mortas->Remover("K1", ""));
    EXPECT_EQ(Only().lines, (Lines{"select count(*) as Qtde from nfce_mensagem_morta", "where IdEmpresa = :idEmpresa",
                                   "and Mensagem like :chaveEletronica"}));
    // Each key is matched as its JSON member inside the stored message text, with % on both sides.
    EXPECT_EQ(Params(Only()),
              (Lines{"idEmpresa Text Text 'emp'", "chaveEletronica Text Text '%\"chaveEletronica\":\"K1\"%'"}));
    db_->ClearRecording();

    db_->Respond({{"Qtde"}, {{2}}});
    // Tipo(tmCloud) moves the object to the cloud table; either key fragment may match, and a
    // count of 2 leads to the delete with the same condition and parameters, returning true.
    EXPECT_TRUE(mortas->Tipo(tmCloud)->Remover("K1", "C1"));
    ASSERT_EQ(db_->Statements().size(), 2u);
    const Lines condition = {"where IdEmpresa = :idEmpresa",
                             "and (Mensagem like :chaveEletronica or Mensagem like :chaveContingencia)"};
    const Lines params = {"idEmpresa Text Text 'emp'", "chaveEletronica Text Text '%\"chaveEletronica\":\"K1\"%'",
                          "chaveContingencia Text Text '%\"chaveContingencia\":\"C1\"%'"};
    Lines count = {"select count(*) as Qtde from nfce_mensagemcloud_morta"}, del = {"delete from nfce_mensagemcloud_morta"};
    count.insert(count.end(), condition.begin(), condition.end());
    del.insert(del.end(), condition.begin(), condition.end());
    EXPECT_EQ(db_->Statements()[0].lines, count);
    EXPECT_EQ(db_->Statements()[1].lines, del);
    EXPECT_EQ(Params(db_->Statements()[0]), params);
    EXPECT_EQ(Params(db_->Statements()[1]), params);
    EXPECT_FALSE(db_->Statements()[1].open);
    db_->ClearRecording();

    db_->Respond({{"Qtde"}, {{7}}});
    // Tipo changes the object itself, so later calls keep the cloud table until Tipo is called
    // again.
    EXPECT_EQ(mortas->Quantidade(), 7);  // still the cloud table
    EXPECT_EQ(Only().lines, (Lines{"select count(*) as Qtde from nfce_mensagemcloud_morta", "where IdEmpresa = :idEmpresa"}));
    db_->ClearRecording();

    // The second message is not JSON and yields no note, so only K5 is listed.
    db_->Respond({{"Mensagem"}, {{R"({"chaveEletronica":"K5","numeroNota":5})"}, {"lixo"}}});
    const auto notas = mortas->Tipo(tmLocal)->ListarNotas();
    EXPECT_EQ(Only().lines, (Lines{"select Mensagem from nfce_mensagem_morta", "where IdEmpresa = :idEmpresa"}));
    EXPECT_EQ(Params(Only()), Lines{"idEmpresa Text Text 'emp'"});
    ASSERT_EQ(notas.size(), 1u);
    EXPECT_EQ(notas[0].ChaveEletronica(), "K5");
}

TEST_F(SqlServerTextTest, DeadMessagesByIndexAndId) {
    auto mortas = dao_->MensagemMorta()->Tipo(tmCloud);
    db_->Respond({{"Id", "Mensagem"},
                  {{"{A1}", R"({"chaveEletronica":"K1","chaveContingencia":"C1"})"}, {"{A2}", R"({"chaveContingencia":"C1"})"}}});
    // Indexar reads each message's Id with its text in one statement; Ids then looks keys up
    // without going back to the connection.
    const TZarpelIndiceMensagensMortas indice = mortas->Indexar();
    EXPECT_EQ(Only().lines, (Lines{"select Id, Mensagem from nfce_mensagemcloud_morta", "where IdEmpresa = :idEmpresa"}));
    EXPECT_EQ(Params(Only()), Lines{"idEmpresa Text Text 'emp'"});
    // {A1} holds both keys and {A2} only the contingency key; each id appears once.
    EXPECT_EQ(indice.Ids("K1", "C1"), (std::vector<std::string>{"{A1}", "{A2}"}));
    db_->ClearRecording();

    db_->Respond({{"Qtde"}, {{2}}});
    // One numbered parameter per id: the count goes first, and the delete follows when the count
    // is not zero.
    EXPECT_TRUE(mortas->RemoverIds(indice.Ids("K1", "C1")));
    ASSERT_EQ(db_->Statements().size(), 2u);
    EXPECT_EQ(db_->Statements()[0].lines,
              (Lines{"select count(*) as Qtde from nfce_mensagemcloud_morta", "where Id in (:id0, :id1)"}));
    EXPECT_EQ(db_->Statements()[1].lines, (Lines{"delete from nfce_mensagemcloud_morta", "where Id in (:id0, :id1)"}));
    for (const auto& s : db_->Statements())
        EXPECT_EQ(Params(s), (Lines{"id0 Text Text '{A1}'", "id1 Text Text '{A2}'"}));
    EXPECT_FALSE(db_->Statements()[1].open);
    db_->ClearRecording();

    db_->Respond({{"Qtde"}, {{0}}});
    // A count of 0 stops before the delete and returns false.
    EXPECT_FALSE(mortas->RemoverIds({"{A1}"}));  // gone already: nothing deleted
    EXPECT_EQ(Only().lines, (Lines{"select count(*) as Qtde from nfce_mensagemcloud_morta", "where Id in (:id0)"}));
}

TEST_F(SqlServerTextTest, Outbox) {
    // The clock is fixed so Data and the next-run time are known; Restore clears it when the test
    // leaves, failed assertions included.
    auto clock = std::make_shared<plat::ManualClock>(D(2026, 3, 5, 14, 7, 9));
    plat::SetClock(clock);
    struct Restore {
        ~Restore() { plat::SetClock(nullptr); }
    } restore;
    // Queues an AC_ATUALIZAR_NUMERACAO message for number 5, series 1; NumeroTentativas starts at
    // the literal 0.
    dao_->MensagemCloud()->EnfileirarNumeracao(taProducao, "1", 5, "x.xml");
    EXPECT_EQ(Only().lines, (Lines{"insert into nfce_mensagemcloud (",
                                   "  Id, IdEmpresa, Action, Data, DataProximaExecucao, NumeroTentativas, Mensagem)",
                                   "values (:id, :idEmpresa, :action, :data, :dataProximaExecucao, 0, :mensagem)"}));
    Lines params = Params(Only());
    ASSERT_EQ(params.size(), 6u);
    // The first parameter is a new id and is dropped; the next run is set 3 seconds after now
    // (14:07:09 to 14:07:12), and the body repeats company, environment, number, series and date
    // as JSON with an empty RP.
    params.erase(params.begin());
    EXPECT_EQ(params, (Lines{"idEmpresa Text Text 'emp'", "action Text Text 'AC_ATUALIZAR_NUMERACAO'",
                             "data DateTime DateTime 2026-03-05 14:07:09.000",
                             "dataProximaExecucao DateTime DateTime 2026-03-05 14:07:12.000",
                             "mensagem Text Text '{\"idEmpresa\":\"emp\",\"ambiente\":\"taProducao\",\"numeroNota\":5,"
                             "\"serie\":\"1\",\"RP\":\"\",\"data\":\"2026-03-05T14:07:09\",\"situacao\":\"snsInutilizado\","
                             "\"pathXml\":\"x.xml\"}'"}));
}

TEST_F(SqlServerTextTest, ErpTable) {
    // The name is trimmed and written bracketed with .dbo into each statement, never sent as a
    // parameter.
    auto erp = dao_->ERP()->Banco(" KOVA_LOJA ");
    erp->ListarAusentes(taHomologacao, "18456392000163", D(2026, 1, 10, 15), D(2026, 1, 12, 8));
    // The listing groups ERP rows by key: characters 21 and 22 of the key must be the model 65 and
    // characters 7 to 20 the issuer's number; not exists drops keys already local for this company
    // and environment.
    EXPECT_EQ(Only().lines, (Lines{"select c.SefazKey,", "  max(c.SerieNote) as SerieNote,",
                                   "  max(c.NumberNote) as NumberNote,", "  min(c.IssuanceDate) as IssuanceDate,",
                                   "  max(c.ValueNote) as ValueNote,", "  max(c.SefazProtocol) as SefazProtocol,",
                                   "  max(cast(c.Canceled as int)) as Canceled,", "  max(cast(c.Unused as int)) as Unused",
                                   "from [KOVA_LOJA].dbo.SaleCustody c", "where substring(c.SefazKey, 21, 2) = '65'",
                                   "and substring(c.SefazKey, 7, 14) = :cnpj", "and c.IssuanceDate >= :dataInicio",
                                   "and c.IssuanceDate <= :dataFim", "and not exists (",
                                   "  select 1 from nfce_notaeletronica n", "  where n.chaveEletronica = c.SefazKey",
                                   "  and n.idEmpresa = :idEmpresa", "  and n.ambiente = :ambiente)",
                                   "group by c.SefazKey", "order by max(c.NumberNote)"}));
    // Dates are widened to whole days as in kPeriodParams, and taHomologacao becomes
    // 'HOMOLOGACAO'.
    EXPECT_EQ(Params(Only()), (Lines{"cnpj Text Text '18456392000163'",
                                     "dataInicio DateTime DateTime 2026-01-10 00:00:00.000",
                                     "dataFim DateTime DateTime 2026-01-12 23:59:59.997", "idEmpresa Text Text 'emp'",
                                     "ambiente Text Text 'HOMOLOGACAO'"}));
    db_->ClearRecording();

    db_->Respond({{"Xml"}, {{"<nfeProc/>"}}});
    EXPECT_EQ(erp->Xml("K1"), "<nfeProc/>");
    // Xml takes the highest-numbered row whose XML holds an nfeProc element.
    EXPECT_EQ(Only().lines, (Lines{"select top 1 Xml from [KOVA_LOJA].dbo.SaleCustody", "where SefazKey = :chaveEletronica",
                                   "and Xml like '%<nfeProc%'", "order by NumberNote desc"}));
    EXPECT_EQ(Params(Only()), Lines{"chaveEletronica Text Text 'K1'"});
    db_->ClearRecording();

    // a refused name sends nothing
    EXPECT_THROW(erp->Banco("KOVA]; drop table x --")->Xml("K1"), plat::Exception);
    // The refused name throws before anything reaches the connection.
    EXPECT_TRUE(db_->Statements().empty());
}

TEST(SqlServerKovaTest, ConnectionTestAsksTheServerForTheDatabaseAndItsTables) {
    auto db = plat::db::RecordingConnection::New();
    auto kova = TZarpelComponentsConnectionKova::New(db);
    // the tables as the server lists them: any letter case, with others of its own
    plat::db::ResultSetData tabelas{{"Nome"}, {{"ImportacaoVenda"}}};
    // The server's list: every table of the steps in upper case plus one the steps do not use; the
    // check passes, so names are matched regardless of case and extra tables are allowed.
    for (const std::string& t : pos::TabelasKovaDosPassos()) tabelas.rows.push_back({plat::UpperAscii(t)});
    db->Respond({{"Achou"}, {{1}}});
    db->Respond(tabelas);
    // ConfirmarBancoKova first asks whether the database exists, then lists its tables, both as
    // opened queries.
    app::ConfirmarBancoKova(*kova, "KOVA_LOJA");
    ASSERT_EQ(db->Statements().size(), 2u);
    EXPECT_EQ(db->Statements()[0].lines, Lines{"select count(*) as Achou from sys.databases where name = :banco"});
    EXPECT_EQ(Params(db->Statements()[0]), Lines{"banco Text Text 'KOVA_LOJA'"});
    EXPECT_TRUE(db->Statements()[0].open);
    EXPECT_EQ(db->Statements()[1].lines, Lines{"select TABLE_NAME as Nome from INFORMATION_SCHEMA.TABLES"});
    EXPECT_TRUE(db->Statements()[1].params.empty());
    EXPECT_TRUE(db->Statements()[1].open);

    // The database is missing: the message names it and no table listing follows, three statements
    // in all.
    db->Respond({{"Achou"}, {{0}}});
    EXPECT_EQ(testing_app::Message([&] { app::ConfirmarBancoKova(*kova, "KOVA_X"); }),
              "Conectou no servidor do Kova, mas o banco \"KOVA_X\" não existe nele.");
    EXPECT_EQ(Params(db->Statements()[2]), Lines{"banco Text Text 'KOVA_X'"});
    EXPECT_EQ(db->Statements().size(), 3u);

    // a database of the server that is not the point of sale's: the local one, or one that lacks a table
    plat::db::ResultSetData semCapa{{"Nome"}, {}};
    // Every table of the steps except CapaVenda.
    for (const std::string& t : pos::TabelasKovaDosPassos())
        if (t != "CapaVenda") semCapa.rows.push_back({t});
    db->Respond({{"Achou"}, {{1}}});
    db->Respond(semCapa);
    // The message names the one missing table and the steps that use it.
    EXPECT_EQ(testing_app::Message([&] { app::ConfirmarBancoKova(*kova, "KOVA_VELHO"); }),
              "Conectou no banco \"KOVA_VELHO\", mas ele não tem a tabela [CapaVenda] do Kova, que os passos 1, 5 e 6 "
              "usam.");
    db->Respond({{"Achou"}, {{1}}});
    // A database with only the local tables lacks every Kova table and gets the other message,
    // which names the first one missing.
    db->Respond({{"Nome"}, {{"velquarine_empresa"}, {"nfce_notaeletronica"}}});
    const std::string m = testing_app::Message([&] { app::ConfirmarBancoKova(*kova, "VELQUARINE_KOVAF"); });
    EXPECT_TRUE(plat::StartsWith(m, "Conectou no banco \"VELQUARINE_KOVAF\", mas ele não é um banco do Kova: faltam "))
        << m;
    EXPECT_TRUE(plat::EndsWith(m, ", a começar por [Configurações Geral].")) << m;
}
