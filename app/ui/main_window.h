#pragma once
// The program's main window: the company list, the XML export of a period (tab "Baixar
// Xmls"), the point-of-sale connection test and the six synchronisation steps (tab
// "Sincronização"). Every control carries the object name the operator's documentation uses.
//
// All work runs on the window's thread. While an action runs, its log lines reach the memo in
// batches (ui::LogEmLotes): at most one showing, with one pass of the event loop, every
// kIntervaloLogMs while lines pour in, and every line is shown. Outside an action a line shows
// at once. While an action runs, every control that starts something (company box, pickers,
// export, test and step buttons, the point-of-sale database box) is locked, so nothing can start
// inside it, and closing the window waits for its end. Every handler catches what escapes it and
// shows it in the standard error box after the controls are back.
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/controller.h"
#include "core/model/classes.h"
#include "core/model/types.h"
#include "app/services/dialogos.h"
#include "app/services/passos/passo.h"
#include "app/ui/log_em_lotes.h"
#include "platform/datetime.h"

class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class TZarpelViewMain : public QWidget {
    Q_OBJECT

public:
    // The point-of-sale product's own name for its database, shown until the configuration
    // names another.
    static constexpr const char* kBancoKovaPadrao = "KOVA";
    static constexpr int kLargura = 1031;
    static constexpr int kAltura = 531;
    // The export summary panel: its least height, and the gap to the log below it, whose bottom
    // stays at kFimMemoLog (tab coordinates).
    // The least time between two showings of log lines during an action, in milliseconds.
    static constexpr int kIntervaloLogMs = ui::LogEmLotes::kIntervaloMs;
    static constexpr int kAlturaResumo = 84;
    static constexpr int kEspacoResumo = 6;
    static constexpr int kFimMemoLog = 422;

    // Builds the window, makes the controller, points the log at the export memo, sets both
    // periods to the previous month and lists the companies (the first use of the local
    // database). Raises when the configuration or the local database cannot be reached.
    // `dialogs` answers the operator's questions; the window's own Qt dialogs when null.
    explicit TZarpelViewMain(std::shared_ptr<app::servicos::IDialogs> dialogs = nullptr, QWidget* parent = nullptr);
    ~TZarpelViewMain() override;

    std::shared_ptr<IZarpelController> Controller() const { return FController; }

    // The company of the selected item; raises "Selecione uma empresa antes de continuar."
    // when none is selected.
    const TZarpelModeloEmpresa& EmpresaSelecionada() const;
    // Adds the text as a new line of the export memo (or the step memo); during an action in
    // batches, as above.
    void LogDownload(const std::string& text);
    void LogSincronizacao(const std::string& text);
    // True: the test button and steps 3 and 4 disabled, and steps 1, 2, 5 and 6 with them.
    // False: the test button and steps 3 and 4 enabled; steps 1, 2, 5 and 6 enabled only
    // after a successful connection test has locked the database box.
    void DefinirEmExecucao(bool value);
    // Enables or disables steps 1, 2, 5 and 6 together.
    void HabilitarPassosKova(bool value);
    // The window offers no choice of environment.
    TNFCeAmbiente AmbienteSelecionado() const { return taProducao; }
    // True while an action runs (the window's controls are locked).
    bool EmAcao() const { return FOcupado; }

public slots:
    void EdtEmpresaChange();
    void BtnBaixarXmlClick();
    void BtnSincTestarKovaClick();
    // The six synchronisation steps. Each checks the company and the period, opens the step
    // (steps locked, log into the step memo, a title line), runs its step service
    // (app/services/passos/: the questions, the counts and the runs), and closes the step
    // whatever happened. Steps 4 and 6 open their modal window instead.
    void BtnSincContingenciaClick();
    void BtnSincKovaParaLocalClick();
    void BtnSincLocalParaCloudClick();
    void BtnSincCloudParaLocalClick();
    void BtnSincLocalParaKovaClick();
    void BtnSincConferenciaClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class Trava;

