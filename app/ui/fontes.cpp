/*
 * Builds the program's fonts. Each QFont lists a Windows family and then a look-alike, so Qt tries
 * the second family, and then the style hint, when the first is not installed.
 */
#include "app/ui/fontes.h"

#include <QStringList>

namespace ui {

QFont Fonte(const char* familia, const char* parecida, QFont::StyleHint tipo, int pixels, QFont::Weight peso) {
    QFont f;
    f.setFamilies({QString::fromLatin1(familia), QString::fromLatin1(parecida)});
    f.setStyleHint(tipo);
    f.setPixelSize(pixels);
    f.setWeight(peso);
    return f;
}

QFont FonteJanela() { return Fonte("Segoe UI", "DejaVu Sans", QFont::SansSerif, 13); }

QFont FonteTitulo() { return Fonte("Segoe UI Semibold", "DejaVu Sans", QFont::SansSerif, 13, QFont::DemiBold); }

QFont FonteMemo() { return Fonte("Consolas", "DejaVu Sans Mono", QFont::Monospace, 12); }

}  // namespace ui
