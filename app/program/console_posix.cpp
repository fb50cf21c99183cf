// The standard streams on Linux: a program started from a terminal writes to
// it already.
#include "app/program/console.h"

namespace app {

void console_attach() {}

}  // namespace app
