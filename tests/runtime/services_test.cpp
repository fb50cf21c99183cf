// The built-in services that need no child process (sleep, clock, exit,
// start-up), and what every platform's process services do alike with
// arguments that are not command lines. Running commands is tested per
// platform: process_posix_test.cpp, process_win32_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "runtime/internal.h"
#include "runtime/runtime.h"
#include "tests/runtime/value_text.h"

namespace {

using tarv_test::take_text;

using Services = tarv_test::NoLeakedValues;

TEST_F(Services, CaptureOfNonStringRunsNothing) {
    Value* l = list_new();
    for (Value* v : {value_int(1), l, value_null(), static_cast<Value*>(nullptr)}) {
        EXPECT_EQ(take_text(exec_capture(v)), "");
        Value* status = shell_system(v);
        EXPECT_EQ(status->payload.i, -1);
        value_release(status);
    }
    value_release(l);
}

TEST_F(Services, CancelBeforeStartRunsNothing) {
    Value* cmd = value_string("echo should-not-run");
    ExecCancel cancel;
    exec_cancel(&cancel);
    ExecOutcome outcome;
    EXPECT_EQ(take_text(exec_capture_with(cmd, &cancel, &outcome)), "");
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.started);
    value_release(cmd);

    Value* l = list_new();
    ExecCancel other;
    outcome.started = true;
    outcome.cancelled = true;
    EXPECT_EQ(take_text(exec_capture_with(l, &other, &outcome)), "");
    EXPECT_FALSE(outcome.started);
    EXPECT_FALSE(outcome.cancelled);
    value_release(l);
}

TEST_F(Services, SleepIgnoresNonPositiveAndNonNumericDurations) {
    // These return at once; a hang here would fail the test by its timeout.
    Value* l = list_new();
    Value* neg = value_int(-5);
    Value* text = value_string("0");
    for (Value* d : {value_int(0), neg, l, value_null(), text, static_cast<Value*>(nullptr)}) {
        sleep_ms(d);
    }
    Value* one = value_float(1.9);  // truncated to 1 ms
    sleep_ms(one);
    value_release(one);
    value_release(l);
    value_release(neg);
    value_release(text);
    SUCCEED();
}

TEST_F(Services, ClockReadsMillisecondsSinceTheEpoch) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    using std::chrono::system_clock;
    const int64_t lo = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    Value* now = time_now_ms();
    const int64_t hi = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    ASSERT_EQ(now->type, VT_INT);
    EXPECT_GE(now->payload.i, lo);
    EXPECT_LE(now->payload.i, hi);
    EXPECT_GT(now->payload.i, int64_t{1000000000000});  // later than 2001-09-09
    value_release(now);
}

TEST(ServicesExit, ExitStatusIsConvertedAndTruncated) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        Value* (*make)();
        int code;
    };
    const Case cases[] = {
        {[] { return value_int(7); }, 7},
        {[] { return value_float(2.9); }, 2},
        {[] { return value_string("3"); }, 3},
        {[] { return value_bool(true); }, 1},
        {[] { return list_new(); }, 0},
        {[] { return static_cast<Value*>(nullptr); }, 0},
        {[] { return value_int((int64_t{1} << 32) + 4); }, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(runtime_exit(c.make()), testing::ExitedWithCode(c.code), "");
    }
}

TEST(ServicesInit, InitRunsOnceAndSetsUpTheStatics) {
    char arg0[] = "prog";
    char* argv[] = {arg0, nullptr};
    runtime_init(1, argv);
    runtime_init(1, argv);
    EXPECT_EQ(value_int(255)->refcount.load(), kImmortalRefcount);
    EXPECT_EQ(value_bool(true)->payload.b, 1);
}

}  // namespace
