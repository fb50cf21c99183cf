// The "search" subcommand: rebuilds the query, finds the roots of the scope,
// walks them and prints one percent-encoded full path per match, then
// "__TARV_UNREADABLE__=N" when N folders could not be read, then the
// marker line "__TARV_LIMITED__=0" or "__TARV_LIMITED__=1".
#pragma once

#include <string>
#include <vector>

#include "helper/walker.h"

// The platform's SearchEnvironment: where the desktops are.
#ifdef _WIN32
#include "scope/search_environment_win32.h"
#else
#include "scope/search_environment_posix.h"
#endif

namespace tarv_helper {

// Arguments as given on the command line. Returns the exit code: 0 after a
// search (also for a blank query, which prints nothing), 2 when an argument
// is malformed (a message goes to standard error, nothing to out_fd).
int run_search(const char* scope, const char* bytes, const char* timeout_ms, const char* max_results,
               const SearchEnvironment& env, int out_fd);

// Where this process finds the desktops (search_environment_posix.cpp,
// search_environment_win32.cpp): the search bar hands its environment to
// the helper, so both see the same desktops.
SearchEnvironment process_search_environment();

// The roots of a scope on this platform, and what the walk leaves out:
// scope "system" is the system's disk, any other the users' desktops
// (scope_posix.cpp, scope_win32.cpp).
void plan_scope(const char* scope, const SearchEnvironment& env, WalkOptions& opt);

// The folders of the desktop scope, each named once, for telling the user
// where a search looks. (The Windows walk list may name one folder in two
// spellings; it is walked twice, its files reported once.)
std::vector<std::string> desktop_folders(const SearchEnvironment& env);

}  // namespace tarv_helper
