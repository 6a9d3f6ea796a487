/*
 * Builds and runs the dialog that brings notes from the cloud into the local base by access key.
 * The operator pastes keys, and the button counts the non-empty lines, enabling itself only for 1
 * to kMaximoChaves of them when idle. A click runs Sincronizar through the batched log.
 * Sincronizar has the service parse the keys and asks for confirmation, then switches to running
 * state, routes the log to the memo and runs the service. The service calls Pulso, which flushes
 * the log and processes events so Cancelar can act. encerrar restores the idle state on either
 * exit, and the quota label is refreshed at construction and after every run.
 */
#include "app/ui/sincronizar_cloud_window.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/janela.h"
#include "app/ui/log_em_lotes.h"
#include "app/ui/qt_dialogs.h"
#include "platform/format.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The key limit and the hourly query limit come from the service and the query control.
constexpr int kMaximoChaves = TZarpelServiceSincronizarCloudLocal::kMaximoChaves;
constexpr int kMaximoPorHora = TZarpelControleConsultasCloud::kMaximoPorHora;

}  // namespace

void TZarpelViewSincronizarCloud::Exibir(QWidget* owner, std::shared_ptr<IZarpelController> controller,
                                         const std::string& idEmpresa, const std::string& nomeEmpresa,
                                         TNFCeAmbiente ambiente, std::shared_ptr<app::servicos::IDialogs> dialogs) {
    // The window lives on the stack and is destroyed when exec returns or an exception leaves
    // Exibir.
    TZarpelViewSincronizarCloud janela(owner, std::move(controller), idEmpresa, nomeEmpresa, ambiente,
                                       std::move(dialogs));
    janela.exec();
}

TZarpelViewSincronizarCloud::TZarpelViewSincronizarCloud(QWidget* owner, std::shared_ptr<IZarpelController> controller,
                                                         std::string idEmpresa, const std::string& nomeEmpresa,
                                                         TNFCeAmbiente ambiente, std::shared_ptr<app::servicos::IDialogs> dialogs)
    : QDialog(owner, ui::kJanelaDialogo),
      FController(std::move(controller)),
      FDialogs(std::move(dialogs)),
      FIdEmpresa(std::move(idEmpresa)),
      FAmbiente(ambiente) {
    // Without injected dialogs, the window builds its own, parented to itself so the boxes are
    // modal over it.
    if (!FDialogs) FDialogs = std::make_shared<ui::QtDialogs>(this);
    setModal(true);
    setWindowTitle(Q(plat::Format("QOR Cloud -> QOR Local - %s (%s)", nomeEmpresa, ui::NomeAmbiente(FAmbiente))));
    Montar();
    ui::Centralizar(*this, ui::AreaDeTrabalho(owner));
    // This needs LblQuota, so it runs after Montar.
    AtualizarQuota();
}

TZarpelViewSincronizarCloud::~TZarpelViewSincronizarCloud() = default;

