#pragma once
// The message of the error an action raises, for tests that compare messages.
#include <exception>
#include <functional>
#include <string>

namespace fakes {

// The text of the `E` that `action` raises, or "no error" when it raises nothing; an
// error of another type passes through and fails the test.
template <typename E = std::exception>
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace fakes
