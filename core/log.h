#pragma once
// The log: every line goes to the daily file "Log\Util\yyyy-mm-dd.txt" under the program
// folder ("hh:nn:ss", two blanks, the text, CR LF, UTF-8) and then, without the time, to
// the callback that the window in front has set.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/encadeavel.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/format.h"

using TZarpelLogCallback = std::function<void(const std::string& text)>;

class IZarpelComponentsLog {
public:
    virtual ~IZarpelComponentsLog() = default;
    // Replaces the callback; an empty one removes it.
    virtual std::shared_ptr<IZarpelComponentsLog> OnLog(TZarpelLogCallback callback) = 0;
    // Writes one entry. A file that cannot be written loses the line silently; the
    // callback still gets it, and an error the callback raises reaches the caller.
    virtual std::shared_ptr<IZarpelComponentsLog> Log(std::string_view text) = 0;

    // The text made with the printf-style format, then written as above.
    template <typename Arg, typename... Args>
    std::shared_ptr<IZarpelComponentsLog> Log(std::string_view format, const Arg& arg, const Args&... args) {
        return Log(std::string_view(plat::Format(format, arg, args...)));
    }
};

class TZarpelComponentsLog : public TZarpelEncadeavel<IZarpelComponentsLog, TZarpelComponentsLog> {
public:
    static std::shared_ptr<IZarpelComponentsLog> New();

    using IZarpelComponentsLog::Log;
    std::shared_ptr<IZarpelComponentsLog> OnLog(TZarpelLogCallback callback) override;
    std::shared_ptr<IZarpelComponentsLog> Log(std::string_view text) override;

    // The daily file of a local date-time.
    static std::string FilePath(plat::TDateTime now);

private:
    TZarpelLogCallback callback_;
    // the day's file, kept open from line to line
    std::mutex arquivoMutex_;
    plat::AppendingFile arquivo_;
};
