// The window and tray actions, with a stand-in window host that records what
// the actions ask of it: the exit words, the tray decision, the hide reply,
// the window flag and the way the program ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/page_calls/window_actions.h"
#include "app/program/globals.h"
#include "app/program/wiring.h"
#include "test_support.h"

namespace {

using apptest::Ref;
using apptest::str;
using apptest::text_of;

// The actions run against fake host functions that append a word to a shared list, so a test can
// check which requests were made and in what order. The fixture installs the fakes, clears the
// list and sets the visible flag before each test, then puts the earlier host back. Actions that
// end the process run in death tests, where the list is lost with the child and the echoed words
// on standard error are compared instead.
std::vector<std::string> g_calls;
// Inside a death test the calls are also written to standard error, where
// the parent can see what happened before the process ended.
bool g_echo = false;

// Writes the word in brackets, such as [host:quit], which is the form that kClosed matches. The
// caller receives the returned null value and releases it.
Value* record(const char* what) {
    g_calls.push_back(what);
    if (g_echo) {
        std::fprintf(stderr, "[host:%s]", what);
        std::fflush(stderr);
    }
    return value_null();
}
Value* fake_set_visible(Value* flag) { return record(value_truthy(flag) ? "show" : "hide"); }
Value* fake_tray_remove() { return record("tray_remove"); }
Value* fake_quit() { return record("quit"); }
bool g_in_front = true;
Value* fake_in_front() { return value_bool(g_in_front); }

// The old value is released only after the new one is in place, so the global never points at a
// released value.
void set_flag(bool visible) {
    Value* old = app::window_visible;
    app::window_visible = value_bool(visible);
    value_release(old);
}

bool flag() { return value_truthy(app::window_visible); }

class WindowActions : public ::testing::Test {
protected:
    void SetUp() override {
        // The host is global to the program, so the earlier one is kept and put back for the tests
        // that follow.
        saved_ = app::window_host();
        app::set_window_host({fake_set_visible, fake_tray_remove, fake_quit, fake_in_front});
        g_calls.clear();
        g_in_front = true;
        set_flag(true);
    }
    void TearDown() override {
        app::set_window_host(saved_);
        set_flag(true);
    }
    app::WindowHost saved_{};
};

TEST_F(WindowActions, ExitWords) {
    // The match is on any part of the text and respects case: "enclosed" contains "close" and
    // counts, while "EXIT" does not. Ignoring case and outer spaces belongs to on_tray_click,
    // which does end the program for "  EXIT  ".
    struct Case {
        const char* text;
        bool exit;
    } cases[] = {
        {"exit", true},        {"close", true},      {"quit", true},     {"关闭", true},
        {"退出", true},        {"关闭程序", true},   {"enclosed", true}, {"please quit now", true},
        {"EXIT", false},       {"Close", false},     {"click", false},   {"menu", false},
        {"rightclick", false}, {"显示/隐藏", false}, {"", false},        {"exi", false},
        {"关", false},
    };
    for (const Case& c : cases) {
        Ref t = str(c.text);
        Ref r(app::is_exit_action(t));
        EXPECT_EQ(text_of(r), c.exit ? "true" : "false") << c.text;
    }
    // Not a text: never an exit.
    Ref number(value_int(7));
    Ref r(app::is_exit_action(number));
    EXPECT_FALSE(value_truthy(r));
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(WindowActions, TrayEventsThatToggle) {
    const char* events[] = {"click", "menu", "rightclick", "显示/隐藏", "  Click \n", "MENU"};
    for (const char* e : events) {
        SCOPED_TRACE(e);
        g_calls.clear();
        set_flag(true);
        Ref ev = str(e);
        Ref r(app::on_tray_click(ev));
        EXPECT_EQ(text_of(r), "null");
        EXPECT_FALSE(flag());
        Ref again(app::on_tray_click(ev));
        EXPECT_TRUE(flag());
        // The flag starts as true, so the first event hides and the second shows.
        EXPECT_EQ(g_calls, (std::vector<std::string>{"hide", "show"}));
    }
}

TEST_F(WindowActions, ToggleFollowsTheLastRequestNotTheWindow) {
    // After hideToTray the next click shows; a flag left true by a window the
    // user minimised makes the next click hide.
    Ref args = str("[]");
    Ref reply(app::hide_to_tray(args));
    Ref click = str("click");
    Ref r1(app::on_tray_click(click));
    EXPECT_TRUE(flag());
    Ref r2(app::on_tray_click(click));
    EXPECT_FALSE(flag());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"hide", "show", "hide"}));
}

