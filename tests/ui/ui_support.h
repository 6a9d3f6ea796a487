#pragma once
// What the window tests share: one QApplication for the test program (offscreen, Portuguese
// as the program sets it up), dialogs answered from a script, and the main window over the
// demonstration database with the clock standing in April 2026.
#include <QImage>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/services/demo_program.h"
#include "app/ui/dialogs.h"
#include "app/ui/main_window.h"
#include "platform/clock.h"

namespace testing_ui {

struct DialogCall {
    std::string kind;  // "Confirm", "WarnYesNo", "Inform", "ShowError", "ChooseFolder", "ChooseFile"
    std::string text;  // the message, the start folder or the filter
};

// Answers the window's questions from queues and records every call. A question without a
// scripted answer fails the test and is answered No (or cancelled).
class ScriptedDialogs : public ui::IDialogs {
public:
    std::vector<DialogCall> calls;
    std::deque<bool> answers;                         // Confirm and WarnYesNo
    std::deque<std::optional<std::string>> choices;  // ChooseFolder and ChooseFile
    // Runs at every call, before the answer: to look at the window while the dialog is up.
    std::function<void(const DialogCall&)> onCall;

    bool Confirm(const std::string& text) override { return Answer("Confirm", text); }
    bool WarnYesNo(const std::string& text) override { return Answer("WarnYesNo", text); }
    void Inform(const std::string& text) override { Record("Inform", text); }
    void ShowError(const std::string& text) override { Record("ShowError", text); }
    std::optional<std::string> ChooseFolder(const std::string& start) override { return Choice("ChooseFolder", start); }
    std::optional<std::string> ChooseFile(const std::string& filter) override { return Choice("ChooseFile", filter); }

    std::vector<std::string> Kinds() const;
    // The texts of the calls of one kind.
    std::vector<std::string> Texts(const std::string& kind) const;

private:
    void Record(const std::string& kind, const std::string& text);
    bool Answer(const std::string& kind, const std::string& text);
    std::optional<std::string> Choice(const std::string& kind, const std::string& text);
};

// The caption or text a control shows (label, button, edit box, date picker, memo); empty for
// any other kind.
std::string TextOf(QWidget* w);

// The child of `window` of that object name; a failure of the test when there is none.
template <typename T>
T* Child(QWidget* window, const char* name) {
    T* w = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}
// Clicks a button of `window` as the operator does (only an enabled button reacts).
void ClickButton(QWidget* window, const char* name);
// The main window's controls that start something, with their enabled state.
std::vector<std::pair<std::string, bool>> ActionStates(QWidget* window);
// The picture of a window at that size, kept with the build as screenshots/<name>.png.
QImage SaveScreenshot(QWidget& window, QSize size, const std::string& name);

// 15 April 2026, 10:00: the window opens on March 2026, the demonstration month.
plat::TDateTime TestNow();

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest();
    ~MainWindowTest() override;

    // Makes the window (the configuration and the local database are read here).
    TZarpelViewMain& Open();

    template <typename T>
    T* W(const char* name) {
        return Child<T>(window.get(), name);
    }
    // Clicks a button as the operator does (only an enabled button reacts).
    void Click(const char* button);
    // Picks the company of that index in the company box.
    void SelectCompany(int index);
    // The controls that start something, with their enabled state.
    std::vector<std::pair<std::string, bool>> ActionStates();

    std::shared_ptr<plat::ManualClock> clock = std::make_shared<plat::ManualClock>(TestNow());
    testing_app::DemoProgram demo;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::unique_ptr<TZarpelViewMain> window;
};

}  // namespace testing_ui