void TZarpelViewSincronizarCloud::Montar() {
    setObjectName(QStringLiteral("ZarpelViewSincronizarCloud"));
    setFont(ui::FonteJanela());
    setSizeGripEnabled(true);
    resize(kLargura, kAltura);

    LblInstrucao = new QLabel(Q(plat::Format("Cole abaixo as chaves de acesso a trazer do QOR (nuvem) para a base local "
                                             "- uma por linha, no máximo %d por lote.",
                                             kMaximoChaves)),
                              this);
    LblInstrucao->setObjectName(QStringLiteral("LblInstrucao"));
    LblInstrucao->setWordWrap(true);
    LblQuota = new QLabel(this);
    LblQuota->setObjectName(QStringLiteral("LblQuota"));
    LblQuota->setFont(ui::FonteTitulo());
    LblQuota->setWordWrap(true);

    MemoChaves = new QPlainTextEdit(this);
    MemoChaves->setObjectName(QStringLiteral("MemoChaves"));
    MemoChaves->setFont(ui::FonteMemo());
    MemoChaves->setFixedHeight(kAlturaChaves);
    MemoChaves->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoChaves->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    LblInstrucao->setBuddy(MemoChaves);

    // Starts disabled with a count of zero; MemoChavesChange keeps the count and the enabled state
    // current.
    BtnSincronizar = new QPushButton(QStringLiteral("Sincronizar (0)"), this);
    BtnSincronizar->setObjectName(QStringLiteral("BtnSincronizar"));
    BtnSincronizar->setEnabled(false);
    BtnCancelar = new QPushButton(QStringLiteral("Fechar"), this);
    BtnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
    for (QPushButton* b : {BtnSincronizar, BtnCancelar}) {
        b->setAutoDefault(false);
        b->setMinimumSize(140, 27);
    }

    LblLog = new QLabel(QStringLiteral("  Andamento"), this);
    LblLog->setObjectName(QStringLiteral("LblLog"));
    LblLog->setFont(ui::FonteTitulo());

    MemoLog = new QPlainTextEdit(this);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    MemoLog->setFont(ui::FonteMemo());
    // No wrapping, with a horizontal scrollbar, so each log line stays on one screen line.
    MemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FLog = new ui::LogEmLotes({MemoLog}, this);

    auto* botoes = new QHBoxLayout();
    botoes->setSpacing(8);
    botoes->addWidget(BtnSincronizar);
    botoes->addWidget(BtnCancelar);
    botoes->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(LblInstrucao);
    layout->addWidget(LblQuota);
    layout->addWidget(MemoChaves);
    layout->addLayout(botoes);
    layout->addWidget(LblLog);
    layout->addWidget(MemoLog, 1);

    connect(MemoChaves, &QPlainTextEdit::textChanged, this, &TZarpelViewSincronizarCloud::MemoChavesChange);
    connect(BtnSincronizar, &QPushButton::clicked, this, &TZarpelViewSincronizarCloud::BtnSincronizarClick);
    connect(BtnCancelar, &QPushButton::clicked, this, &TZarpelViewSincronizarCloud::BtnCancelarClick);
}

// Counts lines with any non-blank text; it does not check them as keys, and duplicates count each
// time. For example, "A\n\n  B  \n" splits into "A", "", "  B  " and "", which gives 2.
int TZarpelViewSincronizarCloud::ContarChaves(const QString& texto) {
    int quantidade = 0;
    for (const QString& linha : texto.split(QLatin1Char('\n')))
        if (!linha.trimmed().isEmpty()) ++quantidade;
    return quantidade;
}

void TZarpelViewSincronizarCloud::AtualizarQuota() {
    // the quota is the machine's, not the company's: the service needs no company for it
    auto servico = FController->Service()->SincronizarCloudLocal();
    // The texts below are built from the current count available against the hourly maximum.
    const int32_t disponiveis = servico->ConsultasDisponiveis();
    std::string texto = plat::Format("Consultas disponíveis nesta hora: %d de %d.", disponiveis, kMaximoPorHora);
    const plat::TDateTime ultima = servico->UltimaConsulta();
    // A last query time of zero or less is treated as none and left out.
    if (ultima > 0) texto += plat::Format(" Última consulta em %s.", plat::FormatDateTime("dd/mm/yyyy hh:nn", ultima));
    // The time of the next free slot is added only when no query is left this hour.
    if (disponiveis == 0)
        texto += plat::Format(" Próxima vaga às %s.", plat::FormatDateTime("hh:nn", servico->ProximaVaga()));
    LblQuota->setText(Q(texto));
}

void TZarpelViewSincronizarCloud::MemoChavesChange() {
    // Runs on every edit of the keys and again from encerrar, so the button reflects both the
    // count and the running state.
    const int quantidade = ContarChaves(MemoChaves->toPlainText());
    BtnSincronizar->setText(Q(plat::Format("Sincronizar (%d)", quantidade)));
    BtnSincronizar->setEnabled(quantidade > 0 && quantidade <= kMaximoChaves && !FEmExecucao);
}