TEST_F(WindowActions, SetWindowVisibleKeepsTheValueItWasGiven) {
    struct Case {
        Value* value;
        bool shown;
    } cases[] = {{value_int(0), false}, {value_string("x"), true}, {value_null(), false}, {value_int(3), true}};
    for (Case& c : cases) {
        Ref owned(c.value);
        g_calls.clear();
        Ref r(app::set_window_visible(owned));
        // Compares pointers: the global holds the very value it was given, not a boolean made from
        // it. It needs a reference of its own, because owned lets go at the end of each pass.
        EXPECT_EQ(app::window_visible, owned.get());
        EXPECT_EQ(flag(), c.shown);
        EXPECT_EQ(g_calls, (std::vector<std::string>{c.shown ? "show" : "hide"}));
    }
}

TEST_F(WindowActions, HideToTrayReply) {
    // Whatever the page sends is ignored.
    for (const char* args : {"[]", "not json", "[1, \"x\"]"}) {
        SCOPED_TRACE(args);
        g_calls.clear();
        set_flag(true);
        Ref a = str(args);
        Ref reply(app::hide_to_tray(a));
        ASSERT_TRUE(value_is_string(reply));
        Ref parsed(json_parse(reply));
        EXPECT_TRUE(apptest::bool_member(parsed, "ok"));
        EXPECT_TRUE(apptest::bool_member(parsed, "hidden"));
        // Exactly two members, so an extra field in the reply would fail here.
        Ref n(value_len(parsed));
        EXPECT_EQ(value_as_i64(n), 2);
        EXPECT_FALSE(flag());
        EXPECT_EQ(g_calls, (std::vector<std::string>{"hide"}));
    }
    // Through its function value, as the page calls it.
    Ref a = str("[]");
    Value* argv[1] = {a};
    Ref reply(value_call(app::fn_hide_to_tray, argv, 1));
    Ref parsed(json_parse(reply));
    EXPECT_TRUE(apptest::bool_member(parsed, "hidden"));
}

TEST_F(WindowActions, WithoutAWindowTheFlagStillChanges) {
    // The fourth function is left out and so is null too. The flag must still follow the requests
    // although no host function can be called.
    app::set_window_host({nullptr, nullptr, nullptr});
    Ref a = str("[]");
    Ref reply(app::hide_to_tray(a));
    EXPECT_FALSE(flag());
    Ref click = str("click");
    Ref r(app::on_tray_click(click));
    EXPECT_TRUE(flag());
    EXPECT_TRUE(g_calls.empty());
}

// The process ends with status 0 after removing the tray icon and asking the
// windows to close, in that order.
constexpr const char* kClosed = "\\[host:tray_remove\\]\\[host:quit\\]";

TEST_F(WindowActions, ExitEventsEndTheProgram) {
    // In this style the child runs the test program afresh up to the statement under test, so the
    // setup and the earlier passes of the loop must be repeatable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* events[] = {"关闭程序", "  EXIT  ", "enclosed", "Quit", "\t退出\n", "close"};
    for (const char* e : events) {
        SCOPED_TRACE(e);
        Ref ev = str(e);
        // g_echo is set inside the statement, so it changes only in the child and the parent goes
        // on without echoing.
        EXPECT_EXIT((g_echo = true, value_release(app::on_tray_click(ev))), testing::ExitedWithCode(0), kClosed);
    }
}

TEST_F(WindowActions, CloseAppEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Ref a = str("[]");
    EXPECT_EXIT((g_echo = true, app::close_app(a)), testing::ExitedWithCode(0), kClosed);
    // Through its function value, as the page's closeApp and the tray call it;
    // and with a host that has no window at all.
    Value* argv[1] = {a};
    EXPECT_EXIT((g_echo = true, value_release(value_call(app::fn_close_app, argv, 1))), testing::ExitedWithCode(0),
                kClosed);
    app::set_window_host({nullptr, nullptr, nullptr});
    // With no host functions nothing is echoed, so the pattern requires empty standard error, and
    // the status must still be 0.
    EXPECT_EXIT((g_echo = true, app::close_app(a)), testing::ExitedWithCode(0), "^$");
}

