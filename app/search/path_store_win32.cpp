#include <windows.h>

#include "app/search/path_store.h"

namespace app {

// The process heap decommits free pages of its own accord; compacting
// coalesces the free blocks a large result left behind.
void return_free_memory() { HeapCompact(GetProcessHeap(), 0); }

}  // namespace app
