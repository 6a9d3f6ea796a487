/*
 * The utility's main window builds its controls by hand at fixed positions, loads the companies,
 * and runs each button's work as an action. Acao locks the window through Trava and routes log
 * lines to the two memos in batches through LogEmLotes. It shows an escaping error in a dialog,
 * and a close asked for meanwhile waits until the action ends. The synchronisation steps share a
 * frame, Passo, that checks the period and sends the log to the synchronisation memo. At the end
 * the frame checkpoints the local database and points the log back at the export memo. Steps 1, 2,
 * 5 and 6 stay locked until TestarKova confirms the point-of-sale database.
 */
#include "app/ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "core/configuration.h"
#include "app/services/download_xml/download_xml.h"
#include "app/services/passos/enviar_local_para_cloud.h"
#include "app/services/passos/importar_kova_para_local.h"
#include "app/services/passos/reconstruir_no_kova.h"
#include "app/services/passos/resolver_contingencias.h"
#include "app/services/preparar_emissor/caminho_certificado.h"
#include "app/services/preparar_emissor/certificado_empresa.h"
#include "app/ui/janela.h"
#include "app/ui/qt_dialogs.h"
#include "app/ui/relatorio65_window.h"
#include "app/ui/sincronizar_cloud_window.h"
#include "app/version.h"
#include "cloudclient/client.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "pos/tabelas_kova.h"

namespace {

// A description and its patterns, separated by a bar, as the text handed to IDialogs::ChooseFile.
constexpr const char* kFiltroCertificado = "Certificado digital (*.pfx;*.p12)|*.pfx;*.p12";

// Qt reads the std::string as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// adjustSize fits the label to the text it has now, so a label created empty needs a width of its
// own, as LblCnpjEmpresa gets.
QLabel* NovoRotulo(QWidget* pai, const char* nome, const char* texto, int x, int y) {
    auto* l = new QLabel(QString::fromUtf8(texto), pai);
    l->setObjectName(QLatin1String(nome));
    l->move(x, y);
    l->adjustSize();
    return l;
}

// A 120 by 25 date picker shown as dd/MM/yyyy, with a calendar popup instead of spin arrows only.
QDateEdit* NovoSeletor(QWidget* pai, const char* nome, int x, int y) {
    auto* d = new QDateEdit(pai);
    d->setObjectName(QLatin1String(nome));
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    d->setCalendarPopup(true);
    d->setGeometry(x, y, 120, 25);
    return d;
}

// setAutoDefault(false) keeps a focused button from becoming the default one that Enter would
// press.
QPushButton* NovoBotao(QWidget* pai, const char* nome, const char* texto, const char* dica, int x, int y, int w,
                       int h) {
    auto* b = new QPushButton(QString::fromUtf8(texto), pai);
    b->setObjectName(QLatin1String(nome));
    b->setToolTip(QString::fromUtf8(dica));
    b->setGeometry(x, y, w, h);
    b->setAutoDefault(false);
    return b;
}

// A read-only memo in the monospaced font. With no wrapping and both scroll bars always on, long
// log lines scroll sideways instead of breaking.
QPlainTextEdit* NovoMemo(QWidget* pai, const char* nome, int x, int y, int w, int h) {
    auto* m = new QPlainTextEdit(pai);
    m->setObjectName(QLatin1String(nome));
    m->setFont(ui::FonteMemo());
    m->setReadOnly(true);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setGeometry(x, y, w, h);
    return m;
}

// The first and the last day of the month before `hoje`.
std::pair<plat::TDateTime, plat::TDateTime> MesAnterior(plat::TDateTime hoje) {
    const plat::DateTimeParts p = plat::DecodeDateTime(hoje);
    const plat::TDateTime primeiroDoMes = plat::EncodeDate(p.year, p.month, 1);
    // A day in March gives the first of February and the day before the first of March. IncMonth
    // also crosses a January back into the previous year, and the day-before step finds the
    // month's last day without a table of month lengths.
    return {plat::IncMonth(primeiroDoMes, -1), plat::IncDay(primeiroDoMes, -1)};
}

// Whole days between two dates, whatever their order.
int64_t DiasEntre(plat::TDateTime a, plat::TDateTime b) {
    // DateOf cuts both sides to midnight before the difference, so a time of day never adds a
    // partial day. For example, the 1st and the 31st of a month give 30.
    return plat::MilliSecondsBetween(plat::DateOf(a), plat::DateOf(b)) / static_cast<int64_t>(plat::kMSecsPerDay);
}

}  // namespace

