// Opening results, the selected runnable results, the contact page and the
// download page: the Windows scripts byte for byte, the Linux command lines,
// and the handlers with a stand-in desktop helper that records each run
// (its arguments and when it started and ended).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line/command_line.h"
#include "app/page_calls/open_jobs.h"
#include "app/page_calls/opening.h"
#include "app/program/globals.h"
#include "path_handler_checks.h"
#include "test_support.h"

namespace {

using apptest::call;
using apptest::eventually;
using apptest::expect_reply;
using apptest::FakeDesktopHelper;
using apptest::OpenerRun;
using apptest::Ref;
using apptest::str;
using apptest::TempDir;
using apptest::text_of;

// Everything spawned by a call has ended: the coroutines and the runs.
void settle(const FakeDesktopHelper& helper) {
    eventually([&] { return helper.started() == helper.finished().size(); });
}

TEST(OpeningHandlers, OpenFileRepliesAtOnceAndOpensTheTrimmedText) {
    apptest::expect_reply_before_the_helper_ends(app::open_file, "open", true);
}

TEST(OpeningHandlers, NothingToOpenRunsNothing) {
    apptest::expect_nothing_runs_for_blank_paths(app::open_file, app::open_path);
    FakeDesktopHelper helper;
    for (const char* args : {"[[]]", "[]", R"([["", "  "]])", "[null]", "null"}) {
        SCOPED_TRACE(args);
        expect_reply(call(app::run_selected, args), R"({"count":0,"ok":false})");
    }
    apptest::sleep_a_little();
    EXPECT_EQ(helper.started(), 0u);
}

// A path of this platform's root folder, and the same as a JSON text.
std::string rooted(const std::string& rest) { return apptest::kRoot + rest; }
std::string quoted(const std::string& rest) { return "\"" + rooted(rest) + "\""; }

TEST(OpeningHandlers, OpenFileRefusesWhatIsNoAbsolutePathText) {
    apptest::expect_refused_shapes_run_nothing(app::open_file);
}

// runSelected takes one list of path texts; anything else, and any entry
// that is no text or no absolute path, refuses the whole call: nothing runs,
// not even the good entries before it.
TEST(OpeningHandlers, RunSelectedRefusesWhatIsNoListOfAbsolutePaths) {
    using apptest::kArgumentsNotList;
    using apptest::kPathNotAbsolute;
    using apptest::kPathNotText;
    using apptest::kPathsNotList;
    std::vector<apptest::Refusal> cases = {
        // A text where the list belongs was once read letter by letter.
        {"[" + quoted("e") + "]", kPathsNotList},
        {"[" + quoted("bin/true") + "]", kPathsNotList},
        {"[5]", kPathsNotList},
        {"[true]", kPathsNotList},
        {"[{\"a\": " + quoted("x") + "}]", kPathsNotList},
        {"[[[" + quoted("a") + "]]]", kPathNotText},
        {"[[" + quoted("a") + ", 5]]", kPathNotText},
        {"[[" + quoted("a") + ", null]]", kPathNotText},
        {"[[" + quoted("a") + ", {\"p\": " + quoted("b") + "}]]", kPathNotText},
        {quoted("e"), kArgumentsNotList},
        {"{\"0\": [" + quoted("a") + "]}", kArgumentsNotList},
    };
    for (const std::string& rel : apptest::relative_path_texts()) {
        cases.push_back({"[[" + quoted("a") + ", \"" + rel + "\", " + quoted("b") + "]]", kPathNotAbsolute});
    }
    FakeDesktopHelper helper;
    for (const apptest::Refusal& c : cases) {
        SCOPED_TRACE(c.args);
        expect_reply(call(app::run_selected, c.args), apptest::refusal_reply(c.error, "\"count\":0,"));
    }
    apptest::sleep_a_little();
    EXPECT_EQ(helper.started(), 0u);
}

TEST(OpeningHandlers, RunSelectedOpensNonBlankPathsOneAfterAnother) {
    FakeDesktopHelper helper;
    helper.hold();
    apptest::expect_queued_job(
        call(app::run_selected, "[[" + quoted("a") + ", \"\", \"   \", \" " + rooted("b") + " \"]]"),
        R"({"count":2,"ok":true,"queued":true})");
    ASSERT_TRUE(eventually([&] { return helper.started() == 1; }));
    // While the first opener runs, the second does not start.
    for (int i = 0; i < 10; ++i) apptest::sleep_a_little();
    EXPECT_EQ(helper.started(), 1u);
    helper.release();
    std::vector<OpenerRun> runs = helper.wait_for(2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"open", rooted("a")}));
    EXPECT_EQ(runs[1].args, (std::vector<std::string>{"open", rooted("b")}));
    EXPECT_GE(runs[1].start_ms - runs[0].end_ms, 10);
    settle(helper);
}

