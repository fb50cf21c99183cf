// The quoting of /bin/sh, the command interpreter on Linux, and the window
// program's name.
#pragma once

#include "runtime/runtime.h"

namespace app {

// The text of value as one word for /bin/sh: in single quotes, with every
// embedded ' written as '\''.
Value* sh_quote(Value* value);

// The window program (tarvvovad-window), which the command line `tarvvovad`
// starts when a window is needed; it sits with the helpers.
extern const char* const kWindowProgramName;

}  // namespace app
