// The command line of a search: the helper program's (tarvvovad-helper,
// tarvvovad-helper.exe on Windows).
#pragma once

#include "app/command_line/command_line.h"
#include "runtime/runtime.h"

namespace app {

// The UTF-8 bytes of text as decimal numbers joined by ",".
Value* utf8_bytes_csv(Value* text);

// HELPER search SCOPE BYTES TIMEOUT_MS MAX_RESULTS through helper_command
// (on Linux exec 'HELPER' 'search' ...).
Value* build_helper_search_command(Value* helper_path, Value* scope, Value* query);

// Makes every search of this process walk the disk, whatever index there
// is (tarvvovad --search ... --walk): the helper is told "walk".
void set_search_walks_always(bool walk);

// The command line that the search runs: the helper beside the program.
Value* build_search_command(Value* scope, Value* query);

// Whether the exit status of that command line says its program could not
// be run at all, and the words the user gets for it.
bool search_program_missing(int exit_code);
const char* missing_search_program_text();

}  // namespace app
