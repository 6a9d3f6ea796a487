// The six synchronisation steps driven from the main window as the operator drives them, over
// the demonstration month: the local store and the point-of-sale file, the loopback tax
// authority (mutual TLS, the companies' demonstration certificates in place) and the loopback
// cloud holding the demonstration's cloud notes, with the clock, the pauses and the random wait
// on the manual replacements. Each step is checked by its log lines, the rows it changed and the
// buttons before, during and after it; steps 4 and 6 by the window each opens.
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
#include "fakes/loopback_listener.h"
#include "platform/db/sqlite.h"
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
    static bool Tem(const std::vector<std::string>& linhas, const std::string& texto) {
        for (const std::string& l : linhas)
            if (l.find(texto) != std::string::npos) return true;
        return false;
    }
    int64_t Local(const std::string& sql) const { return p.demo.Scalar(sql).AsInt64(); }
    int64_t Kova(const std::string& sql) const {
        auto q = plat::db::NewSqliteConnection(p.demo.folder / "KOVA_DEMO.sqlite")->NewQuery();
        q->Add(sql);
        return q->Open()->FieldByIndex(0).AsInt64();
    }
    std::string Empresa() const { return "zq_id(idEmpresa) = zq_id('" + ProgramaPassos::IdEmpresa() + "')"; }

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

// A cloud note of the first company in the month, authorised.
fakes::NotaNuvem NaNuvem(const std::string& chave) {
    fakes::NotaNuvem n;
    n.idEmpresa = ProgramaPassos::IdEmpresa();
    n.nota = {{"chaveEletronica", chave}, {"situacao", "snAutorizada"}, {"dataEmissao", "2026-03-10T10:00:00"}};
    return n;
}

// A port on which nothing answers: a service that is down.
int PortaFechada() {
    const fakes::LoopbackListener l;
    return l.Port();
}