namespace ui {

// Midnight of the picker's date, built from its year, month and day.
plat::TDateTime DataDoSeletor(const QDateEdit& edit) {
    const QDate d = edit.date();
    return plat::EncodeDate(d.year(), d.month(), d.day());
}

// Only the date part of value reaches the picker; its time is dropped.
void DefinirSeletor(QDateEdit& edit, plat::TDateTime value) {
    const plat::DateTimeParts p = plat::DecodeDateTime(value);
    edit.setDate(QDate(p.year, p.month, p.day));
}

// Cuts are by code point, not by byte, so a multi-byte character cannot split a group. For
// example, "12345678901234" gives "CNPJ: 12.345.678/9012-34", and any trimmed text of another
// length is shown as it is after the prefix.
std::string TextoCnpj(std::string_view documento) {
    const std::string doc = plat::Trim(documento);
    const std::u32string cps = plat::Utf8ToCodePoints(doc);
    if (cps.size() != 14) return "CNPJ: " + doc;
    auto parte = [&](std::size_t de, std::size_t n) {
        std::string s;
        for (std::size_t i = de; i < de + n; ++i) plat::AppendUtf8(s, cps[i]);
        return s;
    };
    return plat::Format("CNPJ: %s.%s.%s/%s-%s", parte(0, 2), parte(2, 3), parte(5, 3), parte(8, 4), parte(12, 2));
}

}  // namespace ui

// Locks the window for the length of an action.
class TZarpelViewMain::Trava {
public:
    // The focused widget is taken before disabling the controls moves the focus. QPointer turns
    // null if that widget is destroyed during the action, which the destructor checks.
    explicit Trava(TZarpelViewMain& janela) : janela_(janela), foco_(QApplication::focusWidget()) {
        janela_.FOcupado = true;
        janela_.AplicarEstados();
    }
    // As a destructor inside the action's lambda, this also runs when the body throws, so an error
    // can never leave the window locked.
    ~Trava() {
        janela_.FOcupado = false;
        janela_.AplicarEstados();
        // disabling took the focus away from the control that started the action
        if (foco_ && foco_->isEnabled() && foco_->window() == &janela_) foco_->setFocus();
    }
    // A copy would unlock the window twice.
    Trava(const Trava&) = delete;
    Trava& operator=(const Trava&) = delete;

private:
    TZarpelViewMain& janela_;
    QPointer<QWidget> foco_;
};

// FDialogs falls back to Qt dialogs owned by this window when none is passed. FDialogsJanelas
// keeps exactly what was passed, even null, for the child windows.
TZarpelViewMain::TZarpelViewMain(std::shared_ptr<app::servicos::IDialogs> dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      FDialogs(dialogs),
      FDialogsJanelas(std::move(dialogs)) {
    if (!FDialogs) FDialogs = std::make_shared<ui::QtDialogs>(this);
    // 1. the window and its controls
    Montar();
    // Memo 0 is the export memo and memo 1 the synchronisation memo, the numbers LogDownload and
    // LogSincronizacao use. The log must be built after Montar has made both memos.
    FLog = new ui::LogEmLotes({MemoLog, MemoLogSincronizacao}, this);
    // 2. the controller; 3. the log into the export memo
    FController = TZarpelController::New();
    // files the cloud library saves and is asked to open go to the desktop's own program
    FController->Components()->Client(TNFCeAmbiente::taProducao).OnOpenFile([](const std::string& caminho) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(Q(caminho)));
    });
    // ApontarLog flushes FLog and sets the controller's log callback, so both must exist by now.
    ApontarLog(&TZarpelViewMain::LogDownload);
    // 4. both periods: the previous month
    const auto [inicio, fim] = MesAnterior(plat::Now());
    ui::DefinirSeletor(*EdtDataInicio, inicio);
    ui::DefinirSeletor(*EdtDataFim, fim);
    ui::DefinirSeletor(*EdtSincDataInicio, inicio);
    ui::DefinirSeletor(*EdtSincDataFim, fim);
    // 5. the configured point-of-sale database (the configuration's first use here)
    const std::string bancoKova = TZarpelResources::GetInstance().DatabaseAliasKova();
    // A blank configured alias leaves the default text Montar put in the box.
    if (!plat::Trim(bancoKova).empty()) EdtSincBancoKova->setText(Q(bancoKova));
    // 6. the companies (the local database's first use)
    CarregarEmpresas();
    // 7. the caption
    AtualizarTitulo();
    // 8. the steps tab, steps 1, 2, 5 and 6 locked until the connection test
    PageUtilitario->setCurrentWidget(TabSincronizacao);
    // FBancoKovaConfirmado is still false here, so only a successful TestarKova unlocks these
    // steps.
    HabilitarPassosKova(false);
}

TZarpelViewMain::~TZarpelViewMain() {
    // the log may outlive the window through a service someone still holds
    if (FController) FController->Components()->Log()->OnLog({});
}

