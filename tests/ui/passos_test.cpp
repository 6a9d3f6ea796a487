// The six synchronisation buttons of the main window as the operator uses them, over the
// demonstration month: the local store and the point-of-sale file, the loopback tax authority
// (mutual TLS, the companies' demonstration certificates in place) and the loopback cloud holding
// the demonstration's cloud notes, with the clock, the pauses and the random wait on the manual
// replacements. The window's part of a step: its checks and frame (title line, buttons before,
// during and after, the log routed and back, errors in the error box), the step service it
// reaches, and the windows of steps 4 and 6. What steps 1, 2, 3 and 5 do is their services'
// test (tests/app/services/passos/).
#include <QComboBox>
#include <QDateEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <chrono>

#include "app/services/passos_support.h"
#include "app/ui/relatorio65_window.h"
#include "app/ui/sincronizar_cloud_window.h"
#include "cloudclient/client.h"
#include "fakes/error_message.h"
#include "fakes/loopback_listener.h"
#include "platform/format.h"
#include "tools/demo-db/demo_conferencia.h"
#include "ui_support.h"

namespace {

using States = std::vector<std::pair<std::string, bool>>;
using testing_app::PastaControle;
using testing_app::ProgramaPassos;
using testing_app::TempoManual;

std::vector<std::string> Linhas(QPlainTextEdit* memo) { return plat::Split(memo->toPlainText().toStdString(), '\n'); }

class Passos : public ::testing::Test {
protected:
    Passos() { p.CarregarNuvemDaDemonstracao(); }
    ~Passos() override { window.reset(); }

    // The window on the first company, the point-of-sale connection tested unless told not to.
    void Abrir(bool testarKova = true) {
        window = std::make_unique<TZarpelViewMain>(dialogs);
        window->show();
        W<QComboBox>("EdtEmpresa")->setCurrentIndex(0);
        EXPECT_TRUE(dialogs->calls.empty());  // its certificate is in place
        if (testarKova) Click("BtnSincTestarKova");
        EXPECT_TRUE(dialogs->calls.empty());
    }
    template <typename T>
    T* W(const char* name) {
        return testing_ui::Child<T>(window.get(), name);
    }
    void Click(const char* name) { testing_ui::ClickButton(window.get(), name); }
    States Estados() { return testing_ui::ActionStates(window.get()); }
    // After the connection test: everything enabled but the database box.
    static States Liberados() {
        States s;
        for (const char* nome : {"EdtEmpresa", "EdtDataInicio", "EdtDataFim", "BtnBaixarXml", "EdtSincDataInicio",
                                 "EdtSincDataFim", "EdtSincBancoKova", "BtnSincTestarKova", "BtnSincContingencia",
                                 "BtnSincKovaParaLocal", "BtnSincLocalParaCloud", "BtnSincCloudParaLocal",
                                 "BtnSincLocalParaKova", "BtnSincConferencia"})
            s.emplace_back(nome, std::string(nome) != "EdtSincBancoKova");
        return s;
    }
    // Before the connection test: the point-of-sale steps locked, the database box open.
    static States Iniciais() {
        States s = Liberados();
        for (auto& [nome, ligado] : s)
            if (nome == "EdtSincBancoKova")
                ligado = true;
            else if (nome == "BtnSincContingencia" || nome == "BtnSincKovaParaLocal" || nome == "BtnSincLocalParaKova" ||
                     nome == "BtnSincConferencia")
                ligado = false;
        return s;
    }
    static States Travados() {
        States s = Liberados();
        for (auto& [nome, ligado] : s) ligado = false;
        return s;
    }
    // The lines of the last step in the step memo, from its title on. The empty line before it
    // shows only below other lines (a memo's first line is empty until written).
    std::vector<std::string> UltimoPasso() {
        const std::vector<std::string> todas = Linhas(W<QPlainTextEdit>("MemoLogSincronizacao"));
        for (std::size_t i = todas.size(); i-- > 0;)
            if (plat::StartsWith(todas[i], "=== Passo ")) {
                EXPECT_TRUE(i == 0 || todas[i - 1].empty()) << Texto(todas);
                return std::vector<std::string>(todas.begin() + static_cast<std::ptrdiff_t>(i), todas.end());
            }
        ADD_FAILURE() << "no step in the memo";
        return {};
    }
    static std::string Titulo(const std::string& passo) {
        return "=== " + passo + " | Padaria e Confeitaria Bom Sabor Ltda | 01/03/2026 a 31/03/2026 ===";
    }
    static std::string Texto(const std::vector<std::string>& linhas) {
        std::string t;
        for (const std::string& l : linhas) t += l + "\n";
        return t;
    }
    // After a step the log is back on the export memo.
    void LogDeVoltaNoMemoLog() {
        window->Controller()->Components()->Log()->Log("depois do passo");
        EXPECT_EQ(Linhas(W<QPlainTextEdit>("MemoLog")).back(), "depois do passo");
    }
    // The keys of the cloud notes that the local base lacks, as the demonstration plants them.
    std::vector<std::string> SoNaNuvem() const {
        std::vector<std::string> chaves;
        for (const auto& d : demo::LerDivergencias(p.demo.summary.plannedFile))
            if (!d.lantero && d.qor) chaves.push_back(d.chave);
        return chaves;
    }

