// The three-source period comparison over a small month written for each case: a local SQLite
// file, a point-of-sale SQLite file read through the "Relatório 65" query and the loopback cloud.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/controller.h"
#include "core/data/esquema_sqlite.h"
#include "core/program_folder.h"
#include "fakes/error_message.h"
#include "fakes/qor_cloud.h"
#include "platform/db/sqlite.h"
#include "platform/format.h"
#include "platform/text.h"
#include "pos/esquema_sqlite.h"

namespace {

// Lowercase id written into local rows and cloud notes; Executar upper-cases it before giving it
// to the service.
constexpr const char* kEmpresa = "8b0f6a3c-2d4e-4f51-9a7b-1c2d3e4f5a6b";
constexpr const char* kCnpj = "18456392000163";
constexpr const char* kOutroCnpj = "07539168000119";

// A 44-character key of the month for the issuer, series, number and issuing form.
std::string Chave(int numero, int serie = 1, const std::string& cnpj = kCnpj, int tpEmis = 1) {
    // Lengths add up to 44: 6 fixed, 14 CNPJ, 2, series 3, number 9, form 1, 8 and 1. The number
    // therefore starts at offset 25, where NumeroDaChave reads it.
    return "3526" + std::string("03") + cnpj + "65" + plat::ZeroFill(std::to_string(serie), 3) +
           plat::ZeroFill(std::to_string(numero), 9) + std::to_string(tpEmis) + "12345678" + "9";
}

// Every test date falls in March 2026, at 10:00 unless another hour is given.
plat::TDateTime Dia(int d, int hora = 10) { return plat::EncodeDateTime(2026, 3, d, hora, 0, 0, 0); }

// A row of the local nfce_notaeletronica table. The defaults give an authorised production note of
// 10 on day 5, in series 1 and with no contingency key.
struct NotaLocal {
    NotaLocal(std::string chave_, double valor_ = 10, int dia_ = 5, std::string situacao_ = "AUTORIZADA",
              std::string ambiente_ = "PRODUCAO", std::string chaveContingencia_ = {}, int serie_ = 1)
        : chave(std::move(chave_)), valor(valor_), dia(dia_), situacao(std::move(situacao_)),
          ambiente(std::move(ambiente_)), chaveContingencia(std::move(chaveContingencia_)), serie(serie_) {}
    std::string chave;
    double valor;
    int dia;
    std::string situacao, ambiente, chaveContingencia;
    int serie;
};

// A point-of-sale sale. Kova writes each one as a Caixa row and an [Ecf Log] row joined by a
// generated sale key.
struct Venda {
    // nfce: 0 for a sale that is no NFC-e; status: 1 authorised, 2 pending contingency
    Venda(std::string chave_, double valor_ = 10, int dia_ = 5, int nfce_ = 1, int status_ = 1)
        : chave(std::move(chave_)), valor(valor_), dia(dia_), nfce(nfce_), status(status_) {}
    std::string chave;
    double valor;
    int dia, nfce, status;
};

// A cloud note; only "snAutorizada" counts, as the tests with other situations show.
struct NotaQor {
    NotaQor(std::string chave_, double valor_ = 10, int dia_ = 5, std::string situacao_ = "snAutorizada")
        : chave(std::move(chave_)), valor(valor_), dia(dia_), situacao(std::move(situacao_)) {}
    std::string chave;
    double valor;
    int dia;
    std::string situacao;
};

// Each test writes rows into the three sources and then calls Executar. Executar stores the
// company and the configuration, builds a fresh controller that logs into `log`, and runs March
// 2026.
class CompararRelatorio65Test : public ::testing::Test {
protected:
    testing_app::ProgramFolder folder;
    fakes::QorCloud cloud;
    std::shared_ptr<IZarpelController> controller;
    std::vector<std::string> log;
    // The numDocumento written for the company on every Executar, which is where the CNPJ filter
    // comes from. Tests change it before running.
    std::string documento = kCnpj;
    // When false, the configuration names a report base that SetUp never created, so the report
    // source fails.
    bool comKova = true;

