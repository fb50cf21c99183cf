// The update check: the Windows fetch script byte for byte, the Linux fetch
// command, and the checkForUpdate protocol (tokens, polls, the time-out,
// modes and actions) on the scheduler, with a fixed clock and a stand-in
// desktop helper whose answers and timing the test controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/command_line/command_line.h"
#include "app/program/globals.h"
#include "app/update/update_check.h"
#include "test_support.h"

namespace {

using apptest::eventually;
using apptest::expect_reply;
using apptest::FakeFetcher;
using apptest::Ref;
using apptest::str;
using apptest::TempDir;
using apptest::text_of;

// The checks put the clock's time into their addresses, so a fixed time makes "?t=1900000000000"
// predictable.
constexpr int64_t kT0 = 1'900'000'000'000;
// A server that gives no answer leads to kUnavailable in a manual check and to kSilent in a silent
// or auto one. kFailed answers a poll before any start, kTimedOut one that comes after the time
// limit.
const std::string kUnavailable = R"({"ok":false,"error":"更新服务器暂时不可用，请稍后重试。"})";
const std::string kSilent = R"({"ok":false,"error":"silent"})";
const std::string kFailed = R"({"ok":false,"error":"检查更新失败。"})";
const std::string kTimedOut = R"({"ok":false,"error":"检查更新超时，请稍后重试。"})";

std::string ask(const std::string& args_json) {
    Ref args = str(args_json);
    Ref reply(app::check_for_update(args));
    return text_of(reply);
}

// Takes the slot by reference, so that the pointer is not already copied before global_read is
// given the lock.
std::string global_text(Value* const& slot) {
    Ref v(app::global_read(app::update_task_lock, slot));
    return text_of(v);
}

TEST(FetchUrlText, AddressTimeoutAndSize) {
    FakeFetcher fetcher;
    fetcher.set("info", "20990101000000\n");
    struct Case {
        const char* name;
        Ref timeout;
        const char* passed;
    };
    // Positive numbers reach the fetcher as they are; zero, a negative number, null and a text all
    // turn into 10.
    Case cases[] = {
        {"12", Ref(value_int(12)), "12"},  {"2.5", Ref(value_float(2.5)), "2.5"},
        {"0", Ref(value_int(0)), "10"},    {"-3", Ref(value_int(-3)), "10"},
        {"null", Ref(value_null()), "10"}, {"text", Ref(value_string("soon")), "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref url = str("  https://u.example/?t=1  ");
        Ref out(app::fetch_url_text(url, c.timeout));
        EXPECT_EQ(text_of(out), "20990101000000\n");
    }
    std::vector<std::vector<std::string>> runs = fetcher.runs(true);
    // Counts finished runs without waiting, so this relies on fetch_url_text returning only after
    // the program has ended.
    ASSERT_EQ(runs.size(), std::size(cases));
    std::vector<std::string> passed;
    for (const auto& args : runs) {
        ASSERT_EQ(args.size(), 3u);
        EXPECT_EQ(args[0], "fetch");
        // The spaces around the address given above are gone.
        EXPECT_EQ(args[1], "https://u.example/?t=1");
        passed.push_back(args[2]);
    }
    std::vector<std::string> expected;
    for (const Case& c : cases) expected.push_back(c.passed);
    // runs() does not keep the order of the calls, so both lists are sorted before they are
    // compared.
    std::sort(passed.begin(), passed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(passed, expected);

    // A blank address starts nothing.
    for (const char* blank : {"", "  \t\n"}) {
        Ref url = str(blank);
        Ref timeout(value_int(12));
        Ref out(app::fetch_url_text(url, timeout));
        EXPECT_EQ(text_of(out), "");
    }
    // Includes unfinished runs, so even a fetch that had only begun for a blank address would
    // show.
    EXPECT_EQ(fetcher.runs(false).size(), std::size(cases));

    // The longest answer that is read, and one byte more.
    Ref url = str("https://u.example/");
    Ref timeout(value_int(12));
    const std::string longest(app::kMaxFetchedTextBytes, 'v');
    fetcher.set("info", longest);
    Ref out(app::fetch_url_text(url, timeout));
    EXPECT_EQ(text_of(out), longest);
    // An answer over the limit comes back empty; it is not cut down to the limit.
    fetcher.set("info", longest + "v");
    out = app::fetch_url_text(url, timeout);
    EXPECT_EQ(text_of(out), "");
    EXPECT_FALSE(fetcher.pwned());
}

// Answers of the server, read through the whole check.
TEST(UpdateCheckSync, AnswersOfTheServer) {
    const std::string site = text_of(app::site_url);
    const std::string default_download = text_of(app::download_url);
    struct Case {
        const char* name;
        const char* info;     // nullptr: no answer
        const char* version;  // nullptr: no answer
        std::string expected;
        size_t fetches;
    } cases[] = {
        {"a JSON null version is the text null", R"({"version": null})", "20990101000000",
         R"({"ok":true,"updateAvailable":false,"localVersion":"20260228182313","remoteVersion":"null","message":"当前已是最新版本。"})",
         1},
        {"a version without digits is never newer", R"({"version": "beta"})", nullptr,
         R"({"ok":true,"updateAvailable":false,"localVersion":"20260228182313","remoteVersion":"beta","message":"当前已是最新版本。"})",
         1},
        {"a list is not the information", R"(["20990101000000"])", " \n v2099.01.01 00:00:01 \r\nignored\n",
         R"({"ok":true,"updateAvailable":true,"localVersion":"20260228182313","remoteVersion":"v2099.01.01 00:00:01","downloadUrl":")" +
             default_download + R"(","siteUrl":")" + site + R"(","message":"检测到新版本，是否下载并安装？"})",
         2},
        {"a blank version asks the file", R"({"version": "  ", "download_url": " https://d.example/x.exe "})",
         "20990101000000",
         R"({"ok":true,"updateAvailable":true,"localVersion":"20260228182313","remoteVersion":"20990101000000","downloadUrl":"https://d.example/x.exe","siteUrl":")" +
             site + R"(","message":"检测到新版本，是否下载并安装？"})",
         2},
        // 5000 times [{"": : the reader would make a table for each.
        {"an oversized answer is not read", nullptr, nullptr, kUnavailable, 2},
        {"nothing anywhere", nullptr, "  \n", kUnavailable, 2},
    };
    // One fetch is expected when the information itself gives a version, even null or "beta"; two
    // when it gives none and version.txt has to be asked as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFetcher fetcher;
        std::string info = c.info ? c.info : "";
        if (std::string(c.name) == "an oversized answer is not read") {
            // Builds 25000 bytes (5000 times 5) of brackets that are never closed.
            for (int i = 0; i < 5000; ++i) info += "[{\"\":";
        }
        if (!info.empty()) fetcher.set("info", info);
        if (c.version) fetcher.set("version", c.version);
        app::set_fixed_clock_ms(kT0);
        Ref mode = str("manual");
        Ref result(app::check_for_update_sync(mode));
        // Cleared before the checks, because a failing ASSERT leaves the test at once and would
        // otherwise pass the fixed clock on to later tests.
        app::clear_fixed_clock();
        expect_reply(text_of(result), c.expected);
        std::vector<std::vector<std::string>> runs = fetcher.runs(true);
        ASSERT_EQ(runs.size(), c.fetches);
        std::vector<std::string> addresses;
        for (const auto& args : runs) addresses.push_back(args.at(1));
        // Sorted because runs() promises no call order; the plain address sorts before the one
        // with version.txt, as "?" comes before "v".
        std::sort(addresses.begin(), addresses.end());
        std::vector<std::string> expected_addresses = {site + "?t=" + std::to_string(kT0)};
        if (c.fetches == 2) expected_addresses.push_back(site + "version.txt?t=" + std::to_string(kT0));
        EXPECT_EQ(addresses, expected_addresses);
    }
}

