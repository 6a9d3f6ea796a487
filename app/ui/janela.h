#pragma once
// What the program's windows share: their frame, their fonts, their place on the screen and the name of the
// environment in their captions. The fonts are Windows fonts: each is asked for by its name and,
// where it is not installed, a look-alike of the same kind and weight stands in.
#include <QFont>
#include <QRect>

#include <string>

#include "core/model/types.h"

class QWidget;

namespace ui {

QFont Fonte(const char* familia, const char* parecida, QFont::StyleHint tipo, int pixels,
            QFont::Weight peso = QFont::Normal);
// Segoe UI at 13 pixels: the windows and their controls.
QFont FonteJanela();
// Segoe UI Semibold at 13 pixels: titles above a grid or a memo.
QFont FonteTitulo();
// Consolas at 12 pixels: the memos.
QFont FonteMemo();

// The work area of the screen that shows `owner` (of the primary screen without one); empty when
// there is no screen.
QRect AreaDeTrabalho(const QWidget* owner);
// Centres the window on the area.
void Centralizar(QWidget& janela, const QRect& area);
// A dialog window with a title bar, its system menu and the minimise, maximise and close buttons.
inline constexpr Qt::WindowFlags kJanelaDialogo = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                  Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
// "Homologação" or "Produção".
std::string NomeAmbiente(TNFCeAmbiente ambiente);

}  // namespace ui
