// The "Relatório 65" reader: which procedure it runs, when it installs or replaces its own, the
// call it sends, how it maps the rows; its script; and the SQLite report over the demonstration data.
#include <gtest/gtest.h>

#include "fakes/error_message.h"
#include "kova_demo.h"
#include "platform/db/sql_text.h"
#include "platform/resources.h"
#include "pos/relatorio65.h"
#include "recording_support.h"

using testing_pos::KovaGravado;
using testing_pos::Lines;
using testing_pos::Param;
using testing_pos::Params;

namespace {

// The recording connection answers statements in the order their responses were queued. Calls such
// as Banco(...).Existe(...) must therefore follow the order in which Listar sends its statements.
// Log lines are collected into `log`.
struct Leitor {
    KovaGravado kova;
    Lines log;
    Leitor() {
        kova.components->Log()->OnLog([this](const std::string& l) { log.push_back(l); });
    }
    // Queues the answer to the first statement Listar sends, the query for DB_NAME().
    Leitor& Banco(const std::string& nome) {
        kova.Linha({"Banco"}, {nome});
        return *this;
    }
    // Queues the answer to one procedure-existence query. A row with Achou means the procedure is
    // there, and an empty result means it is not.
    Leitor& Existe(bool sim) {
        if (sim)
            kova.Linha({"Achou"}, {1});
        else
            kova.Nada();
        return *this;
    }
    // A new DAO is built on the same components for each call, so the recorded statements
    // accumulate.
    TZarpelModeloKovaRelatorio65Lista Listar(const TZarpelModeloKovaRelatorio65Params& p = {}) {
        return NewDAOKovaRelatorio65(kova.components)->Listar(p);
    }
    // The first line of every statement sent.
    Lines Primeiras() const {
        // A statement with no lines contributes an empty string.
        Lines out;
        for (const auto& s : kova.db->Statements()) out.push_back(s.lines.empty() ? "" : s.lines.front());
        return out;
    }
};

// These are the first lines of the existence query, the version-marker search and the creation of
// the procedure, as Primeiras reports them.
const std::string kExisteProc = "SELECT TOP 1 1 AS Achou FROM sys.objects WHERE type IN ('P', 'PC') AND name = :nome";
const std::string kMarca = "SELECT CHARINDEX(:marca, ISNULL(OBJECT_DEFINITION(OBJECT_ID(:nome)), '')) AS Posicao";
const std::string kCreate = "CREATE PROCEDURE [dbo].[usp_R065_Cupons]";

}  // namespace

// Master is refused with a message that names it. The refusal comes after the DB_NAME query and
// before any other statement.
TEST(Relatorio65, BancoDeSistemaRecusado) {
    Leitor l;
    l.Banco("Master");
    EXPECT_EQ(fakes::MessageOf([&] { l.Listar(); }),
              "A conexao do Kova esta no banco de sistema Master. Informe o banco do Kova na aba Sincronizacao e teste a conexao.");
    EXPECT_EQ(l.Primeiras(), Lines{"SELECT DB_NAME() AS Banco"});
}

