// The cloud-to-local window over the demonstration month: the loopback cloud holding the
// demonstration's cloud notes (two of them missing from the local base), the SQLite local store,
// the query quota's control file in a scratch folder, and the clock, the pauses and the random
// wait on the manual replacements. Its controls against the operator's documentation, the key
// count of its button, the quota line, a batch with the window locked until its end, a cancel
// during a pause, and what a failing batch or a cloud that does not answer leaves.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>

#include <chrono>
#include <map>

#include "app/services/passos_support.h"
#include "app/ui/sincronizar_cloud_window.h"
#include "cloudclient/client.h"
#include "fakes/loopback_listener.h"
#include "platform/format.h"
#include "tools/demo-db/demo_conferencia.h"
#include "ui_support.h"

namespace {

using testing_app::PastaControle;
using testing_app::ProgramaPassos;
using testing_app::TempoManual;

// The fixed instant the manual clock starts at (09:00). The quota texts and control-file
// timestamps expected below are counted from it.
const plat::TDateTime kAgora = plat::EncodeDateTime(2026, 4, 2, 9, 0, 0, 0);

// Splits the memo's whole text on '\n', so each element is one displayed line.
std::vector<std::string> Linhas(QPlainTextEdit* memo) { return plat::Split(memo->toPlainText().toStdString(), '\n'); }

// True when any line contains texto as a substring. The cancel test uses it to spot the pause line
// while a batch runs.
bool Tem(const std::vector<std::string>& linhas, const std::string& texto) {
    for (const std::string& l : linhas)
        if (l.find(texto) != std::string::npos) return true;
    return false;
}

// A port on which nothing answers: a cloud service that is down.
int PortaFechada() {
    // The listener is a local, so it is destroyed before the port number reaches the caller. The
    // "parada" case relies on getting a port with nothing behind it.
    const fakes::LoopbackListener l;
    return l.Port();
}

// Every test builds its own ProgramaPassos, whose loopback cloud the constructor fills with the
// demonstration notes. The destructor body resets the window before any member is destroyed, so
// the window goes before the controller and the dialogs it was given.
class SincronizarCloudWindow : public ::testing::Test {
protected:
    SincronizarCloudWindow() { p.CarregarNuvemDaDemonstracao(); }
    ~SincronizarCloudWindow() override { window.reset(); }

    // Opens the window on the shared controller, the demonstration's first company and the
    // scripted dialogs. The ambiente chosen decides the title suffix checked in
    // ControlsAsDocumented.
    void Abrir(TNFCeAmbiente ambiente = taProducao) {
        window = std::make_unique<TZarpelViewSincronizarCloud>(nullptr, p.controller, ProgramaPassos::IdEmpresa(),
                                                               demo::Companies()[0].nome, ambiente, dialogs);
        window->show();
    }
    // Finds a child widget by its object name, with T as the expected type.
    template <typename T>
    T* W(const char* name) {
        return testing_ui::Child<T>(window.get(), name);
    }
    // Each line is followed by "\n", so an empty vector leaves the memo empty and blank strings
    // become blank lines. setPlainText replaces the previous text rather than adding to it.
    void Colar(const std::vector<std::string>& linhas) {
        std::string texto;
        for (const std::string& l : linhas) texto += l + "\n";
        W<QPlainTextEdit>("MemoChaves")->setPlainText(QString::fromStdString(texto));
    }
    void Sincronizar() { testing_ui::ClickButton(window.get(), "BtnSincronizar"); }
    std::vector<std::string> Memo() { return Linhas(W<QPlainTextEdit>("MemoLog")); }
    std::string Quota() { return testing_ui::TextOf(W<QLabel>("LblQuota")); }
    // The window idle: the button follows the keys, the other one closes, the keys editable.
    void EsperarOcioso(int linhas) {
        EXPECT_FALSE(window->EmExecucao());
        EXPECT_EQ(testing_ui::TextOf(W<QPushButton>("BtnSincronizar")), plat::Format("Sincronizar (%d)", linhas));
        EXPECT_EQ(W<QPushButton>("BtnSincronizar")->isEnabled(), linhas > 0 && linhas <= 20);
        EXPECT_EQ(testing_ui::TextOf(W<QPushButton>("BtnCancelar")), "Fechar");
        EXPECT_FALSE(W<QPlainTextEdit>("MemoChaves")->isReadOnly());
    }

