// Child processes on every platform: output capture through the system's
// command interpreter, the outcome of a command and the cancellable
// capture. The commands come from the platform's process_commands_*.cpp;
// what only one platform does is in process_posix_test.cpp and
// process_win32_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "runtime/runtime.h"
#include "tests/runtime/capture.h"
#include "tests/runtime/process_commands.h"
#include "tests/runtime/value_text.h"

namespace {

using tarv_test::capture_cancellable;
using tarv_test::Processes;
using tarv_test::take_text;

// The null stands for the cancel, so nothing can cut this capture short; the caller's outcome, if
// given, is filled by the same call.
std::string capture(const std::string& command, ExecOutcome* outcome = nullptr) {
    Value* cmd = value_string_n(command.data(), command.size());
    std::string out = take_text(exec_capture_with(cmd, nullptr, outcome));
    value_release(cmd);
    return out;
}

// Only a CR LF pair shrinks to a line feed: a lone carriage return stays, and a last line without
// an end gains none. Error output is not captured.
TEST_F(Processes, CaptureReturnsOutputWithTextModeLineEnds) {
    struct Case {
        std::string cmd;
        std::string out;
    };
    const Case cases[] = {
        {tarv_test::print_command("a\\r\\nb\\r\\n"), "a\nb\n"},
        {tarv_test::print_command("one\\ntwo"), "one\ntwo"},
        {tarv_test::print_command("lone\\rcr\\r"), "lone\rcr\r"},
        {tarv_test::exit_command(0), ""},
        {tarv_test::stderr_command("to-stderr"), ""},
        {tarv_test::missing_program_command(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(capture(c.cmd), c.out) << c.cmd;
}

// The 4095 letters make the carriage return byte 4096 and the line feed byte 4097, so a reader
// taking 4096 bytes at a time sees the pair in two pieces and must still join them.
TEST_F(Processes, CaptureOfLongOutputWithoutLineFeeds) {
    EXPECT_EQ(capture(tarv_test::repeat_command('x', 10000)), std::string(10000, 'x'));
    // A carriage return and line feed split across read chunks.
    EXPECT_EQ(capture(tarv_test::repeat_command('y', 4095, "\\r\\nz")), std::string(4095, 'y') + "\nz");
}

TEST_F(Processes, OutcomeTellsHowTheCommandEnded) {
    const tarv_test::AbnormalEnd abnormal = tarv_test::abnormal_end_command();
    struct Case {
        std::string cmd;
        int exit_code;
        int signal;
    };
    // The last row differs by platform: -1 with SIGKILL from /bin/sh, the exception code with
    // signal 0 from cmd.exe.
    const Case cases[] = {
        {tarv_test::print_command("out"), 0, 0},
        {tarv_test::exit_command(3), 3, 0},
        {abnormal.command, abnormal.exit_code, abnormal.signal},
    };
    for (const Case& c : cases) {
        ExecOutcome outcome;
        capture(c.cmd, &outcome);
        EXPECT_TRUE(outcome.started) << c.cmd;
        EXPECT_FALSE(outcome.cancelled) << c.cmd;
        EXPECT_EQ(outcome.exit_code, c.exit_code) << c.cmd;
        EXPECT_EQ(outcome.signal, c.signal) << c.cmd;
    }
    // Not a command line: nothing is started.
    Value* l = list_new();
    ExecOutcome outcome;
    // Set to true beforehand, so the check below fails if the call leaves the outcome untouched.
    outcome.started = true;
    value_release(exec_capture_with(l, nullptr, &outcome));
    EXPECT_FALSE(outcome.started);
    value_release(l);
}

TEST_F(Processes, CancellableCaptureWithoutCancelActsLikeCapture) {
    const std::string line = tarv_test::repeat_command('q', 9000, "x\\r\\n");
    Value* cmd = value_string(line.c_str());
    ExecCancel cancel;
    // Starts as true for the same reason: only a capture that writes false passes.
    bool was_cancelled = true;
    EXPECT_EQ(take_text(capture_cancellable(cmd, &cancel, &was_cancelled)), std::string(9000, 'q') + "x\n");
    EXPECT_FALSE(was_cancelled);
    // Both the cancel and the flag may be null, and the same command value can be run again.
    EXPECT_EQ(take_text(capture_cancellable(cmd, nullptr, nullptr)), std::string(9000, 'q') + "x\n");
    value_release(cmd);
}

// The cancel may land before, during or after the start, and each round must end as cancelled. The
// command runs for half a minute, so it cannot finish first and hide a lost cancel.
TEST_F(Processes, CancelRacingTheStartIsSafe) {
    const std::string line = tarv_test::long_command();
    Value* cmd = value_string(line.c_str());
    for (int i = 0; i < 20; ++i) {
        // Each round needs a fresh one, since a cancel made before the start is remembered and
        // would stop the next capture too.
        ExecCancel cancel;
        bool was_cancelled = false;
        std::thread canceller([&cancel] { exec_cancel(&cancel); });
        Value* out = capture_cancellable(cmd, &cancel, &was_cancelled);
        // The thread holds a reference to this round's cancel, so it must end before the loop body
        // does.
        canceller.join();
        EXPECT_TRUE(was_cancelled);
        EXPECT_EQ(take_text(out), "");
    }
    value_release(cmd);
}

}  // namespace
