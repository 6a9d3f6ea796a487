#pragma once
// The Qt side of the program's start: Portuguese texts and Brazilian formats, then the main
// window until it is closed.
#include <memory>

#include "app/services/dialogos.h"

class QApplication;

namespace ui {

// Loads Qt's own pt_BR translation (standard buttons, file and folder dialogs) when it is
// installed, and makes Brazilian Portuguese the default locale (dates dd/MM/yyyy, decimal
// comma). The translator lives as long as the application.
void PrepararAplicacao(QApplication& application);

// Creates the main window (which reads the configuration and lists the companies), shows it
// and runs the event loop until it closes; the window is destroyed before returning. Errors of
// the window's construction pass on to the caller before anything is shown.
int ExecutarJanelaPrincipal(std::shared_ptr<app::servicos::IDialogs> dialogs = nullptr);

}  // namespace ui
