/*
 * Builds and runs the period comparison dialog. Montar creates the widgets and layout, and
 * ConfigurarGrids resets both grids at construction and again before each run. A button click runs
 * Comparar through the batched log's Executar, and any error text it returns goes to the error
 * box. Comparar locks the window with a Trava, routes the controller's log to the memo, and runs
 * the comparison service. It then fills the totals grid from the summary and the divergence grid
 * from the list. The summary is kept in FResumo because GridTotaisDrawCell paints the whole totals
 * grid and its header from the cell texts and that summary.
 */
#include "app/ui/relatorio65_window.h"

#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/ui/janela.h"
#include "app/ui/log_em_lotes.h"
#include "app/ui/qt_dialogs.h"
#include "platform/format.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A header title and the column's initial width in pixels.
struct Coluna {
    const char* titulo;
    int largura;
};

// Five columns: ConfigurarGrids, ExibirResumo and GridTotaisDrawCell all address them by index.
// GridTotaisDrawCell right-aligns columns 1 to 3 as numbers.
const Coluna kColunasTotais[] = {
    {"Fonte", 250}, {"Notas", 80}, {"Valor total (R$)", 150}, {"Dif. vs Lantero", 130}, {"Situação", 350},
};
// Nine columns, filled by index in ExibirDivergencias; the loops in ConfigurarGrids and
// LimparDivergencias count them as 9.
const Coluna kColunasDivergencias[] = {
    {"Chave eletrônica", 330}, {"Nota", 70}, {"Série", 50}, {"Emissão", 145}, {"Valor (R$)", 90},
    {"Lantero", 65},           {"Rel. 65", 65}, {"QOR", 55}, {"O que fazer", 560},
};
// The first column of the totals grid before any comparison.
const char* const kFontes[] = {"NFC-e Lantero (banco local)", "Relatório 65 (Kova)", "QOR (nuvem)"};

// The header height is set equal to the row height, so the totals grid's fixed height is simply
// four rows.
constexpr int kAlturaLinhaTotais = 26;
constexpr int kAlturaLinhaDivergencias = 24;
constexpr int kAlturaParametros = 72;
constexpr int kAlturaMemo = 120;

// Row backgrounds of the totals grid once a summary exists: source not queried, agrees with
// Lantero, or differs.
const QColor kCorNaoConsultada(255, 230, 230);
const QColor kCorBate(232, 255, 232);
const QColor kCorDiverge(255, 215, 215);

// The totals grid has no drawing but the window's.
class PinturaTotais : public QStyledItemDelegate {
public:
    // The row is shifted by one because GridTotaisDrawCell counts the header as row 0. The painter
    // is saved and restored so the font and pen set for one cell don't carry into the next.
    PinturaTotais(const TZarpelViewRelatorio65& janela, QObject* pai) : QStyledItemDelegate(pai), janela_(janela) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        janela_.GridTotaisDrawCell(*painter, index.column(), index.row() + 1, option.rect);
        painter->restore();
    }

private:
    const TZarpelViewRelatorio65& janela_;
};

// Nor of its header row.
class CabecalhoTotais : public QHeaderView {
public:
    CabecalhoTotais(const TZarpelViewRelatorio65& janela, QWidget* pai)
        : QHeaderView(Qt::Horizontal, pai), janela_(janela) {}

protected:
    // The header reuses the same drawing as row 0. Because that replaces the default section look,
    // the right and bottom grid lines are drawn here by hand.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        painter->save();
        janela_.GridTotaisDrawCell(*painter, logicalIndex, 0, rect);
        // the grid's own lines, as between the other rows
        painter->setPen(palette().color(QPalette::Mid));
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        painter->restore();
    }

private:
    const TZarpelViewRelatorio65& janela_;
};

// Creates a read-only grid that selects whole single rows, with no vertical header, fixed row
// heights and left-aligned titles. The header is as tall as one row, and column widths are set
// later by ConfigurarGrids.
QTableWidget* NovaGrade(QWidget* pai, const char* nome, int linhas, const Coluna* colunas, int quantidade,
                        int alturaLinha) {
    auto* g = new QTableWidget(linhas, quantidade, pai);
    g->setObjectName(QLatin1String(nome));
    g->verticalHeader()->hide();  // no fixed column
    g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g->verticalHeader()->setDefaultSectionSize(alturaLinha);
    g->horizontalHeader()->setFixedHeight(alturaLinha);
    g->horizontalHeader()->setHighlightSections(false);
    g->horizontalHeader()->setStretchLastSection(false);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setWordWrap(false);
    for (int c = 0; c < quantidade; ++c) {
        g->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(colunas[c].titulo)));
        g->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return g;
}

}  // namespace

