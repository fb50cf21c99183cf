// The searchFiles handler: replies, paging, clamping, timeouts, and when a
// request starts a new task. The task state is set directly; requests that
// start a task run it against a stand-in helper program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program/globals.h"
#include "app/search/search.h"
#include "app/search/search_task.h"
#include "test_support.h"

namespace {

using apptest::bool_member;
using apptest::has_member;
using apptest::int_member;
using apptest::member;
using apptest::Ref;
using apptest::str;
using apptest::text_member;
using apptest::text_of;

// The fixture pins the clock to this value, so an elapsed time in a test is an exact offset from
// it, such as kT0 + 23001.
constexpr int64_t kT0 = 1'700'000'000'000;

// Sends the arguments as JSON text and parses the reply text back, so a test sees just what the
// reply's JSON carries. The checks are EXPECTs: a reply of the wrong kind is reported with its
// text and the caller still gets the parsed value.
Ref ask(const std::string& args_json) {
    Ref args = str(args_json);
    // The caller owns the handler's result; the Ref releases it after the parse.
    Ref reply(app::search_files_handler(args));
    EXPECT_TRUE(value_is_string(reply));
    Ref parsed(json_parse(reply));
    EXPECT_TRUE(value_is_dict(parsed)) << text_of(reply);
    return parsed;
}

// The index is part of the path, so an item tells its place in the whole result: for n = 3 the
// paths end in f0, f1 and f2. The paging test relies on this to see which slice came back.
std::vector<std::string> numbered_paths(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("%2Fd%2Ff" + std::to_string(i));
    return out;
}

// Builds the key with the program's own function, so a state set directly is found by a request
// for the same query and scope.
Ref key_of(const char* query, const char* scope) {
    Ref q = str(query);
    Ref s = str(scope);
    return Ref(app::search_key(q, s));
}

// A finished task for query/scope with token and n numbered paths.
void finished_task(const char* query, const char* scope, int64_t token, int n, bool limited = false) {
    Ref key = key_of(query, scope);
    Ref paths = apptest::text_list(numbered_paths(n));
    // The fields are key, token, status, paths, limited flag and start time. No error and no
    // unreadable count is given here.
    app::set_search_task_state_for_tests({key, token, "done", paths, limited, kT0});
}

// Sets a state that says running with no worker behind it, so it stays running until a test
// replaces it. Timeouts are measured from started_at.
void running_task(const char* query, const char* scope, int64_t token, int64_t started_at) {
    Ref key = key_of(query, scope);
    Ref paths(list_new());
    app::set_search_task_state_for_tests({key, token, "running", paths, false, started_at});
}

// A copy of the task state in standard types, which a test can keep and compare after the state
// has moved on.
struct TaskView {
    std::string key;
    int64_t token;
    std::string status;
    std::vector<std::string> paths;
    int64_t started_at;
};

TaskView task() {
    app::SearchTaskState s = app::read_search_task_state_for_tests();
    // The texts are copied out before the two releases below; the key and the list that the read
    // handed over belong to this function.
    TaskView v{text_of(s.key), s.token, s.status, apptest::texts_of(s.paths), s.started_at};
    value_release(s.key);
    value_release(s.paths);
    return v;
}

// Returns void because ASSERT_TRUE needs it. A failed ASSERT leaves just this helper, not the test
// that called it.
void expect_empty_page(Value* r, int64_t offset, int64_t next) {
    Ref items = member(r, "items");
    ASSERT_TRUE(value_is_list(items));
    Ref n(value_len(items));
    EXPECT_EQ(value_as_i64(n), 0);
    EXPECT_EQ(int_member(r, "offset"), offset);
    EXPECT_EQ(int_member(r, "nextOffset"), next);
}

// A reply without results: still pending, or done with none.
void expect_no_results(Value* r, bool pending, int64_t offset, const char* scope) {
    EXPECT_TRUE(bool_member(r, "ok"));
    EXPECT_EQ(bool_member(r, "pending"), pending);
    // error and limited must be absent altogether, not merely empty or false.
    EXPECT_FALSE(has_member(r, "error"));
    EXPECT_FALSE(has_member(r, "limited"));
    EXPECT_EQ(int_member(r, "total"), 0);
    EXPECT_FALSE(bool_member(r, "hasMore"));
    EXPECT_EQ(text_member(r, "scope"), scope);
    // An empty page does not advance: nextOffset equals offset.
    expect_empty_page(r, offset, offset);
}

// Pending is a success reply (ok is true) with a total of 0, which tells it apart from the timeout
// and failure replies.
void expect_pending(Value* r, int64_t offset, const char* scope) { expect_no_results(r, true, offset, scope); }

// Gives a test a clean search state, a pinned clock and a helper program with known output. A test
// that makes the handler start a task must call spawned() once for it, because TearDown waits for
// that many workers.
class Handler : public ::testing::Test {
protected:
    void SetUp() override {
        // The search state sits behind free functions rather than in the fixture, so it would
        // otherwise carry over from the test before.
        apptest::reset_search_state();
        app::set_fixed_clock_ms(kT0);
        // One encoded path to a line, then the marker line with the limited flag. Tests that start
        // a task without setting an output of their own find this single path.
        helper_.set_output("%2Fdesk%2Fnew.txt\n__TARV_LIMITED__=0\n");
    }
    void TearDown() override {
        // Let any task a test started finish before the next test.
        const int64_t started = spawned_;
        // The worker count runs on across tests, hence the baseline: with a baseline of 7 and two
        // tasks started it waits for 9. A missing spawned() lets a worker run on into the next
        // test; one too many waits for a worker that never comes, and fails.
        EXPECT_TRUE(
            apptest::eventually([&] { return app::search_workers_finished_for_tests() >= baseline_ + started; }));
        app::clear_fixed_clock();
    }
    // Marks that the test started one more task.
    void spawned() { ++spawned_; }
    void wait_done() {
        // A failed search ends as "done" too, with its error set, so this wait serves both
        // outcomes.
        EXPECT_TRUE(apptest::eventually([] { return task().status == "done"; }));
    }

