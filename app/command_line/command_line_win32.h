// The quoting of cmd.exe, the command interpreter on Windows, and of the
// program it starts.
#pragma once

#include "runtime/runtime.h"

namespace app {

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

}  // namespace app