TEST(OpeningHandlers, RunSelectedKeepsOrderAndDuplicates) {
    FakeDesktopHelper helper;
    // Encoded paths count by what they decode to.
    const std::string c = std::string(apptest::kRootEncoded) + "c";
    apptest::expect_queued_job(
        call(app::run_selected, "[[\"" + c + "\", " + quoted("a") + ", \"" + c + "\"], \"ignored\"]"),
        R"({"count":3,"ok":true,"queued":true})");
    std::vector<OpenerRun> runs = helper.wait_for(3);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].args[1], c);
    EXPECT_EQ(runs[1].args[1], rooted("a"));
    EXPECT_EQ(runs[2].args[1], c);
    for (size_t i = 1; i < runs.size(); ++i) EXPECT_GE(runs[i].start_ms, runs[i - 1].end_ms);
}

TEST(OpeningHandlers, UpdateDownloadOpensTheDownloadThenTheSite) {
    const std::string download = text_of(app::download_url);
    const std::string site = text_of(app::site_url);
    struct Case {
        const char* args;
        std::string reply_download, reply_site;
        std::vector<std::string> opened;  // in order
    } cases[] = {
        {"[]", download, site, {download, site}},
        {R"({"a": 1})", download, site, {download, site}},
        {R"(["", "https://mirror.example/"])",
         download,
         "https://mirror.example/",
         {download, "https://mirror.example/"}},
        {R"([" https://d.example/x.exe ", "   "])", "https://d.example/x.exe", site, {"https://d.example/x.exe", site}},
        {R"(["HTTP://d.example/", "HTTPS://site.example/"])",
         "HTTP://d.example/",
         "HTTPS://site.example/",
         {"HTTP://d.example/", "HTTPS://site.example/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        FakeDesktopHelper helper;
        const std::string reply = call(app::open_update_download, c.args);
        Ref parsed(json_parse(Ref(value_string(reply.c_str()))));
        EXPECT_EQ(apptest::text_member(parsed, "downloadUrl"), c.reply_download);
        EXPECT_EQ(apptest::text_member(parsed, "siteUrl"), c.reply_site);
        EXPECT_TRUE(apptest::bool_member(parsed, "ok"));
        std::vector<OpenerRun> runs = helper.wait_for(c.opened.size());
        ASSERT_EQ(runs.size(), c.opened.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].args, (std::vector<std::string>{"open-url", c.opened[i]}));
        }
        if (runs.size() == 2) {
            EXPECT_GE(runs[1].start_ms - runs[0].end_ms, 120);
        }
        settle(helper);
    }
}

// An address the program will not open (a local file or program, a
// script, another scheme) is refused with a reason, and neither address is
// opened: the page learns that nothing happened.
TEST(OpeningHandlers, UpdateDownloadRefusesAddressesItWillNotOpen) {
    FakeDesktopHelper helper;
    for (const char* args : {
             R"(["file:///etc/passwd", ""])",
             R"(["", "file:///etc/passwd"])",
             R"~(["javascript:alert(1)", "https://site.example/"])~",
             R"(["https://d.example/", "ftp://site.example/"])",
             R"(["C:/Windows/system32/calc.exe", "HTTPS://site.example/"])",
             R"(["/usr/bin/xterm"])",
             R"(["http:/x"])",
             R"([5])",
             R"([null, "https://site.example/"])",
             R"([["https://d.example/"]])",
         }) {
        SCOPED_TRACE(args);
        expect_reply(call(app::open_update_download, args),
                     R"({"ok":false,"error":"地址无效：只能打开 http 或 https 网页地址。"})");
    }
    apptest::sleep_a_little();
    EXPECT_EQ(helper.started(), 0u);
}

TEST(OpeningHandlers, ContactAndAddressesOnlyWebSchemes) {
    FakeDesktopHelper helper;
    expect_reply(call(app::open_contact, "whatever"), R"({"ok":true})");
    std::vector<OpenerRun> runs = helper.wait_for(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"open-url", TARV_CONTACT_URL}));

    for (const char* refused :
         {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "  ", "http:/x", "ftp://x.example/"}) {
        Ref url = str(refused);
        Ref ok(app::open_url_in_browser(url));
        EXPECT_FALSE(value_truthy(ok)) << refused;
    }
    Ref upper = str("  HtTp://x.example/  ");
    Ref ok(app::open_url_in_browser(upper));
    EXPECT_TRUE(value_truthy(ok));
    runs = helper.finished();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].args, (std::vector<std::string>{"open-url", "HtTp://x.example/"}));
}

TEST(OpeningHandlers, OpenPathTellsWhetherTheOpenerSucceeded) {
    apptest::expect_the_worker_follows_the_helper(app::open_path);
}

