#include "app/search/search.h"

#include <cstring>
#include <string>
#include <utility>

#include "app/program/globals.h"
#include "app/search/search_command.h"
#include "app/search/search_order.h"
#include "app/support.h"
#include "runtime/handle.h"
#include "text/utf8.h"

namespace app {

namespace {

constexpr const char* kSource = "app/search.cpp";

using tarv::FrameScope;
using tarv::Ref;
using tarv::TryScope;

constexpr const char* kUnreadablePrefix = "__TARV_UNREADABLE__=";
constexpr const char* kSourcePrefix = "__TARV_SOURCE__=";

// {"paths": paths, "limited": limited, "unreadable": unreadable,
//  "source": where the answer came from}
Value* result_dict(Value* paths, Value* limited, Value* unreadable, const std::string& source) {
    Ref d(dict_new());
    dset(d, "paths", paths);
    dset(d, "limited", limited);
    dset(d, "unreadable", unreadable);
    Ref from(value_string_n(source.data(), source.size()));
    dset(d, "source", from);
    return d.release();
}

Value* empty_result() {
    Ref paths(list_new());
    Ref limited(value_bool(false));
    Ref none(value_int(0));
    return result_dict(paths, limited, none, "walk");
}

// The helper names its answer's source; a name it does not know (or none)
// counts as a walk, which every helper can do.
std::string known_source(const std::string& name) { return name == "index" || name == "snapshot" ? name : "walk"; }

// The number on a count line (trimmed): plain decimal digits, at most 18 of
// them; anything else counts as 0.
int64_t count_after(const std::string& line, size_t prefix_len) {
    const std::string digits = line.substr(prefix_len);
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoll(digits);
}

// {"paths": [], "limited": false, "error": message}
Value* failed_result(const char* message) {
    Ref d(empty_result());
    Ref m = text(message);
    dset(d, "error", m);
    return d.release();
}

// Why a finished search command gave no result, or null when it gave one.
// The closing marker is what tells a whole answer from a cut-off one; the
// only answer without it is the empty output of a blank query.
const char* failure_of(const ExecOutcome& outcome, bool saw_marker, Value* output) {
    if (!outcome.started) return "无法启动搜索程序，请重试。";
    if (outcome.signal == 0 && search_program_missing(outcome.exit_code)) return missing_search_program_text();
    if (outcome.signal != 0 || outcome.exit_code != 0) return "搜索程序没有正常结束，请重试。";
    if (saw_marker) return nullptr;
    Ref trimmed(string_trim(output));
    return is_empty_text(trimmed) ? nullptr : "搜索程序没有正常结束，请重试。";
}

}  // namespace

Value* search_key(Value* query, Value* scope) {
    FrameScope f(kSource, "search_key", {query, scope});
    f.line(__LINE__);
    Ref bar = text("|");
    Ref joined(value_add(scope, bar));
    joined = value_add(joined, query);
    return string_lower(joined);
}

Value* parse_search_output(Value* output, bool fold_case, bool* saw_marker) {
    FrameScope f(kSource, "parse_search_output", {output});
    if (saw_marker) *saw_marker = false;
    f.line(__LINE__);
    Ref newline = text("\n");
    Ref lines(string_split(output, newline));
    f.line(__LINE__);
    Ref seen(dict_new());
    Ref paths(list_new());
    bool limited = false;
    Ref marker = text("__TARV_LIMITED__=");
    Ref yes = text("__TARV_LIMITED__=1");
    Ref count_marker = text(kUnreadablePrefix);
    int64_t unreadable = 0;
    std::string source = "walk";
    Ref source_marker = text(kSourcePrefix);
    Ref truth(value_bool(true));
    Ref count(value_len(lines));
    int64_t n = value_as_i64(count);
    for (int64_t i = 0; i < n; ++i) {
        f.line(__LINE__);
        Ref t(trimmed_line(lines, i));
        f.line(__LINE__);
        if (is_empty_text(t)) continue;
        f.line(__LINE__);
        Ref is_marker(string_starts_with(t, marker));
        if (value_truthy(is_marker)) {
            f.line(__LINE__);
            limited = equals(t, yes);
            if (saw_marker) *saw_marker = true;
            continue;
        }
        f.line(__LINE__);
        Ref is_count(string_starts_with(t, count_marker));
        if (value_truthy(is_count)) {
            unreadable = count_after(text_of(t), std::strlen(kUnreadablePrefix));
            continue;
        }
        Ref is_source(string_starts_with(t, source_marker));
        if (value_truthy(is_source)) {
            source = known_source(text_of(t).substr(std::strlen(kSourcePrefix)));
            continue;
        }
        f.line(__LINE__);
        Ref key(fold_case ? string_lower(t) : (value_retain(t), t.get()));
        Ref known(dict_has(seen, key));
        if (value_truthy(known)) continue;
        f.line(__LINE__);
        value_index_set(seen, key, truth);
        Ref kept(list_append(paths, t));
    }
    f.line(__LINE__);
    Ref flag(value_bool(limited));
    Ref unreadable_value(value_int(unreadable));
    return result_dict(paths, flag, unreadable_value, source);
}

Value* search_uncached_cancellable(Value* query, Value* scope, ExecCancel* cancel, bool* cancelled) {
    FrameScope f(kSource, "search_uncached", {query, scope});
    if (cancelled) *cancelled = false;
    f.line(__LINE__);
    Ref raw(value_to_string(query));
    Ref q(string_trim(raw));
    f.line(__LINE__);
    if (is_empty_text(q)) return empty_result();
    f.line(__LINE__);
    Ref output = text("");
    ExecOutcome outcome;
    {
        f.line(__LINE__);
        TryScope attempt;
        Ref cmd(build_search_command(scope, q));
        output = exec_capture_with(cmd, cancel, &outcome);
        if (outcome.cancelled) {
            if (cancelled) *cancelled = true;
            return empty_result();
        }
    }
    f.line(__LINE__);
    bool saw_marker = false;
    Ref result(parse_search_output(output, kPathsFoldCase, &saw_marker));
    f.line(__LINE__);
    if (const char* failure = failure_of(outcome, saw_marker, output)) return failed_result(failure);
    f.line(__LINE__);
    Ref found = dget(result, "paths");
    Ref ordered(order_search_paths(found, q, kPathSeparators));
    dset(result, "paths", ordered);
    return result.release();
}

Value* search_uncached(Value* query, Value* scope) {
    return search_uncached_cancellable(query, scope, nullptr, nullptr);
}

StoredResult get_stored_search_result(Value* query, Value* scope, ExecCancel* cancel, bool* cancelled) {
    FrameScope f(kSource, "get_search_results", {query, scope});
    if (cancelled) *cancelled = false;
    f.line(__LINE__);
    Ref key(search_key(query, scope));
    f.line(__LINE__);
    Ref now(app_now_ms());
    f.line(__LINE__);
    StoredResult stored;
    {
        std::lock_guard<std::mutex> hold(search_cache_lock);
        if (equals(key, search_cache_key)) {
            int64_t age = value_as_i64(now) - value_as_i64(search_cache_time);
            if (age <= value_as_i64(cache_ttl_ms)) {
                stored.paths = search_cache_paths;
                stored.limited = value_truthy(search_cache_limited);
                stored.unreadable = value_as_i64(search_cache_unreadable);
                stored.source = text_of(search_cache_source);
                return stored;
            }
        }
    }
    f.line(__LINE__);
    stored.paths = PathStore::empty();
    bool ended = false;
    {
        Ref result(search_uncached_cancellable(query, scope, cancel, &ended));
        if (ended) {
            // Ended because a newer task took over: not a result of this query.
            if (cancelled) *cancelled = true;
            return stored;
        }
        f.line(__LINE__);
        Ref error = dget(result, "error");
        // A failure is not an answer to remember: the next search tries again.
        if (value_is_string(error)) {
            stored.error = std::move(error);
            return stored;
        }
        Ref paths = dget(result, "paths");
        Ref limited = dget(result, "limited");        // a bool: search_uncached normalises it
        Ref unreadable = dget(result, "unreadable");  // an int, likewise
        Ref source = dget(result, "source");          // a text, likewise
        f.line(__LINE__);
        stored.paths = PathStore::from_list(paths);
        stored.limited = value_truthy(limited);
        stored.unreadable = value_as_i64(unreadable);
        stored.source = text_of(source);
    }
    // The output text, its lines and the list of path Values are freed by
    // now; after a large result their pages go back to the system.
    if (stored.paths->bytes_held() >= PathStore::kLargeBlock) return_free_memory();
    {
        // Both are let go after the lock: the old Values and the old store.
        ReleasedAfterLock replaced;
        PathStorePtr old;
        std::lock_guard<std::mutex> hold(search_cache_lock);
        f.line(__LINE__);
        replaced.swap(search_cache_key, Ref::borrow(key).release());
        replaced.swap(search_cache_time, Ref::borrow(now).release());
        old = std::exchange(search_cache_paths, stored.paths);
        replaced.swap(search_cache_limited, value_bool(stored.limited));
        replaced.swap(search_cache_unreadable, value_int(stored.unreadable));
        replaced.swap(search_cache_source, value_string(stored.source.c_str()));
    }
    return stored;
}

Value* get_search_results_cancellable(Value* query, Value* scope, ExecCancel* cancel, bool* cancelled) {
    FrameScope f(kSource, "get_search_results", {query, scope});
    f.line(__LINE__);
    StoredResult stored = get_stored_search_result(query, scope, cancel, cancelled);
    if (stored.error) return failed_result(text_of(stored.error).c_str());
    f.line(__LINE__);
    Ref paths(stored.paths->to_list());
    Ref limited(value_bool(stored.limited));
    Ref unreadable(value_int(stored.unreadable));
    return result_dict(paths, limited, unreadable, stored.source);
}

Value* get_search_results(Value* query, Value* scope) {
    return get_search_results_cancellable(query, scope, nullptr, nullptr);
}

Value* query_length_error(Value* query) {
    FrameScope f(kSource, "query_length_error", {query});
    f.line(__LINE__);
    Ref s(value_to_string(query));
    Ref len(value_len(s));
    const int64_t n = value_as_i64(len);
    // The page counts its input in UTF-16 units.
    const std::string bytes = text_of(s).substr(0, static_cast<size_t>(n));
    const auto units = static_cast<int64_t>(tarv_text::utf16_units(bytes));
    // Valid UTF-8 within the limit holds at most three bytes a unit; the
    // byte bound keeps malformed text (stray continuation bytes) in check.
    if (units <= kMaxQueryChars && n <= 3 * kMaxQueryChars) return value_null();
    f.line(__LINE__);
    const std::string message = "搜索关键字太长（最多 " + std::to_string(kMaxQueryChars) + " 个字符）。";
    return value_string_n(message.data(), message.size());
}

}  // namespace app
