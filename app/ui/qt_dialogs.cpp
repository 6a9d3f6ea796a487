/*
 * Implements the operator's dialogs with Qt. Questions and notices each go through one QMessageBox
 * helper, which sets Portuguese button texts and turns the messages' CR LF breaks into line feeds.
 * Folder and file choices use Qt's standard dialogs and return an empty optional when the operator
 * cancels, and QtFilter converts the file filter before the open dialog sees it. Every box is
 * modal over the parent given at construction, which is held as a QPointer and so reads as null
 * once that widget is destroyed.
 */
#include "app/ui/qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "app/version.h"

namespace ui {

namespace {

QString Text(const std::string& text) {
    // Messages carry CR LF line breaks; a label wants plain line feeds.
    return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString ProgramTitle() { return QString::fromStdString(GetVersionInfoValue("ProductName")); }

// Yes is the default button for Enter and No the escape button, so Esc or closing the box counts
// as No. Only an explicit Yes returns true.
bool AskYesNo(QWidget* parent, QMessageBox::Icon icon, const QString& title, const std::string& text) {
    QMessageBox box(icon, title, Text(text), QMessageBox::Yes | QMessageBox::No, parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Sim"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Não"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// The title is always the product name from the version info, whatever the icon.
void ShowOk(QWidget* parent, QMessageBox::Icon icon, const std::string& text) {
    QMessageBox box(icon, ProgramTitle(), Text(text), QMessageBox::Ok, parent);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}

}  // namespace

bool QtDialogs::Confirm(const std::string& text) {
    return AskYesNo(parent_, QMessageBox::Question, QStringLiteral("Confirmação"), text);
}

bool QtDialogs::WarnYesNo(const std::string& text) {
    return AskYesNo(parent_, QMessageBox::Warning, QStringLiteral("Aviso"), text);
}

void QtDialogs::Inform(const std::string& text) { ShowOk(parent_, QMessageBox::Information, text); }

void QtDialogs::ShowError(const std::string& text) { ShowOk(parent_, QMessageBox::Critical, text); }

std::optional<std::string> QtDialogs::ChooseFolder(const std::string& startFolder) {
    const QString folder = QFileDialog::getExistingDirectory(parent_, QStringLiteral("Selecione a pasta"),
                                                             QString::fromStdString(startFolder));
    // Qt returns an empty string when the dialog is cancelled, so an empty result becomes nullopt
    // rather than an empty path.
    if (folder.isEmpty()) return std::nullopt;
    return folder.toStdString();
}

std::optional<std::string> QtDialogs::ChooseFile(const std::string& filter) {
    const QString file = QFileDialog::getOpenFileName(parent_, QStringLiteral("Abrir"), QString(), QtFilter(filter));
    if (file.isEmpty()) return std::nullopt;
    return file.toStdString();
}

// Only the first bar splits the text. For example, "Planilhas (*.xls)|*.xls;*.xlsx" gives patterns
// "*.xls *.xlsx" and description "Planilhas", so the result is "Planilhas (*.xls *.xlsx)". Text
// without a bar is returned unchanged.
QString QtDialogs::QtFilter(const std::string& filter) {
    const QString f = QString::fromStdString(filter);
    const qsizetype bar = f.indexOf(QLatin1Char('|'));
    if (bar < 0) return f;
    QString patterns = f.mid(bar + 1);
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    QString description = f.left(bar);
    // Qt reads the patterns from the last parentheses of the description; keep it readable.
    const qsizetype paren = description.lastIndexOf(QLatin1Char('('));
    if (paren >= 0) description = description.left(paren).trimmed();
    return description + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

}  // namespace ui
