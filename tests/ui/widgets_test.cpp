// Every control of the main window against the operator's documentation: object name, kind,
// caption and hint; and nothing of our own left unnamed.
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include <QtTest/QTest>

#include <map>

#include "platform/scratch_folder.h"

#include "ui_support.h"

using testing_ui::MainWindowTest;

namespace {

// One row of the operator's documentation. An empty text or hint means the control must show
// nothing and have no tooltip. For kinds TextOf does not read, such as a combo box or a tab
// widget, the text is always compared as empty.
struct Control {
    const char* kind;  // Qt class the control is
    const char* text;  // caption or text at start
    const char* hint;
};

// Built once on first use and keyed by object name. InsideAQtControl also uses it to tell our
// controls from the parts Qt makes.
const std::map<std::string, Control>& Documented() {
    static const std::map<std::string, Control> table = {
        {"Label3", {"QLabel", "Empresa", ""}},
        {"EdtEmpresa", {"QComboBox", "", ""}},
        {"LblCnpjEmpresa", {"QLabel", "", ""}},
        {"PageUtilitario", {"QTabWidget", "", ""}},
        {"TabDownloadPeriodo", {"QWidget", "", ""}},
        {"TabSincronizacao", {"QWidget", "", ""}},
        {"Label1", {"QLabel", "Data Início", ""}},
        {"EdtDataInicio", {"QDateEdit", "01/03/2026", ""}},
        {"Label2", {"QLabel", "Data Fim", ""}},
        {"EdtDataFim", {"QDateEdit", "31/03/2026", ""}},
        {"BtnBaixarXml",
         {"QPushButton", "Baixar Xml",
          "Exporta em .zip os XMLs do período (uma subpasta por série). Mostra o total autorizado e avisa se houver "
          "contingência pendente ou mensagem morta antes de baixar."}},
        {"MemoLog", {"QPlainTextEdit", "", ""}},
        {"PanelDownloadResumo", {"QFrame", "", ""}},
        {"LblTotalAutorizado", {"QLabel", "", ""}},
        {"LblAvisoPendencias", {"QLabel", "", ""}},
        {"LblSincDataInicio", {"QLabel", "Data Início", ""}},
        {"EdtSincDataInicio", {"QDateEdit", "01/03/2026", ""}},
        {"LblSincDataFim", {"QLabel", "Data Fim", ""}},
        {"EdtSincDataFim", {"QDateEdit", "31/03/2026", ""}},
        {"LblSincBancoKova", {"QLabel", "Banco do Kova", ""}},
        {"EdtSincBancoKova",
         {"QLineEdit", "KOVA_DEMO",
          "Banco usado na leitura do ERP (passo 2). Os passos 4 e 5 usam a conexão do Kova configurada em "
          "Velquarine_NFCe_Lantero.json."}},
        {"BtnSincTestarKova",
         {"QPushButton", "Testar conexão",
          "Confirma que o servidor do Kova responde e que o banco informado existe. Os passos que dependem do Kova só "
          "liberam depois deste teste."}},
        {"BtnSincContingencia",
         {"QPushButton", "1. Resolver Contingências",
          "Passo 1: consulta a SEFAZ e transmite as notas em contingência pendentes do período, atualiza a base local "
          "e remove as mensagens mortas associadas. Em seguida acerta no Kova as contingências que já foram "
          "autorizadas, trocando a chave tpEmis=9 pela chave autorizada e gravando status e protocolo."}},
        {"BtnSincKovaParaLocal",
         {"QPushButton", "2. Kova/ERP -> QOR Local",
          "Passo 2: compara as vendas do banco do Kova/ERP com a base local do Lantero e importa as que faltam. Não "
          "envia ao QOR (nuvem) - isso é o passo 3."}},
        {"BtnSincLocalParaCloud",
         {"QPushButton", "3. QOR Local -> QOR Cloud",
          "Passo 3: reprocessa as mensagens mortas e sobe para o QOR (nuvem) as notas autorizadas na base local que "
          "ainda não chegaram lá."}},
        {"BtnSincCloudParaLocal",
         {"QPushButton", "4. QOR Cloud -> QOR Local",
          "Passo 4: traz do QOR (nuvem) para a base local as notas informadas por chave de acesso - para quando o "
          "banco local foi perdido mas as notas já estavam na nuvem. Abre uma janela para colar as chaves."}},
        {"BtnSincLocalParaKova",
         {"QPushButton", "5. QOR Local -> Kova",
          "Passo 4: reconstrói no Kova as vendas das notas autorizadas na base local que não existem lá."}},
        {"BtnSincConferencia",
         {"QPushButton", "6. Conferência (Rel. 65)",
          "Passo 5: abre a conferência do período confrontando NFCe Lantero, Relatório 65 e QOR (nuvem)."}},
        {"MemoLogSincronizacao", {"QPlainTextEdit", "", ""}},
    };
    return table;
}

using testing_ui::TextOf;

// Parts that Qt's composite controls make for themselves: below such a control with none of
// our own controls between.
bool InsideAQtControl(QWidget* w, QWidget* window) {
    // Walks up from the widget's parent and stops at the window, which is never inspected itself.
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        // A documented ancestor that is not a composite Qt control means the widget sits among our
        // own controls without a name of its own. For example, an unnamed label inside
        // TabDownloadPeriodo gives false.
        if (Documented().count(p->objectName().toStdString()) && !qobject_cast<QTabWidget*>(p) &&
            !qobject_cast<QComboBox*>(p) && !qobject_cast<QAbstractSpinBox*>(p) && !qobject_cast<QAbstractScrollArea*>(p))
            return false;
        // The first composite ancestor makes the widget one of Qt's own parts. The viewport of
        // MemoLog passes the test above, because MemoLog is a scroll area, and then returns true
        // here.
        if (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QTabWidget*>(p) ||
            qobject_cast<QAbstractScrollArea*>(p))
            return true;
    }
    // Reaching the window without meeting a composite control means the widget is ours and
    // undocumented.
    return false;
}