    // Creates both SQLite files with their schemas. The single Lojas row with code 1 matches the
    // store 1 that every point-of-sale row uses.
    void SetUp() override {
        local_ = plat::db::NewSqliteConnection(folder / "local.sqlite", 0, plat::db::SqliteOpenMode::CreateIfMissing);
        app::data::CriarTabelasLocaisSqlite(*local_);
        kova_ = plat::db::NewSqliteConnection(folder / "KOVA_T.sqlite", 0, plat::db::SqliteOpenMode::CreateIfMissing);
        pos::CriarTabelasKovaSqlite(*kova_);
        Exec(*kova_, "insert into Lojas ([Código Loja]) values (1)");
    }

    static void Exec(plat::db::Connection& db, const std::string& sql) {
        auto q = db.NewQuery();
        q->Add(sql);
        q->ExecSQL();
    }

    // The id is a braced counter shared with Kova, so ids never repeat within a test. The note
    // number is read back from the key.
    void Local(const NotaLocal& n) {
        auto q = local_->NewQuery();
        q->Add("insert into nfce_notaeletronica (id, idEmpresa, ambiente, serie, numeroNota, dataEmissao, valorTotal,")
            .Add("  situacao, chaveEletronica, chaveContingencia)")
            .Add("values (:id, :empresa, :ambiente, :serie, :numero, :data, :valor, :situacao, :chave, :contingencia)")
            .ParamText("id", "{" + std::to_string(++linhas_) + "}")
            .ParamText("empresa", kEmpresa)
            .ParamText("ambiente", n.ambiente)
            .ParamText("serie", std::to_string(n.serie))
            .ParamFloat("numero", NumeroDaChave(n.chave))
            .ParamDateTime("data", Dia(n.dia))
            .ParamFloat("valor", n.valor)
            .ParamText("situacao", n.situacao)
            .ParamText("chave", n.chave)
            .ParamText("contingencia", n.chaveContingencia);
        q->ExecSQL();
    }

    // A sale of the point of sale: its payment and its fiscal header, as the report reads them.
    void Kova(const Venda& v) {
        // The same generated key goes into Caixa.ChaveVenda and [Ecf Log].ChaveVenda, which ties
        // the payment to its fiscal header.
        const std::string chaveVenda = "venda-" + std::to_string(++linhas_);
        auto q = kova_->NewQuery();
        q->Add("insert into Caixa (Loja, [Data Operação], [Data Caixa], [Data Movimento], Sangria, Repique, Setor,")
            .Add("  [Crédito Pendura], Sinal, [Valor Total], [Valor Maior], ChaveVenda, [Nº Caixa], [Nº Cupom], COO,")
            .Add("  Período, [Nº Fechamento], SAT, NFCe)")
            .Add("values (1, :data, :dia, :dia, 0, 0, 'BALCAO', 0, 0, :valor, 0, :venda, 1, 0, :coo, 1, 1, 0, :nfce)")
            .ParamDateTime("data", Dia(v.dia))
            .ParamDateTime("dia", plat::DateOf(Dia(v.dia)))
            .ParamFloat("valor", v.valor)
            .ParamText("venda", chaveVenda)
            .ParamFloat("coo", NumeroDaChave(v.chave))
            .ParamInteger("nfce", v.nfce);
        q->ExecSQL();
        q->Add("insert into [Ecf Log] (ChaveVenda, [Nº Loja], chave_nfe, NFCe, SAT, StatusNFCe, COO, Num_Serie_NF,")
            .Add("  [Total Documento], Cancelado)")
            .Add("values (:venda, 1, :chave, :nfce, 0, :status, :coo, '1', :valor, 'N')")
            .ParamText("venda", chaveVenda)
            .ParamText("chave", v.chave)
            .ParamInteger("nfce", v.nfce)
            .ParamInteger("status", v.status)
            .ParamFloat("coo", NumeroDaChave(v.chave))
            .ParamFloat("valor", v.valor);
        q->ExecSQL();
    }

