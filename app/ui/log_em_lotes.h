#pragma once
// Log lines into a window's memos while an action runs, in batches: a line is shown at once,
// with one pass of the event loop after it, when the last showing (in any of the memos) is at
// least kIntervaloMs old; otherwise it waits for a later line, for the end of the action
// (Mostrar), or for a timer that runs when the event loop gets a turn (a question on the
// screen). So the window repaints and answers at most once per interval while lines pour in, and
// every line is shown. Outside an action a line shows at once.
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/datetime.h"

class QPlainTextEdit;
class QTimer;

namespace ui {

class LogEmLotes : public QObject {
public:
    // The least time between two showings during an action, in milliseconds.
    static constexpr int kIntervaloMs = 50;

    // The memos the lines go to, in the order Adicionar numbers them.
    LogEmLotes(std::vector<QPlainTextEdit*> memos, QObject* parent);

    // The start of an action: its first line shows at once.
    void Iniciar();
    // Adds one line to the memo of that number; `emAcao` says whether an action runs.
    void Adicionar(std::size_t memo, const std::string& text, bool emAcao);
    // Adds the waiting lines to their memos (no pass of the event loop).
    void Mostrar();
    // Runs one action: Iniciar, the action, and Mostrar once it ends, also when it fails, so that
    // every line shows before its error. What escapes the action comes back as its message.
    std::optional<std::string> Executar(const std::function<void()>& acao);

private:
    std::vector<QPlainTextEdit*> memos_;
    std::vector<QStringList> linhas_;  // waiting, by memo
    QTimer* timer_;
    std::optional<plat::TDateTime> ultimaExibicao_;  // the last showing during the action
};

}  // namespace ui
