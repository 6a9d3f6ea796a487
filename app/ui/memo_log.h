#pragma once
// Log lines into a memo while an action runs, in batches: a line is shown at once, with one
// pass of the event loop after it, when the last showing is at least the interval old;
// otherwise it waits for a later line, for the end of the action (Mostrar), or for a timer that
// runs when the event loop gets a turn (a question on the screen). So the window repaints and
// answers at most once per interval while lines pour in, and every line is shown. Outside an
// action a line shows at once.
#include <QObject>
#include <QStringList>

#include <optional>
#include <string>

#include "platform/datetime.h"

class QPlainTextEdit;
class QTimer;

namespace ui {

class MemoLog : public QObject {
public:
    static constexpr int kIntervaloMs = 50;

    MemoLog(QPlainTextEdit* memo, QObject* parent);

    // The start of an action: its first line shows at once.
    void Iniciar();
    // Adds one line; `emAcao` says whether an action runs.
    void Adicionar(const std::string& text, bool emAcao);
    // Adds the waiting lines to the memo (no pass of the event loop).
    void Mostrar();

private:
    QPlainTextEdit* memo_;
    QTimer* timer_;
    QStringList linhas_;
    std::optional<plat::TDateTime> ultimaExibicao_;
};

}  // namespace ui