// Every control gets absolute geometry in a fixed-size window. Moving one means moving its
// neighbours by hand, and AjustarResumo's arithmetic relies on these positions.
void TZarpelViewMain::Montar() {
    setObjectName(QStringLiteral("ZarpelViewMain"));
    setFont(ui::FonteJanela());
    setFixedSize(kLargura, kAltura);
    // With no primary screen the window stays where Qt places it.
    if (const QScreen* tela = QGuiApplication::primaryScreen())
        move(tela->availableGeometry().center() - QPoint(kLargura / 2, kAltura / 2));

    Label3 = NovoRotulo(this, "Label3", "Empresa", 12, 10);
    EdtEmpresa = new QComboBox(this);
    EdtEmpresa->setObjectName(QStringLiteral("EdtEmpresa"));
    EdtEmpresa->setGeometry(12, 28, 457, 25);
    Label3->setBuddy(EdtEmpresa);
    LblCnpjEmpresa = NovoRotulo(this, "LblCnpjEmpresa", "", 484, 32);
    // A fixed width, because NovoRotulo sized this label to its empty text.
    LblCnpjEmpresa->setFixedWidth(400);

    PageUtilitario = new QTabWidget(this);
    PageUtilitario->setObjectName(QStringLiteral("PageUtilitario"));
    PageUtilitario->setGeometry(8, 62, 1015, 461);
    // The pages are created without a parent; addTab reparents them to the tab widget, which then
    // owns them.
    TabDownloadPeriodo = new QWidget();
    TabDownloadPeriodo->setObjectName(QStringLiteral("TabDownloadPeriodo"));
    TabSincronizacao = new QWidget();
    TabSincronizacao->setObjectName(QStringLiteral("TabSincronizacao"));
    PageUtilitario->addTab(TabDownloadPeriodo, QStringLiteral("Baixar Xmls"));
    PageUtilitario->addTab(TabSincronizacao, QStringLiteral("Sincronização"));

    // "Baixar Xmls"
    QWidget* t = TabDownloadPeriodo;
    Label1 = NovoRotulo(t, "Label1", "Data Início", 12, 10);
    EdtDataInicio = NovoSeletor(t, "EdtDataInicio", 12, 28);
    Label2 = NovoRotulo(t, "Label2", "Data Fim", 144, 10);
    EdtDataFim = NovoSeletor(t, "EdtDataFim", 144, 28);
    Label1->setBuddy(EdtDataInicio);
    Label2->setBuddy(EdtDataFim);
    BtnBaixarXml = NovoBotao(t, "BtnBaixarXml", "Baixar Xml",
                             "Exporta em .zip os XMLs do período (uma subpasta por série). Mostra o total autorizado e "
                             "avisa se houver contingência pendente ou mensagem morta antes de baixar.",
                             276, 27, 120, 27);
    PanelDownloadResumo = new QFrame(t);
    PanelDownloadResumo->setObjectName(QStringLiteral("PanelDownloadResumo"));
    PanelDownloadResumo->setFrameShape(QFrame::StyledPanel);
    // The panel starts at its smallest height, kAlturaResumo; AjustarResumo may only make it
    // taller.
    PanelDownloadResumo->setGeometry(408, 0, 589, kAlturaResumo);
    auto* resumo = new QVBoxLayout(PanelDownloadResumo);
    resumo->setContentsMargins(8, 3, 8, 3);
    resumo->setSpacing(2);
    LblTotalAutorizado = new QLabel(PanelDownloadResumo);
    LblTotalAutorizado->setObjectName(QStringLiteral("LblTotalAutorizado"));
    LblAvisoPendencias = new QLabel(PanelDownloadResumo);
    LblAvisoPendencias->setObjectName(QStringLiteral("LblAvisoPendencias"));
    LblAvisoPendencias->setWordWrap(true);
    resumo->addWidget(LblTotalAutorizado);
    resumo->addWidget(LblAvisoPendencias);
    resumo->addStretch();
    // The panel and both labels start hidden, and BaixarXml shows only what it has to report.
    LblTotalAutorizado->hide();
    LblAvisoPendencias->hide();
    PanelDownloadResumo->hide();
    // The memo starts a gap below the panel's smallest height and ends at kFimMemoLog.
    // AjustarResumo moves its top when the panel grows.
    MemoLog = NovoMemo(t, "MemoLog", 12, kAlturaResumo + kEspacoResumo, 985, kFimMemoLog - kAlturaResumo - kEspacoResumo);

    // "Sincronização"
    t = TabSincronizacao;
    LblSincDataInicio = NovoRotulo(t, "LblSincDataInicio", "Data Início", 12, 10);
    EdtSincDataInicio = NovoSeletor(t, "EdtSincDataInicio", 12, 28);
    LblSincDataFim = NovoRotulo(t, "LblSincDataFim", "Data Fim", 144, 10);
    EdtSincDataFim = NovoSeletor(t, "EdtSincDataFim", 144, 28);
    LblSincDataInicio->setBuddy(EdtSincDataInicio);
    LblSincDataFim->setBuddy(EdtSincDataFim);
    LblSincBancoKova = NovoRotulo(t, "LblSincBancoKova", "Banco do Kova", 276, 10);
    // Starting text only; the constructor replaces it with the configured alias when that alias is
    // not blank.
    EdtSincBancoKova = new QLineEdit(QString::fromUtf8(kBancoKovaPadrao), t);
    EdtSincBancoKova->setObjectName(QStringLiteral("EdtSincBancoKova"));
    EdtSincBancoKova->setToolTip(QStringLiteral(
        "Banco usado na leitura do ERP (passo 2). Os passos 4 e 5 usam a conexão do Kova configurada em "
        "Velquarine_NFCe_Lantero.json."));
    EdtSincBancoKova->setGeometry(276, 28, 200, 25);
    LblSincBancoKova->setBuddy(EdtSincBancoKova);
    BtnSincTestarKova = NovoBotao(t, "BtnSincTestarKova", "Testar conexão",
                                  "Confirma que o servidor do Kova responde e que o banco informado existe. Os passos "
                                  "que dependem do Kova só liberam depois deste teste.",
                                  488, 27, 120, 27);

    // the six steps, two rows of three
    BtnSincContingencia = NovoBotao(
        t, "BtnSincContingencia", "1. Resolver Contingências",
        "Passo 1: consulta a SEFAZ e transmite as notas em contingência pendentes do período, atualiza a base local e "
        "remove as mensagens mortas associadas. Em seguida acerta no Kova as contingências que já foram autorizadas, "
        "trocando a chave tpEmis=9 pela chave autorizada e gravando status e protocolo.",
        12, 66, 250, 27);
    BtnSincKovaParaLocal = NovoBotao(
        t, "BtnSincKovaParaLocal", "2. Kova/ERP -> QOR Local",
        "Passo 2: compara as vendas do banco do Kova/ERP com a base local do Lantero e importa as que faltam. Não "
        "envia ao QOR (nuvem) - isso é o passo 3.",
        274, 66, 250, 27);
    BtnSincLocalParaCloud = NovoBotao(
        t, "BtnSincLocalParaCloud", "3. QOR Local -> QOR Cloud",
        "Passo 3: reprocessa as mensagens mortas e sobe para o QOR (nuvem) as notas autorizadas na base local que "
        "ainda não chegaram lá.",
        536, 66, 250, 27);
    BtnSincCloudParaLocal = NovoBotao(
        t, "BtnSincCloudParaLocal", "4. QOR Cloud -> QOR Local",
        "Passo 4: traz do QOR (nuvem) para a base local as notas informadas por chave de acesso - para quando o banco "
        "local foi perdido mas as notas já estavam na nuvem. Abre uma janela para colar as chaves.",
        12, 101, 250, 27);
    BtnSincLocalParaKova = NovoBotao(
        t, "BtnSincLocalParaKova", "5. QOR Local -> Kova",
        "Passo 4: reconstrói no Kova as vendas das notas autorizadas na base local que não existem lá.", 274, 101,
        250, 27);
    BtnSincConferencia = NovoBotao(
        t, "BtnSincConferencia", "6. Conferência (Rel. 65)",
        "Passo 5: abre a conferência do período confrontando NFCe Lantero, Relatório 65 e QOR (nuvem).", 536, 101,
        250, 27);
    MemoLogSincronizacao = NovoMemo(t, "MemoLogSincronizacao", 12, 138, 985, 284);

    // currentIndexChanged also fires on changes made in code, which is why CarregarEmpresas blocks
    // the box's signals.
    connect(EdtEmpresa, &QComboBox::currentIndexChanged, this, &TZarpelViewMain::EdtEmpresaChange);
    connect(BtnBaixarXml, &QPushButton::clicked, this, &TZarpelViewMain::BtnBaixarXmlClick);
    connect(BtnSincTestarKova, &QPushButton::clicked, this, &TZarpelViewMain::BtnSincTestarKovaClick);
    connect(BtnSincContingencia, &QPushButton::clicked, this, &TZarpelViewMain::BtnSincContingenciaClick);
    connect(BtnSincKovaParaLocal, &QPushButton::clicked, this, &TZarpelViewMain::BtnSincKovaParaLocalClick);
    connect(BtnSincLocalParaCloud, &QPushButton::clicked, this, &TZarpelViewMain::BtnSincLocalParaCloudClick);
    connect(BtnSincCloudParaLocal, &QPushButton::clicked, this, &TZarpelViewMain::BtnSincCloudParaLocalClick);
    connect(BtnSincLocalParaKova, &QPushButton::clicked, this, &TZarpelViewMain::BtnSincLocalParaKovaClick);
    connect(BtnSincConferencia, &QPushButton::clicked, this, &TZarpelViewMain::BtnSincConferenciaClick);
}