// The protocol: each test starts from the state right after start-up, and
// waits at its end for every worker it started.
class UpdateTask : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace app;
        global_replace(update_task_lock, update_task_token, value_int(0));
        global_replace(update_task_lock, update_task_mode, value_string("manual"));
        global_replace(update_task_lock, update_task_status, value_string("idle"));
        global_replace(update_task_lock, update_task_result, value_string(""));
        global_replace(update_task_lock, update_task_started_at, value_int(0));
        // The counter covers the whole process, so each test measures from its own starting point.
        baseline_ = app::update_workers_finished_for_tests();
        app::set_fixed_clock_ms(kT0);
    }
    void TearDown() override {
        // Lifts only the plain hold; a test that holds by stamp must release its stamps itself, or
        // the wait below runs out. Waiting for the workers keeps a late one from writing into the
        // next test's state, and the clock stays fixed until they are done.
        fetcher_.release();
        EXPECT_TRUE(workers_finished(starts_));
        app::clear_fixed_clock();
    }
    std::string start(const std::string& args_json) {
        // TearDown waits for this many workers, so a start that does not go through here must
        // raise the count itself.
        ++starts_;
        return ask(args_json);
    }
    bool workers_finished(int n) {
        return eventually([&] { return app::update_workers_finished_for_tests() >= baseline_ + n; });
    }
    std::string poll_until_done(const std::string& args_json) {
        std::string reply;
        // A reply without "pending" reads as null and ends the loop. If the wait runs out, the
        // last pending reply is returned and the caller's comparison fails.
        eventually([&] {
            reply = ask(args_json);
            Ref parsed(json_parse(Ref(value_string(reply.c_str()))));
            Ref pending = apptest::member(parsed, "pending");
            return !value_truthy(pending);
        });
        return reply;
    }

    FakeFetcher fetcher_;
    int starts_ = 0;
    int64_t baseline_ = 0;
};

