// Opening what was found: one result (openFile), the selected runnable
// results one after another (runSelected), the contact page (openContact),
// and the download page with the site after an update offer
// (openUpdateDownload).
//
// The page-callable handlers only read their arguments, spawn a coroutine
// for the slow part and answer at once; whether an opening worked is never
// part of the reply. What they will not open (a path that is no absolute path's
// text, see path_arguments.h; an address that is no web address) they
// refuse with {"ok":false,"error":REASON} before anything runs. Whether an
// opening failed, and why, the page learns by asking about the job named in
// the reply (open_jobs.h). Each
// opening is one child process, the helper program's open / open-url
// (tarvvovad-desktop-helper on Linux, which opens like the desktop's file
// manager does; tarvvovad-helper.exe on Windows, which hands the file to
// the shell).
#pragma once

#include <cstdint>

#include "runtime/handle.h"
#include "runtime/runtime.h"

namespace app {

// How one opening went: whether the opener handed the file over (ended with
// 0), and otherwise why not, in a few words for the user (the last line the
// opener wrote on its standard output, or what the program knows itself).
struct OpenOutcome {
    bool started = false;
    tarv::Ref reason;
};
OpenOutcome open_with_reason(Value* path);

// The command line that opens a path text / a web address: the helper's.
// text: the path or address as the opener receives it (trimmed, not blank).
Value* open_path_command(Value* text);
Value* open_url_command(Value* text);

// Workers and openers (not callable from the page).
Value* open_path(Value* path);                                     // bool: the opener ended with 0
Value* open_url_in_browser(Value* url);                            // bool; only http and https
Value* open_file_worker(Value* path, Value* job);                  // null; job: the open job's id
Value* run_selected_worker(Value* paths, Value* job);              // null
Value* open_contact_worker();                                      // null
Value* open_update_download_worker(Value* download, Value* site);  // null

// Page-callable handlers: the JSON text of the page's arguments in, the
// JSON text of the reply out.
Value* open_file(Value* args_json);
Value* run_selected(Value* args_json);
Value* open_contact(Value* args_json);
Value* open_update_download(Value* args_json);

}  // namespace app