TEST_F(MainWindowTest, EveryControlMatchesTheDocumentation) {
    Open();
    std::map<std::string, int> seen;
    // findChildren searches the whole tree, so Qt's internal widgets come up too and must be
    // sorted out.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const std::string name = w->objectName().toStdString();
        const auto it = Documented().find(name);
        if (it == Documented().end()) {
            // An unknown name is acceptable only for a part Qt makes inside a composite control.
            EXPECT_TRUE(InsideAQtControl(w, window.get()))
                << "undocumented control " << w->metaObject()->className() << " \"" << name << "\"";
            continue;
        }
        // Counting each name catches duplicates as well as absences.
        ++seen[name];
        const Control& c = it->second;
        // inherits accepts subclasses, so "QWidget" for the tab pages and "QFrame" for the panel
        // match any control derived from them.
        EXPECT_TRUE(w->inherits(c.kind)) << name << " is " << w->metaObject()->className();
        // The text and the tooltip must match exactly, accents included.
        EXPECT_EQ(TextOf(w), c.text) << name;
        EXPECT_EQ(w->toolTip().toStdString(), c.hint) << name;
    }
    // Zero means a documented control is missing and two means a name is used twice. A missing
    // name is inserted into `seen` with 0.
    for (const auto& [name, c] : Documented()) EXPECT_EQ(seen[name], 1) << name;

    auto* tabs = W<QTabWidget>("PageUtilitario");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0).toStdString(), "Baixar Xmls");
    EXPECT_EQ(tabs->tabText(1).toStdString(), "Sincronização");
    // Only the first page is checked to be the same object as its named widget.
    EXPECT_EQ(tabs->widget(0), W<QWidget>("TabDownloadPeriodo"));
}

