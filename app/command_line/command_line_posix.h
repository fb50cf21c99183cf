// The quoting of /bin/sh, the command interpreter on Linux.
#pragma once

#include "runtime/runtime.h"

namespace app {

// The text of value as one word for /bin/sh: in single quotes, with every
// embedded ' written as '\''.
Value* sh_quote(Value* value);

}  // namespace app
