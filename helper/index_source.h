// Where a search of the system scope is answered from when it is not
// walked: the running index process (through its channel), or else the
// snapshot brought up to date by folder modification times.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "helper/output.h"
#include "scope/scope.h"

namespace tarv_helper {

enum class Source { kIndex, kSnapshot, kWalk };

// "index", "snapshot", "walk": the word of the source line.
const char* source_name(Source s);

struct IndexAnswer {
    Source source = Source::kWalk;  // kWalk: neither answered, nothing written
    bool limited = false;
    uint64_t unreadable = 0;
    // Work left for after the output is closed (saving a snapshot that was
    // brought up to date, in a process of its own that this one does not
    // wait for); may be empty.
    std::function<void()> after_output;
};

// Writes to out the paths of the best-ranked max_results files of the scope
// plan whose names match query, from the running index when one answers
// ready, else from the snapshot when no index process answers; `source` is
// kept at the source being tried, for the closing lines of a search that
// runs out of time. Stays within budget_ms. (index_source_posix.cpp;
// index_source_win32.cpp: no index yet.)
IndexAnswer answer_from_index(const tarv_scope::ScopePlan& plan, const std::string& query, uint64_t max_results,
                              uint64_t budget_ms, Output& out, std::atomic<Source>& source);

// For the platforms' files: a steady clock in milliseconds, and the index
// process's whole answer (it ends with the limited marker's line) passed
// on: its paths go to out as they are, its closing lines are the caller's.
int64_t now_ms();
IndexAnswer pass_on(std::string_view text, Output& out);

}  // namespace tarv_helper
