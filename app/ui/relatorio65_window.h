#pragma once
// The period comparison window of step 6: for one company and one period it runs the
// three-source comparison (local base, point-of-sale "Relatório 65", cloud) and shows a totals
// grid, one row per source coloured by whether the source agrees with the local base, and a grid
// of the access keys missing from some source, each with what to do. Its memo receives the log
// while a comparison runs, in batches (ui::LogEmLotes). The rules are the service's; the window
// shows them.
//
// Modal. While a comparison runs the button and the series box are locked and the window
// refuses to close, by the title bar and by the Esc key alike, with a message; what escapes a
// run goes to the standard error box once the controls are back.
#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/controller.h"
#include "core/model/types.h"
#include "app/services/dialogos.h"
#include "platform/datetime.h"
#include "pos/modelos.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace ui {
class LogEmLotes;
}

class TZarpelViewRelatorio65 : public QDialog {
    Q_OBJECT

public:
    static constexpr int kLargura = 1100;
    static constexpr int kAltura = 620;
    static constexpr int kLarguraMinima = 900;
    static constexpr int kAlturaMinima = 520;
    // The refusal to close while a comparison runs.
    static constexpr const char* kEmAndamento = "A conferência está em andamento. Aguarde o fim para fechar a janela.";

    // Shows the window modally over `owner` for the company and the period, and frees it when it
    // closes, also after an error. `dialogs` answers for the window; its own Qt dialogs when null.
    static void Exibir(QWidget* owner, std::shared_ptr<IZarpelController> controller, const std::string& idEmpresa,
                       const std::string& nomeEmpresa, plat::TDateTime dataInicial, plat::TDateTime dataFinal,
                       TNFCeAmbiente ambiente, std::shared_ptr<app::servicos::IDialogs> dialogs = nullptr);

    // What Exibir shows: the caption, the grids configured, the size fitted to the work area of
    // the owner's screen and centred on it.
    TZarpelViewRelatorio65(QWidget* owner, std::shared_ptr<IZarpelController> controller, std::string idEmpresa,
                           std::string nomeEmpresa, plat::TDateTime dataInicial, plat::TDateTime dataFinal,
                           TNFCeAmbiente ambiente, std::shared_ptr<app::servicos::IDialogs> dialogs = nullptr);
    ~TZarpelViewRelatorio65() override;

    // True while a comparison runs.
    bool EmExecucao() const { return FEmExecucao; }

    // The drawing of one cell of the totals grid (row 0 is the header row): its background by the
    // source's agreement, its text 3 pixels below the top, the numbers right-aligned.
    void GridTotaisDrawCell(QPainter& painter, int coluna, int linha, const QRect& retangulo) const;

public slots:
    void BtnCompararClick();

protected:
    // The Esc key and the title bar's close both come here.
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Trava;

    void Montar();
    void FormCreate(QWidget* owner);
    void ConfigurarGrids();
    void LimparDivergencias();
    void AjustarUltimaColuna(QTableWidget& grid);
    void Comparar();
    void ExibirResumo(const TZarpelModeloKovaComparativoR65& resumo);
    void ExibirDivergencias(const TZarpelModeloKovaDivergenciaR65Lista& divergencias);
    void AdicionarLog(const std::string& text);
    void Celula(QTableWidget& grid, int linha, int coluna, const std::string& texto);

    std::shared_ptr<IZarpelController> FController;
    std::shared_ptr<app::servicos::IDialogs> FDialogs;
    std::string FIdEmpresa;
    std::string FNomeEmpresa;
    TNFCeAmbiente FAmbiente;
    plat::TDateTime FDataInicial;
    plat::TDateTime FDataFinal;
    // The summary last shown; nothing until a comparison has run, and again at the start of each.
    std::optional<TZarpelModeloKovaComparativoR65> FResumo;
    bool FEmExecucao = false;
    ui::LogEmLotes* FLog = nullptr;

    QFrame* PanelParametros = nullptr;
    QLabel* LblSerie = nullptr;
    QLineEdit* EdtSerie = nullptr;
    QPushButton* BtnComparar = nullptr;
    QLabel* LblTotais = nullptr;
    QTableWidget* GridTotais = nullptr;
    QLabel* LblDivergencias = nullptr;
    QTableWidget* GridDivergencias = nullptr;
    QPlainTextEdit* MemoLog = nullptr;
};

namespace ui {

// A difference with its sign always shown and zero as "0,00": "+1.234,50", "-0,01", "0,00".
std::string TextoDiferenca(double valor);
// A key's presence in one source as the divergence grid shows it: "NÃO", "sim" or "?".
std::string TextoPresenca(TZarpelKovaPresencaFonte presenca);

}  // namespace ui
