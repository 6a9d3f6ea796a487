#pragma once
// The fonts of the program's windows. They are Windows fonts: each is asked for by its name and,
// where it is not installed, a look-alike of the same kind and weight stands in.
#include <QFont>

namespace ui {

QFont Fonte(const char* familia, const char* parecida, QFont::StyleHint tipo, int pixels,
            QFont::Weight peso = QFont::Normal);
// Segoe UI at 13 pixels: the windows and their controls.
QFont FonteJanela();
// Segoe UI Semibold at 13 pixels: titles above a grid or a memo.
QFont FonteTitulo();
// Consolas at 12 pixels: the memos.
QFont FonteMemo();

}  // namespace ui