    // The keys of the cloud notes that the local base lacks, as the demonstration plants them.
    std::vector<std::string> SoNaNuvem() const {
        std::vector<std::string> chaves;
        for (const auto& d : demo::LerDivergencias(p.demo.summary.plannedFile))
            if (!d.lantero && d.qor) chaves.push_back(d.chave);
        return chaves;
    }
    bool Local(const std::string& chave) const { return p.Linha(chave).has_value(); }
    // Counts only GET requests whose decoded path starts with /nfce/v1/empresa/, the per-key
    // queries. Other requests to the loopback cloud are ignored.
    int ConsultasNaNuvem() const {
        int n = 0;
        for (const auto& r : p.qor.Requisicoes())
            if (r.method == "GET" && r.DecodedPath().find("/nfce/v1/empresa/") == 0) ++n;
        return n;
    }

    // Declared first, so the manual time is constructed before the other members and destroyed
    // after them; it is in place for everything the fixture builds.
    const TempoManual tempo{kAgora};
    ProgramaPassos p;
    // Holds the quota's control file. Gravar seeds query timestamps before a window opens, and
    // Linhas reads back what the window wrote.
    const PastaControle controle;
    // Records each dialog call with its kind and text. The answers are handed out in order to
    // Confirm calls, so {false} declines the next batch.
    std::shared_ptr<testing_ui::ScriptedDialogs> dialogs = std::make_shared<testing_ui::ScriptedDialogs>();
    std::unique_ptr<TZarpelViewSincronizarCloud> window;
};

// The class name a documented control must inherit and the text it must show when the window
// opens.
struct Controle {
    const char* tipo;
    const char* texto;
};

TEST_F(SincronizarCloudWindow, ControlsAsDocumented) {
    Abrir();
    EXPECT_EQ(window->windowTitle().toStdString(), "QOR Cloud -> QOR Local - Padaria e Confeitaria Bom Sabor Ltda (Produção)");
    const std::map<std::string, Controle> documentados = {
        {"LblInstrucao",
         {"QLabel", "Cole abaixo as chaves de acesso a trazer do QOR (nuvem) para a base local - uma por linha, no máximo "
                    "20 por lote."}},
        {"LblQuota", {"QLabel", "Consultas disponíveis nesta hora: 20 de 20."}},
        {"MemoChaves", {"QPlainTextEdit", ""}},
        {"BtnSincronizar", {"QPushButton", "Sincronizar (0)"}},
        {"BtnCancelar", {"QPushButton", "Fechar"}},
        {"LblLog", {"QLabel", "  Andamento"}},
        {"MemoLog", {"QPlainTextEdit", ""}},
    };
    std::map<std::string, int> vistos;
    int ultimoTopo = -1;
    // BtnCancelar is left out of this top-to-bottom check; only its type and text are checked
    // below. Each control must sit strictly lower than the one before.
    for (const char* nome : {"LblInstrucao", "LblQuota", "MemoChaves", "BtnSincronizar", "LblLog", "MemoLog"}) {
        // from top to bottom in this order
        QWidget* w = W<QWidget>(nome);
        EXPECT_GT(w->y(), ultimoTopo) << nome;
        ultimoTopo = w->y();
    }
    // Walks every child and checks each one named in the table. A duplicate object name would be
    // counted twice and fail the check below.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const auto it = documentados.find(w->objectName().toStdString());
        if (it == documentados.end()) continue;
        ++vistos[it->first];
        EXPECT_TRUE(w->inherits(it->second.tipo)) << it->first;
        EXPECT_EQ(testing_ui::TextOf(w), it->second.texto) << it->first;
    }
    // operator[] inserts 0 for a name never seen, so a missing control fails here as a count of 0.
    for (const auto& [nome, c] : documentados) EXPECT_EQ(vistos[nome], 1) << nome;
    EXPECT_FALSE(W<QPushButton>("BtnSincronizar")->isEnabled());

