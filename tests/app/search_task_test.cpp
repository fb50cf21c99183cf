// Background search tasks on the scheduler: supersession ends the previous
// task's child process, a superseded result is neither cached nor stored,
// the worker stores only for the current task, and the command-line search
// gives up on a timeout reply.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/modes/cli.h"
#include "app/modes/help.h"
#include "app/program/globals.h"
#include "app/search/search.h"
#include "app/search/search_task.h"
#include "test_support.h"

namespace {

using apptest::Ref;
using apptest::str;
using apptest::text_of;
using Paths = std::vector<std::string>;

constexpr int64_t kT0 = 1'900'000'000'000;

Ref ask(const std::string& args_json) {
    Ref args = str(args_json);
    Ref reply(app::search_files_handler(args));
    return Ref(json_parse(reply));
}

struct TaskView {
    std::string key;
    int64_t token;
    std::string status;
    Paths paths;
};

TaskView task() {
    app::SearchTaskState s = app::read_search_task_state_for_tests();
    TaskView v{text_of(s.key), s.token, s.status, apptest::texts_of(s.paths)};
    value_release(s.key);
    value_release(s.paths);
    return v;
}

std::string cache_key() {
    Ref k(app::global_read(app::search_cache_lock, app::search_cache_key));
    return text_of(k);
}

class SearchTask : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::reset_search_state();
        app::set_fixed_clock_ms(kT0);
        helper_.set_output("%2Fdesk%2Ffast.txt\n__TARV_LIMITED__=0\n");
        baseline_ = app::search_workers_finished_for_tests();
    }
    void TearDown() override { app::clear_fixed_clock(); }
    bool workers_finished(int64_t n) {
        return apptest::eventually([&] { return app::search_workers_finished_for_tests() >= baseline_ + n; });
    }

    apptest::FakeHelper helper_;
    int64_t baseline_ = 0;
};

TEST_F(SearchTask, SupersedingEndsThePreviousChild) {
    // A finished search fills the cache for "fast".
    ask(R"(["fast", "desktop", 0, 200, 1])");
    ASSERT_TRUE(workers_finished(1));
    ASSERT_EQ(task().status, "done");
    ASSERT_EQ(cache_key(), "desktop|fast");

    // A search whose helper never ends by itself.
    ask(R"(["slow", "desktop", 0, 200, 2])");
    const int pid = helper_.wait_slow_pid();
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(apptest::process_gone(pid));

    // A new generation supersedes it (answered from the cache).
    Ref r = ask(R"(["fast", "desktop", 0, 200, 3])");
    EXPECT_TRUE(apptest::bool_member(r, "pending"));
    EXPECT_TRUE(apptest::eventually([&] { return apptest::process_gone(pid); }));
    ASSERT_TRUE(workers_finished(3));

    // The ended search was neither cached nor stored.
    EXPECT_EQ(cache_key(), "desktop|fast");
    TaskView t = task();
    EXPECT_EQ(t.key, "desktop|fast");
    EXPECT_EQ(t.token, 3);
    EXPECT_EQ(t.status, "done");
    EXPECT_EQ(t.paths, Paths{"%2Fdesk%2Ffast.txt"});
    EXPECT_EQ(helper_.runs(), 2);
}

TEST_F(SearchTask, TwoAbandonedSearchesDoNotHoldTheWorkers) {
    // Each slow search would hold a worker thread; superseding ends it, so
    // a third search still gets a worker.
    ask(R"(["slow", "system", 0, 200, 1])");
    const int first = helper_.wait_slow_pid();
    ASSERT_GT(first, 0);
    helper_.forget_slow_pid();
    ask(R"(["slow", "desktop", 0, 200, 2])");
    const int second = helper_.wait_slow_pid();
    ASSERT_GT(second, 0);
    EXPECT_TRUE(apptest::eventually([&] { return apptest::process_gone(first); }));
    ask(R"(["fast", "desktop", 0, 200, 3])");
    EXPECT_TRUE(apptest::eventually([&] { return apptest::process_gone(second); }));
    EXPECT_TRUE(apptest::eventually([] { return task().status == "done"; }));
    EXPECT_EQ(task().paths, Paths{"%2Fdesk%2Ffast.txt"});
    EXPECT_TRUE(workers_finished(3));
    EXPECT_EQ(cache_key(), "desktop|fast");
}

