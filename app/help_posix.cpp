// The help's language on Linux: the locale variables, in the order the C
// library reads them for messages.
#include <cstdlib>

#include "app/help.h"

namespace app {

// getenv gives null for an unset variable, which chinese_locale skips just like an empty one. The
// environment is read anew on each call, and the argument order is the order of precedence.
bool help_in_chinese() {
    return chinese_locale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace app