// For this database name, the existence of Proc_Rel_65_Cupons is checked first, and being found it
// is executed. Dates are sent as yyyymmdd text, so 2024-05-01 10:00 becomes '20240501'. Parameters
// are recorded in the order they were set, which puts listaLojas after sat.
TEST(Relatorio65, BaseWebComAProcedureDaWeb) {
    Leitor l;
    l.Banco("BorvenLoja7").Existe(true);
    TZarpelModeloKovaRelatorio65Params p;
    p.DataInicial(plat::EncodeDateTime(2024, 5, 1, 10, 0, 0, 0)).DataFinal(plat::EncodeDate(2024, 5, 31));
    p.FiltrarNFCe(true).UsarDataOperacao(1).ListaLojas("1,2");
    l.Listar(p);
    EXPECT_EQ(l.Primeiras(), (Lines{"SELECT DB_NAME() AS Banco", kExisteProc, "EXEC dbo.Proc_Rel_65_Cupons"}));
    EXPECT_EQ(Param(l.kova.db->Statements()[1], "nome"), "Text Text 'Proc_Rel_65_Cupons'");
    const auto& exec = l.kova.db->Statements()[2];
    EXPECT_EQ(exec.lines, (Lines{"EXEC dbo.Proc_Rel_65_Cupons", "  @DtIni = :dtIni,", "  @DtFim = :dtFim,", "  @MultiLojas = 1,",
                                 "  @DataCaixa = 1,", "  @Periodo = 1,", "  @Caixa = 1,", "  @ECF = :ecf,", "  @PED = :ped,",
                                 "  @CNFM = :cnfm,", "  @NFe = :nfe,", "  @NFeSemProt = :nfeSemProt,", "  @NFCe = :nfce,",
                                 "  @Assinadas = :assinadas,", "  @ListaLojas = :listaLojas,", "  @SAT = :sat"}));
    EXPECT_EQ(Params(exec), (Lines{"dtIni Text Text '20240501'", "dtFim Text Text '20240531'", "ecf Boolean Integer 0",
                                   "ped Boolean Integer 0", "cnfm Boolean Integer 0", "nfe Boolean Integer 0",
                                   "nfeSemProt Boolean Integer 0", "nfce Boolean Integer 1", "assinadas Boolean Integer 0",
                                   "sat Boolean Integer 0", "listaLojas Text Text '1,2'"}));
    // UsarDataOperacao(1) has no effect on this procedure. Its call sends @DataCaixa = 1, and the
    // log says so.
    EXPECT_EQ(l.log, (Lines{"Relatorio 65 pela Proc_Rel_65_Cupons (base web BorvenLoja7).",
                            "A Proc_Rel_65_Cupons so filtra por Data Caixa; o tipo de data escolhido foi ignorado."}));
}

// The answers queued are: the web procedure is absent, usp_R065_Cupons is present, and the marker
// position is 0. The marker is missing, so the procedure is dropped and recreated.
TEST(Relatorio65, BaseWebSemAProcedureDaWebTrocaAVersaoAntiga) {
    Leitor l;
    l.Banco("BORVEN_X").Existe(false).Existe(true).kova.Linha({"Posicao"}, {0});
    l.Listar();
    EXPECT_EQ(l.Primeiras(), (Lines{"SELECT DB_NAME() AS Banco", kExisteProc, kExisteProc, kMarca,
                                    "DROP PROCEDURE dbo.usp_R065_Cupons", kCreate, "EXEC dbo.usp_R065_Cupons"}));
    EXPECT_EQ(Param(l.kova.db->Statements()[2], "nome"), "Text Text 'usp_R065_Cupons'");
    EXPECT_EQ(Params(l.kova.db->Statements()[3]),
              (Lines{"marca Text Text 'OBJECT_ID('dbo.NotasCanceladasContingencia') IS NOT NULL'",
                     "nome Text Text 'dbo.usp_R065_Cupons'"}));
    // The CREATE statement is the embedded UspR065Cupons resource, unchanged.
    EXPECT_EQ(l.kova.db->Statements()[5].text, std::string(plat::GetResource("UspR065Cupons")));
    EXPECT_EQ(l.log, (Lines{"Substituindo a usp_R065_Cupons da base BORVEN_X pela versao do utilitario...",
                            "Criando a procedure usp_R065_Cupons na base BORVEN_X do Kova...",
                            "Relatorio 65 pela usp_R065_Cupons (base BORVEN_X)."}));
}

// A non-zero marker position, such as 812, keeps the existing procedure. No DROP or CREATE is
// sent.
TEST(Relatorio65, VersaoAtualEhMantida) {
    Leitor l;
    l.Banco("borven9").Existe(false).Existe(true).kova.Linha({"Posicao"}, {812});
    l.Listar();
    EXPECT_EQ(l.Primeiras(), (Lines{"SELECT DB_NAME() AS Banco", kExisteProc, kExisteProc, kMarca, "EXEC dbo.usp_R065_Cupons"}));
}