    EXPECT_EQ(window->font().family().toStdString(), "Segoe UI");
    EXPECT_EQ(window->font().pixelSize(), 13);
    for (const char* titulo : {"LblQuota", "LblLog"})
        EXPECT_EQ(W<QLabel>(titulo)->font().family().toStdString(), "Segoe UI Semibold") << titulo;
    auto* chaves = W<QPlainTextEdit>("MemoChaves");
    EXPECT_EQ(chaves->height(), 220);
    EXPECT_EQ(chaves->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(chaves->isReadOnly());
    auto* log = W<QPlainTextEdit>("MemoLog");
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    for (QPlainTextEdit* memo : {chaves, log}) {
        EXPECT_EQ(memo->font().family().toStdString(), "Consolas");
        EXPECT_EQ(memo->font().pixelSize(), 12);
    }
    // 900 x 640, sizeable, centred on the screen, modal
    EXPECT_EQ(window->size(), QSize(900, 640));
    // A minimum width below the maximum is what lets the operator resize the window.
    EXPECT_LT(window->minimumSize().width(), window->maximumSize().width());
    const QRect area = window->screen()->availableGeometry();
    // For example, an available area of 1920 x 1040 at the origin gives (510, 200): (1920-900)/2
    // and (1040-640)/2.
    EXPECT_EQ(window->pos(), QPoint(area.left() + (area.width() - 900) / 2, area.top() + (area.height() - 640) / 2));
    EXPECT_TRUE(window->isModal());

    // The first window is destroyed before the second opens, so the lookups find only the
    // homologation one.
    window.reset();
    Abrir(taHomologacao);
    EXPECT_EQ(window->windowTitle().toStdString(), "QOR Cloud -> QOR Local - Padaria e Confeitaria Bom Sabor Ltda (Homologação)");
}

TEST_F(SincronizarCloudWindow, TheButtonCountsTheNonBlankLines) {
    Abrir();
    // A 44-digit string, but counting does not validate; any non-blank line counts, as "abc" below
    // shows.
    const std::string k = std::string(44, '1');
    std::vector<std::string> vinte(20, k), vinteUma(21, k);
    struct Caso {
        const char* nome;
        std::vector<std::string> linhas;
        int contagem;
    } casos[] = {
        {"nada", {}, 0},
        {"só brancos", {"", "   ", "\t"}, 0},
        {"vinte", vinte, 20},
        {"vinte e uma", vinteUma, 21},
        {"brancos entre as chaves", {k, "", "  ", k}, 2},
        {"duas numa linha", {k + ";" + k}, 1},
        {"qualquer texto conta", {"abc"}, 1},
    };
    // Every case replaces the memo text and checks the idle state. The last two cases show the
    // count is of lines, not keys: "k;k" is one line.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Colar(c.linhas);
        EsperarOcioso(c.contagem);
    }
    // Counting never raises a dialog, even at 21 lines.
    EXPECT_TRUE(dialogs->calls.empty());
}

