/*
 * Helpers the windows share: fonts with a fallback family, the work area of a widget's screen,
 * centring a window on that area, and the environment's display name.
 */
#include "app/ui/janela.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>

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

QRect AreaDeTrabalho(const QWidget* owner) {
    const QScreen* tela = owner ? owner->screen() : QGuiApplication::primaryScreen();
    return tela ? tela->availableGeometry() : QRect();
}

void Centralizar(QWidget& janela, const QRect& area) {
    if (area.isEmpty()) return;
    // The halves are integer divisions, and a window larger than the area starts before its edge.
    // For example, an area from 0 with width 1000 and a window 1200 wide gives x = 0 + (1000 -
    // 1200) / 2 = -100.
    janela.move(area.left() + (area.width() - janela.width()) / 2, area.top() + (area.height() - janela.height()) / 2);
}

// Any value other than taHomologacao reads as "Produção".
std::string NomeAmbiente(TNFCeAmbiente ambiente) { return ambiente == taHomologacao ? "Homologação" : "Produção"; }

}  // namespace ui