// For KOVA no marker is checked. An existing usp_R065_Cupons is used as it is, and a missing one
// is created.
TEST(Relatorio65, OutraBaseMantemQualquerVersaoEInstalaQuandoFalta) {
    Leitor antiga;
    antiga.Banco("KOVA").Existe(true);
    antiga.Listar();
    EXPECT_EQ(antiga.Primeiras(), (Lines{"SELECT DB_NAME() AS Banco", kExisteProc, "EXEC dbo.usp_R065_Cupons"}));

    Leitor nova;
    nova.Banco("KOVA").Existe(false);
    nova.Listar();
    EXPECT_EQ(nova.Primeiras(), (Lines{"SELECT DB_NAME() AS Banco", kExisteProc, kCreate, "EXEC dbo.usp_R065_Cupons"}));
    EXPECT_EQ(nova.log, (Lines{"Criando a procedure usp_R065_Cupons na base KOVA do Kova...",
                               "Relatorio 65 pela usp_R065_Cupons (base KOVA)."}));
}

// The own procedure receives dates as DateTime with the time of day dropped, so 2024-05-31 18:00
// is sent as 2024-05-31 00:00:00.000. An unset store list is sent as ''.
TEST(Relatorio65, ChamadaDaProcedurePropria) {
    Leitor l;
    l.Banco("KOVA").Existe(true);
    TZarpelModeloKovaRelatorio65Params p;
    p.DataInicial(plat::EncodeDateTime(2024, 5, 1, 10, 0, 0, 0)).DataFinal(plat::EncodeDateTime(2024, 5, 31, 18, 0, 0, 0));
    p.FiltrarSAT(true).ExibirLoja(true).UsarDataOperacao(2).FiltrarInutilizadas(true);
    l.Listar(p);
    const auto& exec = l.kova.db->Statements()[2];
    // The parameter @UsarDataOperaco is spelled as the script declares it.
    EXPECT_EQ(exec.lines,
              (Lines{"EXEC dbo.usp_R065_Cupons", "  @ListaLojas = :listaLojas,", "  @DataInicial = :dataInicial,",
                     "  @DataFinal = :dataFinal,", "  @ExibirLoja = :exibirLoja,", "  @ExibirDataCaixa = :exibirDataCaixa,",
                     "  @ExibirPeriodo = :exibirPeriodo,", "  @ExibirNumeroCaixa = :exibirNumeroCaixa,", "  @FiltrarECF = :filtrarEcf,",
                     "  @FiltrarPED = :filtrarPed,", "  @FiltrarCNFM = :filtrarCnfm,", "  @FiltrarNFe = :filtrarNfe,",
                     "  @FiltrarNFeSemProtocolo = :filtrarNfeSemProtocolo,", "  @FiltrarNFCe = :filtrarNfce,",
                     "  @FiltrarAssinadas = :filtrarAssinadas,", "  @FiltrarSAT = :filtrarSat,",
                     "  @UsarDataOperaco = :usarDataOperacao,", "  @FiltrarInutilizadas = :filtrarInutilizadas"}));
    EXPECT_EQ(Params(exec),
              (Lines{"listaLojas Text Text ''", "dataInicial DateTime DateTime 2024-05-01 00:00:00.000",
                     "dataFinal DateTime DateTime 2024-05-31 00:00:00.000", "exibirLoja Boolean Integer 1",
                     "exibirDataCaixa Boolean Integer 0", "exibirPeriodo Boolean Integer 0", "exibirNumeroCaixa Boolean Integer 0",
                     "filtrarEcf Boolean Integer 0", "filtrarPed Boolean Integer 0", "filtrarCnfm Boolean Integer 0",
                     "filtrarNfe Boolean Integer 0", "filtrarNfeSemProtocolo Boolean Integer 0", "filtrarNfce Boolean Integer 0",
                     "filtrarAssinadas Boolean Integer 0", "filtrarSat Boolean Integer 1", "usarDataOperacao Integer Integer 2",
                     "filtrarInutilizadas Boolean Integer 1"}));
}

