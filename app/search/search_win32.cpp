#include "app/search/search.h"

namespace app {

// Windows file names ignore letter case; either slash ends a folder.
const bool kPathsFoldCase = true;
const char* const kPathSeparators = "/\\";

}  // namespace app