// What a later start asks of the running program: the exact word counts.
TEST_F(WindowActions, InstanceRequests) {
    // A toggle hides only a window in front; a covered one comes forward.
    const struct {
        // Unlike tray events, requests must match exactly: "Quit" and "quit now" only show the
        // window. A toggle hides in one case alone, when the window is both shown and in front.
        const char* request;
        bool shown_before;
        bool in_front;
        std::vector<std::string> calls;
    } cases[] = {
        {"show", false, false, {"show"}},  {"show", true, true, {"show"}},     {"toggle", true, true, {"hide"}},
        {"toggle", true, false, {"show"}}, {"toggle", false, false, {"show"}}, {"toggle", false, true, {"show"}},
        {"Quit", false, false, {"show"}},  {"quit now", true, true, {"show"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request) + (c.shown_before ? " (shown" : " (hidden") +
                     (c.in_front ? ", in front)" : ")"));
        set_flag(c.shown_before);
        g_in_front = c.in_front;
        g_calls.clear();
        Ref request = str(c.request);
        Ref r(app::on_instance_request(request));
        EXPECT_EQ(g_calls, c.calls);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Ref quit = str("quit");
    // Only the exact word reaches the exit path, with the same order of host calls as a tray exit.
    EXPECT_EXIT((g_echo = true, value_release(app::on_instance_request(quit))), testing::ExitedWithCode(0), kClosed);
    Value* argv[1] = {quit};
    EXPECT_EXIT((g_echo = true, value_release(value_call(app::fn_on_instance_request, argv, 1))),
                testing::ExitedWithCode(0), kClosed);
}

TEST_F(WindowActions, Protocol) {
    Ref click = str("click");
    Ref args = str("[]");
    Ref yes(value_bool(true));
    struct Case {
        const char* name;  // the last function entered
        std::function<Value*()> call;
    } cases[] = {
        {"is_exit_action", [&] { return app::is_exit_action(click); }},
        {"hide_to_tray", [&] { return app::hide_to_tray(args); }},
        {"set_window_visible", [&] { return app::set_window_visible(yes); }},
        {"set_window_visible", [&] { return app::toggle_window_visible(); }},
        {"set_window_visible", [&] { return app::on_tray_click(click); }},
        {"set_window_visible",
         [&] {
             Value* argv[1] = {click};
             return value_call(app::fn_on_tray_click, argv, 1);
         }},
    };
    CallFrame* frame = call_frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One call is made before the readings, so that whatever the first call leaves behind is
        // not counted as growth.
        value_release(c.call());
        const int32_t depth = frame->depth.load();
        const int32_t tries = thread_state()->try_count;
        const int64_t live = runtime_live_values();
        // Four calls, an even number, bring a toggle back to the flag it had when the readings
        // were taken, so the count of live values can be compared directly.
        for (int i = 0; i < 4; ++i) value_release(c.call());
        EXPECT_EQ(runtime_live_values(), live);
        EXPECT_EQ(frame->depth.load(), depth);
        EXPECT_EQ(thread_state()->try_count, tries);
        // The frame keeps the name of the last function entered even after it returns, so a toggle
        // or a tray click ends with set_window_visible.
        EXPECT_STREQ(frame->function_name.load(), c.name);
        EXPECT_STREQ(frame->source_file.load(), "app/window_actions.cpp");
    }
}

TEST(WindowFunctionValues, CreatedAtTheirLines) {
    for (Value* fn : {app::fn_hide_to_tray, app::fn_close_app, app::fn_on_tray_click}) {
        Ref t(value_type_name(fn));
        EXPECT_EQ(text_of(t), "function");
    }
    // Clears the recorded position first, so the file and line checked below can only come from
    // init_function_values. The line is that of the last position it records.
    frame_set_line(nullptr, 0, nullptr);
    app::init_function_values();
    EXPECT_STREQ(call_frame()->source_file.load(), app::kMainSource);
    EXPECT_EQ(call_frame()->line.load(), 1129);
}

}  // namespace
