#pragma once
// The questions and messages put to the operator, by the windows and by the synchronisation
// steps, behind an interface without Qt: the windows answer them with Qt's dialogs
// (app/ui/qt_dialogs.h), tests from a script. Texts are UTF-8; a "\r\n" in a text is a line
// break.
#include <memory>
#include <optional>
#include <string>

namespace app::servicos {

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // A question with the buttons Sim and Não; true for Sim.
    virtual bool Confirm(const std::string& text) = 0;
    // The same question shown as a warning.
    virtual bool WarnYesNo(const std::string& text) = 0;
    // A message with the button OK.
    virtual void Inform(const std::string& text) = 0;
    // The standard error box: the error's message with the button OK.
    virtual void ShowError(const std::string& text) = 0;
    // A folder, starting in `startFolder`; nothing when the operator cancels.
    virtual std::optional<std::string> ChooseFolder(const std::string& startFolder) = 0;
    // A file to open. `filter` is "description|pattern;pattern" (for example
    // "Certificado digital (*.pfx;*.p12)|*.pfx;*.p12"); nothing when cancelled.
    virtual std::optional<std::string> ChooseFile(const std::string& filter) = 0;
};

}  // namespace app::servicos
