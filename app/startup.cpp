/*
 * Runs the program's start in a fixed order and turns any exception that escapes it into exit code
 * 1. The error goes to standard error, to the log and, when one is given, to the showError
 * callback.
 */
#include "app/startup.h"

#include <cstdio>

#include "core/configuration.h"
#include "core/log.h"
#include "app/schemas.h"
#include "app/version.h"
#include "platform/clock.h"

namespace app {

void StartupFirstPart() {
    // Called first, so the generator is seeded before the schema step or anything else draws from
    // it.
    plat::Random();  // seeded from the system's entropy on first use
    TZarpelResourcesEsquemas::Config();
}

TZarpelResources& Startup() {
    StartupFirstPart();
    return TZarpelResources::GetInstance();
}

int WriteStartedLine() {
    const std::string line = "Programa iniciado: " + GetVersionInfoValue("ProductName") + " " +
                             GetVersionInfoValue("FileVersion");
    TZarpelComponentsLog::New()->Log(line);
    std::printf("%s\n", line.c_str());
    return 0;
}

int StartProgram(const std::function<int()>& afterStartup) { return StartProgram(afterStartup, {}); }

int StartProgram(const std::function<int()>& afterStartup,
                 const std::function<void(const std::string&)>& showError) {
    try {
        Startup();
        // An empty std::function falls back to WriteStartedLine, so the result is the
        // continuation's exit code, or 0.
        return afterStartup ? afterStartup() : WriteStartedLine();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        TZarpelComponentsLog::New()->Log("Erro ao iniciar o programa: %s", std::string(e.what()));
        if (showError) showError(e.what());
        return 1;
    }
}

}  // namespace app
