// Command lines of the child processes the application runs (the helper
// programs) and where the helper programs are. The system's command
// interpreter, its quoting and the helpers' places are the platform's
// (command_line_posix.*: /bin/sh; command_line_win32.*: cmd.exe).
#pragma once

#include <initializer_list>

#include "runtime/runtime.h"

namespace app {

// The command line that runs PROGRAM with the WORDS through the system's
// command interpreter, every outside text quoted for it. On Linux
// exec 'PROGRAM' 'WORD' ...: the shell replaces itself with the program, so
// the program is our own child (and can ask to end with us) rather than
// the shell's.
Value* helper_command(Value* program, std::initializer_list<Value*> words);
// The same for the desktop helper: its subcommand VERB, then WORD and,
// when given, SECOND.
Value* desktop_helper_command(const char* verb, Value* word, Value* second = nullptr);
// The platform's halves of such a command line: its start, which runs
// PROGRAM, and one word quoted for the interpreter.
Value* command_start(Value* program);
Value* command_word(Value* word);
// Whether the interpreter's exit status says that the program could not be
// started at all (/bin/sh: 126 or 127; cmd.exe: 9009).
bool program_not_started(int exit_code);

// The helper programs' file names, and where they are: beside the running
// program, else where an installation puts them; when neither holds one,
// the path beside the program, so that the failure names it.
extern const char* const kSearchHelperName;
extern const char* const kDesktopHelperName;
Value* program_beside_us(const char* name);
// The search helper (tarvvovad-helper) and the helper for opening files
// and addresses and fetching (tarvvovad-desktop-helper on Linux, the same
// tarvvovad-helper.exe on Windows).
Value* helper_program_path();
Value* desktop_helper_program_path();

// The folder of the users' home or profile folders when
// TARVVOVAD_USERS_ROOT is not set (for the help text).
const char* default_users_root();

// Tests: use these programs instead of the ones beside the running program
// (nullptr restores the default).
void set_helper_program_path_for_tests(const char* path);
void set_desktop_helper_program_path_for_tests(const char* path);

}  // namespace app