    // A note cancelled in contingency, a row of the report's own.
    void KovaCanceladaEmContingencia(const std::string& chave) {
        // Always day 6, value 10 and store 1. The test that uses it expects this row in the
        // report's line count but not among the counted notes.
        auto q = kova_->NewQuery();
        q->Add("insert into NotasCanceladasContingencia (NumeroRecibo, NumeroNota, DataRecibo, ChaveSefaz, CodigoLoja,")
            .Add("  Motivo, Valor, NumeroCaixa, SerieNota)")
            .Add("values ('135', :numero, :data, :chave, 1, 'CANCELADA POR DESISTENCIA', 10, 1, '1')")
            .ParamFloat("numero", NumeroDaChave(chave))
            .ParamDateTime("data", Dia(6))
            .ParamText("chave", chave);
        q->ExecSQL();
    }

    void Qor(const NotaQor& n) {
        fakes::NotaNuvem nota;
        nota.idEmpresa = kEmpresa;
        // Builds the cloud's JSON note with an ISO date-time, numbered from the key like the other
        // sources.
        nota.nota = {{"numeroNota", NumeroDaChave(n.chave)},
                     {"serie", "1"},
                     {"dataEmissao", plat::FormatDateTime("yyyy-mm-dd'T'hh:nn:ss", Dia(n.dia))},
                     {"valorTotal", n.valor},
                     {"situacao", n.situacao},
                     {"chaveEletronica", n.chave}};
        cloud.AdicionarNota(nota);
    }

    // The same note in the three sources.
    void NasTres(const std::string& chave, double valor, int dia = 5) {
        // Same key, value and day in local, point of sale and cloud, so the three sources agree on
        // it.
        Local({chave, valor, dia});
        Kova({chave, valor, dia});
        Qor({chave, valor, dia});
    }

    // Reads the nine digits at offset 25. Chave(30) holds "000000030" there, which gives 30.
    static double NumeroDaChave(const std::string& chave) { return std::stod(chave.substr(25, 9)); }

    // Runs the comparison of March 2026 as the comparison window asks for it.
    std::shared_ptr<IZarpelServiceCompararRelatorio65> Executar(const std::string& serie = "",
                                                                std::optional<TZarpelModeloKovaRelatorio65Params> p = {},
                                                                const std::string& empresa = kEmpresa) {
        // "insert or replace" lets repeated runs in one test swap the document without a
        // duplicate-id failure.
        Exec(*local_, "insert or replace into velquarine_empresa (id, nome, numDocumento) values ('" +
                          std::string(kEmpresa) + "', 'Padaria Bom Sabor', '" + documento + "')");
        folder.Config(plat::Format(
            R"({"DatabaseSQLiteFile": "local.sqlite", "DatabaseAliasKova": "%s", "VelquarineCloud": "%s"})",
            comKova ? "KOVA_T" : "KOVA_AUSENTE", cloud.BaseUrl()));
        // Drops the shared resources instance before a new controller is built. Each run then
        // starts from the configuration written just above.
        TZarpelResources::ReleaseInstance();
        controller = TZarpelController::New();
        controller->Components()->Log()->OnLog([this](const std::string& t) { log.push_back(t); });
        // The default window is 1 to 31 March by operation date with the NFC-e filter on. The
        // first log line then names "Data Operacao".
        if (!p) {
            p.emplace();
            p->DataInicial(plat::EncodeDate(2026, 3, 1)).DataFinal(plat::EncodeDate(2026, 3, 31)).UsarDataOperacao(1).FiltrarNFCe(true);
        }
        auto s = controller->Service()->CompararRelatorio65();
        s->IdEmpresa(plat::UpperAscii(empresa))->Ambiente(taProducao)->Parametros(*p)->Serie(serie);
        s->Executar();
        return s;
    }

    // Returns the log from the first line equal to inicio through the end, or empty when no line
    // matches.
    std::vector<std::string> LogDesde(const std::string& inicio) const {
        for (std::size_t i = 0; i < log.size(); ++i)
            if (log[i] == inicio) return std::vector<std::string>(log.begin() + static_cast<long>(i), log.end());
        return {};
    }