    // Runs `acao` once, on the first turn of the event loop that finds a visible window of that
    // kind over the main window (the modal windows of steps 4 and 6).
    template <typename Janela>
    void QuandoAbrir(std::function<void(Janela&)> acao) {
        auto* timer = new QTimer(window.get());
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, [this, timer, acao] {
            Janela* j = window->findChild<Janela*>();
            if (!j || !j->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            acao(*j);
        });
        timer->start();
    }

    const TempoManual tempo{testing_ui::TestNow()};
    ProgramaPassos p;
    const PastaControle controle;
    std::shared_ptr<testing_ui::ScriptedDialogs> dialogs = std::make_shared<testing_ui::ScriptedDialogs>();
    std::unique_ptr<TZarpelViewMain> window;
};

// Each button opens its step's frame (the title line, the buttons locked while its questions
// are up), reaches its step (its service's question and closing line, or its window) and closes
// the frame (the buttons back, the log on MemoLog again, no error): the six in their order on the
// demonstration month, every question answered yes. What each step does is its service's test
// (tests/app/services/passos/).
TEST_F(Passos, EachButtonReachesItsStep) {
    Abrir();
    ASSERT_EQ(Estados(), Liberados());

    // 4: the keys the demonstration left in the cloud alone are local by now (step 2 brought
    // them from the ERP): nothing to query
    const std::vector<std::string> soNaNuvem = SoNaNuvem();
    ASSERT_EQ(soNaNuvem.size(), 2u);
    std::vector<States> duranteAsPerguntas;
    std::vector<std::string> memoDaJanela;
    auto janelaDaNuvem = [&] {
        QuandoAbrir<TZarpelViewSincronizarCloud>([&](TZarpelViewSincronizarCloud& j) {
            duranteAsPerguntas.push_back(Estados());
            j.findChild<QPlainTextEdit*>("MemoChaves")->setPlainText(QString::fromStdString(soNaNuvem[0] + "\n" + soNaNuvem[1]));
            testing_ui::ClickButton(&j, "BtnSincronizar");
            memoDaJanela = Linhas(j.findChild<QPlainTextEdit*>("MemoLog"));
            testing_ui::ClickButton(&j, "BtnCancelar");
        });
    };
    // 6: what is left for the operator: three keys the sources disagree on
    std::vector<std::vector<std::string>> divergencias;
    std::string tituloDaConferencia;
    auto conferencia = [&] {
        QuandoAbrir<TZarpelViewRelatorio65>([&](TZarpelViewRelatorio65& j) {
            duranteAsPerguntas.push_back(Estados());
            tituloDaConferencia = j.windowTitle().toStdString();
            testing_ui::ClickButton(&j, "BtnComparar");
            auto* grade = j.findChild<QTableWidget*>("GridDivergencias");
            for (int r = 0; r < grade->rowCount(); ++r)
                divergencias.push_back({grade->item(r, 1)->text().toStdString(), grade->item(r, 5)->text().toStdString(),
                                        grade->item(r, 6)->text().toStdString(), grade->item(r, 7)->text().toStdString()});
            j.close();
        });
    };

    struct Caso {
        const char* botao;
        const char* passo;
        std::function<void()> janela;      // steps 4 and 6: what is done in the window it opens
        std::vector<std::string> dialogos;  // "<kind>: <text>"
        const char* ultima;                 // the step's last line; none: the title alone
    } casos[] = {
        {"BtnSincContingencia", "Passo 1 - Resolver Contingências", {},
         {"Confirm: 4 nota(s) de contingência pendente(s) no período.\r\nTransmitir agora para a SEFAZ, mesmo as que já "
          "passaram do prazo?"},
         "Nenhuma chave de contingência desatualizada no Kova."},
        {"BtnSincKovaParaLocal", "Passo 2 - Kova/ERP para QOR Local", {},
         {"Confirm: 3 nota(s) do Kova/ERP não estão na base local.\r\nImportar agora? (a subida para o QOR é o passo 3)"},
         "2 nota(s) gravada(s) na base local, 0 já na base local, 1 ignorada(s), 0 com erro."},
        {"BtnSincLocalParaCloud", "Passo 3 - QOR Local para QOR Cloud", {},
         {"Confirm: 1 mensagem(ns) morta(s) na fila do QOR (nuvem) e 17 nota(s) do período ainda fora do QOR.\r\n"
          "Processar agora?"},
         "16 nota(s) enviada(s) ao QOR, 0 já estava(m) no QOR, 0 com erro."},
        {"BtnSincCloudParaLocal", "Passo 4 - QOR Cloud para QOR Local", janelaDaNuvem,
         {plat::Format("Confirm: 2 chave(s) serão consultadas no QOR, com intervalo de %d a %d segundos entre elas.\r\n"
                       "O lote pode levar alguns minutos.\r\n\r\nContinuar?",
                       TZarpelServiceSincronizarCloudLocal::kPausaMinima, TZarpelServiceSincronizarCloudLocal::kPausaMaxima),
          "Inform: 0 nota(s) gravada(s) na base local."},
         nullptr},
        {"BtnSincLocalParaKova", "Passo 5 - QOR Local para Kova", {},
         {"Confirm: 23 nota(s) autorizada(s) na base local não constam no Kova.\r\nReconstruir essas vendas no Kova "
          "agora?"},
         "23 venda(s) reconstruida(s) no Kova, 0 sem caixa identificado, 0 com erro."},
        {"BtnSincConferencia", "Passo 6 - Conferência (Relatório 65)", conferencia, {}, nullptr},
    };
    dialogs->onCall = [&](const testing_ui::DialogCall& c) {
        if (c.kind == "Confirm") duranteAsPerguntas.push_back(Estados());
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.botao);
        dialogs->calls.clear();
        dialogs->answers = {true};
        duranteAsPerguntas.clear();
        if (c.janela) c.janela();
        Click(c.botao);

        std::vector<std::string> chamadas;
        for (const testing_ui::DialogCall& d : dialogs->calls) chamadas.push_back(d.kind + ": " + d.text);
        EXPECT_EQ(chamadas, c.dialogos);
        const std::vector<std::string> passo = UltimoPasso();
        ASSERT_FALSE(passo.empty());
        EXPECT_EQ(passo[0], Titulo(c.passo));
        if (c.ultima)
            EXPECT_EQ(passo.back(), c.ultima) << Texto(passo);
        else
            EXPECT_EQ(passo.size(), 1u) << Texto(passo);
        EXPECT_FALSE(duranteAsPerguntas.empty());
        for (const States& s : duranteAsPerguntas) EXPECT_EQ(s, Travados());
        EXPECT_EQ(Estados(), Liberados());
        LogDeVoltaNoMemoLog();
        EXPECT_TRUE(dialogs->Texts("ShowError").empty()) << dialogs->Texts("ShowError")[0];
    }