    apptest::FakeHelper helper_;
    // Read while the fixture is constructed, which is before SetUp and before the test can start a
    // task.
    int64_t baseline_ = app::search_workers_finished_for_tests();
    int64_t spawned_ = 0;
};

TEST_F(Handler, EmptyQueryReply) {
    // Three finished paths are in place so that a reply wrongly built from the task would show a
    // total of 3 instead of 0.
    finished_task("abc", "desktop", 1, 3);
    const TaskView before = task();
    struct Case {
        std::string args;
        std::string scope;
    } cases[] = {
        {R"(["", "desktop", 0, 200, 1])", "desktop"},
        {R"(["   ", "desktop", 0, 200, 1])", "desktop"},
        {R"(["", "SYSTEM ", 0, 200, 1])", "system"},
        {R"(["", "c:", 0, 200, 1])", "c:"},
        {R"([])", "desktop"},
        {R"({"query": "abc"})", "desktop"},
        {R"(not json)", "desktop"},
        {R"("abc")", "desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Ref r = ask(c.args);
        // With an empty query the scope is trimmed and lower-cased but an unknown one is kept, so
        // "c:" comes back as "c:". Arguments that are not an array (an object, a bare string, text
        // that is no JSON) read as an empty query on the desktop, even if they contain abc.
        expect_no_results(r, false, 0, c.scope.c_str());
    }
    const TaskView after = task();
    EXPECT_EQ(after.key, before.key);
    EXPECT_EQ(after.status, "done");
    EXPECT_EQ(after.paths, before.paths);
}

TEST_F(Handler, PagesOfAFinishedTask) {
    // 450 paths make two full pages of 200 and a last one of 50.
    finished_task("abc", "desktop", 1, 450);
    struct Case {
        std::string offset, limit;
        int64_t first, end;
        bool more;
    } cases[] = {
        {"0", "200", 0, 200, true},
        {"200", "200", 200, 400, true},
        {"400", "200", 400, 450, false},
        {"1000", "200", 450, 450, false},
        {"450", "200", 450, 450, false},
        {"-3", "200", 0, 200, true},
        {"0", "0", 0, 200, true},
        {"0", "-5", 0, 200, true},
        {"0", "\"x\"", 0, 200, true},
        {"0", "1000", 0, 450, false},
        {"10", "5", 10, 15, true},
        {"0", "9223372036854775807", 0, 450, false},
        {"449", "9223372036854775807", 449, 450, false},
        {"\"7\"", "\"3\"", 7, 10, true},
        {"2.9", "1.5", 2, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset + " " + c.limit);
        // Offset and limit are spliced in as raw JSON, so a row can pass a number, a fraction or a
        // quoted text. 2.9 and 1.5 truncate to 2 and 1, which gives the page from 2 to 3. Offset
        // 449 with the largest 64-bit limit must end at 450 although the plain sum would overflow.
        Ref r = ask("[\"abc\", \"desktop\", " + c.offset + ", " + c.limit + ", 1]");
        EXPECT_TRUE(bool_member(r, "ok"));
        EXPECT_FALSE(bool_member(r, "pending"));
        EXPECT_EQ(int_member(r, "total"), 450);
        EXPECT_EQ(int_member(r, "offset"), c.first);
        EXPECT_EQ(int_member(r, "nextOffset"), c.end);
        EXPECT_EQ(bool_member(r, "hasMore"), c.more);
        EXPECT_FALSE(bool_member(r, "limited"));
        EXPECT_EQ(text_member(r, "scope"), "desktop");
        Ref items = member(r, "items");
        Ref n(value_len(items));
        // An ASSERT, so that a short page stops the test before the loop indexes past its end.
        ASSERT_EQ(value_as_i64(n), c.end - c.first);
        for (int64_t i = 0; i < c.end - c.first; ++i) {
            Ref item(value_index_get_at(items, i));
            Ref count(value_len(item));
            EXPECT_EQ(value_as_i64(count), 1);
            // The number in the path shows that the slice starts at c.first, not just that it has
            // the right length.
            EXPECT_EQ(text_member(item, "pathEncoded"), "%2Fd%2Ff" + std::to_string(c.first + i));
        }
    }
    EXPECT_EQ(task().status, "done");
}

TEST_F(Handler, ScopeIsNormalised) {
    finished_task("abc", "desktop", 1, 2);
    // With a query, an unknown scope such as "c:" becomes desktop, unlike in the empty-query
    // reply. Had it been kept, the key would differ from the finished task's and the reply would
    // be pending.
    for (const char* scope : {"Desktop ", " DESKTOP", "c:", "anything"}) {
        Ref r = ask(std::string("[\"abc\", \"") + scope + "\", 0, 200, 1]");
        EXPECT_FALSE(bool_member(r, "pending")) << scope;
        EXPECT_EQ(int_member(r, "total"), 2) << scope;
        EXPECT_EQ(text_member(r, "scope"), "desktop") << scope;
    }
    // The key is lower-cased: ABC finds the task of abc.
    Ref r = ask(R"(["ABC", "desktop", 0, 200, 1])");
    EXPECT_EQ(int_member(r, "total"), 2);
    // A missing scope reads as desktop; missing offset, limit and token as
    // 0, page_size_max and 0.
    Ref short_args = ask(R"(["abc"])");
    EXPECT_EQ(int_member(short_args, "total"), 2);
    EXPECT_EQ(int_member(short_args, "nextOffset"), 2);
}

TEST_F(Handler, Limited) {
    struct Case {
        int paths;
        bool flag;
        bool limited;
    } cases[] = {
        {12000, false, true},
        {11999, false, false},
        {3, true, true},
        {0, false, false},
    };
    // A result counts as limited by its flag or by its size: 12000 paths are limited with the flag
    // off, 11999 are not, and 3 are with the flag on.
    for (const Case& c : cases) {
        finished_task("abc", "desktop", 1, c.paths, c.flag);
        Ref r = ask(R"(["abc", "desktop", 0, 200, 1])");
        EXPECT_EQ(bool_member(r, "limited"), c.limited) << c.paths << " " << c.flag;
        EXPECT_EQ(int_member(r, "total"), c.paths);
    }
}

TEST_F(Handler, TimeoutAtTheBound) {
    struct Case {
        const char* scope;
        // Milliseconds a task may run before a poll is answered with the timeout: 23000 for
        // desktop, 45000 for system.
        int64_t allowed;
    } cases[] = {{"desktop", 8000 + 15000}, {"system", 30000 + 15000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope);
        running_task("abc", c.scope, 1, kT0);
        const std::string args = std::string("[\"abc\", \"") + c.scope + "\", 0, 200, 1]";
        // The bound itself still belongs to the task: at 23000 ms desktop is pending, at 23001 ms
        // it has timed out.
        app::set_fixed_clock_ms(kT0 + c.allowed);
        expect_pending(ask(args), 0, c.scope);
        app::set_fixed_clock_ms(kT0 + c.allowed + 1);
        Ref r = ask(args);
        EXPECT_FALSE(bool_member(r, "ok"));
        EXPECT_FALSE(bool_member(r, "pending"));
        // The text says that the search task timed out and asks to try again.
        EXPECT_EQ(text_member(r, "error"), "搜索任务超时，请重试。");
        EXPECT_EQ(int_member(r, "total"), 0);
        EXPECT_FALSE(bool_member(r, "hasMore"));
        EXPECT_FALSE(has_member(r, "limited"));
        EXPECT_EQ(text_member(r, "scope"), c.scope);
        expect_empty_page(r, 0, 0);
        // A timeout is no state: the task still runs.
        EXPECT_EQ(task().status, "running");
    }
}

TEST_F(Handler, PendingKeepsTheOffset) {
    running_task("abc", "desktop", 1, kT0);
    // The offset comes back although there are no paths yet to page through; a negative one
    // becomes 0.
    expect_pending(ask(R"(["abc", "desktop", 200, 200, 1])"), 200, "desktop");
    expect_pending(ask(R"(["abc", "desktop", -7, 200, 1])"), 0, "desktop");
    EXPECT_EQ(task().token, 1);
}

// Offsets and page sizes the page never sends (huge, beyond 64 bits,
// fractional, negative) come back inside the range a result can have: no
// reply echoes a number the page cannot page to.
TEST_F(Handler, NumbersOutsideAnyResultComeBackInRange) {
    struct Case {
        std::string offset, limit;
        int64_t pending_offset;  // while the task runs (no result can exceed 12000 paths)
        int64_t first, end;      // pages of a finished task of 450 paths
    } cases[] = {
        {"1e18", "200", 12000, 450, 450},
        {"1000000000000000000", "200", 12000, 450, 450},
        {"1e300", "200", 12000, 450, 450},
        {"9223372036854775807", "9223372036854775807", 12000, 450, 450},
        {"12001", "200", 12000, 450, 450},
        {"12000", "200", 12000, 450, 450},
        {"11999.9", "200", 11999, 450, 450},
        {"-1e18", "200", 0, 0, 200},
        {"-1e300", "1e300", 0, 0, 450},
        {"0.5", "1e18", 0, 0, 450},
        {"440.7", "1e18", 440, 440, 450},
        {"10", "0.9", 10, 10, 210},      // a page size that truncates to 0 is the default
        {"\"1e18\"", "200", 1, 1, 201},  // a text reads its leading digits
    };
    // The same arguments are asked of a running and then a finished task, because the upper bound
    // differs: offset 12001 comes back as 12000 while the total is unknown, and as 450 once it is
    // known. Fractions are cut, so 11999.9 gives 11999.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset + " " + c.limit);
        const std::string args = "[\"abc\", \"desktop\", " + c.offset + ", " + c.limit + ", 1]";
        running_task("abc", "desktop", 1, kT0);
        expect_pending(ask(args), c.pending_offset, "desktop");
        finished_task("abc", "desktop", 1, 450);
        Ref r = ask(args);
        EXPECT_EQ(int_member(r, "total"), 450);
        EXPECT_EQ(int_member(r, "offset"), c.first);
        EXPECT_EQ(int_member(r, "nextOffset"), c.end);
        EXPECT_EQ(bool_member(r, "hasMore"), c.end < 450);
        Ref items = member(r, "items");
        Ref n(value_len(items));
        EXPECT_EQ(value_as_i64(n), c.end - c.first);
    }
}

TEST_F(Handler, FirstRequestStartsATaskAndPollsDoNot) {
    Ref r = ask(R"(["abc", "desktop", 0, 200, 1])");
    spawned();
    expect_pending(r, 0, "desktop");
    TaskView t = task();
    // Spelled out here, since key_of would follow a change in the key's format unnoticed: the
    // scope, a bar, then the query.
    EXPECT_EQ(t.key, "desktop|abc");
    EXPECT_EQ(t.token, 1);
    EXPECT_EQ(t.started_at, kT0);
    wait_done();
    // Polls and further pages of the same generation start nothing.
    const int runs = helper_.runs();
    // The last two rows carry other tokens than the task's 1. An older token (0) starts nothing at
    // offset 0, and neither does a newer one (5) at offset 200.
    for (const char* args : {R"(["abc", "desktop", 0, 200, 1])", R"(["abc", "desktop", 200, 200, 1])",
                             R"(["abc", "desktop", 0, 200, 0])", R"(["abc", "desktop", 200, 200, 5])"}) {
        Ref again = ask(args);
        EXPECT_FALSE(bool_member(again, "pending")) << args;
    }
    EXPECT_EQ(task().token, 1);
    Ref page = ask(R"(["abc", "desktop", 0, 200, 1])");
    EXPECT_EQ(int_member(page, "total"), 1);
    Ref items = member(page, "items");
    Ref item(value_index_get_at(items, 0));
    EXPECT_EQ(text_member(item, "pathEncoded"), "%2Fdesk%2Fnew.txt");
    EXPECT_EQ(helper_.runs(), runs);
}

TEST_F(Handler, PagesReadTheResultBestMatchFirst) {
    // In the order the walk found them.
    helper_.set_output(
        "%2Fd%2Fmyplan.txt\n%2Fd%2Fold-plan.txt\n%2Fd%2Fplan.txt\n%2Fc%2Fplans.md\n%2Fe%2FPlan\n%2Fa%2Fplans.md\n"
        "__TARV_LIMITED__=0\n");
    Ref r = ask(R"(["plan", "desktop", 0, 2, 1])");
    spawned();
    expect_pending(r, 0, "desktop");
    wait_done();
    std::vector<std::string> seen;
    // Pages of two at offsets 0, 2 and 4 show that the order holds across the whole result, not
    // just within a page.
    for (int offset = 0; offset < 6; offset += 2) {
        Ref page = ask("[\"plan\", \"desktop\", " + std::to_string(offset) + ", 2, 1]");
        EXPECT_EQ(int_member(page, "total"), 6);
        Ref items = member(page, "items");
        Ref n(value_len(items));
        for (int64_t i = 0; i < value_as_i64(n); ++i) {
            Ref item(value_index_get_at(items, i));
            seen.push_back(text_member(item, "pathEncoded"));
        }
    }
    // Plan and plan.txt are both equal to the query (one by its stem): the
    // paths decide between them.
    EXPECT_EQ(seen, (std::vector<std::string>{"%2Fd%2Fplan.txt", "%2Fe%2FPlan", "%2Fa%2Fplans.md", "%2Fc%2Fplans.md",
                                              "%2Fd%2Fold-plan.txt", "%2Fd%2Fmyplan.txt"}));
}

// Folders the search could not read are counted in the helper's output;
// every page of the finished result carries the count, a result from the
// cache too, and output without the count line reads as 0.
TEST_F(Handler, FinishedPagesCarryTheUnreadableFolderCount) {
    struct Case {
        const char* name;
        std::string output;
        int64_t unreadable;
    } cases[] = {
        {"counted", "%2Fdesk%2Fa.txt\n%2Fdesk%2Fb.txt\n__TARV_UNREADABLE__=4\n__TARV_LIMITED__=0\n", 4},
        {"with a limited walk", "%2Fdesk%2Fa.txt\n%2Fdesk%2Fb.txt\n__TARV_UNREADABLE__=12\n__TARV_LIMITED__=1\n", 12},
        {"no count line", "%2Fdesk%2Fa.txt\n%2Fdesk%2Fb.txt\n__TARV_LIMITED__=0\n", 0},
    };
    // Grows through all the cases, so that a first-page request always carries a newer token than
    // the task before it.
    int64_t token = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases ask for the same query, so the cache must be emptied too, or a later case
        // would get the first one's output.
        apptest::reset_search_state();
        helper_.set_output(c.output);
        const int runs = helper_.runs();
        // Two generations of one query: the second is answered from the cache.
        for (int generation = 0; generation < 2; ++generation) {
            const std::string t = std::to_string(++token);
            expect_pending(ask("[\"abc\", \"desktop\", 0, 1, " + t + "]"), 0, "desktop");
            // Counts workers, not helper runs: the generation answered from the cache is a task
            // with a worker as well, and its first reply is pending.
            spawned();
            wait_done();
            for (const char* offset : {"0", "1"}) {
                Ref page = ask("[\"abc\", \"desktop\", " + std::string(offset) + ", 1, " + t + "]");
                EXPECT_TRUE(bool_member(page, "ok"));
                EXPECT_EQ(int_member(page, "total"), 2);
                EXPECT_EQ(int_member(page, "unreadable"), c.unreadable) << "offset " << offset;
            }
        }
        EXPECT_EQ(helper_.runs(), runs + 1);
    }
    // A task state without a count (set directly) answers 0, not a stale count.
    finished_task("abc", "desktop", ++token, 2);
    EXPECT_EQ(int_member(ask("[\"abc\", \"desktop\", 0, 200, " + std::to_string(token) + "]"), "unreadable"), 0);
}

