// The command lines the program itself builds (exec 'PROGRAM' 'WORD' ...)
// need no shell to be run: their words are read here as /bin/sh would read
// them, so that the program can be started directly (a shell in front costs
// about 0.8 ms of every search).
#pragma once

#include <string>
#include <vector>

namespace tarv {

// The program and its arguments of a line `exec WORD...` whose words are
// made only of plain characters (letters, digits and _-./,:+@%),
// single-quoted text and backslash-escaped characters, separated by blanks,
// the first of them holding a '/' (a path: no search of PATH, no shell
// builtin, no function). Such a line means the same as starting that program
// with those arguments. False, with words left empty, for any other line:
// expansions, redirections, several commands, assignments, comments,
// patterns or an unended quote are the shell's to read.
bool plain_exec_words(const char* line, std::vector<std::string>* words);

}  // namespace tarv