TEST_F(UpdateTask, TokensFollowTheLatestStart) {
    // Keeps both workers waiting, so the polls below find the check pending however fast the
    // machine is.
    fetcher_.hold();
    expect_reply(start(R"(["manual", "start"])"), R"({"ok":true,"pending":true,"token":1})");
    expect_reply(start("[]"), R"({"ok":true,"pending":true,"token":2})");
    const std::string stale = R"({"ok":false,"pending":false,"error":"stale"})";
    expect_reply(ask(R"(["manual", "poll", 1])"), stale);
    // A token that has not been given out yet is as stale as an old one.
    expect_reply(ask(R"(["manual", "poll", 3])"), stale);
    // Token 0, a missing token, or one that is not a number: the latest.
    for (const char* args : {R"(["manual", "poll", 2])", R"(["manual", "poll", 0])", R"(["manual", "poll"])",
                             R"(["manual", "poll", "x"])", R"(["manual", "poll", "2"])", R"(["manual", "  POLL "])"}) {
        expect_reply(ask(args), R"({"ok":true,"pending":true,"token":2})");
    }
    fetcher_.release();
    expect_reply(poll_until_done(R"(["manual", "poll"])"), kUnavailable);
    expect_reply(ask(R"(["manual", "poll", 1])"), stale);
}

TEST_F(UpdateTask, PollBeforeAnyStart) {
    // The latest token is still 0, so these polls are not stale; they fail because there is no
    // result, and the mode makes no difference.
    expect_reply(ask(R"(["manual", "poll"])"), kFailed);
    expect_reply(ask(R"(["silent", "poll", 0])"), kFailed);
    // Nothing was started, so token 1 is not the latest.
    expect_reply(ask(R"(["manual", "poll", 1])"), R"({"ok":false,"pending":false,"error":"stale"})");
    EXPECT_EQ(global_text(app::update_task_status), "idle");
    EXPECT_TRUE(fetcher_.runs(false).empty());
}

