#pragma once
// What the window tests share: one QApplication for the test program (offscreen, Portuguese
// as the program sets it up), dialogs answered from a script, and the main window over the
// demonstration database with the clock standing in April 2026.
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/services/demo_program.h"
#include "app/services/dialogos_roteirizados.h"
#include "app/ui/main_window.h"
#include "platform/clock.h"

namespace testing_ui {

// The window tests answer from the same script as the step tests.
using testing_app::DialogCall;
using testing_app::ScriptedDialogs;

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