TEST_F(SincronizarCloudWindow, TheQuotaLineNamesTheLastQueryAndTheNextFreeOne) {
    struct Caso {
        std::vector<plat::TDateTime> consultas;
        std::string texto;
    };
    // m minutes before 09:00; for example, minutos(50) is 08:10.
    auto minutos = [](int m) { return plat::IncSecond(kAgora, -60 * m); };
    std::vector<plat::TDateTime> vinte;
    for (int i = 0; i < 20; ++i) vinte.push_back(plat::IncSecond(minutos(50), i * 60));  // 08:10 to 08:29
    // In the second case the 07:30 query falls outside the last hour, so only 08:55 counts (19
    // left) and is named as the last. In the third, twenty queries from 08:10 to 08:29 leave 0,
    // and the oldest plus one hour gives the next free slot at 09:10.
    const Caso casos[] = {
        {{}, "Consultas disponíveis nesta hora: 20 de 20."},
        {{minutos(90), minutos(5)}, "Consultas disponíveis nesta hora: 19 de 20. Última consulta em 02/04/2026 08:55."},
        {vinte, "Consultas disponíveis nesta hora: 0 de 20. Última consulta em 02/04/2026 08:29. Próxima vaga às 09:10."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        // The quota is read when the window opens, so the file is written before Abrir. The window
        // is reset each round so the next case reads afresh.
        controle.Gravar(c.consultas);
        Abrir();
        EXPECT_EQ(Quota(), c.texto);
        window.reset();
    }
}

TEST_F(SincronizarCloudWindow, KeyErrorsGoToTheErrorBoxAndNothingIsAsked) {
    Abrir();
    const std::string k = std::string(44, '3');
    std::vector<std::string> vinteUmaEmVinte;
    // "352603" plus 38 zero-padded digits makes a 44-digit key.
    for (int i = 0; i < 19; ++i) vinteUmaEmVinte.push_back(plat::Format("352603%038d", i));
    // Two keys in one line separated by ';': twenty lines carrying 21 keys. The button shows 20
    // and stays enabled, and only validation rejects the batch.
    vinteUmaEmVinte.push_back(plat::Format("352603%038d;352603%038d", 19, 20));
    struct Caso {
        std::vector<std::string> linhas;
        std::string erro;
    };
    // "123" is too short and k+"0" has 45 digits. ";" splits into nothing, which counts as no key
    // at all.
    const Caso casos[] = {
        {{k, "123"}, "Chave inválida: \"123\". A chave de acesso tem 44 dígitos."},
        {{k + "0"}, "Chave inválida: \"" + k + "0\". A chave de acesso tem 44 dígitos."},
        {{";"}, "Informe ao menos uma chave de acesso."},
        {vinteUmaEmVinte, "São 21 chaves; o lote aceita no máximo 20."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.erro);
        dialogs->calls.clear();
        Colar(c.linhas);
        Sincronizar();
        EXPECT_EQ(dialogs->Kinds(), std::vector<std::string>{"ShowError"});
        EXPECT_EQ(dialogs->Texts("ShowError"), std::vector<std::string>{c.erro});
        // After the error, the window stays idle with the count equal to the lines pasted, e.g. 20
        // for the last case.
        EsperarOcioso(static_cast<int>(c.linhas.size()));
    }
    // Validation fails before any query, so the cloud saw nothing and the control file stays
    // empty.
    EXPECT_EQ(ConsultasNaNuvem(), 0);
    EXPECT_TRUE(controle.Linhas().empty());
}

TEST_F(SincronizarCloudWindow, ABatchBringsTheNotesWithTheWindowLockedUntilItsEnd) {
    const std::vector<std::string> nuvem = SoNaNuvem();
    ASSERT_EQ(nuvem.size(), 2u);
    for (const std::string& chave : nuvem) ASSERT_FALSE(Local(chave));
    // A key already in the local base; the batch must skip it without a query.
    const std::string local = p.ChavesOnde("situacao = 'AUTORIZADA'").front();
    Abrir();
    // The blank line is not counted, so the button reads 3.
    Colar({local, nuvem[0], "", nuvem[1]});
    EsperarOcioso(3);

    // declined: nothing asked of the cloud, nothing written
    dialogs->answers = {false};
    Sincronizar();
    EXPECT_EQ(dialogs->Kinds(), std::vector<std::string>{"Confirm"});
    // The confirmation uses \r\n line breaks, and 3 is the number of keys, the local one included.
    EXPECT_EQ(dialogs->calls[0].text,
              "3 chave(s) serão consultadas no QOR, com intervalo de 10 a 20 segundos entre elas.\r\nO lote pode levar "
              "alguns minutos.\r\n\r\nContinuar?");
    EXPECT_EQ(ConsultasNaNuvem(), 0);
    EsperarOcioso(3);

    // while the batch runs the window is locked and refuses to close, by the title bar and by Esc
    dialogs->calls.clear();
    dialogs->answers = {true};
    bool verificado = false;
    // Sincronizar returns only when the batch ends, so this zero-delay callback runs inside the
    // event loop the batch spins while it is still running. verificado proves the callback ran.
    QTimer::singleShot(0, window.get(), [&] {
        verificado = true;
        EXPECT_TRUE(window->EmExecucao());
        EXPECT_FALSE(W<QPushButton>("BtnSincronizar")->isEnabled());
        EXPECT_EQ(testing_ui::TextOf(W<QPushButton>("BtnCancelar")), "Cancelar");
        EXPECT_TRUE(W<QPlainTextEdit>("MemoChaves")->isReadOnly());
        window->close();
        QTest::keyClick(window.get(), Qt::Key_Escape);
        EXPECT_TRUE(window->isVisible());
    });
    Sincronizar();
    EXPECT_TRUE(verificado);
    // One kEmAndamento notice follows each refused close attempt, the title bar and Esc; the count
    // notice comes last.
    EXPECT_EQ(dialogs->Kinds(), (std::vector<std::string>{"Confirm", "Inform", "Inform", "Inform"}));
    EXPECT_EQ(dialogs->Texts("Inform"),
              (std::vector<std::string>{TZarpelViewSincronizarCloud::kEmAndamento, TZarpelViewSincronizarCloud::kEmAndamento,
                                        "2 nota(s) gravada(s) na base local."}));
    EXPECT_TRUE(window->isVisible());

    // the notes written, one query each; the local key cost none
    for (const std::string& chave : nuvem) {
        const auto linha = p.Linha(chave);
        ASSERT_TRUE(linha) << chave;
        EXPECT_EQ(linha->situacao, "AUTORIZADA");
        EXPECT_EQ(linha->status, 100);
    }
    // The local key costs no query, but its 20 s pause still comes first. That puts the first
    // query at 09:00:20 and the second, after another 20 s pause, at 09:00:40.
    EXPECT_EQ(controle.Linhas(), (std::vector<std::string>{"2026-04-02 09:00:20", "2026-04-02 09:00:40"}));
    const std::vector<std::string> memo = Memo();
    // Nine lines is the fixed header, the per-key lines checked by index, and the two closing
    // lines.
    ASSERT_GE(memo.size(), 9u);
    EXPECT_EQ(memo[0], "=== QOR Cloud -> QOR Local | 3 chave(s) | ambiente PRODUCAO ===");
    EXPECT_EQ(memo[1], "Consultas na última hora: 0 de 20.");
    EXPECT_EQ(memo[2], "[1/3] " + local);
    EXPECT_EQ(memo[3], "  Já existe na base local. Nada a fazer.");
    EXPECT_EQ(memo[4], "  Aguardando 20 s antes da próxima consulta...");
    EXPECT_EQ(memo[5], "[2/3] " + nuvem[0]);
    EXPECT_TRUE(plat::StartsWith(memo[6], "  Gravada: nota ")) << memo[6];
    EXPECT_EQ(memo[memo.size() - 2], "Concluído: 2 nota(s) gravada(s) na base local.");
    EXPECT_EQ(memo.back(), "3 chave(s): 2 gravada(s), 1 já na base local, 0 não trazida(s), 0 com erro.");

    // idle again, with the quota and the count refreshed; the log reaches this memo no more
    EsperarOcioso(3);
    // Two queries leave 18. The last is shown to the minute, so 09:00:40 reads 09:00.
    EXPECT_EQ(Quota(), "Consultas disponíveis nesta hora: 18 de 20. Última consulta em 02/04/2026 09:00.");
    // A log line written after the batch must not reach MemoLog; the memo is attached to the log
    // only while a batch runs.
    p.controller->Components()->Log()->Log("depois do lote");
    EXPECT_EQ(Memo().back(), memo.back());

    // the picture of the window at its designed size, kept with the build
    const QImage picture = testing_ui::SaveScreenshot(
        *window, QSize(TZarpelViewSincronizarCloud::kLargura, TZarpelViewSincronizarCloud::kAltura),
        "sincronizar_cloud_local");
    // The saved image is the designed 900 x 640 scaled by the device pixel ratio.
    EXPECT_EQ(picture.size(), QSize(900, 640) * picture.devicePixelRatio());

    // once it is over, Esc closes the window
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SincronizarCloudWindow, CancellingDuringAPauseStopsBeforeTheNextKey) {
    const std::vector<std::string> nuvem = SoNaNuvem();
    Abrir();
    Colar(nuvem);
    dialogs->answers = {true};
    // the operator clicks "Cancelar" once the pause after the first key shows
    int cancelamentos = 0;
    // A zero-interval timer fires on each pass of the event loop the batch runs in. cancelamentos
    // keeps it to a single click on the first pause line.
    QTimer pulso;
    pulso.setInterval(0);
    QObject::connect(&pulso, &QTimer::timeout, [&] {
        if (window->EmExecucao() && Tem(Memo(), "Aguardando") && cancelamentos == 0) {
            ++cancelamentos;
            testing_ui::ClickButton(window.get(), "BtnCancelar");
        }
    });
    pulso.start();
    Sincronizar();
    pulso.stop();
    EXPECT_EQ(cancelamentos, 1);
    EXPECT_EQ(dialogs->Texts("Inform"), std::vector<std::string>{"1 nota(s) gravada(s) na base local."});
    EXPECT_TRUE(Local(nuvem[0]));
    EXPECT_FALSE(Local(nuvem[1]));
    // Only the first key was queried; the cancel during the pause stopped the second before its
    // query.
    EXPECT_EQ(ConsultasNaNuvem(), 1);
    const std::vector<std::string> memo = Memo();
    ASSERT_GE(memo.size(), 3u);
    EXPECT_EQ(memo[memo.size() - 3], "Cancelado pelo usuário.");
    EXPECT_EQ(memo[memo.size() - 2], "Concluído: 1 nota(s) gravada(s) na base local.");
    // The "não consultada(s)" part appears here because a key was left unqueried; the full batch's
    // count line lacks it.
    EXPECT_EQ(memo.back(), "2 chave(s): 1 gravada(s), 0 já na base local, 0 não trazida(s), 0 com erro, 1 não "
                           "consultada(s).");
    EsperarOcioso(2);
    // idle, the same button closes the window
    testing_ui::ClickButton(window.get(), "BtnCancelar");
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SincronizarCloudWindow, AFailingBatchShowsItsErrorAndNoCountWithTheWindowBack) {
    const std::vector<std::string> nuvem = SoNaNuvem();
    Abrir();
    Colar({nuvem[0]});
    // Makes the insert into nfce_notaeletronica fail, so the note fetched from the cloud cannot be
    // written.
    p.InjetarFalha("insert", "nfce_notaeletronica");
    dialogs->answers = {true};
    Sincronizar();
    // The error dialog takes the place of the count notice: no Inform is raised.
    EXPECT_EQ(dialogs->Kinds(), (std::vector<std::string>{"Confirm", "ShowError"}));
    EXPECT_TRUE(plat::ContainsText(dialogs->Texts("ShowError")[0], "falha injetada em nfce_notaeletronica"))
        << dialogs->Texts("ShowError")[0];
    EXPECT_FALSE(Local(nuvem[0]));
    EsperarOcioso(1);
    // the query was made: the quota shows it even though the batch failed
    EXPECT_EQ(Quota(), "Consultas disponíveis nesta hora: 19 de 20. Última consulta em 02/04/2026 09:00.");
}

// A cloud that is down or does not answer costs the key its query, with the service's line, and
// the batch ends with its count; the window is ready for the next one.
TEST_F(SincronizarCloudWindow, ACloudThatDoesNotAnswerEndsTheBatchWithinItsTimeOut) {
    const std::vector<std::string> nuvem = SoNaNuvem();
    Abrir();
    struct Caso {
        const char* nome;
        std::function<void()> preparar;
        int consultas;  // a cloud down stops at the first key; one that stalls may answer the next
        int erros;      // "Erro ao consultar no QOR" lines: a cloud down is said by the line that stops the batch
        std::string contagem;
    };
    const Caso casos[] = {
        {"parada",
         [&] { TZarpelResources::GetInstance().VelquarineCloud(plat::Format("http://127.0.0.1:%d", PortaFechada())); },
         1, 0, "2 chave(s): 0 gravada(s), 0 já na base local, 0 não trazida(s), 1 com erro, 1 não consultada(s)."},
        {"travada",
         [&] {
             // Restores the loopback cloud and sets the client timeout to 500. Both scripted
             // replies are delayed 60000 ms, far beyond the 30 s bound below, so only the timeout
             // can end each query.
             TZarpelResources::GetInstance().VelquarineCloud(p.qor.BaseUrl());
             p.controller->Components()->Client(taProducao).Timeout(500);
             fakes::RespostaNuvem lenta{200, "{}"};
             lenta.atrasoMs = 60000;
             for (int i = 0; i < 2; ++i) p.qor.Roteirizar({"", "", lenta});  // one for each key
         },
         2, 2, "2 chave(s): 0 gravada(s), 0 já na base local, 0 não trazida(s), 2 com erro."},
    };
    // The control file persists across cases, so the used queries add up: 1 after "parada", 3
    // after "travada", giving 17 of 20.
    int usadas = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        c.preparar();
        dialogs->calls.clear();
        dialogs->answers = {true};
        Colar(nuvem);
        const auto inicio = std::chrono::steady_clock::now();
        Sincronizar();
        // The 30 s bound fails if the batch waited out the 60 s delay instead of timing out.
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(30));
        usadas += c.consultas;
        EXPECT_EQ(dialogs->Kinds(), (std::vector<std::string>{"Confirm", "Inform"}));
        EXPECT_EQ(dialogs->Texts("Inform"), std::vector<std::string>{"0 nota(s) gravada(s) na base local."});
        const std::vector<std::string> memo = Memo();
        int erros = 0;
        // StartsWith's bool adds 0 or 1 to the count.
        for (const std::string& l : memo) erros += plat::StartsWith(l, "  Erro ao consultar no QOR: ");
        EXPECT_EQ(erros, c.erros) << W<QPlainTextEdit>("MemoLog")->toPlainText().toStdString();
        ASSERT_GE(memo.size(), 2u);
        EXPECT_EQ(memo[memo.size() - 2], "Concluído: 0 nota(s) gravada(s) na base local.");
        EXPECT_EQ(memo.back(), c.contagem);
        for (const std::string& chave : nuvem) EXPECT_FALSE(Local(chave));
        EsperarOcioso(2);
        // Only the start of the quota line is checked, since the rest names the last query's time.
        EXPECT_TRUE(plat::StartsWith(Quota(), plat::Format("Consultas disponíveis nesta hora: %d de 20.", 20 - usadas)));
    }
}

}  // namespace
