// Command lines of the child processes the application runs: quoting for
// PowerShell (the Windows scripts) and for /bin/sh (the helper programs on
// Linux), and where the helper programs are.
#pragma once

#include <initializer_list>

#include "runtime/runtime.h"

namespace app {

// The text of value with every ' doubled, for a single-quoted PowerShell
// literal (the caller writes the surrounding quotes).
Value* ps_quote(Value* value);
// powershell -NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -Command "SCRIPT"
Value* powershell_command(Value* script);

// The text of value as one word for /bin/sh: in single quotes, with every
// embedded ' written as '\''.
Value* sh_quote(Value* value);
// exec 'PROGRAM' 'WORD' ... : every word quoted for /bin/sh. The shell
// replaces itself with the program, so the program is our own child (and
// can ask to end with us) rather than the shell's.
Value* helper_command(Value* program, std::initializer_list<Value*> words);

// tarvvovad-helper (the search) beside the running program.
Value* helper_program_path();
// tarvvovad-desktop-helper (opening files and addresses, fetching) beside
// the running program.
Value* desktop_helper_program_path();

// Tests: use these programs instead of the ones beside the running program
// (nullptr restores the default).
void set_helper_program_path_for_tests(const char* path);
void set_desktop_helper_program_path_for_tests(const char* path);

}  // namespace app