// Two rows exercise the mapping. The first has typed values, and the second has numbers and flags
// as text and NULLs.
TEST(Relatorio65, LinhasDoRelatorio) {
    Leitor propria;
    propria.Banco("KOVA").Existe(true);
    propria.kova.db->Respond(plat::db::ResultSetData{
        {"Loja", "DataCaixaOperacao", "Período", "Nº Caixa", "NumeroCupom", "COO", "NumeroSerieNotaFiscal", "ValorTotal",
         "PROTOCOLO", "CHAVE", "StatusNFCe", "MotivoRejeicaoNFCe", "NumNFCe", "NFCe", "SAT", "ChaveVenda"},
        {{1, "2024-05-10 00:00:00.000", 2, 3, 12, 1234.0, "1", 51.25, "135", " 3524 ", "EMISSAO NORMAL AUTORIZADA", nullptr,
          "1234", 1, 0, "CV"},
         {"2", nullptr, "1.9", nullptr, nullptr, "12.5", nullptr, "7.75", nullptr, nullptr, nullptr, nullptr, nullptr, " 1 ",
          "2", nullptr}}});
    const auto linhas = propria.Listar();
    ASSERT_EQ(linhas.size(), 2u);
    const auto& a = linhas[0];
    EXPECT_EQ(a.Loja(), 1);
    EXPECT_EQ(a.DataCaixaOperacao(), plat::EncodeDate(2024, 5, 10));
    EXPECT_EQ(a.Periodo(), 2);
    EXPECT_EQ(a.NumeroCaixa(), 3);
    EXPECT_EQ(a.NumeroCupom(), 12);
    EXPECT_DOUBLE_EQ(a.Coo(), 1234);
    EXPECT_EQ(a.SerieNotaFiscal(), "1");
    EXPECT_DOUBLE_EQ(a.ValorTotal(), 51.25);
    // Surrounding spaces are dropped from the key, so " 3524 " becomes "3524".
    EXPECT_EQ(a.Chave(), "3524");  // trimmed
    EXPECT_EQ(a.Protocolo(), "135");
    EXPECT_EQ(a.StatusNFCe(), "EMISSAO NORMAL AUTORIZADA");
    EXPECT_TRUE(a.NFCe());
    EXPECT_FALSE(a.SAT());
    EXPECT_EQ(a.ChaveVenda(), "CV");
    // For example, "1.9" gives period 1, a NULL date gives 0, " 1 " reads as true for NFCe, and
    // "2" reads as false for SAT.
    const auto& b = linhas[1];  // numbers and flags as text, NULLs as defaults
    EXPECT_EQ(b.Loja(), 2);
    EXPECT_EQ(b.DataCaixaOperacao(), 0);
    EXPECT_EQ(b.Periodo(), 1);
    EXPECT_DOUBLE_EQ(b.Coo(), 12.5);
    EXPECT_DOUBLE_EQ(b.ValorTotal(), 7.75);
    EXPECT_TRUE(b.NFCe());
    EXPECT_FALSE(b.SAT());
    EXPECT_EQ(b.MotivoRejeicaoNFCe(), "");

    // The web procedure's column names, such as "Data Caixa" and "Valor Total", fill the same
    // fields.
    Leitor web;
    web.Banco("BORVEN").Existe(true);
    web.kova.db->Respond(plat::db::ResultSetData{{"Loja", "Data Caixa", "Nº Cupom", "Num_Serie_NF", "Valor Total"},
                                                 {{4, "2024-05-11 00:00:00.000", 8, "2", 9.5}}});
    const auto w = web.Listar();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].DataCaixaOperacao(), plat::EncodeDate(2024, 5, 11));
    EXPECT_EQ(w[0].NumeroCupom(), 8);
    EXPECT_EQ(w[0].SerieNotaFiscal(), "2");
    EXPECT_DOUBLE_EQ(w[0].ValorTotal(), 9.5);
    EXPECT_EQ(w[0].Chave(), "");  // absent: the default

    // A result without the date column must raise an error instead of giving "no error".
    Leitor semData;
    semData.Banco("KOVA").Existe(true);
    semData.kova.db->Respond(plat::db::ResultSetData{{"Loja"}, {{1}}});
    EXPECT_NE(fakes::MessageOf([&] { semData.Listar(); }), "no error");  // the date column is required
}