void TZarpelViewMain::CarregarEmpresas() {
    // Each item's data is an index into FEmpresas, not the company's id, so the list and the box
    // must always be refilled together.
    FEmpresas = FController->DAO()->Empresa()->Listar();
    // Without the blocker, clear and each addItem could fire EdtEmpresaChange while the box is
    // only half filled.
    const QSignalBlocker bloqueio(EdtEmpresa);
    EdtEmpresa->clear();
    for (std::size_t i = 0; i < FEmpresas.size(); ++i)
        EdtEmpresa->addItem(Q(FEmpresas[i].Nome()), QVariant::fromValue(static_cast<qulonglong>(i)));
    // No company is selected at first; EmpresaSelecionada throws until the operator picks one.
    EdtEmpresa->setCurrentIndex(-1);
}

void TZarpelViewMain::AtualizarTitulo() {
    setWindowTitle(Q("QOR - NFCe Lantero Utilitário " + GetVersionInfoValue("FileVersion")));
}

// The reference points into FEmpresas and holds only until the list is loaded again; at throws if
// the stored index is out of range.
const TZarpelModeloEmpresa& TZarpelViewMain::EmpresaSelecionada() const {
    const int i = EdtEmpresa->currentIndex();
    if (i < 0) throw plat::Exception("Selecione uma empresa antes de continuar.");
    return FEmpresas.at(static_cast<std::size_t>(EdtEmpresa->itemData(i).toULongLong()));
}

