// The help's language on Windows: the user's display language (Windows sets
// no locale variables).
#include <windows.h>

#include "app/help.h"

namespace app {

// A language identifier holds the primary language in its low ten bits and the regional variant
// above them. PRIMARYLANGID keeps only the low part, so 0x0804 (China) and 0x0404 (Taiwan) both
// give 0x04, LANG_CHINESE. chinese_locale takes no part in the choice here.
bool help_in_chinese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE; }

}  // namespace app
