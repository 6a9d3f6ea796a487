#include "app/ui/program.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <clocale>

#include "app/ui/main_window.h"

namespace ui {

void PrepararAplicacao(QApplication& application) {
    // Qt sets the C library's locale from the user's settings; under pt_BR printf-style
    // formatting would then write "3,5", and numbers reach SQL text, XML and JSON through it.
    // Numbers the program writes always carry a point; Qt's own display keeps QLocale.
    std::setlocale(LC_NUMERIC, "C");
    const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
    QLocale::setDefault(brasil);
    auto* traducao = new QTranslator(&application);
    if (traducao->load(brasil, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        application.installTranslator(traducao);
    else
        delete traducao;  // without the package the dialogs keep Qt's English texts
}

int ExecutarJanelaPrincipal(std::shared_ptr<app::servicos::IDialogs> dialogs) {
    TZarpelViewMain janela(std::move(dialogs));
    janela.show();
    return QApplication::exec();
}

}  // namespace ui
