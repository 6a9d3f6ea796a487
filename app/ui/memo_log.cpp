/*
 * Queues log lines and appends them to a memo as one joined block; during an action, a line
 * arriving under kIntervaloMs after the last showing waits for a later line, the timer or Mostrar.
 */
#include "app/ui/memo_log.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTimer>

#include "platform/clock.h"

namespace ui {

MemoLog::MemoLog(QPlainTextEdit* memo, QObject* parent) : QObject(parent), memo_(memo), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(kIntervaloMs);
    connect(timer_, &QTimer::timeout, this, &MemoLog::Mostrar);
}

void MemoLog::Iniciar() { ultimaExibicao_.reset(); }

void MemoLog::Adicionar(const std::string& text, bool emAcao) {
    linhas_.push_back(QString::fromStdString(text));
    const plat::TDateTime agora = plat::Now();
    // For example, with the last showing at 0 ms, a line at 30 ms waits, and a line at 60 ms shows
    // everything waiting.
    if (emAcao && ultimaExibicao_ && plat::MilliSecondsBetween(agora, *ultimaExibicao_) < kIntervaloMs) {
        if (!timer_->isActive()) timer_->start();
        return;
    }
    Mostrar();
    ultimaExibicao_ = agora;
    QCoreApplication::processEvents();
}

void MemoLog::Mostrar() {
    timer_->stop();
    if (linhas_.isEmpty()) return;
    memo_->appendPlainText(linhas_.join(QLatin1Char('\n')));
    linhas_.clear();
}

}  // namespace ui
