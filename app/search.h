// Running a search and reading its output, with a one-entry result cache in
// front of it, and the integer conversion the page handlers use.
//
// A search result is a dict {"paths": list of percent-encoded full paths,
// "limited": bool}.
#pragma once

#include "runtime/runtime.h"

namespace app {

// Whether two path lines that differ only in ASCII letter case name one
// file. Windows file names ignore case; Linux file names do not, so there
// only identical lines are duplicates.
#ifdef _WIN32
inline constexpr bool kPathsFoldCase = true;
#else
inline constexpr bool kPathsFoldCase = false;
#endif

// Reads the output of a search command: one encoded path per line, then a
// marker line __TARV_LIMITED__=0 or =1 (the last marker decides). Blank
// lines are skipped, CR is dropped, lines are trimmed, duplicates (compared
// lower-cased when fold_case) keep their first occurrence.
Value* parse_search_output(Value* output, bool fold_case);

Value* run_search(Value* query, Value* scope);
// Like run_search, but the child process can be ended through cancel. When
// it was, *cancelled is set and the result is empty.
Value* run_search_cancellable(Value* query, Value* scope, ExecCancel* cancel, bool* cancelled);

// The search result through the one-entry cache, valid for cache_ttl_ms from
// the start of the search that filled it (inclusive).
Value* get_search_results(Value* query, Value* scope);
// Like get_search_results; a search ended through cancel is neither cached
// nor returned (*cancelled set, empty result).
Value* get_search_results_cancellable(Value* query, Value* scope, ExecCancel* cancel,
                                      bool* cancelled);

// value_to_int of value; fallback is kept for callers' intent only (the
// conversion never fails, so a non-numeric text gives 0).
Value* parse_int_safe(Value* value, Value* fallback);

}  // namespace app
