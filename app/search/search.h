// Running a search and reading its output, with a one-entry result cache in
// front of it, and the integer conversion the page handlers use.
//
// A search result is a dict {"paths": list of percent-encoded full paths,
// best matches first (search_order.h), "limited": bool, "unreadable": the
// number of folders the search could not read}, plus "error" (a text for
// the user) when the search failed: its program could not be started, ended
// by a signal or with a failure status, or stopped before its closing
// marker line. A failed search has no paths (a cut-off list is not a
// result) and is never cached.
#pragma once

#include <cstdint>

#include "app/search/path_store.h"
#include "runtime/handle.h"
#include "runtime/runtime.h"

namespace app {

// Whether two path lines that differ only in ASCII letter case name one
// file. Windows file names ignore case; Linux file names do not, so there
// only identical lines are duplicates. And what ends a folder in a path: a
// Linux file name may hold a backslash. (platform_posix.cpp,
// platform_win32.cpp)
extern const bool kPathsFoldCase;
extern const char* const kPathSeparators;

// Reads the output of a search command: one encoded path per line, then
// __TARV_UNREADABLE__=N when N folders could not be read (without that line,
// or with a count that is not plain digits, 0), then __TARV_SOURCE__=WHERE
// (index, snapshot or walk: not a path, passed over here), then a marker
// line __TARV_LIMITED__=0 or =1 (the last of each decides). Blank lines are
// skipped, CR is dropped, lines are trimmed, duplicates (compared
// lower-cased when fold_case) keep their first occurrence. *saw_marker
// (when given) tells whether the output held a marker line at all.
Value* parse_search_output(Value* output, bool fold_case, bool* saw_marker = nullptr);

// The longest query the program passes on: counted in UTF-16 units, as the
// page's input counts its maxlength. Its bytes travel as a decimal list (up
// to 4 characters a byte) on a command line, which Windows caps at 32,767
// characters.
inline constexpr int64_t kMaxQueryChars = 1000;
// "搜索关键字太长（最多 1000 个字符）。" when query is longer than that,
// else null.
Value* query_length_error(Value* query);

// lower(scope + "|" + query): the key of the search cache and of the
// search task.
Value* search_key(Value* query, Value* scope);

// One search by the helper program, without the cache. The paths of a
// finished search come in best-match order.
Value* search_uncached(Value* query, Value* scope);
// Like search_uncached, but the child process can be ended through cancel. When
// it was, *cancelled is set and the result is empty (and has no "error": a
// search cut short by a newer one is not a failure).
Value* search_uncached_cancellable(Value* query, Value* scope, ExecCancel* cancel, bool* cancelled);

// The search result through the one-entry cache, valid for cache_ttl_ms from
// the start of the search that filled it (inclusive). A failed search
// leaves the cache as it was.
Value* get_search_results(Value* query, Value* scope);
// Like get_search_results; a search ended through cancel is neither cached
// nor returned (*cancelled set, empty result).
Value* get_search_results_cancellable(Value* query, Value* scope, ExecCancel* cancel, bool* cancelled);

// The same result as the cache keeps it: the paths in a compact store (the
// cache's own on a hit), the flag, the count, and the failure text (null
// when the search did not fail).
struct StoredResult {
    PathStorePtr paths;
    bool limited = false;
    int64_t unreadable = 0;
    std::string source = "walk";  // "index", "snapshot" or "walk"
    tarv::Ref error;
};
StoredResult get_stored_search_result(Value* query, Value* scope, ExecCancel* cancel, bool* cancelled);

}  // namespace app
