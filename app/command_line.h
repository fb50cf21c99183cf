// Command lines of the child processes the application runs: quoting for
// /bin/sh and for cmd.exe (the helper programs), and where the helper
// programs are. The quoting functions are
// plain text and the same on every platform; helper_command and the
// helpers' places are the platform's (command_line_posix.cpp,
// command_line_win32.cpp).
#pragma once

#include <initializer_list>

#include "runtime/runtime.h"

namespace app {

// The text of value as one word for /bin/sh: in single quotes, with every
// embedded ' written as '\''.
Value* sh_quote(Value* value);
// The text of value as one word of a command line that cmd.exe runs and
// the started program splits (CommandLineToArgvW, the C runtime): the word
// in double quotes, backslashes doubled before a quote, quotes escaped,
// every run of % outside the quotes; then every character cmd.exe treats
// specially ( ) % ! ^ " < > & | escaped with ^, so that cmd.exe expands no
// variable and passes the word on unchanged. A carriage return or line
// feed (which ends a cmd.exe command) is written as %0D or %0A.
Value* cmd_quote(Value* value);
// A program's path as the first word of such a command line: one quoted
// run, since the program reads its own name up to the next quote without
// any escapes (a Windows path holds no quote), and the characters cmd.exe
// treats specially escaped with ^. (cmd.exe on Windows then expands no
// variable; Wine's cmd.exe drops the ^ first and would expand a %NAME% of a
// defined variable in the path.)
Value* cmd_quote_program(Value* path);

// The command line that runs PROGRAM with the WORDS through the system's
// command interpreter, every outside text quoted for it. On Linux
// exec 'PROGRAM' 'WORD' ...: the shell replaces itself with the program, so
// the program is our own child (and can ask to end with us) rather than
// the shell's.
Value* helper_command(Value* program, std::initializer_list<Value*> words);
// The same for the desktop helper: its subcommand VERB, then WORD and,
// when given, SECOND.
Value* desktop_helper_command(const char* verb, Value* word, Value* second = nullptr);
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
