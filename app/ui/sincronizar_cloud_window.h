#pragma once
// The cloud-to-local window of step 4: the operator pastes NFC-e access keys, at most 20 a
// batch; the window shows how many cloud queries the rolling hour still allows, runs the
// cloud-to-local service over the keys with its log in the window (in batches, through
// ui::LogEmLotes), lets the operator cancel between keys, and refuses to close while a batch
// runs, by the title bar and by the Esc key alike. The keys, the quota and the pauses are the
// service's; the window only shows and drives them, with a new service for every quota display
// and every batch.
//
// Modal. The window stays responsive during a batch because every log line and every second of
// the service's pauses let the event loop run; that is what makes the cancel button and the
// close request reachable while the batch runs.
#include <QDialog>

#include <memory>
#include <string>

#include "app/controller.h"
#include "core/model/types.h"
#include "app/services/dialogos.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ui {
class LogEmLotes;
}

class TZarpelViewSincronizarCloud : public QDialog {
    Q_OBJECT

public:
    static constexpr int kLargura = 900;
    static constexpr int kAltura = 640;
    static constexpr int kAlturaChaves = 220;
    // The refusal to close while a batch runs.
    static constexpr const char* kEmAndamento = "A sincronização está em andamento. Use \"Cancelar\" para interrompê-la.";

    // Shows the window modally over `owner` for the company and the environment, and frees it
    // when it closes, also after an error. `dialogs` answers for the window; its own Qt dialogs
    // when null.
    static void Exibir(QWidget* owner, std::shared_ptr<IZarpelController> controller, const std::string& idEmpresa,
                       const std::string& nomeEmpresa, TNFCeAmbiente ambiente,
                       std::shared_ptr<app::servicos::IDialogs> dialogs = nullptr);

    // What Exibir shows: the caption, the instruction and the quota, centred on the screen.
    TZarpelViewSincronizarCloud(QWidget* owner, std::shared_ptr<IZarpelController> controller, std::string idEmpresa,
                                const std::string& nomeEmpresa, TNFCeAmbiente ambiente,
                                std::shared_ptr<app::servicos::IDialogs> dialogs = nullptr);
    ~TZarpelViewSincronizarCloud() override;

    // True while a batch runs.
    bool EmExecucao() const { return FEmExecucao; }

    // The non-blank lines of a text: what the batch button counts (the service splits lines
    // further).
    static int ContarChaves(const QString& texto);

public slots:
    void MemoChavesChange();
    void BtnSincronizarClick();
    void BtnCancelarClick();

protected:
    // The Esc key and the title bar's close both come here.
    void reject() override;

private:
    void Montar();
    void AtualizarQuota();
    void Sincronizar();
    void AdicionarLog(const std::string& text);
    // Shows the waiting log lines and lets the event loop run once (the service's pauses).
    void Pulso();

    std::shared_ptr<IZarpelController> FController;
    std::shared_ptr<app::servicos::IDialogs> FDialogs;
    std::string FIdEmpresa;
    TNFCeAmbiente FAmbiente;
    bool FEmExecucao = false;
    // The service of the running batch; empty otherwise.
    std::shared_ptr<IZarpelServiceSincronizarCloudLocal> FServiceEmUso;
    ui::LogEmLotes* FLog = nullptr;

    QLabel* LblInstrucao = nullptr;
    QLabel* LblQuota = nullptr;
    QPlainTextEdit* MemoChaves = nullptr;
    QPushButton* BtnSincronizar = nullptr;
    QPushButton* BtnCancelar = nullptr;
    QLabel* LblLog = nullptr;
    QPlainTextEdit* MemoLog = nullptr;
};