namespace ui {

std::string TextoDiferenca(double valor) {
    // The sign is decided after formatting the absolute value. Any value whose absolute formats as
    // "0,00" is shown without a sign, so a rounding residue never appears as "+0,00" or "-0,00".
    const std::string absoluto = plat::FormatFloatBR("#,##0.00", std::fabs(valor));
    if (absoluto == "0,00") return absoluto;
    return (valor < 0 ? "-" : "+") + absoluto;
}

std::string TextoPresenca(TZarpelKovaPresencaFonte presenca) {
    switch (presenca) {
        case pfAusente: return "NÃO";
        case pfPresente: return "sim";
        // Any presence value other than absent or present shows as "?".
        default: return "?";
    }
}

}  // namespace ui

// Locks the window for the length of a comparison.
class TZarpelViewRelatorio65::Trava {
public:
    // Locks in the constructor and unlocks in the destructor, so the button and series box come
    // back even when the run throws. Copying is deleted so the unlock happens only once.
    explicit Trava(TZarpelViewRelatorio65& janela) : janela_(janela) { Aplicar(true); }
    ~Trava() { Aplicar(false); }
    Trava(const Trava&) = delete;
    Trava& operator=(const Trava&) = delete;

private:
    // FEmExecucao is the flag that reject, BtnCompararClick and AdicionarLog read.
    void Aplicar(bool emExecucao) {
        janela_.FEmExecucao = emExecucao;
        janela_.BtnComparar->setEnabled(!emExecucao);
        janela_.EdtSerie->setReadOnly(emExecucao);
    }
    TZarpelViewRelatorio65& janela_;
};

void TZarpelViewRelatorio65::Exibir(QWidget* owner, std::shared_ptr<IZarpelController> controller,
                                    const std::string& idEmpresa, const std::string& nomeEmpresa,
                                    plat::TDateTime dataInicial, plat::TDateTime dataFinal, TNFCeAmbiente ambiente,
                                    std::shared_ptr<app::servicos::IDialogs> dialogs) {
    // The window lives on the stack, so it is destroyed when exec returns or an exception leaves
    // Exibir.
    TZarpelViewRelatorio65 janela(owner, std::move(controller), idEmpresa, nomeEmpresa, dataInicial, dataFinal, ambiente,
                                  std::move(dialogs));
    janela.exec();
}

TZarpelViewRelatorio65::TZarpelViewRelatorio65(QWidget* owner, std::shared_ptr<IZarpelController> controller,
                                               std::string idEmpresa, std::string nomeEmpresa,
                                               plat::TDateTime dataInicial, plat::TDateTime dataFinal,
                                               TNFCeAmbiente ambiente, std::shared_ptr<app::servicos::IDialogs> dialogs)
    : QDialog(owner, ui::kJanelaDialogo),
      FController(std::move(controller)),
      FDialogs(std::move(dialogs)),
      FIdEmpresa(std::move(idEmpresa)),
      FNomeEmpresa(std::move(nomeEmpresa)),
      FAmbiente(ambiente),
      FDataInicial(dataInicial),
      FDataFinal(dataFinal) {
    // Without injected dialogs, the window builds its own, parented to itself so their boxes are
    // modal over it.
    if (!FDialogs) FDialogs = std::make_shared<ui::QtDialogs>(this);
    setModal(true);
    setWindowTitle(Q(plat::Format("Conferência de %s a %s - %s (%s)", plat::FormatDateTime("dd/mm/yyyy", FDataInicial),
                                  plat::FormatDateTime("dd/mm/yyyy", FDataFinal), FNomeEmpresa,
                                  ui::NomeAmbiente(FAmbiente))));
    // Montar must come first, because FormCreate configures the grids it creates.
    Montar();
    FormCreate(owner);
}

TZarpelViewRelatorio65::~TZarpelViewRelatorio65() = default;