TEST_F(UpdateTask, TimeOutIsStoredOnceAndReplacedByTheLateResult) {
    fetcher_.set("version", "20990101000000");
    fetcher_.hold();
    expect_reply(start(R"(["manual", "start"])"), R"({"ok":true,"pending":true,"token":1})");
    // The limit is inclusive: after exactly 150000 ms the check is still pending, and one
    // millisecond later it has timed out.
    app::set_fixed_clock_ms(kT0 + 150000);
    expect_reply(ask(R"(["manual", "poll", 1])"), R"({"ok":true,"pending":true,"token":1})");
    EXPECT_EQ(global_text(app::update_task_status), "running");

    app::set_fixed_clock_ms(kT0 + 150001);
    const std::string timed_out = ask(R"(["manual", "poll", 1])");
    expect_reply(timed_out, kTimedOut);
    // The poll itself stored the time-out and ended the task; the worker is still held at this
    // point.
    EXPECT_EQ(global_text(app::update_task_status), "done");
    EXPECT_EQ(global_text(app::update_task_result), timed_out);
    Value* stored = nullptr;
    {
        Ref r(app::global_read(app::update_task_lock, app::update_task_result));
        // Only the address is kept, for comparison and never for reading. It shows whether the
        // global still holds the same Value, which equal text would not.
        stored = r.get();
    }
    // Later polls return the stored text; nothing is stored again.
    app::set_fixed_clock_ms(kT0 + 900000);
    EXPECT_EQ(ask(R"(["manual", "poll", 1])"), timed_out);
    EXPECT_EQ(ask(R"(["manual", "poll"])"), timed_out);
    {
        Ref r(app::global_read(app::update_task_lock, app::update_task_result));
        EXPECT_EQ(r.get(), stored);
    }

    // The worker of the same check ends late: its result replaces it.
    fetcher_.release();
    // Polling cannot show the late end, since the task already counts as done; the worker counter
    // can.
    ASSERT_TRUE(workers_finished(1));
    const std::string offer = ask(R"(["manual", "poll", 1])");
    expect_reply(
        offer,
        R"({"ok":true,"updateAvailable":true,"localVersion":"20260228182313","remoteVersion":"20990101000000","downloadUrl":")" +
            text_of(app::download_url) + R"(","siteUrl":")" + text_of(app::site_url) +
            R"(","message":"检测到新版本，是否下载并安装？"})");
    EXPECT_EQ(global_text(app::update_task_result), offer);
}

TEST_F(UpdateTask, ResultOfAnOlderCheckIsDropped) {
    // Check 1 (silent) and check 2 (manual) against a server that is down:
    // their results differ. Check 2 ends first, check 1 after it.
    fetcher_.hold(std::to_string(kT0));
    fetcher_.hold(std::to_string(kT0 + 1));
    expect_reply(start(R"(["silent", "start"])"), R"({"ok":true,"pending":true,"token":1})");
    // The first worker must have built its address before the clock moves on; otherwise it could
    // carry the second stamp and the holds would no longer tell the two apart.
    ASSERT_TRUE(eventually([&] { return fetcher_.started_with_stamp(kT0); }));
    app::set_fixed_clock_ms(kT0 + 1);
    expect_reply(start(R"(["manual", "start"])"), R"({"ok":true,"pending":true,"token":2})");
    ASSERT_TRUE(eventually([&] { return fetcher_.started_with_stamp(kT0 + 1); }));

    fetcher_.release(std::to_string(kT0 + 1));
    expect_reply(poll_until_done(R"(["manual", "poll", 2])"), kUnavailable);
    fetcher_.release(std::to_string(kT0));
    ASSERT_TRUE(workers_finished(2));
    const std::string latest = ask(R"(["manual", "poll", 2])");
    // Had the older check been stored, this would be kSilent, as it was started in silent mode.
    expect_reply(latest, kUnavailable);
    EXPECT_EQ(global_text(app::update_task_result), latest);
    EXPECT_EQ(global_text(app::update_task_mode), "manual");
}