TEST_F(SearchTask, WorkerStoresOnlyForTheCurrentTask) {
    struct Case {
        int64_t worker_token;
        const char* status;
        Paths paths;
    } cases[] = {
        {4, "running", {}},                   // another generation: dropped
        {5, "done", {"%2Fdesk%2Ffast.txt"}},  // the current task: stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.worker_token);
        apptest::reset_search_state();
        Ref q = str("fast");
        Ref s = str("desktop");
        Ref key(app::search_key(q, s));
        Ref empty(list_new());
        app::set_search_task_state_for_tests({key, 5, "running", empty, false, kT0});
        app::SearchTaskState current = app::read_search_task_state_for_tests();
        Ref current_key(current.key);
        Ref current_paths(current.paths);
        Ref token(value_int(c.worker_token));
        Ref r(app::search_task_worker(current_key, q, s, token));
        Ref type(value_type_name(r));
        EXPECT_EQ(text_of(type), "null");
        TaskView t = task();
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(t.paths, c.paths);
        // Either way the finished search stays in the cache.
        EXPECT_EQ(cache_key(), "desktop|fast");
    }
}

TEST_F(SearchTask, WorkerOfASupersededTaskDoesNotSearch) {
    Ref q = str("fast");
    Ref s = str("desktop");
    Ref stale_key(app::search_key(q, s));  // equal text, but not the task's key
    Ref current_key(app::search_key(q, s));
    Ref empty(list_new());
    app::set_search_task_state_for_tests({current_key, 1, "running", empty, false, kT0});
    Ref token(value_int(1));
    Ref r(app::search_task_worker(stale_key, q, s, token));
    EXPECT_EQ(helper_.runs(), 0);
    EXPECT_EQ(task().status, "running");
    EXPECT_EQ(cache_key(), "");
}

TEST_F(SearchTask, CommandLineGivesUpOnATimeout) {
    // The clock jumps past the desktop allowance once the slow child runs.
    std::thread clock([&] {
        const int pid = helper_.wait_slow_pid();
        if (pid > 0) app::set_fixed_clock_ms(kT0 + 8000 + 15000 + 1);
    });
    std::string query = "slow";
    std::vector<char*> argv = {const_cast<char*>("tarvvovad"), const_cast<char*>("--search"), query.data()};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = app::cli_main(static_cast<int>(argv.size()), argv.data());
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    clock.join();
    EXPECT_EQ(status, app::kExitSearchFailed);
    EXPECT_EQ(out, "");
    // In the language the command line speaks in this process.
    EXPECT_NE(err.find(app::help_in_chinese() ? "搜索任务超时，请重试。" : "the search timed out; try again."),
              std::string::npos)
        << err;
    // Nobody waits for the search any more: its child is ended.
    const int pid = helper_.wait_slow_pid();
    EXPECT_TRUE(apptest::eventually([&] { return apptest::process_gone(pid); }));
    EXPECT_TRUE(workers_finished(1));
}

TEST_F(SearchTask, CommandLinePrintsEveryPage) {
    // Numbers of one width: the result is ordered by path, and so are these.
    auto number = [](int i) { return std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i); };
    std::string output;
    for (int i = 0; i < 450; ++i) output += "%2Fd%2Ff%20" + number(i) + "\n";
    output += "__TARV_LIMITED__=1\n";
    helper_.set_output(output);
    std::string query = "f";
    std::vector<char*> argv = {const_cast<char*>("tarvvovad"), const_cast<char*>("--search"), query.data(),
                               const_cast<char*>("--scope"), const_cast<char*>("system")};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = app::cli_main(static_cast<int>(argv.size()), argv.data());
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, app::kExitOk);
    std::string expected;
    for (int i = 0; i < 450; ++i) expected += "/d/f " + number(i) + "\n";
    EXPECT_EQ(out, expected);
    // Limited below the result cap: the time ran out.
    EXPECT_NE(
        err.find(
            app::help_in_chinese()
                ? "系统盘共找到 450 个，当前展示 450 个。 搜索时间已到，结果可能不完整。"
                : "Found 450 on the system drive, showing 450. The search ran out of time; results may be missing."),
        std::string::npos)
        << err;
    EXPECT_EQ(task().key, "system|f");
    EXPECT_EQ(helper_.runs(), 1);
}

}  // namespace