    EXPECT_EQ(memoDaJanela, (std::vector<std::string>{
                                "=== QOR Cloud -> QOR Local | 2 chave(s) | ambiente PRODUCAO ===",
                                "Consultas na última hora: 0 de 20.", "[1/2] " + soNaNuvem[0],
                                "  Já existe na base local. Nada a fazer.",
                                "  Aguardando 20 s antes da próxima consulta...", "[2/2] " + soNaNuvem[1],
                                "  Já existe na base local. Nada a fazer.",
                                "Concluído: 0 nota(s) gravada(s) na base local.",
                                "2 chave(s): 0 gravada(s), 2 já na base local, 0 não trazida(s), 0 com erro."}));
    EXPECT_TRUE(controle.Linhas().empty());  // no query used
    EXPECT_EQ(tituloDaConferencia, "Conferência de 01/03/2026 a 31/03/2026 - Padaria e Confeitaria Bom Sabor Ltda (Produção)");
    EXPECT_EQ(divergencias, (std::vector<std::vector<std::string>>{
                                {"11", "sim", "sim", "NÃO"}, {"61", "NÃO", "sim", "sim"}, {"81", "NÃO", "sim", "NÃO"}}));
}

// Every step opens through the same checks: nothing is locked, logged or asked when they fail.
TEST_F(Passos, NoCompanyABackwardsPeriodOrOneOver31DaysAreRefusedBeforeAnythingIsLocked) {
    Abrir();
    struct Caso {
        int empresa;
        QDate inicio, fim;
        const char* erro;
    } casos[] = {
        {-1, QDate(2026, 3, 1), QDate(2026, 3, 31), "Selecione uma empresa antes de continuar."},
        {0, QDate(2026, 3, 1), QDate(2026, 4, 2), "Período não pode ser maior que 31 dias."},
        {0, QDate(2026, 3, 10), QDate(2026, 3, 5), "Período inválido."},
        {0, QDate(2026, 3, 31), QDate(2026, 1, 1), "Período inválido."},
    };
    const std::string memo = W<QPlainTextEdit>("MemoLogSincronizacao")->toPlainText().toStdString();
    for (const Caso& c : casos) {
        W<QComboBox>("EdtEmpresa")->setCurrentIndex(c.empresa);
        W<QDateEdit>("EdtSincDataInicio")->setDate(c.inicio);
        W<QDateEdit>("EdtSincDataFim")->setDate(c.fim);
        for (const char* botao : {"BtnSincContingencia", "BtnSincKovaParaLocal", "BtnSincLocalParaCloud",
                                  "BtnSincCloudParaLocal", "BtnSincLocalParaKova", "BtnSincConferencia"}) {
            SCOPED_TRACE(std::string(c.erro) + " " + botao);
            dialogs->calls.clear();
            States aoErro;
            dialogs->onCall = [&](const testing_ui::DialogCall&) { aoErro = Estados(); };
            Click(botao);
            EXPECT_EQ(dialogs->Kinds(), std::vector<std::string>{"ShowError"});
            EXPECT_EQ(dialogs->Texts("ShowError"), std::vector<std::string>{c.erro});
            EXPECT_EQ(aoErro, Liberados());
            EXPECT_EQ(W<QPlainTextEdit>("MemoLogSincronizacao")->toPlainText().toStdString(), memo);
        }
    }
    dialogs->onCall = {};
    // 1 March to 1 April is 31 days: it passes
    W<QComboBox>("EdtEmpresa")->setCurrentIndex(0);
    W<QDateEdit>("EdtSincDataInicio")->setDate(QDate(2026, 3, 1));
    W<QDateEdit>("EdtSincDataFim")->setDate(QDate(2026, 4, 1));
    dialogs->calls.clear();
    dialogs->answers = {false};
    Click("BtnSincLocalParaCloud");
    EXPECT_EQ(dialogs->Kinds(), std::vector<std::string>{"Confirm"});
    EXPECT_EQ(UltimoPasso()[0], "=== Passo 3 - QOR Local para QOR Cloud | Padaria e Confeitaria Bom Sabor Ltda | "
                                "01/03/2026 a 01/04/2026 ===");
}

