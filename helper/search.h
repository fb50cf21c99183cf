// The "search" subcommand: rebuilds the query, finds the roots of the scope,
// answers from the index (the system scope, index_source.h) or walks them,
// and prints one percent-encoded full path per match, then
// "__TARV_UNREADABLE__=N" when N folders could not be read, then
// "__TARV_SOURCE__=index|snapshot|walk", then the marker line
// "__TARV_LIMITED__=0" or "__TARV_LIMITED__=1".
#pragma once

#include "helper/walker.h"
#include "scope/scope.h"

namespace tarv_helper {

// Arguments as given on the command line; source_arg ("auto" or "walk")
// may be null, which is "auto". Returns the exit code: 0 after a
// search (also for a blank query, which prints nothing), 2 when an argument
// is malformed (a message goes to standard error, nothing to out_fd). The
// scope's roots and what it leaves out come from scope/scope.h.
int run_search(const char* scope, const char* bytes, const char* timeout_ms, const char* max_results,
               const char* source_arg, const tarv_scope::SearchEnvironment& env, int out_fd);

}  // namespace tarv_helper