    struct Presencas {
        std::string chave;
        // Presence of a key in Lantero (local), in the report (Kova) and in the cloud, in the
        // order Lista fills them.
        TZarpelKovaPresencaFonte l, r, q;
        bool operator==(const Presencas&) const = default;
    };
    static std::vector<Presencas> Lista(const TZarpelModeloKovaDivergenciaR65Lista& divergencias) {
        std::vector<Presencas> out;
        for (const auto& d : divergencias) out.push_back({d.ChaveEletronica(), d.NoLantero(), d.NoRelatorio65(), d.NoQor()});
        return out;
    }

private:
    // Kept open for the fixture's life so the helpers can insert rows before any run.
    std::shared_ptr<plat::db::Connection> local_, kova_;
    int linhas_ = 0;
};

TEST_F(CompararRelatorio65Test, TresFontesQueFechamComOsPassosNoLog) {
    // Days 2, 10 and 31 reach both ends of the month. The total is 1000.5 + 200.25 + 34 = 1234.75
    // in each source.
    NasTres(Chave(1), 1000.5, 2);
    NasTres(Chave(2), 200.25, 10);
    NasTres(Chave(3), 34, 31);
    // A cancelled note and a contingency note exist only in the cloud. Since they are not
    // authorised, they leave its count at 3.
    Qor({Chave(4), 50, 6, "snCancelada"});     // the cloud's other situations do not count
    Qor({Chave(5), 60, 7, "snContingencia"});
    auto s = Executar();

    const std::vector<std::string> esperado = {
        "Conferencia de 01/03/2026 a 31/03/2026 (ambiente PRODUCAO), pela Data Operacao do Kova.",
        "Consultando as NFC-e autorizadas no Lantero local...",
        "  NFC-e Lantero (banco local): 3 nota(s), total R$ 1.234,75.",
        "Consultando o Relatorio 65 no Kova (usp_R065_Cupons)...",
        "Relatorio 65 pela usp_R065_Cupons (base KOVA_T).",
        "  Relatorio 65 (Kova): 3 nota(s), total R$ 1.234,75.",
        "Consultando as notas autorizadas no QOR (ate 2 min se a nuvem nao responder)...",
        "  QOR (nuvem): 3 nota(s), total R$ 1.234,75.",
        "As tres fontes fecham no periodo.",
    };
    EXPECT_EQ(log, esperado);
    EXPECT_TRUE(s->Divergencias().empty());
    const TZarpelModeloKovaComparativoR65& r = s->Resumo();
    EXPECT_TRUE(r.Fechado());
    EXPECT_EQ(r.QuantidadeLinhasR65(), 3);
    EXPECT_EQ(r.Relatorio65().Observacao(), "3 linha(s) no relatorio, incluindo canceladas, inutilizadas e nao-NFC-e");
    for (int f = 0; f < 3; ++f) {
        EXPECT_TRUE(r.Fonte(f).Consultada()) << f;
        EXPECT_EQ(r.Fonte(f).Quantidade(), 3) << f;
        EXPECT_NEAR(r.Fonte(f).Total(), 1234.75, 1e-9) << f;
    }

    // one listing of the company's notes of the period, in production
    std::vector<fakes::RequisicaoNuvem> listagens;
    // Keeps only the GET requests that list the company's NFC-e, which must be one request for the
    // whole period.
    for (const auto& req : cloud.Requisicoes())
        if (req.method == "GET" && req.DecodedPath().find("/nfce/v1/empresa/") != std::string::npos) listagens.push_back(req);
    ASSERT_EQ(listagens.size(), 1u);
    EXPECT_EQ(listagens[0].DecodedPath(), std::string("/nfce/v1/empresa/") + kEmpresa + "/nfce");
    EXPECT_EQ(listagens[0].QueryParam("dataEmissaoInicio"), "2026-03-01");
    EXPECT_EQ(listagens[0].QueryParam("dataEmissaoFim"), "2026-03-31");
    EXPECT_EQ(listagens[0].Header("ambiente"), "taProducao");

    // a second run starts from a clean state
    log.clear();
    // A rerun on the same service gives the same count, not six, and the same verdict.
    s->Executar();
    EXPECT_EQ(s->Resumo().Lantero().Quantidade(), 3);
    EXPECT_EQ(log.back(), "As tres fontes fecham no periodo.");
}

// Two sources that each lack a different key of the same value close by counts and totals; the
// keys still show, by key, and the verdict counts them instead of closing the period.
TEST_F(CompararRelatorio65Test, ContagensQueFechamNaoEscondemChavesFaltantes) {
    // Each source has two notes totalling 30: local 10+20, report 10+20 (Chave(30)) and cloud
    // 10+20. Counts and totals close while keys 30 and 40 diverge.
    NasTres(Chave(50), 10);
    Local({Chave(40), 20});
    Qor({Chave(40), 20});
    Kova({Chave(30), 20});
    auto s = Executar();

    EXPECT_TRUE(s->Resumo().Fechado());
    using P = Presencas;
    // Listed in key order; Chave(30) sorts before Chave(40) because the zero-filled number is the
    // only part that differs.
    const std::vector<P> esperado = {
        {Chave(30), pfAusente, pfPresente, pfAusente},
        {Chave(40), pfPresente, pfAusente, pfPresente},
    };
    ASSERT_EQ(Lista(s->Divergencias()), esperado);
    EXPECT_EQ(s->Divergencias()[0].Diagnostico(),
              "Ausente no Lantero: base local recriada, outro ambiente ou nota de outro periodo.");
    EXPECT_EQ(s->Divergencias()[1].Diagnostico(), "Autorizada no Lantero e ausente no Relatorio 65: importar no Kova.");
    // The number, value and series of a divergence come from the note itself, here the report's 30
    // with value 20.
    EXPECT_DOUBLE_EQ(s->Divergencias()[0].NumeroNota(), 30);
    EXPECT_DOUBLE_EQ(s->Divergencias()[0].ValorTotal(), 20);
    EXPECT_EQ(s->Divergencias()[0].Serie(), "1");
    EXPECT_EQ(log.back(), "2 chave(s) nao aparecem nas tres fontes.");
}

TEST_F(CompararRelatorio65Test, DivergenciasSaemEmOrdemDeChaveACadaExecucao) {
    // the data of a key come from the first source that counted it
    for (int n : {907, 15, 433, 78, 250, 6, 999, 120}) Local({Chave(n), 1.0 * n});
    for (int n : {5, 300, 77}) Qor({Chave(n), 3.0 * n});
    auto s = Executar();
    std::vector<std::string> chaves;
    for (const auto& d : s->Divergencias()) chaves.push_back(d.ChaveEletronica());
    std::vector<std::string> ordenadas = chaves;
    std::sort(ordenadas.begin(), ordenadas.end());
    ASSERT_EQ(chaves.size(), 11u);
    // Zero-filled numbers at a fixed offset make the key order equal the numeric order, whatever
    // the insertion order.
    EXPECT_EQ(chaves, ordenadas);
    s->Executar();
    std::vector<std::string> deNovo;
    for (const auto& d : s->Divergencias()) deNovo.push_back(d.ChaveEletronica());
    EXPECT_EQ(deNovo, chaves);
    // The smallest key is Chave(5), which only the cloud has, with value 3 × 5 = 15.
    EXPECT_DOUBLE_EQ(s->Divergencias().front().ValorTotal(), 15);  // Chave(5) of the cloud
}

TEST_F(CompararRelatorio65Test, FiltroDeSerie) {
    // Four local notes, each in its own series 1, 2, 11 and 12, with the series also inside the
    // key.
    for (int serie : {1, 2, 11, 12}) Local({Chave(100 + serie, serie), 1, 5, "AUTORIZADA", "PRODUCAO", "", serie});
    struct Caso {
        const char* filtro;
        int notas;
        const char* linha;  // the log's line about the series, empty when none
    };
    // Commas and semicolons both separate entries, and blank entries are dropped. Each entry is
    // zero-filled to three digits, so "0011" stays four characters and matches none of the four
    // notes.
    const Caso casos[] = {
        {"11, 12", 2, "Somente a(s) serie(s) 011, 012."},
        {"1;2", 2, "Somente a(s) serie(s) 001, 002."},
        {" ; 2 ,", 1, "Somente a(s) serie(s) 002."},
        {"", 4, ""},
        {"0011", 0, "Somente a(s) serie(s) 0011."},
    };
    for (const Caso& c : casos) {
        log.clear();
        auto s = Executar(c.filtro);
        EXPECT_EQ(s->Resumo().Lantero().Quantidade(), c.notas) << c.filtro;
        const bool temLinha = std::find(log.begin(), log.end(), std::string(c.linha)) != log.end();
        EXPECT_EQ(temLinha, *c.linha != 0) << c.filtro;
    }
    // Filling only lengthens entries shorter than three characters; "4444" is kept as it is.
    EXPECT_EQ(TZarpelServiceCompararRelatorio65::SeriesDoFiltro("1, 22;333,4444"),
              (std::vector<std::string>{"001", "022", "333", "4444"}));
}

// Only the company's keys count: its CNPJ in the key, compared by its letters and digits, so a
// document stored with punctuation still separates the companies.
TEST_F(CompararRelatorio65Test, FiltroDaEmpresaPeloCnpjDaChave) {
    NasTres(Chave(1), 10);
    // Keys of another CNPJ in each source, plus a local key one character short, all fall outside
    // the company filter.
    Local({Chave(2, 1, kOutroCnpj), 99});
    Kova({Chave(3, 1, kOutroCnpj), 99});
    Qor({Chave(4, 1, kOutroCnpj), 99});
    Local({Chave(5).substr(0, 43), 99});  // no key of 44 characters
    // The bare CNPJ, the punctuated one and the punctuated one with spaces must all select the
    // same notes.
    for (const char* doc : {kCnpj, "18.456.392/0001-63", " 18.456.392/0001-63 "}) {
        documento = doc;
        log.clear();
        auto s = Executar();
        EXPECT_TRUE(s->Divergencias().empty()) << doc;
        EXPECT_EQ(log.back(), "As tres fontes fecham no periodo.") << doc;
    }
    // Keeps letters and digits, upper-cased, so punctuation and case do not change the compared
    // document.
    EXPECT_EQ(TZarpelServiceCompararRelatorio65::DocumentoDasChaves("12.ABC.345/01de-35"), "12ABC34501DE35");

    // a company the local base lacks: every key of the right length counts
    log.clear();
    // An id with no company row leaves no document to filter by; the run warns about it as its
    // first log line.
    auto s = Executar("", std::nullopt, "00000000-0000-0000-0000-000000000000");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "Atencao: a empresa 00000000-0000-0000-0000-000000000000 nao foi encontrada na base local. Sem o "
                      "CNPJ a conferencia nao consegue separar as notas desta empresa.");
}