void TZarpelViewRelatorio65::Montar() {
    setObjectName(QStringLiteral("ZarpelViewRelatorio65"));
    setFont(ui::FonteJanela());
    setSizeGripEnabled(true);
    setMinimumSize(kLarguraMinima, kAlturaMinima);
    resize(kLargura, kAltura);

    PanelParametros = new QFrame(this);
    PanelParametros->setObjectName(QStringLiteral("PanelParametros"));
    PanelParametros->setFixedHeight(kAlturaParametros);
    LblSerie = new QLabel(QStringLiteral("Série (vazio = todas)"), PanelParametros);
    LblSerie->setObjectName(QStringLiteral("LblSerie"));
    LblSerie->move(12, 12);
    LblSerie->adjustSize();
    EdtSerie = new QLineEdit(PanelParametros);
    EdtSerie->setObjectName(QStringLiteral("EdtSerie"));
    EdtSerie->setPlaceholderText(QStringLiteral("Ex.: 11 ou 11,12"));
    EdtSerie->setGeometry(12, 32, 160, 25);
    LblSerie->setBuddy(EdtSerie);
    BtnComparar = new QPushButton(QStringLiteral("Executar"), PanelParametros);
    BtnComparar->setObjectName(QStringLiteral("BtnComparar"));
    BtnComparar->setGeometry(184, 31, 120, 27);
    BtnComparar->setAutoDefault(false);

    LblTotais = new QLabel(QStringLiteral("  Totais por fonte no período"), this);
    LblTotais->setObjectName(QStringLiteral("LblTotais"));
    LblTotais->setFont(ui::FonteTitulo());
    // Three rows, one per source. ExibirResumo writes source f of the summary into row f,
    // replacing these initial names from kFontes.
    GridTotais = NovaGrade(this, "GridTotais", 3, kColunasTotais, 5, kAlturaLinhaTotais);
    GridTotais->setItemDelegate(new PinturaTotais(*this, GridTotais));
    GridTotais->setHorizontalHeader(new CabecalhoTotais(*this, GridTotais));
    GridTotais->horizontalHeader()->setFixedHeight(kAlturaLinhaTotais);
    GridTotais->horizontalHeader()->setFont(ui::FonteTitulo());
    GridTotais->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    GridTotais->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GridTotais->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height fits the header plus three rows plus the frame on both sides. Both scrollbars are
    // off so neither takes space from the rows.
    GridTotais->setFixedHeight(4 * kAlturaLinhaTotais + 2 * GridTotais->frameWidth());

    LblDivergencias = new QLabel(QStringLiteral("  Notas faltantes"), this);
    LblDivergencias->setObjectName(QStringLiteral("LblDivergencias"));
    LblDivergencias->setFont(ui::FonteTitulo());
    // Starts with one row; ExibirDivergencias grows it to the number of divergences.
    GridDivergencias = NovaGrade(this, "GridDivergencias", 1, kColunasDivergencias, 9, kAlturaLinhaDivergencias);
    GridDivergencias->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    MemoLog = new QPlainTextEdit(this);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    MemoLog->setFixedHeight(kAlturaMemo);
    MemoLog->setFont(ui::FonteMemo());
    MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Log lines reach MemoLog through this batching object rather than one by one.
    FLog = new ui::LogEmLotes({MemoLog}, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 8);
    layout->setSpacing(4);
    layout->addWidget(PanelParametros);
    layout->addWidget(LblTotais);
    layout->addWidget(GridTotais);
    layout->addWidget(LblDivergencias);
    layout->addWidget(GridDivergencias, 1);
    layout->addWidget(MemoLog);

    // Resizes of either grid's visible area must re-fit the last column, so both viewports are
    // watched.
    for (QTableWidget* grid : {GridTotais, GridDivergencias}) grid->viewport()->installEventFilter(this);
    connect(BtnComparar, &QPushButton::clicked, this, &TZarpelViewRelatorio65::BtnCompararClick);
}

// If the work area is empty, the window keeps the size and position Montar gave it. Otherwise the
// window shrinks only when needed: an area of 1024 by 560 turns 1100 by 620 into 1024 by 560. The
// minimum of 900 by 520 still applies.
void TZarpelViewRelatorio65::FormCreate(QWidget* owner) {
    ConfigurarGrids();
    // the work area of the screen that shows the main window
    const QRect area = ui::AreaDeTrabalho(owner);
    if (area.isEmpty()) return;
    resize(std::min(width(), area.width()), std::min(height(), area.height()));
    ui::Centralizar(*this, area);
}

void TZarpelViewRelatorio65::Celula(QTableWidget& grid, int linha, int coluna, const std::string& texto) {
    // Each call puts a new item in the cell, replacing whatever item was there.
    grid.setItem(linha, coluna, new QTableWidgetItem(Q(texto)));
}