TEST_F(UpdateTask, ModesAndActions) {
    // Any action but start and poll answers with the result at once and
    // leaves the task alone.
    struct Case {
        const char* args;
        const std::string& expected;
    } direct[] = {
        {R"(["  SILENT ", "check"])", kSilent},   {R"(["Auto", "CHECK"])", kSilent},
        {R"(["auto", "refresh", 7])", kSilent},   {R"(["", "check"])", kUnavailable},
        {R"(["manual", "check"])", kUnavailable}, {R"(["silently", "check"])", kUnavailable},
        {R"([null, "check"])", kUnavailable},
    };
    // "silent" and "auto" count as silent whatever their case and surrounding spaces; an empty,
    // null or unknown mode such as "silently" is treated as manual.
    for (const Case& c : direct) {
        SCOPED_TRACE(c.args);
        expect_reply(ask(c.args), c.expected);
    }
    EXPECT_EQ(global_text(app::update_task_token), "0");
    EXPECT_EQ(global_text(app::update_task_status), "idle");
    // Each direct check asks for the information and then for version.txt, as neither gets an
    // answer: 7 cases make 14 runs.
    EXPECT_EQ(fetcher_.runs(true).size(), 2 * std::size(direct));

    // A start stores the mode trimmed and lower-cased; the worker uses it.
    expect_reply(start(R"([" SILENT  ", "start"])"), R"({"ok":true,"pending":true,"token":1})");
    EXPECT_EQ(global_text(app::update_task_mode), "silent");
    // The poll says manual, yet the answer is the silent one: the mode stored at the start
    // decides.
    expect_reply(poll_until_done(R"(["manual", "POLL", 1])"), kSilent);
    // Empty texts, or no arguments at all: a manual start.
    for (const char* args : {R"(["", ""])", "[]", "", "not json", R"({"mode": "silent"})"}) {
        SCOPED_TRACE(args);
        const std::string reply = ask(args);
        // The direct checks took no token, so tokens and starts_ run in step: this loop expects 2
        // to 6. An object or broken JSON is treated like an empty list.
        ++starts_;
        expect_reply(reply, R"({"ok":true,"pending":true,"token":)" + std::to_string(starts_) + "}");
        EXPECT_EQ(global_text(app::update_task_mode), "manual");
    }
    expect_reply(poll_until_done(R"(["", "poll"])"), kUnavailable);
}

TEST_F(UpdateTask, RepliesLeaveNoValuesBehind) {
    // The unused nested member "x" gives the parser extra values that must be released too.
    fetcher_.set("info", R"({"version": "20990101000000", "download_url": "https://d.example/x.exe", "x": [{}]})");
    const char* requests[] = {
        R"(["manual", "check"])",    // the whole exchange, answered at once
        R"(["manual", "poll"])",     // nothing started
        R"(["manual", "poll", 4])",  // stale
    };
    for (const char* args : requests) {
        // The first call is not measured, so that whatever the program keeps from it is already in
        // the count. Three more calls must then leave the count unchanged.
        value_release(app::check_for_update(str(args)));
        const int64_t live = runtime_live_values();
        for (int i = 0; i < 3; ++i) {
            Ref a = str(args);
            value_release(app::check_for_update(a));
        }
        EXPECT_EQ(runtime_live_values(), live) << args;
    }
    // A finished check: polls return the stored text.
    start("[]");
    poll_until_done(R"(["manual", "poll"])");
    // A poll can see the result before its worker has ended; values the worker still held would
    // disturb the count below.
    ASSERT_TRUE(workers_finished(1));
    Ref a = str(R"(["manual", "poll", 1])");
    value_release(app::check_for_update(a));
    const int64_t live = runtime_live_values();
    value_release(app::check_for_update(a));
    EXPECT_EQ(runtime_live_values(), live);
}

}  // namespace
