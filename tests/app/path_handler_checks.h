// Checks shared by the handlers that hand one path text to the desktop
// helper (openFile, showInFolder): the reply, the run, the blank arguments,
// the refused shapes and the worker's answer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line/command_line.h"
#include "test_support.h"

namespace apptest {

using Handler = Value* (*)(Value*);

// The reply {"ok":true,"queued":true} comes while the helper still runs;
// the helper then runs once with VERB and the trimmed text, which no shell
// has read.
inline void expect_reply_before_the_helper_ends(Handler handler, const char* verb, bool names_a_job = false) {
    FakeDesktopHelper helper;
    helper.hold();  // the helper cannot end until released
    const std::string path = std::string(kRootEncoded) + "home%2Fa%20b.txt";
    const std::string reply = call(handler, "[\"  " + path + "  \"]");
    if (names_a_job) {
        expect_queued_job(reply, R"({"ok":true,"queued":true})");
    } else {
        expect_reply(reply, R"({"ok":true,"queued":true})");
    }
    ASSERT_TRUE(eventually([&] { return helper.started() == 1; }));
    EXPECT_TRUE(helper.finished().empty()) << "the reply came before the helper ended";
    helper.release();
    std::vector<OpenerRun> runs = helper.wait_for(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{verb, path}));
    EXPECT_FALSE(helper.pwned());
}

// The reasons the page's path handlers give when they refuse a call.
inline const char* const kArgumentsNotList = "参数无效：应为参数列表。";
inline const char* const kPathNotText = "路径无效：应为一段文字。";
inline const char* const kPathNotAbsolute = "路径无效：必须是完整路径（绝对路径）。";
inline const char* const kPathsNotList = "参数无效：应为路径列表。";

struct Refusal {
    std::string args;
    const char* error;
};

// Relative path texts, as the page would send them (some percent-encoded):
// what they name depends on the program's working folder.
inline std::vector<std::string> relative_path_texts() {
    return {"rel tv.sh", "./e", "%2E%2Fe", "e%2Fx", "~/x", "rel%zz", "%20" + std::string(kRootEncoded) + "e",
            "..",        "x:y"};
}

// What openFile, showInFolder and copyPath refuse: anything but a text as
// the path, arguments that are no list, relative paths.
inline std::vector<Refusal> refused_path_arguments() {
    const std::string root = kRoot;
    std::vector<Refusal> out = {
        {"[5]", kPathNotText},
        {"[true]", kPathNotText},
        {"[null]", kPathNotText},
        {"[{\"path\": \"" + root + "x\"}]", kPathNotText},
        {"[[\"" + root + "x\"]]", kPathNotText},
        {"\"" + root + "e\"", kArgumentsNotList},
        {"{\"0\": \"" + root + "e\"}", kArgumentsNotList},
        {"5", kArgumentsNotList},
    };
    for (const std::string& rel : relative_path_texts()) out.push_back({"[\"" + rel + "\"]", kPathNotAbsolute});
    return out;
}

inline std::string refusal_reply(const char* error, const char* extra = "") {
    return std::string("{\"ok\":false,") + extra + "\"error\":\"" + error + "\"}";
}

// Each refused shape answers {"ok":false,"error":REASON}; nothing runs.
inline void expect_refused_shapes_run_nothing(Handler handler) {
    FakeDesktopHelper helper;
    for (const Refusal& r : refused_path_arguments()) {
        SCOPED_TRACE(r.args);
        expect_reply(call(handler, r.args), refusal_reply(r.error));
    }
    sleep_a_little();
    EXPECT_EQ(helper.started(), 0u);
}

// Blank, empty and malformed arguments answer {"ok":false}, and a blank
// path given to the worker is false; nothing runs.
inline void expect_nothing_runs_for_blank_paths(Handler handler, Handler worker) {
    FakeDesktopHelper helper;
    for (const char* args : {R"([""])", R"(["   "])", "[]", "", "not json", "null"}) {
        SCOPED_TRACE(args);
        expect_reply(call(handler, args), R"({"ok":false})");
    }
    Ref blank = str("  ");
    Ref no(worker(blank));
    EXPECT_FALSE(value_truthy(no));
    sleep_a_little();
    EXPECT_EQ(helper.started(), 0u);
}

// The worker is true when the helper ended with 0, false when it failed,
// was killed or could not start.
inline void expect_the_worker_follows_the_helper(Handler worker) {
    FakeDesktopHelper helper;
    struct Case {
        const char* ending;
        bool expected;
    } cases[] = {{"", true}, {"1", false}, {"kill", false}};
    for (const Case& c : cases) {
        helper.set_ending(c.ending);
        Ref path = str("/x");
        Ref ok(worker(path));
        EXPECT_EQ(value_truthy(ok), c.expected) << c.ending;
    }
    app::set_desktop_helper_program_path_for_tests(missing_program(helper.dir()).c_str());
    Ref path = str("/x");
    Ref ok(worker(path));
    EXPECT_FALSE(value_truthy(ok));
}

}  // namespace apptest
