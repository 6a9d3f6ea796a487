// Every SQL Server text of the point-of-sale code read by a T-SQL parser: the statements of the
// sales repository and of the "Relatório 65" reader as the recording connection gets them, and
// the script of usp_R065_Cupons (sent whole by the installation). The grammar is the SQL Server
// one of antlr4ts-sql (npm), installed by scripts/setup.sh under tests/pos/tsql.
#include <gtest/gtest.h>

#include <set>

#include "fakes/process.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/resources.h"
#include "pos/relatorio65.h"
#include "pos/venda_repository.h"
#include "recording_support.h"

using testing_pos::Itens;
using testing_pos::KovaGravado;

namespace {

const plat::TDateTime kMomento = plat::EncodeDateTime(2024, 5, 10, 14, 35, 7, 250);

// Runs every operation of the repository, down every branch that sends a statement of its own.
void TodasAsOperacoesDoRepositorio(KovaGravado& kova) {
    const auto repo = [&] { return NewDAOKovaVendaRepository(kova.components); };
    const std::vector<std::string> chaves = {"CV1", "CV2"};

    repo()->CriarTabelaImportacao();
    repo()->NumeroLoja();
    kova.Linha({"Qtde"}, {1});
    repo()->CorrigirChaveContingencia("C", "A", "P");
    repo()->ExisteVenda("K", "1", 1234, 2);
    repo()->ExisteEmCaixaAberto("K");
    repo()->ListarImportacoes();
    repo()->ExisteImportacao("K");
    repo()->InserirImportacao(TZarpelModeloKovaImportacaoVenda{});
    repo()->QuantidadeImportadas(chaves);
    repo()->AtualizarCaixaImportacoes(3, "1", 2);
    repo()->InferirCaixaImportacoes();
    repo()->BuscarIdChaves("1", 3, 1234, 7);
    repo()->BuscarChaveVenda("1", 3, 1234, 7);
    repo()->ExisteChaveVenda("[Ecf Log]", "CV");
    repo()->ExisteChaveVenda("Descontos", "CV");
    repo()->ExistePagamento("CV", "DINHEIRO", 10);
    repo()->BuscarContadorFechamento(3, 2, kMomento);
    repo()->BuscarNumeroFechamento(3, 2, kMomento);
    repo()->BuscarPeriodo(3, 2, kMomento, 41);
    repo()->ExistemPagamentos("CV");

    repo()->InserirCaixa(TZarpelModeloKovaInputCaixa{});
    repo()->InserirEcfLog(TZarpelModeloKovaInputEcfLog{});
    repo()->InserirDesconto("CV", "12", 3, 2, 41, 2, kMomento, 1.5, "GV");
    repo()->DescontarTroco("CV", 5);
    repo()->CriarCapaVendaFaltante(kMomento, 3, 2);
    repo()->ListarVendas(3, 2, chaves, kMomento);
    repo()->ListarVendas(3, 2, {}, kMomento);
    repo()->ValorTotalServico(2, "CV");
    repo()->AtualizarValorTotalIcms(2, "CV", 3.6);
    repo()->AtualizarImpostosCapaVenda("CV", 2);

    repo()->ExisteEcfItemLog(1, 2, 10, 3, 2.5, kMomento, 1234);
    kova.Nada().Nada();
    repo()->BuscarEcfItemLogModelo(2, 1001);  // both searches
    const plat::db::DataSet modelo({plat::db::ResultSetData{{"Unidade"}, {{"UN"}}}});
    TZarpelModeloKovaEcfItemLog item;
    item.ChaveVenda = "CV";
    kova.Linha({"Data Operação", "Nº Fechamento", "GuidNfe", "GuidVenda"}, {"2024-05-10 14:36:00.000", 41, "", "GV"});
    repo()->InserirEcfItemLog(item, modelo, TZarpelModeloKovaVendaBase{});
    repo()->RemoverDuplicidadeEcfLog("CV");
    repo()->RemoverDuplicidadeEcfItemLog("CV");
    repo()->BuscarProduto("2.5000", 2, 1001, "CV");
    repo()->AtualizarIcmsProduto(2, "CV", 1001, "2.5000", 10, 1.8);
    repo()->AtualizarIcmsDesonerado(2, "CV", 1001, "2.5000", 0.4, "9");

    // goods whose product line disagrees, a delivery line and a service line that does not
    // match the header's service charge: the delivery row, the service row, the service
    // line's product line and the goods' product line update
    kova.db->Respond(Itens({{10, 2}, {997, 5}, {999, 3.5}}));
    kova.Linha({"Qtde"}, {1}).Linha({"ValorTotalServico"}, {4.0}).Nada();
    kova.Nada().db->RespondRowsAffected(1);  // delivery row
    kova.Nada().db->RespondRowsAffected(1);  // service row
    kova.Nada().db->RespondRowsAffected(1);  // the service line's product line
    kova.Linha({"ObjectID", "Quantidade"}, {"P1", 1.0});
    repo()->GarantirProdutos("CV", 2);
    // a service line that matches it: the service commission row
    kova.db->Respond(Itens({{999, 4}}));
    kova.Linha({"Qtde"}, {1}).Linha({"ValorTotalServico"}, {4.0}).Nada();
    repo()->GarantirProdutos("CV", 2);

    repo()->ListarFechamentosPendentes();
    repo()->RecriarFechamentoCaixa(3, 2, kMomento, 2);
    repo()->ListarConciliacoesPendentes();
    repo()->RecriarConciliacaoCaixa(3, 2, kMomento, 2, 41);
    repo()->AtualizarSituacaoImportacoes();
}

// The reader on a database of the web edition: once through the web procedure, once replacing
// an old own procedure (drop, the script, the call).
void TodasAsLeiturasDoRelatorio(KovaGravado& kova) {
    kova.Linha({"Banco"}, {"BORVEN_A"}).Linha({"Achou"}, {1});
    NewDAOKovaRelatorio65(kova.components)->Listar({});
    kova.Linha({"Banco"}, {"BORVEN_B"}).Nada().Linha({"Achou"}, {1}).Linha({"Posicao"}, {0});
    NewDAOKovaRelatorio65(kova.components)->Listar({});
}

// The distinct texts of the operations' statements.
std::set<std::string> TextosSqlServer() {
    KovaGravado kova;
    TodasAsOperacoesDoRepositorio(kova);
    TodasAsLeiturasDoRelatorio(kova);
    std::set<std::string> textos;
    for (const auto& s : kova.db->Statements()) textos.insert(s.text);
    return textos;
}

std::string Analisador() { return plat::JoinPath(ZQ_SOURCE_DIR, "tests/pos/tsql"); }

}  // namespace

