// The command line of a search: the Windows PowerShell script built fragment
// by fragment, and on Linux the command line of the helper program that
// does the same walk.
#pragma once

#include "runtime/runtime.h"

namespace app {

// The text of value with every ' doubled, for a single-quoted PowerShell
// literal (the caller writes the surrounding quotes).
Value* ps_quote(Value* value);
// powershell -NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -Command "SCRIPT"
Value* powershell_command(Value* script);
// The UTF-8 bytes of text as decimal numbers joined by ",".
Value* utf8_bytes_csv(Value* text);
// The hidden PowerShell search of the desktops, or of C:/ when scope is
// exactly "system". The query enters only as its byte list.
Value* build_powershell_search_command(Value* scope, Value* query);

// The text of value as one word for /bin/sh: in single quotes, with every
// embedded ' written as '\''.
Value* sh_quote(Value* value);
// 'HELPER' 'search' 'SCOPE' 'BYTES' 'TIMEOUT_MS' 'MAX_RESULTS'
Value* build_helper_search_command(Value* helper_path, Value* scope, Value* query);
// The helper program beside the running program.
Value* helper_program_path();

// The command line that the search runs on this platform.
Value* build_search_command(Value* scope, Value* query);

// Tests: use this helper program instead of the one beside the running
// program (nullptr restores the default).
void set_helper_program_path_for_tests(const char* path);

}  // namespace app