// Step 4 needs no point-of-sale test; its window brings the notes the cloud alone holds while the
// main window waits, locked, for it to close.
TEST_F(Passos, Step4OpensTheCloudWindowWhichBringsTheNotesTheLocalBaseLacks) {
    Abrir(false);
    const std::vector<std::string> chaves = SoNaNuvem();
    ASSERT_EQ(chaves.size(), 2u);
    for (const std::string& chave : chaves) ASSERT_FALSE(p.Linha(chave));
    States comAJanela;
    std::string titulo;
    QuandoAbrir<TZarpelViewSincronizarCloud>([&](TZarpelViewSincronizarCloud& j) {
        comAJanela = Estados();
        titulo = j.windowTitle().toStdString();
        EXPECT_TRUE(j.isModal());
        j.findChild<QPlainTextEdit*>("MemoChaves")->setPlainText(QString::fromStdString(chaves[0] + "\n" + chaves[1]));
        testing_ui::ClickButton(&j, "BtnSincronizar");
        QTest::keyClick(&j, Qt::Key_Escape);  // idle again: Esc closes it
    });
    dialogs->answers = {true};
    Click("BtnSincCloudParaLocal");
    EXPECT_EQ(titulo, "QOR Cloud -> QOR Local - Padaria e Confeitaria Bom Sabor Ltda (Produção)");
    EXPECT_EQ(comAJanela, Travados());
    EXPECT_EQ(dialogs->Kinds(), (std::vector<std::string>{"Confirm", "Inform"}));
    EXPECT_EQ(dialogs->Texts("Inform"), std::vector<std::string>{"2 nota(s) gravada(s) na base local."});
    for (const std::string& chave : chaves) {
        const auto linha = p.Linha(chave);
        ASSERT_TRUE(linha) << chave;
        EXPECT_EQ(linha->situacao, "AUTORIZADA");
    }
    EXPECT_EQ(controle.Linhas().size(), 2u);
    EXPECT_EQ(UltimoPasso(), (std::vector<std::string>{Titulo("Passo 4 - QOR Cloud para QOR Local")}));
    EXPECT_EQ(Estados(), Iniciais());
    LogDeVoltaNoMemoLog();
}