// While an action holds the lock, lines are batched; otherwise each shows at once.
void TZarpelViewMain::LogDownload(const std::string& text) { FLog->Adicionar(0, text, FOcupado); }

void TZarpelViewMain::LogSincronizacao(const std::string& text) { FLog->Adicionar(1, text, FOcupado); }

void TZarpelViewMain::MostrarLinhas() { FLog->Mostrar(); }

// Waiting lines are shown first, then the callback is replaced. The lambda captures this, which is
// why the destructor clears the callback.
void TZarpelViewMain::ApontarLog(void (TZarpelViewMain::*memo)(const std::string&)) {
    MostrarLinhas();
    FController->Components()->Log()->OnLog([this, memo](const std::string& text) { (this->*memo)(text); });
}

// During a step the steps are disabled; afterwards they follow whether the database was confirmed.
void TZarpelViewMain::DefinirEmExecucao(bool value) {
    FEmExecucao = value;
    // the box's own state, not its look: during an action the lock disables it as well
    HabilitarPassosKova(value ? false : FBancoKovaConfirmado);
}

void TZarpelViewMain::HabilitarPassosKova(bool value) {
    FPassosKova = value;
    AplicarEstados();
}

// While locked, every control is off. Otherwise the database name can be edited only until it is
// confirmed, the test and steps 3 and 4 wait for a running step, and steps 1, 2, 5 and 6 follow
// FPassosKova.
void TZarpelViewMain::AplicarEstados() {
    const bool livre = !FOcupado;
    for (QWidget* w : std::initializer_list<QWidget*>{EdtEmpresa, EdtDataInicio, EdtDataFim, BtnBaixarXml,
                                                     EdtSincDataInicio, EdtSincDataFim})
        w->setEnabled(livre);
    EdtSincBancoKova->setEnabled(livre && !FBancoKovaConfirmado);
    for (QWidget* w : std::initializer_list<QWidget*>{BtnSincTestarKova, BtnSincLocalParaCloud, BtnSincCloudParaLocal})
        w->setEnabled(livre && !FEmExecucao);
    for (QWidget* w : std::initializer_list<QWidget*>{BtnSincContingencia, BtnSincKovaParaLocal, BtnSincLocalParaKova,
                                                     BtnSincConferencia})
        w->setEnabled(livre && FPassosKova);
}

