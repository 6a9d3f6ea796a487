#include "core/log.h"

#include "core/configuration.h"
#include "platform/clock.h"
#include "platform/files.h"

std::shared_ptr<IZarpelComponentsLog> TZarpelComponentsLog::New() {
    return std::make_shared<TZarpelComponentsLog>();
}

std::shared_ptr<IZarpelComponentsLog> TZarpelComponentsLog::OnLog(TZarpelLogCallback callback) {
    return Definir(callback_, std::move(callback));
}

std::string TZarpelComponentsLog::FilePath(plat::TDateTime now) {
    return TZarpelResources::AppPath() + plat::NativePath("Log\\Util\\") + plat::FormatDateTime("yyyy-mm-dd", now) +
           ".txt";
}

std::shared_ptr<IZarpelComponentsLog> TZarpelComponentsLog::Log(std::string_view text) {
    try {
        // one reading of the clock for the file's date and the line's time
        const plat::TDateTime now = plat::Now();
        std::string line = plat::FormatDateTime("hh:nn:ss", now);
        line += "  ";
        line += text;
        line += "\r\n";
        const std::lock_guard<std::mutex> lock(arquivoMutex_);
        arquivo_.Append(FilePath(now), line);
    } catch (const std::exception&) {
        // a log that cannot be written must not stop the work it reports on
    }
    // keep this object alive through a callback that replaces it
    auto self = shared_from_this();
    if (callback_) {
        const TZarpelLogCallback callback = callback_;
        callback(std::string(text));
    }
    return self;
}
