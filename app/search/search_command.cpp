/*
 * Builds the command line that runs one search in the helper program. The query is turned into a
 * list of decimal numbers, the scope selects both a scope word and a time budget, and
 * helper_command assembles these with the result cap. One process-wide atomic flag, read at each
 * build, decides whether a last "walk" argument follows.
 */
#include "app/search/search_command.h"

#include <atomic>

#include "app/command_line/command_line.h"
#include "app/program/globals.h"
#include "app/support.h"
#include "runtime/handle.h"

namespace app {

namespace {

constexpr const char* kSource = "app/search_command.cpp";

using tarv::FrameScope;
using tarv::Ref;

std::atomic<bool> g_walk_always{false};

}  // namespace

void set_search_walks_always(bool walk) { g_walk_always.store(walk); }

// Walks the text one unit at a time and joins the codes, so "hi" becomes "104,105". Quotes and
// spaces in a query therefore reach the command line only as digits and commas. An empty text
// skips the loop and joins an empty list.
Value* utf8_bytes_csv(Value* text_value) {
    FrameScope f(kSource, "utf8_bytes_csv", {text_value});
    f.line(__LINE__);
    Ref s(value_to_string(text_value));
    Ref parts(list_new());
    f.line(__LINE__);
    Ref len(value_len(s));
    int64_t n = value_as_i64(len);
    for (int64_t i = 0; i < n; ++i) {
        f.line(__LINE__);
        Ref start(value_int(i));
        Ref count(value_int(1));
        Ref c(string_substr(s, start, count));
        f.line(__LINE__);
        Ref code(first_char_code(c));
        Ref digits(value_to_string(code));
        Ref kept(list_append(parts, digits));
    }
    f.line(__LINE__);
    Ref sep = text(",");
    return string_join(parts, sep);
}

Value* build_helper_search_command(Value* helper_path, Value* scope, Value* query) {
    FrameScope f(kSource, "build_helper_search_command", {helper_path, scope, query});
    f.line(__LINE__);
    Ref csv(utf8_bytes_csv(query));
    f.line(__LINE__);
    // One test picks both the word and the budget, so they can't disagree; a scope other than
    // exactly "system" is searched as "desktop".
    bool system = equals_text(scope, "system");
    Ref scope_word = text(system ? "system" : "desktop");
    Value* budget = system ? system_timeout_ms : desktop_timeout_ms;
    f.line(__LINE__);
    Ref budget_text(value_to_string(budget));
    Ref cap_text(value_to_string(max_results));
    Ref subcommand = text("search");
    f.line(__LINE__);
    // The argument is left out entirely when the flag is off, and a later change of the flag
    // doesn't alter commands already built.
    if (g_walk_always.load()) {
        Ref walk = text("walk");
        return helper_command(helper_path, {subcommand, scope_word, csv, budget_text, cap_text, walk});
    }
    return helper_command(helper_path, {subcommand, scope_word, csv, budget_text, cap_text});
}

Value* build_search_command(Value* scope, Value* query) {
    FrameScope f(kSource, "build_search_command", {scope, query});
    f.line(__LINE__);
    Ref helper(helper_program_path());
    f.line(__LINE__);
    return build_helper_search_command(helper, scope, query);
}

bool search_program_missing(int exit_code) { return program_not_started(exit_code); }
const char* missing_search_program_text() { return "找不到搜索程序 tarvvovad-helper，请重新安装。"; }

}  // namespace app
