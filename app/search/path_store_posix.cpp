#include <malloc.h>

#include "app/search/path_store.h"

namespace app {

// glibc keeps freed chunks of every thread's arena mapped; malloc_trim gives
// back the whole free pages among them (not just the top of the main heap).
void return_free_memory() { malloc_trim(0); }

}  // namespace app
