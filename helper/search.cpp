#include "helper/search.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "helper/index_source.h"
#include "helper/output.h"
#include "helper/walker.h"
#include "helper/watchdog.h"
#include "scope/walk_pool.h"
#include "text/blank.h"
#include "text/matcher.h"
#include "text/query_bytes.h"

namespace tarv_helper {
namespace {

constexpr uint64_t kWatchdogGraceMs = 250;

}  // namespace

int run_search(const char* scope, const char* bytes, const char* timeout_ms, const char* max_results,
               const char* source_arg, const tarv_scope::SearchEnvironment& env, int out_fd) {
    std::string query;
    WalkOptions opt;
    if (!tarv_text::parse_query_bytes(bytes, query)) {
        fprintf(stderr, "tarvvovad-helper: search: BYTES must be decimal byte values (0-255) joined by commas\n\n");
        return 2;
    }
    if (!tarv_text::parse_count(timeout_ms, opt.timeout_ms)) {
        fprintf(stderr, "tarvvovad-helper: search: TIMEOUT_MS must be a non-negative whole number\n\n");
        return 2;
    }
    if (!tarv_text::parse_count(max_results, opt.max_results)) {
        fprintf(stderr, "tarvvovad-helper: search: MAX_RESULTS must be a non-negative whole number\n\n");
        return 2;
    }
    const bool walk_only = source_arg && strcmp(source_arg, "walk") == 0;
    if (source_arg && !walk_only && strcmp(source_arg, "auto") != 0) {
        fprintf(stderr, "tarvvovad-helper: search: SOURCE must be auto or walk\n\n");
        return 2;
    }
    if (tarv_text::is_blank(query)) return 0;
    const auto started = std::chrono::steady_clock::now();

    Output out(out_fd);
    // A walk stuck in a system call past its budget is ended here with what
    // it found so far, marked as limited, a moment after the walk itself
    // would have stopped.
    const uint64_t watch_ms =
        opt.timeout_ms > UINT64_MAX - kWatchdogGraceMs ? UINT64_MAX : opt.timeout_ms + kWatchdogGraceMs;
    WalkProgress progress;
    std::atomic<Source> source{Source::kWalk};
    Watchdog watchdog(watch_ms, [&out, &progress, &source] {
        const Closing closing(progress.unreadable.load(std::memory_order_relaxed), true, source_name(source.load()));
        progress.best.write(out);
        if (out.finish(closing.buf, closing.len)) std::_Exit(out.failed() ? 1 : 0);
    });
    tarv_scope::ScopePlan plan = tarv_scope::plan_scope(scope, env);
    // A pause before the search, for tests that need a search still running
    // when they act, however fast the machine answers; the budget above
    // still ends it.
    if (uint64_t pause_ms = 0; const char* p = getenv("TARVVOVAD_HELPER_PAUSE_MS"))
        if (tarv_text::parse_count(p, pause_ms)) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    // The system scope comes from the index when one answers; the desktops
    // are small and always walked, exact to the second.
    if (strcmp(scope, "system") == 0 && !walk_only) {
        IndexAnswer a = answer_from_index(plan, query, opt.max_results, opt.timeout_ms, out, source);
        if (a.source != Source::kWalk) {
            const Closing closing(a.unreadable, a.limited, source_name(a.source));
            out.finish(closing.buf, closing.len);
            if (a.after_output) a.after_output();
            return out.failed() ? 1 : 0;
        }
        // The walk has what is left of the budget.
        const auto spent = uint64_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
        opt.timeout_ms = spent < opt.timeout_ms ? opt.timeout_ms - spent : 0;
    }
    source = Source::kWalk;
    opt.roots = std::move(plan.roots);
    opt.skip_dirs = std::move(plan.skip_dirs);
    opt.skip_excluded_by_statfs = plan.skip_excluded_by_statfs;
    // How many threads walk at once, for measuring; unset or not a number:
    // one per processor (walk_pool.h).
    uint64_t threads = 0;
    if (const char* t = getenv("TARVVOVAD_HELPER_THREADS"); t && tarv_text::parse_count(t, threads))
        opt.threads = unsigned(threads < kMaxWalkThreads ? threads : kMaxWalkThreads);
    WalkResult result;
    if (!opt.roots.empty()) {
        tarv_text::Matcher matcher(query);
        result = walk(opt, matcher, out, &progress);
    }
    const Closing closing(result.unreadable, result.limited, source_name(Source::kWalk));
    out.finish(closing.buf, closing.len);
    return out.failed() ? 1 : 0;
}

}  // namespace tarv_helper