TEST_F(CompararRelatorio65Test, DocumentoQueNaoTemQuatorzeCaracteresNaoFiltra) {
    Kova({Chave(3, 1, kOutroCnpj), 99});
    Kova({Chave(4), 1});
    // A document that is not 14 characters long turns the company filter off, so the other CNPJ's
    // sale counts: 2 notes.
    documento = "123";  // no CNPJ of 14 characters: no company filter
    auto s = Executar();
    EXPECT_EQ(s->Resumo().Relatorio65().Quantidade(), 2);
}

TEST_F(CompararRelatorio65Test, ChaveDeContingenciaContaComoAAutorizada) {
    // Same number, but issuing form 9 in the contingency key, so the two keys differ.
    const std::string autorizada = Chave(7), contingencia = Chave(7, 1, kCnpj, 9);
    Local({autorizada, 25, 5, "AUTORIZADA", "PRODUCAO", contingencia});
    // Status 2 marks the sale as still pending under the offline key. The cloud also holds only
    // that key, yet both must match the local authorised note.
    Kova({contingencia, 25, 5, 1, 2});  // the sale still under the key printed offline
    Qor({contingencia, 25});
    auto s = Executar();
    EXPECT_TRUE(s->Divergencias().empty());
    EXPECT_EQ(s->Resumo().Relatorio65().Quantidade(), 1);
    EXPECT_EQ(s->Resumo().Qor().Quantidade(), 1);
    EXPECT_EQ(log.back(), "As tres fontes fecham no periodo.");
}