// What a newcomer sees running the six steps in their order on the demonstration month, every
// question answered yes: each step's lines, its rows, and the buttons before, during and after.
TEST_F(Passos, TheSixStepsInTheirOrderOnTheDemonstrationMonth) {
    Abrir();
    ASSERT_EQ(Estados(), Liberados());
    const std::string notas = "select count(*) from nfce_notaeletronica where " + Empresa();
    std::vector<States> duranteAsPerguntas;
    dialogs->onCall = [&](const testing_ui::DialogCall& c) {
        if (c.kind == "Confirm") duranteAsPerguntas.push_back(Estados());
    };
    auto depoisDoPasso = [&](const char* passo) {
        SCOPED_TRACE(passo);
        EXPECT_EQ(Estados(), Liberados());
        for (const States& s : duranteAsPerguntas) EXPECT_EQ(s, Travados());
        duranteAsPerguntas.clear();
        LogDeVoltaNoMemoLog();
        EXPECT_TRUE(dialogs->Texts("ShowError").empty()) << dialogs->Texts("ShowError")[0];
    };

    // 1: the four pending contingency notes transmitted and authorised, each under the key its
    // XML was issued with; none of their sales needed a new key
    const int64_t pendentes = Local(notas + " and formaEmissao = 'OFFLINE' and situacao in ('CONTINGENCIA', 'ERRO')");
    ASSERT_EQ(pendentes, 4);
    const int64_t mortasLocais = Local("select count(*) from nfce_mensagem_morta where " + Empresa());
    dialogs->answers = {true};
    Click("BtnSincContingencia");
    EXPECT_EQ(dialogs->Texts("Confirm"),
              std::vector<std::string>{"4 nota(s) de contingência pendente(s) no período.\r\nTransmitir agora para a "
                                       "SEFAZ, mesmo as que já passaram do prazo?"});
    std::vector<std::string> passo = UltimoPasso();
    ASSERT_GE(passo.size(), 4u) << Texto(passo);
    EXPECT_EQ(passo[0], Titulo("Passo 1 - Resolver Contingências"));
    EXPECT_EQ(passo[1], "4 nota(s) de contingência pendente(s) no período.");
    EXPECT_EQ(std::vector<std::string>(passo.end() - 4, passo.end()),
              (std::vector<std::string>{"Processamento concluído.",
                                        "4 nota(s) autorizada(s), 0 não autorizada(s), 0 com erro.",
                                        "Conferindo no Kova as contingências já resolvidas...",
                                        "Nenhuma chave de contingência desatualizada no Kova."}))
        << Texto(passo);
    EXPECT_EQ(Local(notas + " and formaEmissao = 'OFFLINE' and situacao in ('CONTINGENCIA', 'ERRO')"), 0);
    EXPECT_EQ(p.sefaz.Notas().size(), 4u);
    EXPECT_EQ(Local("select count(*) from nfce_mensagem_morta where " + Empresa()), mortasLocais - 4);
    EXPECT_EQ(Local("select count(*) from nfce_mensagemcloud where " + Empresa()), 4);  // queued for the cloud
    depoisDoPasso("1");

    // 2: three notes of the ERP missing locally: one cancelled and one authorised imported, one
    // whose XML proves no authorisation left out
    const int64_t antes = Local(notas);
    dialogs->calls.clear();
    dialogs->answers = {true};
    Click("BtnSincKovaParaLocal");
    EXPECT_EQ(dialogs->Texts("Confirm"),
              std::vector<std::string>{"3 nota(s) do Kova/ERP não estão na base local.\r\nImportar agora? (a subida "
                                       "para o QOR é o passo 3)"});
    passo = UltimoPasso();
    EXPECT_EQ(passo[0], Titulo("Passo 2 - Kova/ERP para QOR Local"));
    EXPECT_EQ(passo[1], "Comparando as NFC-e do CNPJ 18456392000163 no banco KOVA_DEMO com a base local...");
    EXPECT_EQ(passo[2], "3 nota(s) presente(s) no ERP e ausente(s) na base local.");
    EXPECT_TRUE(Tem(passo, "  Gravada na base local como CANCELADA.")) << Texto(passo);
    EXPECT_TRUE(Tem(passo, "  Gravada na base local como AUTORIZADA.")) << Texto(passo);
    EXPECT_TRUE(Tem(passo, "  XML do ERP não tem protocolo de autorização. Nota ignorada.")) << Texto(passo);
    EXPECT_EQ(passo[passo.size() - 2], "Importação concluída.");
    EXPECT_EQ(passo.back(), "2 nota(s) gravada(s) na base local, 1 ignorada(s), 0 com erro.");
    EXPECT_EQ(Local(notas), antes + 2);
    depoisDoPasso("2");

    // 3: the one message of the cloud queue first, then the authorised notes the cloud lacks
    const int64_t mortasNuvem = Local("select count(*) from nfce_mensagemcloud_morta where " + Empresa());
    ASSERT_EQ(mortasNuvem, 1);
    const std::size_t naNuvem = p.qor.Notas().size();
    dialogs->calls.clear();
    dialogs->answers = {true};
    Click("BtnSincLocalParaCloud");
    ASSERT_EQ(dialogs->Texts("Confirm").size(), 1u);
    EXPECT_EQ(dialogs->Texts("Confirm")[0],
              "1 mensagem(ns) morta(s) na fila do QOR (nuvem) e 17 nota(s) do período ainda fora do QOR.\r\nProcessar "
              "agora?");
    passo = UltimoPasso();
    EXPECT_EQ(passo[0], Titulo("Passo 3 - QOR Local para QOR Cloud"));
    EXPECT_TRUE(Tem(passo, "1 notas encontradas em nfce_mensagemcloud_morta")) << Texto(passo);
    EXPECT_TRUE(Tem(passo, "16 nota(s) não encontrada(s) no QOR (pendente(s) de importação).")) << Texto(passo);
    EXPECT_EQ(passo[passo.size() - 2], "Processamento concluído.");
    EXPECT_EQ(passo.back(), "16 nota(s) enviada(s) ao QOR, 0 já estava(m) no QOR, 0 com erro.");
    int importadas = 0;
    for (const std::string& l : passo) importadas += plat::EndsWith(l, " importada com sucesso.");
    EXPECT_EQ(importadas, 17);
    EXPECT_EQ(Local("select count(*) from nfce_mensagemcloud_morta where " + Empresa()), 0);
    EXPECT_EQ(p.qor.Notas().size(), naNuvem + 16);  // one replaced the note the cloud held in contingency
    depoisDoPasso("3");

    // 4: the keys the demonstration left in the cloud alone are local by now (step 2 brought
    // them from the ERP): nothing to query
    const std::vector<std::string> soNaNuvem = SoNaNuvem();
    ASSERT_EQ(soNaNuvem.size(), 2u);
    std::vector<std::string> memoDaJanela;
    QuandoAbrir<TZarpelViewSincronizarCloud>([&](TZarpelViewSincronizarCloud& j) {
        duranteAsPerguntas.push_back(Estados());
        j.findChild<QPlainTextEdit*>("MemoChaves")->setPlainText(QString::fromStdString(soNaNuvem[0] + "\n" + soNaNuvem[1]));
        testing_ui::ClickButton(&j, "BtnSincronizar");
        memoDaJanela = Linhas(j.findChild<QPlainTextEdit*>("MemoLog"));
        testing_ui::ClickButton(&j, "BtnCancelar");
    });
    dialogs->calls.clear();
    dialogs->answers = {true};
    Click("BtnSincCloudParaLocal");
    EXPECT_EQ(dialogs->Texts("Inform"), std::vector<std::string>{"0 nota(s) gravada(s) na base local."});
    EXPECT_EQ(memoDaJanela, (std::vector<std::string>{
                                "=== QOR Cloud -> QOR Local | 2 chave(s) | ambiente PRODUCAO ===",
                                "Consultas na última hora: 0 de 20.", "[1/2] " + soNaNuvem[0],
                                "  Já existe na base local. Nada a fazer.",
                                "  Aguardando 20 s antes da próxima consulta...", "[2/2] " + soNaNuvem[1],
                                "  Já existe na base local. Nada a fazer.",
                                "Concluído: 0 nota(s) gravada(s) na base local.",
                                "2 chave(s): 0 gravada(s), 2 já na base local, 0 não trazida(s), 0 com erro."}));
    EXPECT_EQ(UltimoPasso(), (std::vector<std::string>{Titulo("Passo 4 - QOR Cloud para QOR Local")}));
    EXPECT_TRUE(controle.Linhas().empty());  // no query used
    depoisDoPasso("4");

    // 5: the authorised notes without a sale rebuilt in the point of sale
    const int64_t vendas = Kova("select count(*) from CapaVenda");
    dialogs->calls.clear();
    dialogs->answers = {true};
    Click("BtnSincLocalParaKova");
    EXPECT_EQ(dialogs->Texts("Confirm"),
              std::vector<std::string>{"23 nota(s) autorizada(s) na base local não constam no Kova.\r\nReconstruir "
                                       "essas vendas no Kova agora?"});
    passo = UltimoPasso();
    EXPECT_EQ(passo[0], Titulo("Passo 5 - QOR Local para Kova"));
    EXPECT_EQ(passo[1], "39 nota(s) autorizada(s) encontrada(s) no Lantero local no periodo.");
    EXPECT_EQ(passo[2], "23 nota(s) autorizada(s) no Lantero local nao encontrada(s) no Kova.");
    int concluidas = 0;
    for (const std::string& l : passo) concluidas += plat::EndsWith(l, ": concluida.");
    EXPECT_EQ(concluidas, 23);
    EXPECT_EQ(passo[passo.size() - 2], "Processamento concluido.");
    EXPECT_EQ(passo.back(), "23 venda(s) reconstruida(s) no Kova, 0 sem caixa identificado, 0 com erro.");
    EXPECT_EQ(Kova("select count(*) from CapaVenda"), vendas + 23);
    depoisDoPasso("5");

    // 6: what is left for the operator: three keys the sources disagree on
    std::vector<std::vector<std::string>> divergencias;
    std::string titulo;
    QuandoAbrir<TZarpelViewRelatorio65>([&](TZarpelViewRelatorio65& j) {
        duranteAsPerguntas.push_back(Estados());
        titulo = j.windowTitle().toStdString();
        testing_ui::ClickButton(&j, "BtnComparar");
        auto* grade = j.findChild<QTableWidget*>("GridDivergencias");
        for (int r = 0; r < grade->rowCount(); ++r)
            divergencias.push_back({grade->item(r, 1)->text().toStdString(), grade->item(r, 5)->text().toStdString(),
                                    grade->item(r, 6)->text().toStdString(), grade->item(r, 7)->text().toStdString()});
        j.close();
    });
    dialogs->calls.clear();
    Click("BtnSincConferencia");
    EXPECT_EQ(titulo, "Conferência de 01/03/2026 a 31/03/2026 - Padaria e Confeitaria Bom Sabor Ltda (Produção)");
    EXPECT_EQ(divergencias, (std::vector<std::vector<std::string>>{
                                {"11", "sim", "sim", "NÃO"}, {"61", "NÃO", "sim", "sim"}, {"81", "NÃO", "sim", "NÃO"}}));
    EXPECT_EQ(UltimoPasso(), (std::vector<std::string>{Titulo("Passo 6 - Conferência (Relatório 65)")}));
    EXPECT_TRUE(dialogs->calls.empty());
    depoisDoPasso("6");
}