// The page's question about an open job, answered once the job is done.
std::string status_when_done(int64_t job) {
    const std::string args = "[" + std::to_string(job) + "]";
    std::string reply;
    EXPECT_TRUE(eventually([&] {
        reply = call(app::open_status, args);
        return std::regex_search(reply, std::regex("\"done\":\\s*true"));
    })) << reply;
    return reply;
}

// What the page learns of an opening: nothing but the count when it worked;
// when it failed, which file and why: the opener's own last line, or what
// the program knows of how the opener ended.
TEST(OpeningStatus, AFailedOpeningNamesTheFileAndTheReason) {
    struct Case {
        const char* ending;
        const char* said;
        const char* status;
    } cases[] = {
        {"", "", R"({"count":1,"done":true,"failed":[],"ok":true,"started":1})"},
        {"1", "noise\n文件已不存在\n\n",
         R"({"count":1,"done":true,"failed":[{"path":"/home/a b.txt","reason":"文件已不存在"}],"ok":true,"started":0})"},
        {"3", "",
         R"({"count":1,"done":true,"failed":[{"path":"/home/a b.txt","reason":"打开程序失败（退出代码 3）"}],"ok":true,"started":0})"},
        {"kill", "",
         R"({"count":1,"done":true,"failed":[{"path":"/home/a b.txt","reason":"KILLED"}],"ok":true,"started":0})"},
    };
    FakeDesktopHelper helper;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        helper.set_ending(c.ending);
        helper.say(c.said);
        const int64_t job = apptest::expect_queued_job(call(app::open_file, "[" + quoted("home/a b.txt") + "]"),
                                                       R"({"ok":true,"queued":true})");
        std::string expected = c.status;
        // The path as the platform writes it.
        const std::string plain = "/home/a b.txt";
        if (size_t at = expected.find(plain); at != std::string::npos)
            expected.replace(at, plain.size(), rooted("home/a b.txt"));
        if (size_t at = expected.find("KILLED"); at != std::string::npos)
            expected.replace(at, 6, apptest::kKilledOpenerReason);
        expect_reply(status_when_done(job), expected);
    }
}

// A run of several: the count that started, and each that did not.
TEST(OpeningStatus, ARunOfSeveralCountsWhatStartedAndNamesTheRest) {
    FakeDesktopHelper helper;
    helper.hold();
    const int64_t job =
        apptest::expect_queued_job(call(app::run_selected, "[[" + quoted("a.sh") + ", " + quoted("b.sh") + "]]"),
                                   R"({"count":2,"ok":true,"queued":true})");
    // Not done while an opener still runs.
    ASSERT_TRUE(eventually([&] { return helper.started() == 1; }));
    expect_reply(call(app::open_status, "[" + std::to_string(job) + "]"),
                 R"({"count":2,"done":false,"failed":[],"ok":true,"started":0})");
    helper.set_ending("1");
    helper.say("找不到解释器 /usr/bin/nothing\n");
    helper.release();
    const std::string reason = "找不到解释器 /usr/bin/nothing";
    expect_reply(status_when_done(job), R"({"count":2,"done":true,"failed":[{"path":")" + rooted("a.sh") +
                                            R"(","reason":")" + reason + R"("},{"path":")" + rooted("b.sh") +
                                            R"(","reason":")" + reason + R"("}],"ok":true,"started":0})");

    helper.set_ending("");
    helper.say("");
    const int64_t ok_job =
        apptest::expect_queued_job(call(app::run_selected, "[[" + quoted("a.sh") + ", " + quoted("b.sh") + "]]"),
                                   R"({"count":2,"ok":true,"queued":true})");
    expect_reply(status_when_done(ok_job), R"({"count":2,"done":true,"failed":[],"ok":true,"started":2})");
}

// Unknown, forgotten and malformed ids are no job.
TEST(OpeningStatus, OnlyKnownJobsAreAnswered) {
    const int64_t first = app::open_job_begin(1);
    for (int64_t i = 0; i < app::kKeptOpenJobs; ++i) app::open_job_end(app::open_job_begin(1));
    const std::vector<std::string> unknown = {
        "[" + std::to_string(first) + "]",       "[0]", "[-1]", "[\"1\"]", "[]", "null",
        "[" + std::to_string(first + 1000) + "]"};
    for (const std::string& args : unknown) {
        SCOPED_TRACE(args);
        expect_reply(call(app::open_status, args), R"({"ok":false})");
    }
    expect_reply(call(app::open_status, "[" + std::to_string(first + app::kKeptOpenJobs) + "]"),
                 R"({"count":1,"done":true,"failed":[],"ok":true,"started":0})");
}

}  // namespace
