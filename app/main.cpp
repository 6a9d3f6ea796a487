// The program's entry: the start-up, then (once it exists) the main window.
#include "app/startup.h"

int main() { return app::StartProgram(); }
