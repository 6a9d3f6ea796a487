// The program's entry: the start-up, then the main window until it closes. An error before
// the window shows (configuration, local database) is shown in an error box and ends the
// program with exit code 1.
#include <QApplication>

#include "app/startup.h"
#include "app/ui/program.h"
#include "app/ui/qt_dialogs.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ui::PrepararAplicacao(application);
    return app::StartProgram([] { return ui::ExecutarJanelaPrincipal(); },
                             [](const std::string& message) { ui::QtDialogs().ShowError(message); });
}
