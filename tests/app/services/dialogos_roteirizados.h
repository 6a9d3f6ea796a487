#pragma once
// The operator's answers from a script, for the steps and the windows that ask: every call
// recorded, the questions answered from queues. A question without a scripted answer fails the
// test and is answered No (or cancelled).
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/services/dialogos.h"

namespace testing_app {

struct DialogCall {
    std::string kind;  // "Confirm", "WarnYesNo", "Inform", "ShowError", "ChooseFolder", "ChooseFile"
    std::string text;  // the message, the start folder or the filter
};

class ScriptedDialogs : public app::servicos::IDialogs {
public:
    std::vector<DialogCall> calls;
    std::deque<bool> answers;                         // Confirm and WarnYesNo
    std::deque<std::optional<std::string>> choices;  // ChooseFolder and ChooseFile
    // Runs at every call, before the answer: to look at a window while the dialog is up.
    std::function<void(const DialogCall&)> onCall;

    bool Confirm(const std::string& text) override { return Answer("Confirm", text); }
    bool WarnYesNo(const std::string& text) override { return Answer("WarnYesNo", text); }
    void Inform(const std::string& text) override { Record("Inform", text); }
    void ShowError(const std::string& text) override { Record("ShowError", text); }
    std::optional<std::string> ChooseFolder(const std::string& start) override { return Choice("ChooseFolder", start); }
    std::optional<std::string> ChooseFile(const std::string& filter) override { return Choice("ChooseFile", filter); }

    std::vector<std::string> Kinds() const {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.kind);
        return out;
    }
    // The texts of the calls of one kind.
    std::vector<std::string> Texts(const std::string& kind) const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.kind == kind) out.push_back(c.text);
        return out;
    }

private:
    void Record(const std::string& kind, const std::string& text) {
        calls.push_back({kind, text});
        if (onCall) onCall(calls.back());
    }
    bool Answer(const std::string& kind, const std::string& text) {
        Record(kind, text);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text;
            return false;
        }
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<std::string> Choice(const std::string& kind, const std::string& text) {
        Record(kind, text);
        if (choices.empty()) {
            ADD_FAILURE() << "unexpected " << kind << ": " << text;
            return std::nullopt;
        }
        auto c = choices.front();
        choices.pop_front();
        return c;
    }
};

}  // namespace testing_app
