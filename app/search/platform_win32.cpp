// The search on Windows, one file for the platform: how paths compare
// (search.h) and handing freed memory back (path_store.h).
#include <windows.h>

#include "app/search/path_store.h"
#include "app/search/search.h"

namespace app {

// Windows file names ignore letter case; either slash ends a folder.
const bool kPathsFoldCase = true;
const char* const kPathSeparators = "/\\";

// The process heap decommits free pages of its own accord; compacting
// coalesces the free blocks a large result left behind.
void return_free_memory() { HeapCompact(GetProcessHeap(), 0); }

}  // namespace app
