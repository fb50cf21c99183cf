// The index of the local disks as the window program sees it: a process of
// its own (tarvvovad-helper index-serve) that the program starts once its
// window is up and that ends with it, and the index's state for the about
// box. The system searches ask it through the helper (search_command.h).
#pragma once

#include <string>

#include "index/live.h"
#include "runtime/runtime.h"

namespace app {

// TARVVOVAD_INDEX=off: no index is built, saved or asked.
bool index_turned_off();

// Starts the index process unless the index is turned off or it runs
// already. It ends by itself when this program does (whatever way).
void start_index_service();

// indexStatus(): the index's state as JSON text:
//   {"state": "building", "filesSoFar": N}
//   {"state": "ready", "files": N, "folders": N, "updated": UNIX_TIME}
//   {"state": "loading"}
//   {"state": "unavailable", "why": text}
Value* index_status();

// Why the index process is not there to ask ("" when it was started and
// has not ended), in the page's words.
std::string index_service_trouble();

// Asks the running index process for its state; false when none answers.
bool ask_running_index(tarv_index::LiveStatus* status);
// The saved index's state when no program runs: ready with its counts and
// its file's time, when it loads; false when there is none or it is not
// sound.
bool saved_index_status(tarv_index::LiveStatus* status);

}  // namespace app