TEST_F(CompararRelatorio65Test, OQueNaoEhNotaAutorizadaNaoConta) {
    NasTres(Chave(1), 10);
    // A cancelled local note, a test-environment note, a non-NFC-e sale, a note cancelled in
    // contingency and a cloud error each stay out of the counts.
    Local({Chave(2), 10, 5, "CANCELADA"});
    Local({Chave(3), 10, 5, "AUTORIZADA", "HOMOLOGACAO"});
    Kova({Chave(4), 10, 5, 0});                 // not an NFC-e
    KovaCanceladaEmContingencia(Chave(5));
    Qor({Chave(6), 10, 5, "snErro"});
    TZarpelModeloKovaRelatorio65Params p;       // no report filter: every row comes
    // UsarDataOperacao(2) with no NFC-e filter switches the log to "Data Movimento". The report's
    // raw rows then include the non-NFC-e sale.
    p.DataInicial(plat::EncodeDate(2026, 3, 1)).DataFinal(plat::EncodeDate(2026, 3, 31)).UsarDataOperacao(2);
    auto s = Executar("", p);
    EXPECT_TRUE(s->Divergencias().empty());
    // Three raw report rows: the sale of Chave(1), the non-NFC-e sale and the contingency
    // cancellation. Only Chave(1) counts.
    EXPECT_EQ(s->Resumo().QuantidadeLinhasR65(), 3);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(s->Resumo().Fonte(f).Quantidade(), 1) << f;
    EXPECT_EQ(log[0], "Conferencia de 01/03/2026 a 31/03/2026 (ambiente PRODUCAO), pela Data Movimento do Kova.");
}

