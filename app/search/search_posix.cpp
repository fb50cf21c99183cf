#include "app/search/search.h"

namespace app {

// Linux file names keep letter case, and may hold a backslash.
const bool kPathsFoldCase = false;
const char* const kPathSeparators = "/";

}  // namespace app