TEST(Relatorio65, ScriptDaProcedure) {
    const std::string script(plat::GetResource("UspR065Cupons"));
    // The script must begin with CREATE PROCEDURE at the very first character.
    EXPECT_EQ(script.rfind("CREATE PROCEDURE [dbo].[usp_R065_Cupons]", 0), 0u);  // no byte-order mark before it
    // The script carries the version marker that the CHARINDEX search looks for.
    EXPECT_NE(script.find(std::string(pos::kMarcaVersao)), std::string::npos);
    EXPECT_NE(script.find("@UsarDataOperaco INT = 0"), std::string::npos);
    EXPECT_NE(script.find("Um dos parâmetros de indicação obrigatória não foi recebido pela rotina. Procedimento abortado."),
              std::string::npos);
    EXPECT_NE(script.find("O intervalo de datas recebido pela rotina não é válido. Procedimento abortado."), std::string::npos);
    // The script is sent as one batch, so no line may be a GO separator.
    for (const auto& linha : plat::Split(script, '\n')) EXPECT_NE(plat::Trim(linha), "GO");  // one batch
    // the period ends before the midnight after its last day, not at 23:59:59
    EXPECT_NE(script.find("DATEADD(DAY, 1, CAST(@DataFinal AS DATETIME))"), std::string::npos);
    // The end of the period must not be made by adding 86399 seconds.
    EXPECT_EQ(script.find("86399"), std::string::npos);
    // No :name in the script may be taken for a bound parameter, so its text is sent unchanged.
    EXPECT_TRUE(plat::db::ParseNamedParams(script).names.empty());  // sent as it is, nothing taken for a parameter
    // note numbers become text through an integer, never in a float's exponent form
    for (const char* numero : {"CAST(CAST(E.NumeroNFCe AS BIGINT) AS NVARCHAR(40))", "CAST(CAST(NC.NumeroNota AS BIGINT) AS NVARCHAR(40))",
                               "CAST(CAST(NI.NumeroNotaInicial AS BIGINT) AS NVARCHAR(20))",
                               "CAST(CAST(NI.NumeroNotaFinal AS BIGINT) AS NVARCHAR(20))", "CAST(CAST(E.COO AS BIGINT) AS NVARCHAR(40))"})
        EXPECT_NE(script.find(numero), std::string::npos) << numero;
}