TEST_F(Handler, SupersededByToken) {
    finished_task("abc", "desktop", 1, 450);
    // A new generation's first page starts a new task, even though a result
    // exists.
    Ref r = ask(R"(["abc", "desktop", 0, 200, 2])");
    spawned();
    expect_pending(r, 0, "desktop");
    // The newer token replaces the task's own, so further requests with token 2 belong to this
    // task.
    EXPECT_EQ(task().token, 2);
    EXPECT_TRUE(task().paths.empty());
    wait_done();
    EXPECT_EQ(task().paths, std::vector<std::string>{"%2Fdesk%2Fnew.txt"});
}

TEST_F(Handler, NewTokenAtALaterPageStartsNothing) {
    finished_task("abc", "desktop", 1, 450);
    // A newer token starts a task at offset 0. At offset 200 the reply is the old result's second
    // page, and the task keeps token 1.
    Ref r = ask(R"(["abc", "desktop", 200, 200, 2])");
    EXPECT_FALSE(bool_member(r, "pending"));
    EXPECT_EQ(int_member(r, "offset"), 200);
    EXPECT_EQ(int_member(r, "nextOffset"), 400);
    EXPECT_EQ(task().token, 1);
    EXPECT_EQ(task().status, "done");
}

TEST_F(Handler, SupersededByKey) {
    finished_task("abc", "desktop", 1, 450);
    struct Case {
        const char* args;
        const char* key;
        const char* scope;
    } cases[] = {
        {R"(["xyz", "desktop", 200, 200, 1])", "desktop|xyz", "desktop"},
        {R"(["xyz", "system", 0, 200, 1])", "system|xyz", "system"},
        // A JSON null as the query is searched for as the text null.
        {R"([null, " System ", 0, 200, 1])", "system|null", "system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // The token stays 1 in these rows, so the key alone decides. A new key starts a task even
        // at offset 200, where a new token would not.
        Ref r = ask(c.args);
        spawned();
        EXPECT_TRUE(bool_member(r, "pending"));
        EXPECT_EQ(text_member(r, "scope"), c.scope);
        EXPECT_EQ(task().key, c.key);
        wait_done();
    }
}

// A failed search answers its polls with the failure, like the timeout
// reply; it is remembered nowhere, so the next search runs the helper again.
void expect_failure(Value* r, const std::string& error, const char* scope) {
    EXPECT_FALSE(bool_member(r, "ok"));
    EXPECT_FALSE(bool_member(r, "pending"));
    EXPECT_EQ(text_member(r, "error"), error);
    EXPECT_EQ(int_member(r, "total"), 0);
    EXPECT_FALSE(bool_member(r, "hasMore"));
    EXPECT_FALSE(has_member(r, "limited"));
    EXPECT_EQ(text_member(r, "scope"), scope);
    // A failure reply is always at offset 0, even for a poll that asked for offset 200.
    expect_empty_page(r, 0, 0);
}

TEST_F(Handler, FailedSearchIsAFailureReply) {
    // The helper prints one path, then is killed before any marker line. That path must not turn
    // up as a result, which the check for empty paths below confirms.
    helper_.set_output("%2Fdesk%2Fhalf.txt\n");
    helper_.set_ending("kill");
    expect_pending(ask(R"(["abc", "system", 0, 200, 1])"), 0, "system");
    spawned();
    wait_done();
    // The error is kept in the task state, where later polls find it. It says that the search
    // program did not end normally and asks to try again.
    EXPECT_EQ(app::read_search_task_error_for_tests(), "搜索程序没有正常结束，请重试。");
    for (const char* poll : {R"(["abc", "system", 0, 200, 1])", R"(["abc", "system", 200, 200, 1])"}) {
        SCOPED_TRACE(poll);
        expect_failure(ask(poll), "搜索程序没有正常结束，请重试。", "system");
    }
    EXPECT_TRUE(task().paths.empty());

    // Searching again (the page's next generation) runs the helper again.
    helper_.set_output("%2Fdesk%2Fwhole.txt\n__TARV_LIMITED__=0\n");
    helper_.set_ending("");
    expect_pending(ask(R"(["abc", "system", 0, 200, 2])"), 0, "system");
    spawned();
    // Starting the new task clears the old error, before the helper's outcome is known.
    EXPECT_EQ(app::read_search_task_error_for_tests(), "");
    wait_done();
    Ref page = ask(R"(["abc", "system", 0, 200, 2])");
    EXPECT_TRUE(bool_member(page, "ok"));
    EXPECT_EQ(int_member(page, "total"), 1);
    // One run for the failure and one for the retry: the failure was not answered from the cache.
    EXPECT_EQ(helper_.runs(), 2);
}

TEST_F(Handler, OverlongQueryIsRefusedWithoutATask) {
    finished_task("abc", "desktop", 1, 3);
    const std::string message = "搜索关键字太长（最多 1000 个字符）。";
    // One character over the bound and far over it. Token 2 at offset 0 would start a task if the
    // query were accepted.
    for (const std::string& query : {std::string(1001, 'x'), std::string(50000, 'x')}) {
        Ref r = ask("[\"" + query + "\", \"DESKTOP\", 0, 200, 2]");
        expect_failure(r, message, "desktop");
    }
    // Surrounding spaces are trimmed before counting.
    Ref fits = ask("[\"  " + std::string(1000, 'x') + "  \", \"desktop\", 0, 200, 2]");
    spawned();
    expect_pending(fits, 0, "desktop");
    wait_done();
    // The single run belongs to the query that fits; the two refused ones never reached the
    // helper.
    EXPECT_EQ(helper_.runs(), 1);
}

}  // namespace

