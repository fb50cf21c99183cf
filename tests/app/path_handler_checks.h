// Checks shared by the handlers that hand one path text to the desktop
// helper (openFile, showInFolder): the reply, the run, the blank arguments
// and the worker's answer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "test_support.h"

namespace apptest {

using Handler = Value* (*)(Value*);

// The reply {"ok":true,"queued":true} comes while the helper still runs;
// the helper then runs once with VERB and the trimmed text, which no shell
// has read.
inline void expect_reply_before_the_helper_ends(Handler handler, const char* verb) {
    FakeDesktopHelper helper;
    helper.hold();  // the helper cannot end until released
    expect_reply(call(handler, R"(["  %2Fhome%2Fa%20b.txt  "])"), R"({"ok":true,"queued":true})");
    ASSERT_TRUE(eventually([&] { return helper.started() == 1; }));
    EXPECT_TRUE(helper.finished().empty()) << "the reply came before the helper ended";
    helper.release();
    std::vector<OpenerRun> runs = helper.wait_for(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{verb, "%2Fhome%2Fa%20b.txt"}));
    EXPECT_FALSE(helper.pwned());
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
