// The period comparison window over the demonstration month (local file, KOVA_DEMO.sqlite and the
// loopback cloud loaded from the demonstration's cloud data): its controls against the operator's
// documentation, the planted divergences in their colours, texts and order, the refusal to close
// while a comparison runs, and the last column that takes the room a wider window gives.
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

#include <QtTest/QTest>

#include <map>
#include <memory>

#include "app/services/demo_program.h"
#include "app/ui/relatorio65_window.h"
#include "fakes/qor_cloud.h"
#include "platform/format.h"
#include "platform/guid.h"
#include "tools/demo-db/demo_conferencia.h"
#include "tools/demo-db/demo_qor.h"
#include "ui_support.h"

namespace {

using testing_app::DemoProgram;

// Background colours as the totals grid paints them, as the tests below read them: light red for a
// source that was not consulted, light green for the local reference row and for a source that
// agrees with it, and pink for a source that differs from it.
const QColor kVermelhoClaro(255, 230, 230), kVerdeClaro(232, 255, 232), kRosa(255, 215, 215);

// The fixture owns the demonstration month, the loopback cloud, the controller and the window.
// Members are destroyed in reverse order of declaration, so at the end of a test the window goes
// first, before the controller it was built over and before the cloud and the folder it reads.
class Relatorio65Window : public ::testing::Test {
protected:
    // The demonstration month (planted or consistent), its cloud (changed by `ajuste` first), and
    // the window of the first company over them.
    void Abrir(bool consistente = false, const std::function<void(fakes::DadosNuvem&)>& ajuste = {}) {
        // the program folder of a month is forgotten before the next one is made
        window.reset();
        // The reset order matches the destructor's: window, controller, cloud, then the
        // demonstration folder. This way nothing built over a month outlives that month's folder.
        controller.reset();
        cloud.reset();
        demo.reset();
        // `consistente` chooses between the two months. The consistent month has no planted
        // divergences, so the tests that pass true expect the sources to agree and the divergence
        // grid to hold only its placeholder row.
        demo = std::make_unique<DemoProgram>(40, consistente);
        // The cloud data is read from the demonstration's file and given to `ajuste` before the
        // loopback cloud is built. That makes the adjusted notes exactly what the cloud serves.
        fakes::DadosNuvem dados = fakes::QorCloud::LerDados(demo->summary.cloudFile);
        if (ajuste) ajuste(dados);
        cloud = std::make_unique<fakes::QorCloud>(std::move(dados));
        // Configurar needs the cloud already built, because the configuration carries its base
        // URL. The controller is created after the configuration is written.
        Configurar(demo::kLocalFileName);
        controller = TZarpelController::New();
        // The window covers the first demonstration company for March 2026 in the production
        // environment. The title checked in the tests is built from these arguments.
        window = std::make_unique<TZarpelViewRelatorio65>(
            nullptr, controller, plat::NormalizeCompanyId(demo::Companies()[0].id), demo::Companies()[0].nome,
            plat::EncodeDate(2026, 3, 1), plat::EncodeDate(2026, 3, 31), taProducao, dialogs);
        window->show();
    }
    void Configurar(const std::string& local, const std::string& kova = DemoProgram::kKova) {
        // The configuration names the local SQLite file, the Kova alias, the loopback cloud's URL
        // and the demonstration client credentials.
        demo->folder.Config(plat::Format(R"({"DatabaseSQLiteFile": "%s", "DatabaseAliasKova": "%s", "VelquarineCloud": "%s", "VelquarineClientId": "%s", "VelquarineClientSecret": "%s"})",
                                         local, kova, cloud->BaseUrl(), demo::kDemoClientId, demo::kDemoClientSecret));
        // The resource instance is released after each write. Tests that call Configurar again
        // after Abrir (an unknown Kova alias, a missing local file) then see the new settings on
        // the next run.
        TZarpelResources::ReleaseInstance();
    }

