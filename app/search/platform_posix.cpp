// The search on Linux, one file for the platform: how paths compare
// (search.h) and handing freed memory back (path_store.h).
#include <malloc.h>

#include "app/search/path_store.h"
#include "app/search/search.h"

namespace app {

// Linux file names keep letter case, and may hold a backslash.
const bool kPathsFoldCase = false;
const char* const kPathSeparators = "/";

// glibc keeps freed chunks of every thread's arena mapped; malloc_trim gives
// back the whole free pages among them (not just the top of the main heap).
void return_free_memory() { malloc_trim(0); }

}  // namespace app
