// WebKitGTK is a dependency of the program's package: always there.
#include "app/program/web_runtime.h"

namespace app {

bool web_runtime_ready() { return true; }

bool web_runtime_checkable() { return false; }

int check_web_runtime_main() { return 0; }

}  // namespace app
