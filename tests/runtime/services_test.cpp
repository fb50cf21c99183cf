// The built-in services that need no child process (sleep, clock, exit,
// start-up), and what every platform's process services do alike with
// arguments that are not command lines. Running commands is tested in
// process_test.cpp and, per platform, process_posix_test.cpp and
// process_win32_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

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

// Durations that are not positive whole milliseconds return at once. Each
// one, read the wrong way (as unsigned, as a payload that is not a number),
// would sleep for hours; so the calls run on a thread of their own, and the
// test waits for them far longer than they could take when right, yet far
// shorter than any wrong reading sleeps. A loaded machine cannot make this
// fail, and a regression fails it by name instead of by the test's timeout.
TEST_F(Services, SleepIgnoresNonPositiveAndNonNumericDurations) {
    std::vector<Value*> durations = {
        value_int(0),
        value_int(-5),
        value_int(INT64_MIN),
        value_float(-3600000.0),
        value_float(0.9),  // truncated to 0
        value_string("0"),
        value_string("-3600000"),
        value_bool(false),
        list_new(),
        dict_new(),
        value_null(),
        nullptr,
    };
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    std::thread caller([&durations, &returned] {
        for (Value* d : durations) sleep_ms(d);
        returned.set_value();
    });
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        caller.detach();  // asleep for hours; the process ends without it
        FAIL() << "sleep_ms slept for a duration it should ignore";
    }
    caller.join();
    for (Value* d : durations) {
        if (d) value_release(d);
    }
}

// Positive durations do sleep, for at least the whole milliseconds given
// (a numeric text counts as its number); only a lower bound is checked.
TEST_F(Services, SleepLastsAtLeastAPositiveDuration) {
    using Clock = std::chrono::steady_clock;
    const char* const names[] = {"30", "30.9", "\"30\""};
    Value* const durations[] = {value_int(30), value_float(30.9), value_string("30")};
    for (int i = 0; i < 3; ++i) {
        const Clock::time_point start = Clock::now();
        sleep_ms(durations[i]);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30)) << "sleep_ms(" << names[i] << ")";
        value_release(durations[i]);
    }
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
