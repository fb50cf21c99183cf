// More ways to act on one result, from the card's menu: show it in its
// folder (showInFolder) and copy its full path (copyPath).
//
// The page sends the same path text as to openFile (percent-encoded, or a
// plain path) and the handlers read it by the same rules
// (path_arguments.h): the first argument's text, trimmed; an empty text is
// answered with {"ok":false}, anything but an absolute path's text with
// {"ok":false,"error":REASON}.
//
// showInFolder answers {"ok":true,"queued":true} at once and lets a
// coroutine run the file manager's "show this item" (on Linux the desktop
// helper's show-in-folder, on Windows tarvvovad-helper's, which asks the
// shell to select the item); whether it worked is never reported, as with
// openFile.
//
// copyPath puts the path on the clipboard right away, on the UI thread,
// through a small host table that main points at the GUI host: as text, the
// plain path exactly as the card shows it (percent-decoding undone, bytes
// that are no UTF-8 as U+FFFD), and, for programs that paste files, the file
// by its exact path. It answers {"ok":true,"copied":true}, or
// "copied":false when the clipboard refused (or there is no clipboard host,
// as in builds without a window).
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

namespace app {

// The GUI host operations copyPath uses (gui_clipboard_set_file, and
// gui_clipboard_set_text for a path no file can have: one holding NUL);
// each returns a Value the caller releases, truthy when the clipboard took
// it.
struct ClipboardHost {
    Value* (*set_text)(Value* text);
    Value* (*set_file)(Value* text, Value* path);
};

// Installs the host copyPath calls; a null member copies nothing.
void set_clipboard_host(const ClipboardHost& host);
// The host in use (for tests that swap in their own and put it back).
ClipboardHost clipboard_host();

// The command line that shows a path text in its folder on this platform.
Value* show_in_folder_command(Value* text);

// The plain path of a path text as the page shows it: trimmed and
// percent-decoded, each malformed UTF-8 sequence as U+FFFD
// (tarv_text::utf8_repaired, the browser's rule), or the trimmed text itself
// when it does not decode (a % without two hex digits after it, a NUL
// byte).
Value* plain_path_text(Value* text);

// Worker (not callable from the page): bool, the command ended with 0.
Value* show_in_folder_path(Value* path);

// Page-callable handlers: the JSON text of the page's arguments in, the
// JSON text of the reply out.
Value* show_in_folder(Value* args_json);
Value* copy_path(Value* args_json);

}  // namespace app
