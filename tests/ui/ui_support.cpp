/*
 * One QApplication for the whole test program is made by a gtest global environment, prepared as
 * the program prepares its own, and destroyed after the last test. The helpers below find controls
 * by object name, read their text, click buttons, report which action controls are enabled and
 * save screenshots. MainWindowTest installs its manual clock in its constructor and removes it
 * only after the window is gone. `window` stays null until Open is called, so Open must come
 * before any helper that uses it.
 */
#include "ui_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include "app/ui/program.h"
#include "platform/files.h"

namespace testing_ui {

namespace {

// One QApplication for the whole test program, made before the first test and destroyed
// after the last.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The offscreen platform lets the window be built without a display; a platform already
        // chosen in the environment is left as it is.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because Qt requires argc and argv to stay valid for as long as the QApplication
        // lives.
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        // Every window test then runs under the program's own locale and number settings, not the
        // machine's.
        ui::PrepararAplicacao(*app_);
    }
    // The application is destroyed here, after the last test, and not left to the unique_ptr's
    // static destruction.
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// Registered during static initialisation, so the environment is in place before the first test;
// gtest owns the object from here on.
[[maybe_unused]] ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// ActionStates reports the controls in this order.
const char* const kActionControls[] = {
    "EdtEmpresa",         "EdtDataInicio",         "EdtDataFim",          "BtnBaixarXml",
    "EdtSincDataInicio",  "EdtSincDataFim",        "EdtSincBancoKova",    "BtnSincTestarKova",
    "BtnSincContingencia", "BtnSincKovaParaLocal", "BtnSincLocalParaCloud", "BtnSincCloudParaLocal",
    "BtnSincLocalParaKova", "BtnSincConferencia",
};

}  // namespace

// Each cast is tried in turn and the first kind that matches supplies the text; a QDateEdit gives
// its text as displayed.
std::string TextOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
    if (auto* b = qobject_cast<QPushButton*>(w)) return b->text().toStdString();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
    if (auto* d = qobject_cast<QDateEdit*>(w)) return d->text().toStdString();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText().toStdString();
    return {};
}

plat::TDateTime TestNow() { return plat::EncodeDateTime(2026, 4, 15, 10, 0, 0, 0); }

// The clock is in place before any window is built.
MainWindowTest::MainWindowTest() { plat::SetClock(clock); }

// The window is destroyed while the manual clock is still installed, and only then is the clock
// removed.
MainWindowTest::~MainWindowTest() {
    window.reset();
    plat::SetClock(nullptr);
}

// A second call replaces the first window, which is destroyed.
TZarpelViewMain& MainWindowTest::Open() {
    window = std::make_unique<TZarpelViewMain>(dialogs);
    window->show();
    return *window;
}

// A missing button ends this helper through ASSERT_NE after Child has already recorded the
// failure.
void ClickButton(QWidget* window, const char* name) {
    QPushButton* b = Child<QPushButton>(window, name);
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
}

// A control that cannot be found is listed as disabled, and Child also fails the test for it.
std::vector<std::pair<std::string, bool>> ActionStates(QWidget* window) {
    std::vector<std::pair<std::string, bool>> out;
    for (const char* name : kActionControls) {
        QWidget* w = Child<QWidget>(window, name);
        out.emplace_back(name, w && w->isEnabled());
    }
    return out;
}

QImage SaveScreenshot(QWidget& window, QSize size, const std::string& name) {
    window.resize(size);
    // Lets the new size reach the layouts before the picture is taken.
    QCoreApplication::processEvents();
    const QImage picture = window.grab().toImage();
    const std::string folder = std::string(ZQ_BINARY_DIR) + "/screenshots";
    plat::ForceDirectories(folder);
    // A failed save fails the test, but the picture is still returned.
    EXPECT_TRUE(picture.save(QString::fromStdString(folder + "/" + name + ".png"))) << name;
    return picture;
}

void MainWindowTest::Click(const char* button) { ClickButton(window.get(), button); }

void MainWindowTest::SelectCompany(int index) { W<QComboBox>("EdtEmpresa")->setCurrentIndex(index); }

std::vector<std::pair<std::string, bool>> MainWindowTest::ActionStates() { return testing_ui::ActionStates(window.get()); }

}  // namespace testing_ui
