#include "helper/search.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "helper/matcher.h"
#include "helper/output.h"
#include "helper/query.h"
#include "helper/walker.h"
#include "helper/watchdog.h"

namespace tarv_helper {
namespace {

constexpr char kLimited0[] = "__TARV_LIMITED__=0\n";
constexpr char kLimited1[] = "__TARV_LIMITED__=1\n";
constexpr uint64_t kWatchdogGraceMs = 250;

}  // namespace

int run_search(const char* scope, const char* bytes, const char* timeout_ms, const char* max_results,
               const SearchEnvironment& env, int out_fd) {
    std::string query;
    WalkOptions opt;
    if (!parse_query_bytes(bytes, query)) {
        fprintf(stderr, "tarvvovad-helper: search: BYTES must be decimal byte values (0-255) joined by commas\n\n");
        return 2;
    }
    if (!parse_count(timeout_ms, opt.timeout_ms)) {
        fprintf(stderr, "tarvvovad-helper: search: TIMEOUT_MS must be a non-negative whole number\n\n");
        return 2;
    }
    if (!parse_count(max_results, opt.max_results)) {
        fprintf(stderr, "tarvvovad-helper: search: MAX_RESULTS must be a non-negative whole number\n\n");
        return 2;
    }
    if (is_blank(query)) return 0;

    Output out(out_fd);
    // A walk stuck in a system call past its budget is ended here with what
    // it found so far, marked as limited, a moment after the walk itself
    // would have stopped.
    const uint64_t watch_ms =
        opt.timeout_ms > UINT64_MAX - kWatchdogGraceMs ? UINT64_MAX : opt.timeout_ms + kWatchdogGraceMs;
    Watchdog watchdog(watch_ms, [&out] {
        if (out.finish(kLimited1, sizeof kLimited1 - 1)) std::_Exit(out.failed() ? 1 : 0);
    });
    plan_scope(scope, env, opt);
    bool limited = false;
    if (!opt.roots.empty()) {
        Matcher matcher(query);
        limited = walk(opt, matcher, out).limited;
    }
    if (limited)
        out.finish(kLimited1, sizeof kLimited1 - 1);
    else
        out.finish(kLimited0, sizeof kLimited0 - 1);
    return out.failed() ? 1 : 0;
}

}  // namespace tarv_helper