    void Montar();
    void CarregarEmpresas();
    void AtualizarTitulo();
    void AtualizarEmpresa();
    void VerificarCertificado();
    void BaixarXml();
    // Fits the export summary panel to the labels it shows.
    void AjustarResumo();
    void TestarKova();
    // A step: IniciarPassoSincronizacao, the body, FinalizarPassoSincronizacao always, all
    // inside an action.
    void Passo(const char* titulo, const std::function<void()>& corpo);
    // Raises for no company, a start after the end or a period over 31 days, before anything
    // is locked; then locks the steps, routes the log to the step memo and writes the title.
    void IniciarPassoSincronizacao(const std::string& titulo);
    // A passive checkpoint of the local database (what the step committed into the file
    // itself; never raises), the log back to the export memo and the buttons back to their rules.
    void FinalizarPassoSincronizacao();
    // The period of the steps, as picked.
    std::pair<plat::TDateTime, plat::TDateTime> PeriodoSincronizacao() const;
    // What a step service works with: the company, the period and the environment picked,
    // the controller's services and log, the window's dialogs.
    TZarpelPasso DadosDoPasso() const;
    void TrazerCloudParaLocal();
    void AbrirConferencia();
    // Runs an action with the window locked; what escapes goes to the error box once the
    // controls are back. An action asked for while another runs is not started.
    void Acao(const std::function<void()>& body);
    void AplicarEstados();
    void ApontarLog(void (TZarpelViewMain::*memo)(const std::string&));
    // Adds the waiting lines to their memos (no pass of the event loop).
    void MostrarLinhas();

    std::shared_ptr<app::servicos::IDialogs> FDialogs;
    // What the secondary windows answer with: the dialogs this window was given, or none, and
    // then each makes its own Qt dialogs over itself.
    std::shared_ptr<app::servicos::IDialogs> FDialogsJanelas;
    std::shared_ptr<IZarpelController> FController;
    TZarpelModeloEmpresaLista FEmpresas;

    bool FOcupado = false;          // an action runs
    bool FFecharPendente = false;   // close asked for during an action
    bool FEmExecucao = false;       // DefinirEmExecucao
    bool FPassosKova = false;       // HabilitarPassosKova
    bool FBancoKovaConfirmado = false;  // the database box is locked by a successful test
    ui::LogEmLotes* FLog = nullptr;     // lines for MemoLog (0) and MemoLogSincronizacao (1)

    QLabel* Label3 = nullptr;
    QComboBox* EdtEmpresa = nullptr;
    QLabel* LblCnpjEmpresa = nullptr;
    QTabWidget* PageUtilitario = nullptr;
    QWidget* TabDownloadPeriodo = nullptr;
    QWidget* TabSincronizacao = nullptr;
    QLabel* Label1 = nullptr;
    QDateEdit* EdtDataInicio = nullptr;
    QLabel* Label2 = nullptr;
    QDateEdit* EdtDataFim = nullptr;
    QPushButton* BtnBaixarXml = nullptr;
    QPlainTextEdit* MemoLog = nullptr;
    QFrame* PanelDownloadResumo = nullptr;
    QLabel* LblTotalAutorizado = nullptr;
    QLabel* LblAvisoPendencias = nullptr;
    QLabel* LblSincDataInicio = nullptr;
    QDateEdit* EdtSincDataInicio = nullptr;
    QLabel* LblSincDataFim = nullptr;
    QDateEdit* EdtSincDataFim = nullptr;
    QLabel* LblSincBancoKova = nullptr;
    QLineEdit* EdtSincBancoKova = nullptr;
    QPushButton* BtnSincTestarKova = nullptr;
    QPushButton* BtnSincContingencia = nullptr;
    QPushButton* BtnSincKovaParaLocal = nullptr;
    QPushButton* BtnSincLocalParaCloud = nullptr;
    QPushButton* BtnSincCloudParaLocal = nullptr;
    QPushButton* BtnSincLocalParaKova = nullptr;
    QPushButton* BtnSincConferencia = nullptr;
    QPlainTextEdit* MemoLogSincronizacao = nullptr;
};

namespace ui {

// A date of a picker as a date-time at 00:00, and back.
plat::TDateTime DataDoSeletor(const QDateEdit& edit);
void DefinirSeletor(QDateEdit& edit, plat::TDateTime value);

// "CNPJ: ab.cde.fgh/ijkl-mn" for a document of exactly 14 characters (blanks at both ends
// removed), otherwise "CNPJ: " and the document as it is.
std::string TextoCnpj(std::string_view documento);

}  // namespace ui