    template <typename T>
    T* W(const char* name) {
        // A missing name is recorded as a test failure and null is returned. Totais and
        // Divergencias dereference that pointer without checking it.
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTableWidget& Totais() { return *W<QTableWidget>("GridTotais"); }
    QTableWidget& Divergencias() { return *W<QTableWidget>("GridDivergencias"); }

    static std::vector<std::string> Linha(const QTableWidget& g, int linha) {
        std::vector<std::string> out;
        for (int c = 0; c < g.columnCount(); ++c)
            out.push_back(g.item(linha, c) ? g.item(linha, c)->text().toStdString() : std::string("<sem item>"));
        return out;
    }
    static std::vector<std::string> Cabecalho(const QTableWidget& g) {
        std::vector<std::string> out;
        for (int c = 0; c < g.columnCount(); ++c) out.push_back(g.horizontalHeaderItem(c)->text().toStdString());
        return out;
    }
    static std::vector<int> Larguras(const QTableWidget& g) {
        std::vector<int> out;
        for (int c = 0; c < g.columnCount(); ++c) out.push_back(g.columnWidth(c));
        return out;
    }
    // The background the window drew for a row of the totals grid (data rows from 0).
    QColor Fundo(int linha) {
        QTableWidget& g = Totais();
        // Fundo reads the pixels the grid actually painted, not the item data. It grabs the
        // viewport and samples two pixels inside the cell's top-left corner, which keeps the
        // sample off the grid lines.
        const QImage imagem = g.viewport()->grab().toImage();
        const QRect celula = g.visualRect(g.model()->index(linha, 0));
        return imagem.pixelColor(celula.left() + 2, celula.top() + 2);
    }
    std::vector<std::string> Memo() {
        return plat::Split(W<QPlainTextEdit>("MemoLog")->toPlainText().toStdString(), '\n');
    }
    // The comparison runs inside this click. Results are checked right after it returns, and a
    // zero-delay timer queued beforehand still fires mid-run, so the run turns the event loop.
    void Executar() { QTest::mouseClick(W<QPushButton>("BtnComparar"), Qt::LeftButton); }

    std::unique_ptr<DemoProgram> demo;
    std::unique_ptr<fakes::QorCloud> cloud;
    std::shared_ptr<testing_ui::ScriptedDialogs> dialogs = std::make_shared<testing_ui::ScriptedDialogs>();
    std::shared_ptr<IZarpelController> controller;
    std::unique_ptr<TZarpelViewRelatorio65> window;
};

struct Controle {
    const char* tipo;
    const char* texto;
    // Empty text means the control is expected to show no text.
    const char* dica;  // the placeholder of an edit box
};

const std::map<std::string, Controle>& Documentados() {
    // The table holds the documented controls by object name, each with its type, visible text and
    // placeholder.
    static const std::map<std::string, Controle> tabela = {
        {"PanelParametros", {"QFrame", "", ""}},
        {"LblSerie", {"QLabel", "Série (vazio = todas)", ""}},
        {"EdtSerie", {"QLineEdit", "", "Ex.: 11 ou 11,12"}},
        {"BtnComparar", {"QPushButton", "Executar", ""}},
        {"LblTotais", {"QLabel", "  Totais por fonte no período", ""}},
        {"GridTotais", {"QTableWidget", "", ""}},
        {"LblDivergencias", {"QLabel", "  Notas faltantes", ""}},
        {"GridDivergencias", {"QTableWidget", "", ""}},
        {"MemoLog", {"QPlainTextEdit", "", ""}},
    };
    return tabela;
}

TEST_F(Relatorio65Window, CadaControleConfereComADocumentacao) {
    Abrir();
    EXPECT_EQ(window->windowTitle().toStdString(),
              "Conferência de 01/03/2026 a 31/03/2026 - Padaria e Confeitaria Bom Sabor Ltda (Produção)");
    // `vistos` counts each documented name as it is found, and widgets outside the table are
    // skipped. The loop afterwards requires a count of exactly one, which catches a missing
    // control and a duplicate alike.
    std::map<std::string, int> vistos;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const auto it = Documentados().find(w->objectName().toStdString());
        if (it == Documentados().end()) continue;
        ++vistos[it->first];
        EXPECT_TRUE(w->inherits(it->second.tipo)) << it->first;
        EXPECT_EQ(testing_ui::TextOf(w), it->second.texto) << it->first;
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            EXPECT_EQ(e->placeholderText().toStdString(), it->second.dica);
        }
    }
    for (const auto& [nome, c] : Documentados()) EXPECT_EQ(vistos[nome], 1) << nome;