void TZarpelViewSincronizarCloud::BtnSincronizarClick() {
    // Ignores a click that arrives while a batch runs; Pulso's event processing could otherwise
    // start a second run.
    if (FEmExecucao) return;
    if (const auto erro = FLog->Executar([this] { Sincronizar(); })) FDialogs->ShowError(*erro);
}

void TZarpelViewSincronizarCloud::Sincronizar() {
    MemoLog->clear();
    auto servico = FController->Service()->SincronizarCloudLocal();
    servico->IdEmpresa(FIdEmpresa)
        ->Ambiente(FAmbiente)
        ->TextoChaves(MemoChaves->toPlainText().toStdString())
        ->OnPulso([this] { Pulso(); });
    // the keys parsed and checked before anything is asked; their errors end here
    servico->Chaves();
    // The count in the question comes from the service's parsed list, not from ContarChaves.
    const auto quantidade = static_cast<int>(servico->Chaves().size());
    // Declining returns before any state changes, so there is nothing to undo.
    if (!FDialogs->Confirm(plat::Format("%d chave(s) serão consultadas no QOR, com intervalo de %d a %d segundos entre "
                                        "elas.\r\nO lote pode levar alguns minutos.\r\n\r\nContinuar?",
                                        quantidade, TZarpelServiceSincronizarCloudLocal::kPausaMinima,
                                        TZarpelServiceSincronizarCloudLocal::kPausaMaxima)))
        return;

    // running: the keys locked, the close button cancels, closing is refused
    FEmExecucao = true;
    // Keeps the running service so BtnCancelarClick can reach it.
    FServiceEmUso = servico;
    BtnSincronizar->setEnabled(false);
    BtnCancelar->setText(QStringLiteral("Cancelar"));
    MemoChaves->setReadOnly(true);
    auto log = FController->Components()->Log();
    log->OnLog([this](const std::string& text) { AdicionarLog(text); });
    // back to idle whatever Executar does; the log then reaches no memo until the main window
    // routes it again
    auto encerrar = [&] {
        log->OnLog({});
        FLog->Mostrar();
        FEmExecucao = false;
        FServiceEmUso.reset();
        MemoChaves->setReadOnly(false);
        BtnCancelar->setText(QStringLiteral("Fechar"));
        AtualizarQuota();
        MemoChavesChange();
    };
    // The error is rethrown after the controls are restored, so it reaches FLog->Executar and the
    // error box with the window already idle.
    try {
        servico->Executar();
    } catch (...) {
        encerrar();
        throw;
    }
    encerrar();
    // also after a cancel or the hour's limit: what was stored until then
    FDialogs->Inform(plat::Format("%d nota(s) gravada(s) na base local.", servico->Sincronizadas()));
}

void TZarpelViewSincronizarCloud::BtnCancelarClick() {
    // During a run the button asks the service to cancel and leaves the window open; when idle it
    // closes the window.
    if (FEmExecucao && FServiceEmUso) {
        FServiceEmUso->Cancelar();  // the service stops at its next check
        return;
    }
    // close() reaches reject, which lets the window close because no batch is running.
    close();
}

void TZarpelViewSincronizarCloud::reject() {
    // Esc and the title bar's close both land here; during a run they only show kEmAndamento.
    if (FEmExecucao) {
        FDialogs->Inform(kEmAndamento);
        return;
    }
    QDialog::reject();
}

void TZarpelViewSincronizarCloud::AdicionarLog(const std::string& text) { FLog->Adicionar(0, text, FEmExecucao); }

void TZarpelViewSincronizarCloud::Pulso() {
    // Processing events here lets clicks on Cancelar and repaints happen while the service runs.
    // Reentry is kept out by the FEmExecucao checks in BtnSincronizarClick, MemoChavesChange and
    // reject.
    FLog->Mostrar();
    QCoreApplication::processEvents();
}