// Brings the totals back to the initial source names with empty cells and the divergences back to
// one empty row. Comparar calls it so an earlier result never stays on screen during a new run.
void TZarpelViewRelatorio65::ConfigurarGrids() {
    GridTotais->setRowCount(3);
    for (int c = 0; c < 5; ++c) GridTotais->setColumnWidth(c, kColunasTotais[c].largura);
    for (int f = 0; f < 3; ++f) {
        GridTotais->setItem(f, 0, new QTableWidgetItem(QString::fromUtf8(kFontes[f])));
        for (int c = 1; c < 5; ++c) Celula(*GridTotais, f, c, {});
    }
    for (int c = 0; c < 9; ++c) GridDivergencias->setColumnWidth(c, kColunasDivergencias[c].largura);
    LimparDivergencias();
    AjustarUltimaColuna(*GridTotais);
    AjustarUltimaColuna(*GridDivergencias);
}

void TZarpelViewRelatorio65::LimparDivergencias() {
    // clearContents keeps the header titles. One empty row is kept so the grid never shows zero
    // rows.
    GridDivergencias->clearContents();
    GridDivergencias->setRowCount(1);
    for (int c = 0; c < 9; ++c) Celula(*GridDivergencias, 0, c, {});
}

// The last column takes the space left over only when more than 200 pixels remain. For the totals
// grid, 250+80+150+130 plus one per column is 614; with a 1076-pixel viewport, livre is 1076-614-2
// = 460. Below that threshold the last column keeps its width and a scrollbar appears.
void TZarpelViewRelatorio65::AjustarUltimaColuna(QTableWidget& grid) {
    const int ultima = grid.columnCount() - 1;
    int soma = 0;
    for (int c = 0; c < ultima; ++c) soma += grid.columnWidth(c) + 1;
    const int livre = grid.viewport()->width() - soma - 2;
    if (livre > 200) grid.setColumnWidth(ultima, livre);
}

bool TZarpelViewRelatorio65::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        for (QTableWidget* grid : {GridTotais, GridDivergencias})
            if (watched == grid->viewport()) AjustarUltimaColuna(*grid);
    }
    // Only resizes of the two viewports are acted on, and every event is passed on, never
    // consumed.
    return QDialog::eventFilter(watched, event);
}

void TZarpelViewRelatorio65::reject() {
    // During a run, Esc or the title bar's close only shows kEmAndamento and the window stays
    // open.
    if (FEmExecucao) {
        FDialogs->Inform(kEmAndamento);
        return;
    }
    QDialog::reject();
}

void TZarpelViewRelatorio65::BtnCompararClick() {
    // Ignores a click that arrives while a comparison is already running.
    if (FEmExecucao) return;
    if (const auto erro = FLog->Executar([this] { Comparar(); })) FDialogs->ShowError(*erro);
}

void TZarpelViewRelatorio65::Comparar() {
    MemoLog->clear();
    // The reset, the regrid and the repaint come before the run, so stale colours and texts
    // disappear as soon as the button is pressed.
    FResumo.reset();  // the totals grid draws without colours
    ConfigurarGrids();
    Trava trava(*this);
    GridTotais->viewport()->update();

    auto log = FController->Components()->Log();
    log->OnLog([this](const std::string& text) { AdicionarLog(text); });
    // the log reaches no memo afterwards, whatever happens below, until the main window routes it again
    struct Fim {
        std::shared_ptr<IZarpelComponentsLog> log;
        // The destructor detaches the memo from the log on every exit from Comparar, including an
        // exception from the service.
        ~Fim() { log->OnLog({}); }
    } fim{log};

    TZarpelModeloKovaRelatorio65Params parametros;
    // An empty store list, the window's period, and the other settings as given.
    parametros.ListaLojas("").DataInicial(FDataInicial).DataFinal(FDataFinal).UsarDataOperacao(1).FiltrarNFCe(true);
    auto servico = FController->Service()->CompararRelatorio65();
    servico->IdEmpresa(FIdEmpresa)
        ->Ambiente(FAmbiente)
        ->Parametros(parametros)
        ->Serie(EdtSerie->text().trimmed().toStdString());
    // If Executar throws, the grids stay reset and FResumo stays empty, so the totals are drawn
    // without colours. Trava and Fim still undo their changes.
    servico->Executar();
    ExibirResumo(servico->Resumo());
    ExibirDivergencias(servico->Divergencias());
}

void TZarpelViewRelatorio65::AdicionarLog(const std::string& text) { FLog->Adicionar(0, text, FEmExecucao); }