    // fonts and sizes
    EXPECT_EQ(window->font().family().toStdString(), "Segoe UI");
    EXPECT_EQ(window->font().pixelSize(), 13);
    for (const char* titulo : {"LblTotais", "LblDivergencias"}) {
        EXPECT_EQ(W<QLabel>(titulo)->font().family().toStdString(), "Segoe UI Semibold") << titulo;
    }
    auto* memo = W<QPlainTextEdit>("MemoLog");
    EXPECT_EQ(memo->font().family().toStdString(), "Consolas");
    EXPECT_EQ(memo->font().pixelSize(), 12);
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->height(), 120);
    EXPECT_EQ(W<QWidget>("PanelParametros")->height(), 72);
    EXPECT_EQ(window->minimumSize(), QSize(900, 520));
    // 1100 x 620, shrunk to the work area of the screen, never below the least size, centred
    const QRect area = window->screen()->availableGeometry();
    // For a 1920 x 1040 work area this gives 1100 x 620. For a 1024 x 600 work area it gives 1024
    // x 600: the width is clipped to the area, and the height becomes max(520, min(620, 600)) =
    // 600.
    EXPECT_EQ(window->size(), QSize(std::max(900, std::min(1100, area.width())), std::max(520, std::min(620, area.height()))));
    // The window is centred in the work area. For a 1920-wide area starting at 0 with a 1100-wide
    // window, x = (1920 - 1100) / 2 = 410.
    EXPECT_EQ(window->pos(), QPoint(area.left() + (area.width() - window->width()) / 2,
                                     area.top() + (area.height() - window->height()) / 2));
    EXPECT_TRUE(window->isModal());

    // the totals grid: a header row, one row per source in the fixed order, drawn by the window
    QTableWidget& t = Totais();
    EXPECT_EQ(Cabecalho(t), (std::vector<std::string>{"Fonte", "Notas", "Valor total (R$)", "Dif. vs Lantero", "Situação"}));
    EXPECT_EQ(t.rowCount(), 3);
    EXPECT_EQ(t.horizontalHeader()->height(), 26);
    EXPECT_EQ(t.rowHeight(0), 26);
    EXPECT_EQ(t.horizontalHeader()->font().family().toStdString(), "Segoe UI Semibold");
    EXPECT_EQ(t.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(t.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(t.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(Larguras(t)[0], 250);
    EXPECT_EQ(Larguras(t)[1], 80);
    EXPECT_EQ(Larguras(t)[2], 150);
    EXPECT_EQ(Larguras(t)[3], 130);
    // the last column takes the room left when more than 200 pixels are
    int soma = 0;
    // The four fixed columns come to 250 + 80 + 150 + 130 plus one pixel each, which is 614. With
    // a viewport 1080 wide, the room left is 1080 - 614 - 2 = 464, which is over 200, so the last
    // column is 464. Otherwise it stays at 350.
    for (int c = 0; c < 4; ++c) soma += Larguras(t)[c] + 1;
    const int livre = t.viewport()->width() - soma - 2;
    EXPECT_EQ(Larguras(t)[4], livre > 200 ? livre : 350);
    EXPECT_EQ(Linha(t, 0), (std::vector<std::string>{"NFC-e Lantero (banco local)", "", "", "", ""}));
    EXPECT_EQ(Linha(t, 1)[0], "Relatório 65 (Kova)");
    EXPECT_EQ(Linha(t, 2)[0], "QOR (nuvem)");
    // Before any run, the rows are painted on the window's own background.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(Fundo(r), window->palette().color(QPalette::Window)) << r;
    // the header row, drawn by the window too, on the button face
    const QImage cabecalho = t.horizontalHeader()->grab().toImage();
    EXPECT_EQ(cabecalho.pixelColor(2, 2), window->palette().color(QPalette::Button));

    // the divergence grid: default drawing, resizable columns
    QTableWidget& d = Divergencias();
    EXPECT_EQ(Cabecalho(d), (std::vector<std::string>{"Chave eletrônica", "Nota", "Série", "Emissão", "Valor (R$)",
                                                      "Lantero", "Rel. 65", "QOR", "O que fazer"}));
    const std::vector<int> larguras = Larguras(d);
    // Every column but the last keeps its fixed width. The last is 560, or wider when the window
    // leaves more room.
    EXPECT_EQ(std::vector<int>(larguras.begin(), larguras.end() - 1), (std::vector<int>{330, 70, 50, 145, 90, 65, 65, 55}));
    EXPECT_GE(larguras[8], 560);  // 560 unless more than 200 pixels were left
    EXPECT_EQ(d.rowHeight(0), 24);
    EXPECT_EQ(d.horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_EQ(d.selectionBehavior(), QAbstractItemView::SelectRows);
    // Before a run the divergence grid holds a single row of empty cells.
    EXPECT_EQ(d.rowCount(), 1);
    EXPECT_EQ(Linha(d, 0), std::vector<std::string>(9, ""));
}

TEST_F(Relatorio65Window, MostraAsDivergenciasPlantadasComCoresTextosEOrdem) {
    Abrir();
    Executar();
    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_TRUE(W<QPushButton>("BtnComparar")->isEnabled());

    // the summary: the local base is the reference; the two others differ from it
    const auto& resumo = controller->Service()->CompararRelatorio65()->Resumo();
    QTableWidget& t = Totais();
    auto numero = [](double v) { return plat::FormatFloatBR("#,##0.00", v); };
    EXPECT_EQ(Linha(t, 0), (std::vector<std::string>{"NFC-e Lantero (banco local)", std::to_string(resumo.Lantero().Quantidade()),
                                                     numero(resumo.Lantero().Total()), "-", "referência da conferência"}));
    for (int f = 1; f < 3; ++f) {
        const auto& fonte = resumo.Fonte(f);
        // The observation is appended after " - " only when the source has one.
        const std::string obs = fonte.Observacao().empty() ? "" : " - " + fonte.Observacao();
        EXPECT_EQ(Linha(t, f), (std::vector<std::string>{
                                   fonte.Nome(), std::to_string(fonte.Quantidade()), numero(fonte.Total()),
                                   ui::TextoDiferenca(resumo.DiferencaValor(f)),
                                   plat::Format("%d nota(s) de diferença%s", std::abs(resumo.DiferencaQuantidade(f)), obs)}));
    }
    // After a run the Kova row carries the name the service gives it, without the accent the row
    // shows before any run.
    EXPECT_EQ(Linha(t, 1)[0], "Relatorio 65 (Kova)");
    EXPECT_TRUE(plat::StartsWith(Linha(t, 1)[4], plat::Format("%d nota(s) de diferença - ",
                                                                std::abs(resumo.DiferencaQuantidade(1)))));
    EXPECT_TRUE(plat::EndsWith(Linha(t, 1)[4], " linha(s) no relatorio, incluindo canceladas, inutilizadas e nao-NFC-e"));
    EXPECT_EQ(Fundo(0), kVerdeClaro);
    EXPECT_EQ(Fundo(1), kRosa);
    EXPECT_EQ(Fundo(2), kRosa);

    // the divergences: the planted ones, by key, in the documented texts
    const auto plantadas = demo::LerDivergencias(demo->summary.plannedFile);
    QTableWidget& d = Divergencias();
    ASSERT_EQ(d.rowCount(), static_cast<int>(plantadas.size()));
    const auto& achadas = controller->Service()->CompararRelatorio65()->Divergencias();
    auto sn = [](bool presente) { return std::string(presente ? "sim" : "NÃO"); };
    for (int i = 0; i < d.rowCount(); ++i) {
        const auto& p = plantadas[static_cast<std::size_t>(i)];
        const auto& a = achadas[static_cast<std::size_t>(i)];
        // Series is always "1" in the demonstration data. The date and value come from the
        // service's finding, and the presence columns come from the planted record.
        EXPECT_EQ(Linha(d, i), (std::vector<std::string>{
                                   p.chave, std::to_string(p.numero), "1",
                                   plat::FormatDateTime("dd/mm/yyyy hh:nn", a.DataEmissao()), numero(a.ValorTotal()),
                                   sn(p.lantero), sn(p.relatorio65), sn(p.qor), a.Diagnostico()}))
            << p.motivo;
    }
    // the log of the run, line by line, ending with the verdict
    const std::vector<std::string> memo = Memo();
    ASSERT_FALSE(memo.empty());
    EXPECT_EQ(memo.front(), "Conferencia de 01/03/2026 a 31/03/2026 (ambiente PRODUCAO), pela Data Operacao do Kova.");
    EXPECT_EQ(memo.back(), plat::Format("%d chave(s) nao aparecem nas tres fontes.", static_cast<int>(plantadas.size())));
    // the log reaches no memo once the run is over
    controller->Components()->Log()->Log("depois da conferência");
    EXPECT_EQ(Memo().back(), memo.back());

    // the picture of the window at its designed size, kept with the build
    const QImage picture = testing_ui::SaveScreenshot(
        *window, QSize(TZarpelViewRelatorio65::kLargura, TZarpelViewRelatorio65::kAltura), "conferencia_relatorio65");
    // The saved picture is taken at the designed size, so its pixel size is 1100 x 620 times the
    // device pixel ratio.
    EXPECT_EQ(picture.size(), QSize(1100, 620) * picture.devicePixelRatio());
}

TEST_F(Relatorio65Window, FonteNaoConsultadaEmVermelhoClaro) {
    Abrir();
    // The configuration is rewritten with an unknown Kova alias after the window is open, so that
    // this run cannot consult the Kova report.
    Configurar(demo::kLocalFileName, "KOVA_AUSENTE");
    Executar();
    QTableWidget& t = Totais();
    EXPECT_EQ(Linha(t, 1), (std::vector<std::string>{"Relatorio 65 (Kova)", "-", "-", "-",
                                                     "não consultada - motivo no log abaixo"}));
    EXPECT_EQ(Fundo(0), kVerdeClaro);
    EXPECT_EQ(Fundo(1), kVermelhoClaro);
    EXPECT_EQ(Fundo(2), kRosa);
    // the divergences leave the report's presence undetermined
    QTableWidget& d = Divergencias();
    ASSERT_GT(d.rowCount(), 0);
    // Column 6 is "Rel. 65". When the report was not consulted, every divergence shows "?" there,
    // the text for an unknown presence.
    for (int i = 0; i < d.rowCount(); ++i) EXPECT_EQ(Linha(d, i)[6], "?") << i;
    const auto memo = Memo();
    EXPECT_TRUE(plat::StartsWith(memo.back(), "CONFERENCIA INCOMPLETA: Relatorio 65 (Kova) nao foi consultada."));
}

// A cloud total within a cent of the local one, with the same count, agrees; a cent or more apart
// it does not, though no key is missing.
TEST_F(Relatorio65Window, TotalDaNuvemDentroDeUmCentavoBate) {
    struct Caso {
        double acrescimo;
        const char* diferenca;
        const char* situacao;
        QColor cor;
    };
    // At +0.004 the difference shows 0,00 and the sources agree. At +0.01 it shows +0,01 and they
    // do not. At -0.009 it shows -0,01, yet they still agree. So the text shown and the verdict
    // are not the same test, and the count stays equal in every case.
    const Caso casos[] = {
        {0.004, "0,00", "bate com o Lantero", kVerdeClaro},
        {0.01, "+0,01", "0 nota(s) de diferença", kRosa},  // 0.00999... in double precision
        {-0.009, "-0,01", "bate com o Lantero", kVerdeClaro},
        {-0.25, "-0,25", "0 nota(s) de diferença", kRosa},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.diferenca);
        // Only the first authorised cloud note is changed. Its count stays the same, so only the
        // total can move.
        Abrir(true, [&](fakes::DadosNuvem& dados) {
            for (auto& n : dados.notas)
                if (n.nota["situacao"] == "snAutorizada") {
                    n.nota["valorTotal"] = n.nota["valorTotal"].get<double>() + c.acrescimo;
                    break;
                }
        });
        Executar();
        EXPECT_EQ(Linha(Totais(), 2)[3], c.diferenca);
        EXPECT_EQ(Linha(Totais(), 2)[4], c.situacao);
        EXPECT_EQ(Fundo(2), c.cor);
        // The Kova row must agree in every case, since only the cloud data was adjusted.
        EXPECT_EQ(Linha(Totais(), 1)[4], "bate com o Lantero");
        EXPECT_EQ(Linha(Divergencias(), 0)[0], "(nenhuma entre as fontes consultadas)");
        EXPECT_EQ(Divergencias().rowCount(), 1);
        window.reset();
    }
}

TEST_F(Relatorio65Window, NaoFechaDuranteAConferenciaNemComEsc) {
    Abrir(true);
    bool botaoDuranteAExecucao = true, serieSomenteLeitura = false;
    // This zero-delay timer fires while the comparison is running. It records the controls' state
    // there and tries to close the window twice, by close() and by Esc. Each attempt should be
    // refused with the "in progress" message.
    QTimer::singleShot(0, window.get(), [&] {
        botaoDuranteAExecucao = W<QPushButton>("BtnComparar")->isEnabled();
        serieSomenteLeitura = W<QLineEdit>("EdtSerie")->isReadOnly();
        EXPECT_TRUE(window->EmExecucao());
        window->close();
        QTest::keyClick(window.get(), Qt::Key_Escape);
    });
    Executar();
    EXPECT_FALSE(botaoDuranteAExecucao);
    EXPECT_TRUE(serieSomenteLeitura);
    EXPECT_EQ(dialogs->Texts("Inform"),
              (std::vector<std::string>{TZarpelViewRelatorio65::kEmAndamento, TZarpelViewRelatorio65::kEmAndamento}));
    EXPECT_TRUE(window->isVisible());
    // Both refused attempts left the run to finish normally on the consistent month.
    EXPECT_EQ(Memo().back(), "As tres fontes fecham no periodo.");  // the run went to its end
    EXPECT_TRUE(W<QPushButton>("BtnComparar")->isEnabled());
    EXPECT_FALSE(W<QLineEdit>("EdtSerie")->isReadOnly());

    // once it is over the window closes, by Esc as well
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(Relatorio65Window, ErroDoServicoNaCaixaDeErroComOsControlesDeVolta) {
    Abrir();
    // The local database is pointed at a file that does not exist, so the service fails. The error
    // text must name that file.
    Configurar("nao_existe.sqlite");
    Executar();
    ASSERT_EQ(dialogs->Kinds(), std::vector<std::string>{"ShowError"});
    EXPECT_TRUE(plat::ContainsText(dialogs->calls[0].text, "nao_existe.sqlite")) << dialogs->calls[0].text;
    EXPECT_TRUE(W<QPushButton>("BtnComparar")->isEnabled());
    EXPECT_FALSE(window->EmExecucao());
    // After the failure the grids are left as they were before any run: no partial totals and no
    // colours.
    EXPECT_EQ(Linha(Totais(), 0), (std::vector<std::string>{"NFC-e Lantero (banco local)", "", "", "", ""}));
    EXPECT_EQ(Linha(Divergencias(), 0), std::vector<std::string>(9, ""));
    for (int r = 0; r < 3; ++r) EXPECT_EQ(Fundo(r), window->palette().color(QPalette::Window)) << r;
}

TEST_F(Relatorio65Window, AlargarAJanelaAlargaSoAUltimaColuna) {
    Abrir();
    auto livre = [](QTableWidget& g) {
        int soma = 0;
        // Every column but the last is summed, which makes the helper work for both grids whatever
        // their column count. Each column adds one pixel, and two more pixels come off the
        // viewport width.
        for (int c = 0; c + 1 < g.columnCount(); ++c) soma += g.columnWidth(c) + 1;
        return g.viewport()->width() - soma - 2;
    };
    for (int largura : {1400, 1700, 900}) {
        SCOPED_TRACE(largura);
        const std::vector<int> antes[] = {Larguras(Totais()), Larguras(Divergencias())};
        window->resize(largura, 620);
        // Events are processed so the resize and the grids' relayout take effect before any width
        // is read.
        QCoreApplication::processEvents();
        int i = 0;
        for (QTableWidget* g : {&Totais(), &Divergencias()}) {
            const std::vector<int> agora = Larguras(*g);
            EXPECT_EQ(std::vector<int>(agora.begin(), agora.end() - 1), std::vector<int>(antes[i].begin(), antes[i].end() - 1));
            const int esperado = livre(*g);
            // Only the last column moves, and only when more than 200 pixels are free. At 900
            // wide, after 1700, it keeps the wider width it already had if the room left is 200 or
            // less.
            EXPECT_EQ(agora.back(), esperado > 200 ? esperado : antes[i].back());
            ++i;
        }
    }
}

TEST(Relatorio65Textos, DiferencaEPresenca) {
    // The text has a sign, Brazilian grouping and two decimals. A value that rounds to zero, such
    // as -0.004, shows 0,00 with no sign.
    EXPECT_EQ(ui::TextoDiferenca(1234.5), "+1.234,50");
    EXPECT_EQ(ui::TextoDiferenca(-0.01), "-0,01");
    EXPECT_EQ(ui::TextoDiferenca(0), "0,00");
    EXPECT_EQ(ui::TextoDiferenca(-0.004), "0,00");
    // Presence has three states: absent reads "NÃO", present reads "sim", and unknown reads "?".
    EXPECT_EQ(ui::TextoPresenca(pfAusente), "NÃO");
    EXPECT_EQ(ui::TextoPresenca(pfPresente), "sim");
    EXPECT_EQ(ui::TextoPresenca(pfDesconhecida), "?");
}

}  // namespace
