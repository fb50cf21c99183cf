// The update check behind the page's update button (checkForUpdate): the
// program's build stamp against the version the update server publishes.
//
// Talking to the server takes a child process and up to tens of seconds, so
// a start request runs the check in a coroutine and answers at once; the
// page then polls with the token of its start until the result is there.
// Only the latest check stores its result; a check that has not finished
// 150000 ms after its start is reported as timed out once, and its late
// result still replaces that report.
//
// The server is asked at most twice: GET site_page_url?t=STAMP (a JSON
// object with "version" and optionally "download_url"), and only when that
// gave no version, GET version_url?t=STAMP (the version as plain text, or as
// character codes). Each fetch is the helper program's fetch URL TIMEOUT_S
// (tarvvovad-desktop-helper on Linux, tarvvovad-helper.exe on Windows).
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

namespace app {

// The longest fetched text that is read at all: the server's answer (16 KiB
// at most, which the desktop helper enforces as well) and its line break.
inline constexpr int64_t kMaxFetchedTextBytes = 16 * 1024 + 2;

// The fetch command line: the helper's. url: the trimmed address; timeout:
// seconds for each attempt.
Value* fetch_command(Value* url, Value* timeout);

// The text served at url (timeout in seconds for each of at most three
// attempts; 10 when it is not above 0), or "" when nothing usable came
// back: no answer, a blank one, or one longer than kMaxFetchedTextBytes.
Value* fetch_url_text(Value* url, Value* timeout);
// {"version": normalised remote version (maybe ""), "download_url": the
// server's download address, or download_url}
Value* fetch_remote_update_info();
// The build stamp as a version text (fallback_version when blank).
Value* read_local_version();
// The JSON text of the check result for mode ("silent" and "auto" are
// silent); blocks for the whole server exchange.
Value* check_for_update_sync(Value* mode);

// The coroutine of one check: computes the result and stores it, then the
// status "done", when its token and mode are still the latest.
Value* update_task_worker(Value* token, Value* mode);
// checkForUpdate(mode, action, token): args_json is the JSON text of that
// argument array; the result is the JSON text of the reply.
Value* check_for_update(Value* args_json);

// Tests: how many update_task_worker calls have returned so far.
int64_t update_workers_finished_for_tests();

}  // namespace app