TEST_F(MainWindowTest, FontsSizesAndLayout) {
    Open();
    EXPECT_EQ(window->font().family().toStdString(), "Segoe UI");
    EXPECT_EQ(window->font().pixelSize(), 13);
    EXPECT_EQ(window->size(), QSize(1031, 531));
    for (const char* memo : {"MemoLog", "MemoLogSincronizacao"}) {
        auto* m = W<QPlainTextEdit>(memo);
        EXPECT_EQ(m->font().family().toStdString(), "Consolas") << memo;
        EXPECT_EQ(m->font().pixelSize(), 12) << memo;
        EXPECT_EQ(m->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << memo;
        EXPECT_EQ(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << memo;
    }
    // the steps: 250 x 27, two rows of three in order
    const char* steps[] = {"BtnSincContingencia", "BtnSincKovaParaLocal", "BtnSincLocalParaCloud",
                           "BtnSincCloudParaLocal", "BtnSincLocalParaKova", "BtnSincConferencia"};
    // Each button is compared with the first of its row and with its neighbours. For i = 4, its
    // top must equal that of steps[3]; its left edge must lie past the right edge of steps[3],
    // because 4 % 3 is not 0; and its top must lie below the bottom of steps[1], because i is at
    // least 3.
    for (int i = 0; i < 6; ++i) {
        const QRect r = W<QPushButton>(steps[i])->geometry();
        EXPECT_EQ(r.size(), QSize(250, 27)) << steps[i];
        const QRect first = W<QPushButton>(steps[(i / 3) * 3])->geometry();
        EXPECT_EQ(r.top(), first.top()) << steps[i];
        if (i % 3) {
            EXPECT_GT(r.left(), W<QPushButton>(steps[i - 1])->geometry().right()) << steps[i];
        }
        if (i >= 3) {
            EXPECT_GT(r.top(), W<QPushButton>(steps[i - 3])->geometry().bottom()) << steps[i];
        }
    }
    EXPECT_TRUE(W<QLabel>("LblAvisoPendencias")->wordWrap());
    EXPECT_FALSE(W<QLabel>("LblTotalAutorizado")->wordWrap());
    // every control lies inside the fixed client area
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Hidden widgets, such as those on the tab that is not current, are not checked against
        // the window's rectangle.
        if (w->isVisible()) {
            // Each widget's rectangle is mapped into window coordinates and must lie wholly inside
            // the window's client rectangle.
            EXPECT_TRUE(window->rect().contains(QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size())))
                << w->objectName().toStdString();
        }
    }
}

}  // namespace

namespace {

// The window draws itself whole; with ZQ_SCREENSHOT set to a folder, the pictures of both tabs
// after an export are saved there to be looked at.
TEST_F(MainWindowTest, TheWindowRendersBothTabs) {
    Open();
    // The scripted answers and the folder choice below feed the dialogs the export opens, in
    // order.
    dialogs->answers = {false, true};
    SelectCompany(0);
    auto* tabs = W<QTabWidget>("PageUtilitario");
    tabs->setCurrentIndex(0);
    // The export writes into a scratch folder that is removed with this object.
    testing_tmp::ScratchFolder out;
    dialogs->choices = {out.Path()};
    QTest::mouseClick(W<QPushButton>("BtnBaixarXml"), Qt::LeftButton);
    // Stops before the screenshots when the export did not end by informing the operator.
    ASSERT_EQ(dialogs->Kinds().back(), "Inform");

    const QByteArray folder = qgetenv("ZQ_SCREENSHOT");
    for (int i = 0; i < 2; ++i) {
        tabs->setCurrentIndex(i);
        const QImage picture = window->grab().toImage();
        // The image is in device pixels: at a pixel ratio of 2 it must be 2062 x 1062.
        EXPECT_EQ(picture.size(), QSize(1031, 531) * picture.devicePixelRatio());
        // A lightness above zero at (20, 20) shows that the picture is not all black there.
        EXPECT_GT(picture.pixelColor(20, 20).lightness(), 0);
        // Pictures are written only when ZQ_SCREENSHOT names a folder, as janela-0.png and
        // janela-1.png.
        if (!folder.isEmpty()) {
            EXPECT_TRUE(picture.save(QString::fromLocal8Bit(folder) + QStringLiteral("/janela-%1.png").arg(i)));
        }
    }
}

}  // namespace
