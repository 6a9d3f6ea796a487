#pragma once
// The program's start, in the order it runs before the first window exists.
#include <functional>
#include <string>

class TZarpelResources;

namespace app {

// First part: the random generator is seeded, then the schema step runs; it is the
// configuration's first use, and its failures are written to the log, never raised.
void StartupFirstPart();

// The first part, then the configuration, which the main window needs, loaded for good:
// raises when the file cannot be read or holds no JSON object.
TZarpelResources& Startup();

// The program up to its window: Startup, then `afterStartup` (the main window, once it
// exists; until then WriteStartedLine). An error that escapes is written to standard
// error and to the log, and ends the program with exit code 1.
int StartProgram(const std::function<int()>& afterStartup = {});
// The same; `showError` then gets the message of an error that escapes, so that a program with
// a window can show it to the operator before it ends.
int StartProgram(const std::function<int()>& afterStartup,
                 const std::function<void(const std::string&)>& showError);

// Writes "Programa iniciado: <name> <file version>" to the log and standard output;
// gives exit code 0.
int WriteStartedLine();

}  // namespace app