// For each source row: if the source was not queried, columns 1 to 3 show dashes and a pointer to
// the log. Lantero is the reference and has no difference. For any other source, column 3 shows
// the signed value difference and column 4 says it agrees or counts the differing notes. For
// example, with a quantity difference of -2 and observation "x", column 4 reads "2 nota(s) de
// diferença - x".
void TZarpelViewRelatorio65::ExibirResumo(const TZarpelModeloKovaComparativoR65& resumo) {
    FResumo = resumo;
    for (int f = 0; f < 3; ++f) {
        const TZarpelModeloKovaTotalFonte& fonte = resumo.Fonte(f);
        Celula(*GridTotais, f, 0, fonte.Nome());
        if (!fonte.Consultada()) {
            for (int c = 1; c < 4; ++c) Celula(*GridTotais, f, c, "-");
            Celula(*GridTotais, f, 4, "não consultada - motivo no log abaixo");
            continue;
        }
        Celula(*GridTotais, f, 1, std::to_string(fonte.Quantidade()));
        Celula(*GridTotais, f, 2, plat::FormatFloatBR("#,##0.00", fonte.Total()));
        if (f == fcLantero) {
            Celula(*GridTotais, f, 3, "-");
            Celula(*GridTotais, f, 4, "referência da conferência");
            continue;
        }
        Celula(*GridTotais, f, 3, ui::TextoDiferenca(resumo.DiferencaValor(f)));
        const std::string observacao = fonte.Observacao().empty() ? std::string() : " - " + fonte.Observacao();
        Celula(*GridTotais, f, 4,
               resumo.BateComLantero(f) ? std::string("bate com o Lantero")
                               : plat::Format("%d nota(s) de diferença%s", std::abs(resumo.DiferencaQuantidade(f)),
                                              observacao));
    }
    // The delegate reads FResumo, so a repaint is needed for the new colours to show.
    GridTotais->viewport()->update();
}

void TZarpelViewRelatorio65::ExibirDivergencias(const TZarpelModeloKovaDivergenciaR65Lista& divergencias) {
    // An empty list leaves a single row with the message in its first column.
    if (divergencias.empty()) {
        LimparDivergencias();
        Celula(*GridDivergencias, 0, 0, "(nenhuma entre as fontes consultadas)");
        return;
    }
    GridDivergencias->setRowCount(static_cast<int>(divergencias.size()));
    for (int i = 0; i < static_cast<int>(divergencias.size()); ++i) {
        const TZarpelModeloKovaDivergenciaR65& d = divergencias[static_cast<std::size_t>(i)];
        Celula(*GridDivergencias, i, 0, d.ChaveEletronica());
        // The "#0" pattern writes the note number without thousands separators.
        Celula(*GridDivergencias, i, 1, plat::FormatFloatBR("#0", d.NumeroNota()));
        Celula(*GridDivergencias, i, 2, d.Serie());
        // An emission date of zero or less leaves the cell blank.
        Celula(*GridDivergencias, i, 3, d.DataEmissao() > 0 ? plat::FormatDateTime("dd/mm/yyyy hh:nn", d.DataEmissao()) : "");
        Celula(*GridDivergencias, i, 4, plat::FormatFloatBR("#,##0.00", d.ValorTotal()));
        Celula(*GridDivergencias, i, 5, ui::TextoPresenca(d.NoLantero()));
        Celula(*GridDivergencias, i, 6, ui::TextoPresenca(d.NoRelatorio65()));
        Celula(*GridDivergencias, i, 7, ui::TextoPresenca(d.NoQor()));
        Celula(*GridDivergencias, i, 8, d.Diagnostico());
    }
}

// Header row 0 uses the button colour. Before any summary, data rows use the window colour; after
// one, the colour follows the source's state. The text is inset 6 pixels on each side and 3 from
// the top.
void TZarpelViewRelatorio65::GridTotaisDrawCell(QPainter& painter, int coluna, int linha, const QRect& retangulo) const {
    QColor fundo = palette().color(QPalette::Window);
    if (linha == 0) {
        fundo = palette().color(QPalette::Button);
    } else if (FResumo) {
        const int fonte = linha - 1;
        fundo = !FResumo->Fonte(fonte).Consultada() ? kCorNaoConsultada : FResumo->BateComLantero(fonte) ? kCorBate : kCorDiverge;
    }
    painter.fillRect(retangulo, fundo);
    painter.setFont(linha == 0 ? ui::FonteTitulo() : ui::FonteJanela());
    painter.setPen(palette().color(QPalette::WindowText));
    const QTableWidgetItem* item =
        linha == 0 ? GridTotais->horizontalHeaderItem(coluna) : GridTotais->item(linha - 1, coluna);
    const QString texto = item ? item->text() : QString();
    const bool numero = linha >= 1 && coluna >= 1 && coluna <= 3;
    const QRect area = retangulo.adjusted(6, 3, -6, 0);
    painter.drawText(area, (numero ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop, texto);
}