// The SQLite report over the demonstration month gives the procedure's columns and rows.
TEST(Relatorio65, ConsultaSqliteDaDemonstracao) {
    // This runs the SQLite version of the report over the demonstration month. The log names the
    // base KOVA_DEMO.
    testing_pos::KovaDemo demo;
    const int64_t vendas = demo.Kova("select count(*) from CapaVenda");
    TZarpelModeloKovaRelatorio65Params p;
    p.DataInicial(demo.Inicio()).DataFinal(demo.Fim());
    auto listar = [&](const TZarpelModeloKovaRelatorio65Params& params) {
        return NewDAOKovaRelatorio65(demo.Components())->Listar(params);
    };
    const auto linhas = listar(p);
    EXPECT_TRUE(demo.Logou("Relatorio 65 pela usp_R065_Cupons (base KOVA_DEMO)."));
    // every sale, the cancelled account and the note cancelled in contingency
    ASSERT_EQ(static_cast<int64_t>(linhas.size()), vendas + 2);
    int nfce = 0, canceladas = 0, contingencia = 0;
    for (const auto& l : linhas) {
        if (l.StatusNFCe() == "EMISSAO NORMAL AUTORIZADA" || l.StatusNFCe() == "CONTINGENCIA PENDENTE") {
            ++nfce;
            EXPECT_TRUE(l.NFCe());
            EXPECT_EQ(l.Chave().size(), 44u);
            // The NFC-e number equals the COO written as an integer, with no decimals.
            EXPECT_EQ(l.NumNFCe(), std::to_string(static_cast<int64_t>(l.Coo())));
            EXPECT_GT(l.ValorTotal(), 0);
            EXPECT_EQ(l.Loja(), 1);
            EXPECT_EQ(l.NumeroCaixa(), 1);
            EXPECT_GE(l.DataCaixaOperacao(), demo.Inicio());
            EXPECT_EQ(demo.Kova("select count(*) from CapaVenda where ChaveVenda = :t", l.ChaveVenda()), 1);
        }
        if (l.StatusNFCe() == "CANCELADA") ++canceladas;
        if (l.StatusNFCe() == "CANCELADA - PRIMEIRA NOTA EM CONTINGÊNCIA") {
            ++contingencia;
            EXPECT_DOUBLE_EQ(l.ValorTotal(), 0);
            EXPECT_EQ(l.NumNFCe(), "999001");
        }
    }
    EXPECT_EQ(nfce, vendas);
    EXPECT_EQ(canceladas, 1);
    EXPECT_EQ(contingencia, 1);

    // filters keep the sale rows that match; the rows of their own come whatever the filters
    auto sat = p;
    sat.FiltrarSAT(true);
    EXPECT_EQ(listar(sat).size(), 2u);
    auto nfceFiltro = p;
    nfceFiltro.FiltrarNFCe(true);
    EXPECT_EQ(static_cast<int64_t>(listar(nfceFiltro).size()), vendas + 2);
    // store lists
    auto lojas = p;
    // Spaces and empty items in the store list are tolerated. A list without store 1 leaves
    // nothing, the two rows of the report's own included.
    lojas.ListaLojas(" 1 ,, 7");
    EXPECT_EQ(static_cast<int64_t>(listar(lojas).size()), vendas + 2);
    lojas.ListaLojas("7");
    EXPECT_TRUE(listar(lojas).empty());
    // a period that ends before it starts
    auto invertido = p;
    // A start after the end raises the procedure's message about an invalid date range.
    invertido.DataInicial(demo.Fim()).DataFinal(demo.Inicio());
    EXPECT_EQ(fakes::MessageOf([&] { listar(invertido); }),
              "O intervalo de datas recebido pela rotina não é válido. Procedimento abortado.");
    // a payment in the last second of the last day, past its full second, is in the period
    const std::string chaveVenda =
        testing_pos::KovaDemo::Scalar(demo.Kova(), "select ChaveVenda from CapaVenda order by NumeroNota limit 1").AsString();
    const plat::TDateTime dia =
        testing_pos::KovaDemo::Scalar(demo.Kova(), "select [Data Caixa] from Caixa where ChaveVenda = :t", chaveVenda).AsDateTime();
    // The sale's cash date is moved to 23:59:59.500 on its own day. Listing that single day must
    // still find it, because the period runs up to the next midnight.
    auto q = demo.Kova()->NewQuery();
    q->Add("update Caixa set [Data Caixa] = :d where ChaveVenda = :t")
        .ParamDateTime("d", dia + plat::EncodeTime(23, 59, 59, 500))
        .ParamText("t", chaveVenda);
    q->ExecSQL();
    auto ultimoDia = p;
    ultimoDia.DataInicial(dia).DataFinal(dia);
    bool achou = false;
    for (const auto& l : listar(ultimoDia)) achou = achou || l.ChaveVenda() == chaveVenda;
    EXPECT_TRUE(achou);
}
