// The program's start on Linux, one file for the platform: the arguments
// (arguments.h), the standard streams (console.h) and the web engine
// (web_runtime.h).
#include "app/program/arguments.h"
#include "app/program/console.h"
#include "app/program/web_runtime.h"

namespace app {

// The arguments: bytes as the caller passed them.
void utf8_arguments(int*, char***) {}

// A program started from a terminal writes to it already.
void console_attach() {}

// WebKitGTK is a dependency of the program's package: always there.
bool web_runtime_ready() { return true; }

bool web_runtime_checkable() { return false; }

int check_web_runtime_main() { return 0; }

}  // namespace app
