#include "app/ui/log_em_lotes.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTimer>

#include "platform/clock.h"

namespace ui {

LogEmLotes::LogEmLotes(std::vector<QPlainTextEdit*> memos, QObject* parent)
    : QObject(parent), memos_(std::move(memos)), linhas_(memos_.size()), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(kIntervaloMs);
    connect(timer_, &QTimer::timeout, this, &LogEmLotes::Mostrar);
}

void LogEmLotes::Iniciar() { ultimaExibicao_.reset(); }

void LogEmLotes::Adicionar(std::size_t memo, const std::string& text, bool emAcao) {
    linhas_.at(memo).push_back(QString::fromStdString(text));
    const plat::TDateTime agora = plat::Now();
    if (emAcao && ultimaExibicao_ && plat::MilliSecondsBetween(agora, *ultimaExibicao_) < kIntervaloMs) {
        // the next showing comes with a later line, the end of the action, or the timer when
        // the event loop runs (a question on the screen)
        if (!timer_->isActive()) timer_->start();
        return;
    }
    Mostrar();
    ultimaExibicao_ = agora;
    QCoreApplication::processEvents();
}

void LogEmLotes::Mostrar() {
    timer_->stop();
    for (std::size_t i = 0; i < memos_.size(); ++i) {
        if (linhas_[i].isEmpty()) continue;
        memos_[i]->appendPlainText(linhas_[i].join(QLatin1Char('\n')));
        linhas_[i].clear();
    }
}

std::optional<std::string> LogEmLotes::Executar(const std::function<void()>& acao) {
    std::optional<std::string> erro;
    Iniciar();  // the action's first line shows at once
    try {
        acao();
    } catch (const std::exception& e) {
        erro = e.what();
    } catch (...) {
        erro = "Erro inesperado.";
    }
    Mostrar();
    return erro;
}

}  // namespace ui
