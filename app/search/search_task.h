// The background search task and the searchFiles handler that pages through
// its result. The handler runs on the UI thread and always answers at once;
// the search itself runs in a coroutine.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/runtime.h"

namespace app {

// searchFiles(query, scope, offset, limit, token): args_json is the JSON
// text of that argument array; the result is the JSON text of the reply. A
// page of a finished search also says how many folders the search could
// not read ("unreadable", an int).
Value* search_files_handler(Value* args_json);
// Makes a new current task and spawns its worker. Ends the child process
// of the task it supersedes.
Value* start_search_task(Value* query, Value* scope, Value* token);
// The coroutine of one task: searches (through the cache) and, when the
// task is still current, stores the result, status last.
Value* search_task_worker(Value* key, Value* query, Value* scope, Value* token);
// The reply while the task runs; an offset beyond the largest result there
// can be (max_results) comes back as max_results.
Value* pending_payload(Value* scope, Value* offset);

// Ends the child process of the current task, if one runs (for a caller
// that gives up waiting). The task stays current and is not stored.
void cancel_current_search_task();

// Waits until the current task is done, at most ms: for the command line,
// which answers as soon as its search has ended rather than in the page's
// polling rhythm.
void wait_for_search_task(int64_t ms);

// Tests: set or read the task globals directly. Setting the state makes it
// the current task (with a capture of its own that a newer task ends).
struct SearchTaskState {
    Value* key;  // borrowed on set; owned by the caller on read
    int64_t token;
    const char* status;  // "idle", "running", "done"
    Value* paths;        // borrowed on set; owned by the caller on read
    bool limited;
    int64_t started_at;
    int64_t unreadable = 0;  // folders the search could not read
};
void set_search_task_state_for_tests(const SearchTaskState& state);
// Returns the state with key and paths retained (release both); status
// points at a static text.
SearchTaskState read_search_task_state_for_tests();
// The failure text of the finished task ("" when it did not fail).
std::string read_search_task_error_for_tests();
// How many search_task_worker calls have returned so far.
int64_t search_workers_finished_for_tests();

}  // namespace app