// The count step 3 asks with is the cloud queue's, the queue it processes; the local queue's
// contingency messages are step 1's and stay as they are.
TEST_F(Passos, Step3AsksWithTheCloudQueueAloneAndProcessesItFirst) {
    Abrir(false);  // steps 3 and 4 need no point-of-sale test
    const std::string locais = "select count(*) from nfce_mensagem_morta where " + Empresa();
    const std::string daNuvem = "select count(*) from nfce_mensagemcloud_morta where " + Empresa();
    const int64_t mortasLocais = Local(locais);
    ASSERT_GT(mortasLocais, 0);
    ASSERT_EQ(Local(daNuvem), 1);
    // the cloud holds every authorised note of the month but the dead message's
    const auto mortas = window->Controller()->DAO()->IdEmpresa(ProgramaPassos::IdEmpresa())->MensagemMorta()->Tipo(tmCloud)->ListarNotas();
    ASSERT_EQ(mortas.size(), 1u);
    for (const std::string& chave : p.ChavesOnde("situacao = 'AUTORIZADA'"))
        if (chave != mortas[0].ChaveEletronica()) p.qor.AdicionarNota(NaNuvem(chave));
    const std::string pergunta =
        "1 mensagem(ns) morta(s) na fila do QOR (nuvem) e 1 nota(s) do período ainda fora do QOR.\r\nProcessar agora?";

    // declined: nothing changes
    const std::string retrato = p.Retrato();
    const std::size_t naNuvem = p.qor.Notas().size();
    dialogs->answers = {false};
    Click("BtnSincLocalParaCloud");
    EXPECT_EQ(dialogs->Texts("Confirm"), std::vector<std::string>{pergunta});
    std::vector<std::string> passo = UltimoPasso();
    EXPECT_EQ(passo[0], Titulo("Passo 3 - QOR Local para QOR Cloud"));
    EXPECT_EQ(passo.back(), "Sincronização cancelada pelo usuário.");
    EXPECT_EQ(p.Retrato(), retrato);
    EXPECT_EQ(p.qor.Notas().size(), naNuvem);

    // accepted: the dead message's note goes up, and then nothing is missing
    dialogs->calls.clear();
    dialogs->answers = {true};
    Click("BtnSincLocalParaCloud");
    EXPECT_EQ(dialogs->Texts("Confirm"), std::vector<std::string>{pergunta});
    passo = UltimoPasso();
    EXPECT_TRUE(Tem(passo, "Nota " + mortas[0].ChaveEletronica() + " importada com sucesso.")) << Texto(passo);
    EXPECT_EQ(passo.back(), "Nenhuma nota faltante restante após as mensagens mortas.");
    EXPECT_EQ(Local(daNuvem), 0);
    EXPECT_EQ(Local(locais), mortasLocais);
    EXPECT_EQ(p.qor.Notas().size(), naNuvem + 1);

    // and once more: nothing to ask
    dialogs->calls.clear();
    Click("BtnSincLocalParaCloud");
    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_EQ(UltimoPasso().back(), "Nada pendente: sem mensagens mortas na fila do QOR (nuvem) e sem notas faltantes no QOR.");
    EXPECT_EQ(Estados(), Iniciais());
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

// Declining the transmission still runs the point-of-sale correction; a note the authority had
// authorised under the key first tried online gets that key in its sale.
TEST_F(Passos, Step1DeclinedStillCorrectsThePointOfSaleKeys) {
    const auto online = p.ChavesOnde("numeroNota = 7");
    const auto contingencia = p.ChavesOnde("numeroNota = 7 and chaveContingencia <> chaveEletronica");
    ASSERT_EQ(online.size(), 1u);
    ASSERT_EQ(contingencia.size(), 1u);
    const std::string chaveContingencia =
        p.demo.Scalar("select chaveContingencia from nfce_notaeletronica where chaveEletronica = '" + online[0] + "'").AsString();
    const std::string vendasSob = "select count(*) from CapaVenda where ChaveSefaz = ";
    ASSERT_EQ(Kova(vendasSob + "'" + chaveContingencia + "'"), 1);
    Abrir();
    const std::string pendentes = "select count(*) from nfce_notaeletronica where " + Empresa() +
                                  " and formaEmissao = 'OFFLINE' and situacao in ('CONTINGENCIA', 'ERRO')";

    dialogs->answers = {false};
    Click("BtnSincContingencia");
    EXPECT_EQ(UltimoPasso(), (std::vector<std::string>{
                                 Titulo("Passo 1 - Resolver Contingências"),
                                 "4 nota(s) de contingência pendente(s) no período.", "Transmissão cancelada pelo usuário.",
                                 "Conferindo no Kova as contingências já resolvidas...",
                                 "Nenhuma chave de contingência desatualizada no Kova."}));
    EXPECT_EQ(Local(pendentes), 4);
    EXPECT_TRUE(p.sefaz.Requisicoes().empty());

    // the authority knows note 7 under its online key: it is recorded so, and its sale follows
    fakes::NotaSefaz conhecida;
    conhecida.chave = online[0];
    conhecida.nProt = "135260000099999";
    conhecida.dhRecbto = "2026-03-06T10:00:02-03:00";
    conhecida.digVal = "irrelevante=";
    p.sefaz.Conhecer(conhecida);
    dialogs->calls.clear();
    dialogs->answers = {true};
    Click("BtnSincContingencia");
    const std::vector<std::string> passo = UltimoPasso();
    EXPECT_TRUE(Tem(passo, "  A chave eletrônica já está autorizada na SEFAZ; atualizando a base local.")) << Texto(passo);
    EXPECT_EQ(passo.back(), "1 nota(s) tiveram a chave corrigida no Kova.");
    EXPECT_EQ(Local(pendentes), 0);
    EXPECT_EQ(Kova(vendasSob + "'" + chaveContingencia + "'"), 0);
    EXPECT_EQ(Kova(vendasSob + "'" + online[0] + "'"), 1);

    // nothing pending any more: no question, and the correction has nothing left
    dialogs->calls.clear();
    Click("BtnSincContingencia");
    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_EQ(UltimoPasso(), (std::vector<std::string>{Titulo("Passo 1 - Resolver Contingências"),
                                                       "0 nota(s) de contingência pendente(s) no período.",
                                                       "Nenhuma nota de contingência pendente no período.",
                                                       "Conferindo no Kova as contingências já resolvidas...",
                                                       "Nenhuma chave de contingência desatualizada no Kova."}));
    EXPECT_EQ(Estados(), Liberados());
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

// An authority that is down would fail every note alike: the step stops at the first note with
// one line naming the address, counts what it did, and the window serves the next one.
TEST_F(Passos, WithTheAuthorityDownStep1StopsAtTheFirstNoteAndTheWindowStaysUsable) {
    Abrir();
    const std::string arquivo = p.demo.folder / "IbiraNFeServicos.ini";
    const std::string tabela = plat::ReadFileBytes(arquivo);
    const std::string porta = plat::Format(":%d/", p.sefaz.Port());
    ASSERT_TRUE(plat::ContainsText(tabela, porta));
    const int fechada = PortaFechada();
    plat::WriteFileAtomic(arquivo, plat::ReplaceAll(tabela, porta, plat::Format(":%d/", fechada)));
    const std::string pendentes = "select count(*) from nfce_notaeletronica where " + Empresa() +
                                  " and formaEmissao = 'OFFLINE' and situacao in ('CONTINGENCIA', 'ERRO')";

    dialogs->answers = {true};
    Click("BtnSincContingencia");
    std::vector<std::string> passo = UltimoPasso();
    int erros = 0;
    for (const std::string& l : passo) erros += plat::StartsWith(l, "  Erro ao processar a nota ");
    EXPECT_EQ(erros, 1) << Texto(passo);
    EXPECT_FALSE(Tem(passo, "Processamento concluído.")) << Texto(passo);
    int paradas = 0;
    for (const std::string& l : passo)
        paradas += plat::StartsWith(l, plat::Format("Processamento interrompido: não foi possível conectar a "
                                                    "https://127.0.0.1:%d/", fechada)) &&
                   plat::EndsWith(l, "). As 3 nota(s) seguintes não foram tentadas.");
    EXPECT_EQ(paradas, 1) << Texto(passo);
    EXPECT_TRUE(Tem(passo, "0 nota(s) autorizada(s), 0 não autorizada(s), 1 com erro, 3 não tentada(s).")) << Texto(passo);
    EXPECT_EQ(passo.back(), "Nenhuma chave de contingência desatualizada no Kova.");
    EXPECT_EQ(dialogs->Kinds(), std::vector<std::string>{"Confirm"});
    EXPECT_EQ(Local(pendentes), 4);
    EXPECT_EQ(Estados(), Liberados());

    // the authority back: the same step transmits them
    plat::WriteFileAtomic(arquivo, tabela);
    dialogs->calls.clear();
    dialogs->answers = {true};
    Click("BtnSincContingencia");
    EXPECT_EQ(Local(pendentes), 0);
    EXPECT_EQ(p.sefaz.Notas().size(), 4u);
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

}  // namespace