TEST(AnaliseTSql, TodosOsTextosEOScriptSaoTSqlValido) {
    const std::string analisador = Analisador();
    ASSERT_TRUE(plat::DirectoryExists(plat::JoinPath(analisador, "node_modules/antlr4ts-sql")))
        << "the T-SQL grammar is missing: run scripts/setup.sh";

    const auto textos = TextosSqlServer();
    // the long batches and the script are among them
    std::set<std::string> primeiras;
    for (const auto& t : textos) primeiras.insert(t.substr(0, t.find('\n')));
    EXPECT_TRUE(primeiras.count("CREATE PROCEDURE [dbo].[usp_R065_Cupons]"));
    EXPECT_TRUE(primeiras.count("EXEC dbo.Proc_Rel_65_Cupons"));
    EXPECT_TRUE(primeiras.count("EXEC dbo.usp_R065_Cupons"));
    EXPECT_TRUE(primeiras.count("DECLARE @QUANTIDADE MONEY"));  // the product line
    EXPECT_TRUE(primeiras.count("DECLARE @numeroFechamentoNovo INTEGER, @numeroFechamento INTEGER,"));
    EXPECT_GE(textos.size(), 55u);

    const std::string pasta = fakes::NewScratchFolder("tsql");
    int n = 0;
    for (const auto& t : textos) plat::WriteFileAtomic(plat::JoinPath(pasta, plat::Format("%03d.sql", ++n)), t);
    const auto r = fakes::RunCommand({"node", plat::JoinPath(analisador, "analisar_tsql.js"), pasta});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(plat::Format("%d de %d textos T-SQL lidos sem erro", n, n)), std::string::npos) << r.output;
}

// The parser is no rubber stamp: a statement with a clause out of place is refused.
TEST(AnaliseTSql, TextoErradoEhRecusado) {
    const std::string analisador = Analisador();
    ASSERT_TRUE(plat::DirectoryExists(plat::JoinPath(analisador, "node_modules/antlr4ts-sql")))
        << "the T-SQL grammar is missing: run scripts/setup.sh";
    const std::string pasta = fakes::NewScratchFolder("tsql-erro");
    plat::WriteFileAtomic(plat::JoinPath(pasta, "certo.sql"), "SELECT TOP 1 1 AS Achou FROM CapaVenda WHERE ChaveSefaz = :chave");
    plat::WriteFileAtomic(plat::JoinPath(pasta, "errado.sql"), "SELECT TOP 1 1 AS Achou WHERE ChaveSefaz = :chave FROM CapaVenda");
    const auto r = fakes::RunCommand({"node", plat::JoinPath(analisador, "analisar_tsql.js"), pasta});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("errado.sql:"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("certo.sql:"), std::string::npos) << r.output;
}