TEST_F(CompararRelatorio65Test, UmaChaveRepetidaContaUmaVezComOPrimeiroValor) {
    NasTres(Chave(1), 10);
    // The cloud's second note under Chave(1) is dropped; the first value, 10, is kept.
    Qor({Chave(1), 99});
    auto s = Executar();
    EXPECT_EQ(s->Resumo().Qor().Quantidade(), 1);
    EXPECT_DOUBLE_EQ(s->Resumo().Qor().Total(), 10);
}

TEST_F(CompararRelatorio65Test, FonteQueFalhaFicaNaoConsultadaEAsOutrasSeguem) {
    NasTres(Chave(1), 10);
    Local({Chave(2), 5});
    // With the report unreachable, its presence is unknown rather than absent, and the period
    // cannot close.
    comKova = false;
    auto s = Executar();

    const auto& r = s->Resumo();
    EXPECT_FALSE(r.Relatorio65().Consultada());
    EXPECT_FALSE(r.Relatorio65().Erro().empty());
    EXPECT_TRUE(r.Lantero().Consultada());
    EXPECT_TRUE(r.Qor().Consultada());
    EXPECT_FALSE(r.Fechado());
    EXPECT_TRUE(std::find(log.begin(), log.end(),
                          "  Relatorio 65 (Kova): nao foi possivel consultar - " + r.Relatorio65().Erro()) != log.end());
    using P = Presencas;
    // Chave(2) exists only locally; it is absent from the cloud and unknown in the report.
    ASSERT_EQ(Lista(s->Divergencias()), (std::vector<P>{{Chave(2), pfPresente, pfDesconhecida, pfAusente}}));
    EXPECT_EQ(s->Divergencias()[0].Diagnostico(), "Autorizada no Lantero e ausente no QOR: importar no QOR.");
    EXPECT_EQ(log.back(), "CONFERENCIA INCOMPLETA: Relatorio 65 (Kova) nao foi consultada. 1 chave(s) divergem entre as "
                          "fontes que responderam; o periodo NAO esta conferido.");
}

// The report and the cloud are read while the local base is; what each logs and raises still
// comes in the order of the sources, every source in its turn.
TEST_F(CompararRelatorio65Test, FontesQueFalhamJuntasSaemNoLogNaOrdem) {
    NasTres(Chave(1), 10);
    comKova = false;
    // Repeated three times so that an order which only sometimes holds would show as a failure.
    for (int vez = 0; vez < 3; ++vez) {
        // The scripted error is set again on each pass before the run.
        cloud.RoteirizarErro("GET", std::string("/nfce/v1/empresa/") + kEmpresa + "/nfce", 503, "Fora do ar");
        log.clear();
        auto s = Executar();
        const auto& r = s->Resumo();
        ASSERT_FALSE(r.Relatorio65().Erro().empty());
        EXPECT_EQ(r.Qor().Erro(), "Fora do ar");
        EXPECT_EQ(log, (std::vector<std::string>{
                           "Conferencia de 01/03/2026 a 31/03/2026 (ambiente PRODUCAO), pela Data Operacao do Kova.",
                           "Consultando as NFC-e autorizadas no Lantero local...",
                           "  NFC-e Lantero (banco local): 1 nota(s), total R$ 10,00.",
                           "Consultando o Relatorio 65 no Kova (usp_R065_Cupons)...",
                           "  Relatorio 65 (Kova): nao foi possivel consultar - " + r.Relatorio65().Erro(),
                           "Consultando as notas autorizadas no QOR (ate 2 min se a nuvem nao responder)...",
                           "  QOR (nuvem): nao foi possivel consultar - Fora do ar",
                           "CONFERENCIA INCOMPLETA: Relatorio 65 (Kova), QOR (nuvem) nao foi consultada. 0 chave(s) "
                           "divergem entre as fontes que responderam; o periodo NAO esta conferido.",
                       }))
            << vez;
    }
}

