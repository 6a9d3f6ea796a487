// The program's start with its window: what stops it before the window shows, and the
// dialogs' Portuguese buttons.
#include <cstdio>

#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/startup.h"
#include "app/ui/program.h"
#include "app/ui/qt_dialogs.h"
#include "fakes/locale_virgula.h"
#include "platform/files.h"
#include "platform/format.h"
#include "ui_support.h"

namespace {

struct Outcome {
    int exitCode = -1;
    std::vector<std::string> shown;
    bool windowMade = false;
};

// The program's start as main runs it, with the window's construction in place of the loop.
Outcome Start() {
    Outcome o;
    o.exitCode = app::StartProgram(
        [&] {
            TZarpelViewMain window(std::make_shared<testing_ui::ScriptedDialogs>());
            o.windowMade = true;
            return 0;
        },
        [&](const std::string& message) { o.shown.push_back(message); });
    return o;
}

TEST(ProgramStart, AMissingConfigurationIsShownAndEndsWithExitCode1) {
    testing_app::ProgramFolder folder;
    const Outcome o = Start();
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_FALSE(o.windowMade);
    ASSERT_EQ(o.shown.size(), 1u);
    EXPECT_NE(o.shown[0].find("Velquarine_NFCe_Lantero.json"), std::string::npos) << o.shown[0];
}

TEST(ProgramStart, AnUnreachableLocalDatabaseIsShownBeforeTheWindow) {
    testing_app::ProgramFolder folder;
    folder.Config(R"({"DatabaseSQLiteFile": "/nao/existe/local.sqlite"})");
    const Outcome o = Start();
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_FALSE(o.windowMade);
    ASSERT_EQ(o.shown.size(), 1u);
    // the file, and how to build one
    EXPECT_NE(o.shown[0].find("/nao/existe/local.sqlite não existe"), std::string::npos) << o.shown[0];
    EXPECT_NE(o.shown[0].find("make_demo_db --out /nao/existe"), std::string::npos) << o.shown[0];
}

TEST(ProgramStart, TheDemonstrationDatabaseOpensTheWindow) {
    testing_app::DemoProgram demo(20);
    const Outcome o = Start();
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_TRUE(o.windowMade);
    EXPECT_TRUE(o.shown.empty());
}

// Answers the next message box by its button's caption, once it shows.
void PressWhenShown(const QString& caption, QStringList* captions) {
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return PressWhenShown(caption, captions);
        for (QAbstractButton* b : box->buttons()) captions->append(b->text());
        for (QAbstractButton* b : box->buttons())
            if (b->text() == caption) b->click();
    });
}

// Qt takes the user's locale for the C library too; the program puts numbers back to a
// decimal point, which SQL, XML and JSON texts need, whatever the user's settings.
TEST(ProgramStart, NumbersKeepTheirPointUnderACommaLocale) {
    const fakes::LocaleComVirgula locale;
    if (!locale.Active()) GTEST_SKIP() << "no pt_BR locale definition on this machine";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 3.5);
    ASSERT_STREQ(probe, "3,5");
    ui::PrepararAplicacao(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    std::snprintf(probe, sizeof probe, "%.1f", 3.5);
    EXPECT_STREQ(probe, "3.5");
    EXPECT_EQ(plat::FloatToStrGeneral(3.5), "3.5");
    EXPECT_EQ(plat::Format("%.2f", 1234.5), "1234.50");
}

TEST(QtDialogs, QuestionsAnswerSimOrNao) {
    ui::QtDialogs dialogs;
    QStringList captions;
    PressWhenShown(QStringLiteral("Sim"), &captions);
    EXPECT_TRUE(dialogs.Confirm("Processar agora?"));
    captions.sort();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Não"), QStringLiteral("Sim")}));
    captions.clear();
    PressWhenShown(QStringLiteral("Não"), &captions);
    EXPECT_FALSE(dialogs.WarnYesNo("Baixar mesmo assim?\r\n"));
    captions.clear();
    PressWhenShown(QStringLiteral("OK"), &captions);
    dialogs.ShowError("Período inválido.");
    EXPECT_EQ(captions, QStringList{QStringLiteral("OK")});
}

TEST(QtDialogs, QtsOwnDialogsSpeakPortuguese) {
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Open);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')).toStdString(), "Cancelar");
    EXPECT_EQ(QLocale().toString(1234.5, 'f', 2).toStdString(), "1.234,50");
    EXPECT_EQ(QLocale().toString(QDate(2026, 3, 1), QLocale::ShortFormat).toStdString(), "01/03/2026");
}

TEST(QtDialogs, FiltersInQtsForm) {
    EXPECT_EQ(ui::QtDialogs::QtFilter("Certificado digital (*.pfx;*.p12)|*.pfx;*.p12").toStdString(),
              "Certificado digital (*.pfx *.p12)");
    EXPECT_EQ(ui::QtDialogs::QtFilter("Todos|*").toStdString(), "Todos (*)");
}

}  // namespace