void TZarpelViewMain::Acao(const std::function<void()>& body) {
    // Re-entry is refused, because a nested event loop (a dialog, or the log's processEvents) can
    // deliver another click during an action.
    if (FOcupado) return;
    // every line of the action shows before its error
    const std::optional<std::string> erro = FLog->Executar([&] {
        // Trava lives inside the lambda, so the window is unlocked before Executar shows the
        // remaining lines and before the error dialog opens.
        Trava trava(*this);
        body();
    });
    if (erro) {
        // Any error left over from showing the dialog is swallowed here, so that nothing reaches
        // the event loop.
        try {
            FDialogs->ShowError(*erro);
        } catch (...) {
            // nothing may reach the event loop
        }
    }
    // a close asked for during the action, once its error has been read: closing the last
    // window earlier would end the error box's own loop with the program
    if (FFecharPendente) {
        FFecharPendente = false;
        // A delay of zero closes from the event loop after Acao has returned, not from inside it.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void TZarpelViewMain::closeEvent(QCloseEvent* event) {
    if (FOcupado) {
        // an action is inside the event loop: close once it has ended
        FFecharPendente = true;
        event->ignore();
        return;
    }
    // Outside an action the close goes ahead as usual.
    QWidget::closeEvent(event);
}

void TZarpelViewMain::EdtEmpresaChange() {
    // Running the change as an action locks the window while the certificate is checked and sends
    // a failure to the error dialog.
    Acao([this] { AtualizarEmpresa(); });
}

void TZarpelViewMain::BtnBaixarXmlClick() {
    Acao([this] { BaixarXml(); });
}

void TZarpelViewMain::BtnSincTestarKovaClick() {
    Acao([this] { TestarKova(); });
}

void TZarpelViewMain::AtualizarEmpresa() {
    LblCnpjEmpresa->clear();
    // A cleared selection only empties the CNPJ label.
    if (EdtEmpresa->currentIndex() < 0) return;
    LblCnpjEmpresa->setText(Q(ui::TextoCnpj(EmpresaSelecionada().NumDocumento())));
    // Certificate failures get a message with their own prefix here, not the plain one Acao would
    // show.
    try {
        VerificarCertificado();
    } catch (const std::exception& e) {
        FDialogs->ShowError(std::string("Não foi possível verificar/configurar o certificado: ") + e.what());
    }
}

void TZarpelViewMain::VerificarCertificado() {
    if (EdtEmpresa->currentIndex() < 0) return;
    // The company is read again from the database, so the certificate path follows its current
    // record; a company no longer found ends quietly.
    const std::optional<TZarpelModeloEmpresa> empresa = FController->DAO()->Empresa()->Buscar(EmpresaSelecionada().Id());
    if (!empresa) return;
    const std::string caminho = CaminhoCertificado(*empresa);
    // A file already in place means there is nothing to ask.
    if (plat::FileExists(caminho)) return;
    if (!FDialogs->Confirm(plat::Format("Certificado da empresa %s (CNPJ %s) não encontrado em:\r\n%s\r\n\r\nDeseja "
                                        "selecionar o arquivo do certificado (.pfx/.p12) agora?",
                                        empresa->Nome(), empresa->NumDocumento(), caminho)))
        return;
    const std::optional<std::string> arquivo = FDialogs->ChooseFile(kFiltroCertificado);
    // Cancelling either question leaves the certificate missing and raises no error.
    if (!arquivo) return;
    InstalarCertificadoEmpresa(*empresa, *arquivo);
    FDialogs->Inform("Certificado configurado em " + caminho + "." + "\r\n" +
                     "A senha usada será a que já está cadastrada em velquarine_empresa.CertificadoSenha " +
                     "para esta empresa.");
}

void TZarpelViewMain::AjustarResumo() {
    // the panel grows to its labels' height at its width (fonts differ between machines); the
    // memo below gives way
    QLayout* layout = PanelDownloadResumo->layout();
    layout->invalidate();
    // totalHeightForWidth counts the wrapped lines of the warning label at the panel's width, and
    // kAlturaResumo is the floor.
    const int altura = std::max(kAlturaResumo, layout->totalHeightForWidth(PanelDownloadResumo->width()));
    PanelDownloadResumo->resize(PanelDownloadResumo->width(), altura);
    layout->activate();
    // The memo's top follows the panel's bottom plus the gap, and its bottom stays at kFimMemoLog.
    // A panel grown by 20 pixels therefore makes the memo 20 pixels shorter.
    const int topo = PanelDownloadResumo->y() + altura + kEspacoResumo;
    MemoLog->setGeometry(MemoLog->x(), topo, MemoLog->width(), kFimMemoLog - topo);
}

void TZarpelViewMain::BaixarXml() {
    MemoLog->clear();
    LblTotalAutorizado->clear();
    LblAvisoPendencias->clear();
    // an empty label left shown would push the other one down, out of the panel
    LblTotalAutorizado->hide();
    LblAvisoPendencias->hide();
    PanelDownloadResumo->hide();

    const plat::TDateTime inicio = ui::DataDoSeletor(*EdtDataInicio);
    const plat::TDateTime fim = ui::DataDoSeletor(*EdtDataFim);
    ValidarPeriodoDownloadXml(inicio, fim);

    auto servico = FController->Service()->DownloadXml();
    servico->IdEmpresa(EmpresaSelecionada().Id())->DataInicio(inicio)->DataFim(fim);

    // The counts are taken before any folder is asked for, so the warning comes first. Answering
    // no ends the action with the warning still shown.
    const int32_t pendentes = servico->QuantidadeContingenciasPendentes();
    const int32_t mortas = servico->QuantidadeMensagensMortas();
    if (pendentes > 0 || mortas > 0) {
        QPalette cor = LblAvisoPendencias->palette();
        cor.setColor(QPalette::WindowText, QColor(128, 0, 0));
        LblAvisoPendencias->setPalette(cor);
        LblAvisoPendencias->setText(Q(plat::Format(
            "Atenção: %d nota(s) em contingência pendente e %d mensagem(ns) morta(s) para esta empresa.\r\nRecomendado "
            "resolver (aba Sincronização, passos 1 e 3) antes de usar este XML para conciliação.",
            pendentes, mortas)));
        PanelDownloadResumo->show();
        LblAvisoPendencias->show();
        AjustarResumo();
        if (!FDialogs->WarnYesNo(plat::Format(
                "Esta empresa tem %d nota(s) em contingência pendente e %d mensagem(ns) morta(s). É recomendado "
                "resolver essas pendências antes de baixar os XMLs, pois os totais podem não bater com outros "
                "relatórios.\r\n\r\nBaixar mesmo assim?",
                pendentes, mortas)))
            return;
    }

    // The folder dialog starts in the program's folder; cancelling ends the action without a file.
    const std::optional<std::string> pasta = FDialogs->ChooseFolder(TZarpelResources::AppPath());
    if (!pasta) return;
    // The file is named after the period, both dates written as yyyymmdd with the start first.
    const std::string arquivo =
        plat::JoinPath(*pasta, plat::Format("%s_a_%s.zip", plat::FormatDateTime("yyyymmdd", inicio),
                                            plat::FormatDateTime("yyyymmdd", fim)));
    // Executar writes the zip, and the totals are read from the service only afterwards.
    servico->FileName(arquivo)->Executar();

    const std::string total = plat::FormatFloatBR("#,##0.00", servico->ValorAutorizadas().ToDouble());
    LblTotalAutorizado->setText(Q(plat::Format("Total autorizado no período: R$ %s (%d nota(s) autorizada(s))", total,
                                               servico->QuantidadeAutorizadas())));
    PanelDownloadResumo->show();
    LblTotalAutorizado->show();
    // After a download, only the total stays in the panel and the warning is hidden.
    LblAvisoPendencias->hide();
    AjustarResumo();
    FDialogs->Inform(servico->MensagemArquivoSalvo());
}

void TZarpelViewMain::TestarKova() {
    const std::string nome = plat::Trim(EdtSincBancoKova->text().toStdString());
    if (nome.empty()) throw plat::Exception("Informe o banco do Kova.");

    auto components = FController->Components();
    // The test writes to the synchronisation memo but is not a step, so Passo does not wrap it and
    // no period is checked.
    ApontarLog(&TZarpelViewMain::LogSincronizacao);
    // the log goes back to the export memo whatever happens below
    struct Volta {
        TZarpelViewMain* janela;
        ~Volta() { janela->ApontarLog(&TZarpelViewMain::LogDownload); }
    } volta{this};

    components->Log()->Log("Testando a conexão com o banco do Kova...");
    TZarpelResources::GetInstance().DatabaseAliasKova(nome);  // in memory only
    components->ConnectionKova(nullptr);                       // the next use connects to the new name
    // If the confirmation throws, FBancoKovaConfirmado stays false and the steps stay locked,
    // while the alias in memory keeps the name that was tried.
    app::ConfirmarBancoKova(*components->ConnectionKova(), nome);

    FBancoKovaConfirmado = true;  // the tested name holds for the life of the window
    HabilitarPassosKova(true);
    components->Log()->Log("Conexão com o Kova confirmada; banco %s.", nome);
}

void TZarpelViewMain::BtnSincContingenciaClick() {
    Passo("Passo 1 - Resolver Contingências", [this] { app::passos::ResolverContingencias(DadosDoPasso()); });
}

void TZarpelViewMain::BtnSincKovaParaLocalClick() {
    Passo("Passo 2 - Kova/ERP para QOR Local", [this] {
        app::passos::ImportarKovaParaLocal(DadosDoPasso(), EdtSincBancoKova->text().toStdString());
    });
}

void TZarpelViewMain::BtnSincLocalParaCloudClick() {
    Passo("Passo 3 - QOR Local para QOR Cloud", [this] { app::passos::EnviarLocalParaCloud(DadosDoPasso()); });
}

void TZarpelViewMain::BtnSincCloudParaLocalClick() {
    Passo("Passo 4 - QOR Cloud para QOR Local", [this] { TrazerCloudParaLocal(); });
}

void TZarpelViewMain::BtnSincLocalParaKovaClick() {
    Passo("Passo 5 - QOR Local para Kova", [this] { app::passos::ReconstruirNoKova(DadosDoPasso()); });
}

void TZarpelViewMain::BtnSincConferenciaClick() {
    Passo("Passo 6 - Conferência (Relatório 65)", [this] { AbrirConferencia(); });
}

void TZarpelViewMain::Passo(const char* titulo, const std::function<void()>& corpo) {
    // corpo is captured by reference: Acao runs the lambda before Passo returns.
    Acao([this, titulo, &corpo] {
        // If this throws (no company, or a rejected period), Fim does not exist yet. So neither
        // the body nor FinalizarPassoSincronizacao runs, and the log stays on the export memo.
        IniciarPassoSincronizacao(titulo);
        // the step closes whatever the body does
        struct Fim {
            TZarpelViewMain* janela;
            ~Fim() { janela->FinalizarPassoSincronizacao(); }
        } fim{this};
        corpo();
    });
}

// Company and period are read when called. The controls are disabled during the step, so a body
// gets the same values IniciarPassoSincronizacao checked.
TZarpelPasso TZarpelViewMain::DadosDoPasso() const {
    const auto [inicio, fim] = PeriodoSincronizacao();
    TZarpelPasso passo;
    passo.Service = FController->Service();
    passo.Log = FController->Components()->Log();
    passo.Dialogs = FDialogs;
    passo.IdEmpresa = EmpresaSelecionada().Id();
    passo.Ambiente = AmbienteSelecionado();
    passo.DataInicio = inicio;
    passo.DataFim = fim;
    return passo;
}

std::pair<plat::TDateTime, plat::TDateTime> TZarpelViewMain::PeriodoSincronizacao() const {
    return {ui::DataDoSeletor(*EdtSincDataInicio), ui::DataDoSeletor(*EdtSincDataFim)};
}

void TZarpelViewMain::IniciarPassoSincronizacao(const std::string& titulo) {
    const TZarpelModeloEmpresa& empresa = EmpresaSelecionada();
    const auto [inicio, fim] = PeriodoSincronizacao();
    // a start after the end finds nothing, and every step would report that as nothing to do
    if (inicio > fim) throw plat::Exception("Período inválido.");
    // Whole days are counted, so a start on the 1st of a 31-day month may end on the 1st of the
    // next month (31 days) but not on the 2nd (32).
    if (DiasEntre(inicio, fim) > 31) throw plat::Exception("Período não pode ser maior que 31 dias.");
    // Set only after the checks, so a rejected period leaves the buttons as they were.
    DefinirEmExecucao(true);
    ApontarLog(&TZarpelViewMain::LogSincronizacao);
    auto log = FController->Components()->Log();
    // An empty line separates this step's lines from the previous run's.
    log->Log(std::string_view());
    log->Log("=== %s | %s | %s a %s ===", titulo, empresa.Nome(), plat::FormatDateTime("dd/mm/yyyy", inicio),
             plat::FormatDateTime("dd/mm/yyyy", fim));
}

void TZarpelViewMain::FinalizarPassoSincronizacao() {
    // what the step committed goes into the local file itself, so that a copy of the file alone
    // holds it; this never fails the step
    FController->Components()->Connection()->Checkpoint();
    // The log is pointed back at the export memo before the buttons come back.
    ApontarLog(&TZarpelViewMain::LogDownload);
    DefinirEmExecucao(false);
}

void TZarpelViewMain::TrazerCloudParaLocal() {
    // The company is copied, not referenced, because the child window may run its own event loop.
    const TZarpelModeloEmpresa empresa = EmpresaSelecionada();
    // The child window gets FDialogsJanelas, the dialogs passed to the constructor, not this
    // window's Qt fallback.
    TZarpelViewSincronizarCloud::Exibir(this, FController, empresa.Id(), empresa.Nome(), AmbienteSelecionado(),
                                        FDialogsJanelas);
}

void TZarpelViewMain::AbrirConferencia() {
    const TZarpelModeloEmpresa empresa = EmpresaSelecionada();
    const auto [inicio, fim] = PeriodoSincronizacao();
    // The conference gets the synchronisation period that IniciarPassoSincronizacao has just
    // checked.
    TZarpelViewRelatorio65::Exibir(this, FController, empresa.Id(), empresa.Nome(), inicio, fim, AmbienteSelecionado(),
                                   FDialogsJanelas);
}