TEST_F(CompararRelatorio65Test, ErrosDaNuvem) {
    NasTres(Chave(1), 10);
    struct Caso {
        int status;
        std::string corpo;
        std::string mensagem;
    };
    // A JSON error body gives its message. An HTML page, an object without a list and a list of
    // strings all give the same "unexpected format" text.
    const Caso casos[] = {
        {500, R"({"message": "Servico indisponivel"})", "Servico indisponivel"},
        {200, "<html>manutencao</html>", "o QOR respondeu em formato inesperado (verifique autenticação e disponibilidade)."},
        {200, R"({"message": "lista?"})", "o QOR respondeu em formato inesperado (verifique autenticação e disponibilidade)."},
        {200, R"(["nota"])", "o QOR respondeu em formato inesperado (verifique autenticação e disponibilidade)."},
    };
    for (const Caso& c : casos) {
        cloud.Roteirizar({"GET", std::string("/nfce/v1/empresa/") + kEmpresa + "/nfce", {c.status, c.corpo}});
        log.clear();
        auto s = Executar();
        EXPECT_FALSE(s->Resumo().Qor().Consultada()) << c.corpo;
        EXPECT_EQ(s->Resumo().Qor().Erro(), c.mensagem) << c.corpo;
        // Local and report agree on Chave(1), so with the cloud out no key diverges.
        EXPECT_TRUE(s->Divergencias().empty()) << c.corpo;  // the two others agree
        EXPECT_EQ(log.back(), "CONFERENCIA INCOMPLETA: QOR (nuvem) nao foi consultada. 0 chave(s) divergem entre as "
                              "fontes que responderam; o periodo NAO esta conferido.")
            << c.corpo;
    }
}

TEST_F(CompararRelatorio65Test, ComUmaSoFonteNadaEhListado) {
    // Two local-only notes are not listed when neither other source answered.
    Local({Chave(1), 10});
    Local({Chave(2), 10});
    comKova = false;
    cloud.RoteirizarErro("GET", std::string("/nfce/v1/empresa/") + kEmpresa + "/nfce", 503, "Fora do ar");
    auto s = Executar();
    EXPECT_TRUE(s->Divergencias().empty());
    EXPECT_EQ(s->Resumo().Lantero().Quantidade(), 2);
    EXPECT_EQ(log.back(), "CONFERENCIA INCOMPLETA: Relatorio 65 (Kova), QOR (nuvem) nao foi consultada. 0 chave(s) "
                          "divergem entre as fontes que responderam; o periodo NAO esta conferido.");
}

TEST_F(CompararRelatorio65Test, SemParametrosNadaAcontece) {
    // A controller built without Executar, so no configuration or parameters were set for this
    // run.
    controller = TZarpelController::New();
    auto s = controller->Service()->CompararRelatorio65();
    // The service is made once per controller; asking again returns the same shared pointer.
    EXPECT_EQ(s, controller->Service()->CompararRelatorio65());  // made once, shared
    // Running without parameters raises this message. It consults no source and leaves no
    // divergences.
    EXPECT_EQ(fakes::MessageOf([&] { s->Executar(); }), "Parametros do Relatorio 65 nao informados.");
    EXPECT_FALSE(s->Resumo().Lantero().Consultada());
    EXPECT_TRUE(s->Divergencias().empty());
}

}  // namespace
