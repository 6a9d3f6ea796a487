#pragma once
// The operator's dialogs in Qt: message boxes with Portuguese buttons, and Qt's own file and
// folder dialogs (their texts come from Qt's pt_BR translation, see program.h).
#include <QPointer>
#include <QWidget>

#include "app/services/dialogos.h"

namespace ui {

class QtDialogs : public app::servicos::IDialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}

    bool Confirm(const std::string& text) override;
    bool WarnYesNo(const std::string& text) override;
    void Inform(const std::string& text) override;
    void ShowError(const std::string& text) override;
    std::optional<std::string> ChooseFolder(const std::string& startFolder) override;
    std::optional<std::string> ChooseFile(const std::string& filter) override;

    // "description|a;b" -> "description (a b)" as Qt's dialogs take it.
    static QString QtFilter(const std::string& filter);

private:
    QPointer<QWidget> parent_;
};

}  // namespace ui