namespace {

TEST_F(Handler, RepliesReleaseWhatTheyMake) {
    const char* requests[] = {
        R"(["abc", "desktop", 0, 200, 1])",     // page
        R"(["abc", "desktop", 400, 1000, 1])",  // last page
        R"(["", "SYSTEM", 0, 200, 1])",         // empty query
    };
    // The requests match this task or have an empty query, so none starts a worker whose own
    // values would disturb the count.
    finished_task("abc", "desktop", 1, 450);
    for (const char* args : requests) {
        // A first call before counting, so that values made once and kept are not taken for a
        // leak.
        value_release(app::search_files_handler(str(args)));
        const int64_t live = runtime_live_values();
        for (int i = 0; i < 3; ++i) {
            Ref a = str(args);
            value_release(app::search_files_handler(a));
        }
        // Three more calls must leave the count where it was; a value kept by each reply would
        // raise it by three.
        EXPECT_EQ(runtime_live_values(), live) << args;
    }
    running_task("abc", "desktop", 1, kT0);
    // 23001 is one millisecond past desktop's bound of 23000, so the second round covers the
    // timeout reply.
    for (int64_t now : {kT0, kT0 + 23001}) {  // pending, then timeout
        app::set_fixed_clock_ms(now);
        // Lives across both calls, so the arguments are part of the count before and after and
        // cancel out.
        Ref a = str(R"(["abc", "desktop", 0, 200, 1])");
        value_release(app::search_files_handler(a));
        const int64_t live = runtime_live_values();
        value_release(app::search_files_handler(a));
        EXPECT_EQ(runtime_live_values(), live) << now;
    }
}

}  // namespace