// A cloud that does not answer ends step 3 at the client's time-out with the error box; the
// window serves the next step.
TEST_F(Passos, WhenTheCloudStallsStep3EndsWithinItsTimeOutAndTheWindowStaysUsable) {
    Abrir(false);
    window->Controller()->Components()->Client(taProducao).Timeout(500);
    fakes::RespostaNuvem lenta{200, "{}"};
    lenta.atrasoMs = 60000;
    p.qor.Roteirizar({"", "", lenta});
    const auto inicio = std::chrono::steady_clock::now();
    Click("BtnSincLocalParaCloud");
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(30));
    ASSERT_EQ(dialogs->Kinds(), std::vector<std::string>{"ShowError"});
    EXPECT_TRUE(plat::ContainsText(dialogs->Texts("ShowError")[0], "timed out")) << dialogs->Texts("ShowError")[0];
    std::vector<std::string> passo = UltimoPasso();
    EXPECT_EQ(passo.back(), plat::Format("%d notas autorizadas encontradas localmente no período.",
                                         static_cast<int>(p.ChavesOnde("situacao = 'AUTORIZADA'").size())))
        << Texto(passo);
    EXPECT_EQ(Estados(), Iniciais());
    LogDeVoltaNoMemoLog();

    dialogs->calls.clear();
    dialogs->answers = {false};
    Click("BtnSincLocalParaCloud");
    EXPECT_EQ(dialogs->Kinds(), std::vector<std::string>{"Confirm"});
    EXPECT_EQ(UltimoPasso().back(), "Sincronização cancelada pelo usuário.");
}

// What a step committed is in the local file itself once the step ends, not only in the file's
// write-ahead log: a copy of the ".sqlite" file alone, taken while the program runs, holds it.
TEST_F(Passos, WhatAStepCommittedIsInTheDatabaseFileItselfOnceItEnds) {
    Abrir();
    const std::string arquivo = p.demo.folder / demo::kLocalFileName;
    auto notas = [](const std::string& f) {
        auto q = plat::db::NewSqliteConnection(f)->NewQuery();
        q->Add("select count(*) from nfce_notaeletronica");
        return q->Open()->FieldByIndex(0).AsInteger();
    };
    const int antes = notas(arquivo);
    dialogs->answers = {true};
    Click("BtnSincKovaParaLocal");
    EXPECT_EQ(UltimoPasso().back(), "2 nota(s) gravada(s) na base local, 0 já na base local, 3 ignorada(s), 0 com erro.");
    const std::string copia = fakes::NewScratchFolder("copia") + "copia.sqlite";
    plat::WriteFileAtomic(copia, plat::ReadFileBytes(arquivo));
    EXPECT_EQ(notas(copia), antes + 2);
}

// A checkpoint that cannot run (here a transaction left open on the program's own connection,
// which SQLite refuses it in) leaves the step as it ended: no error, its lines, the buttons back.
TEST_F(Passos, ACheckpointThatFailsLeavesTheStepAsItEnded) {
    Abrir();
    const auto conexao = window->Controller()->Components()->Connection()->Connection();
    conexao->StartTransaction();
    dialogs->answers = {false};
    Click("BtnSincLocalParaCloud");
    EXPECT_EQ(dialogs->Kinds(), std::vector<std::string>{"Confirm"});
    EXPECT_EQ(UltimoPasso().back(), "Sincronização cancelada pelo usuário.");
    EXPECT_EQ(Estados(), Liberados());
    LogDeVoltaNoMemoLog();
    EXPECT_EQ(fakes::MessageOf([&] { conexao->Checkpoint(); }),
              "Erro ao acessar o banco de dados local (arquivo " + (p.demo.folder / demo::kLocalFileName) +
                  "): database table is locked");
    conexao->Rollback();
}

}  // namespace
