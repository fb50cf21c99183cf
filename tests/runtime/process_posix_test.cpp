// Child processes on Linux, beyond what process_test.cpp runs on every
// platform: the raw wait status, a cancel that ends the shell's process
// group, what children inherit, and captures that end with the program.
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "runtime/internal.h"
#include "runtime/runtime.h"
#include "tests/runtime/capture.h"
#include "tests/runtime/process_commands.h"
#include "tests/runtime/value_text.h"

namespace {

using tarv_test::Processes;
using tarv_test::take_text;

TEST_F(Processes, SystemGivesTheRawWaitStatus) {
    struct Case {
        const char* cmd;
        int exit_code;
    };
    const Case cases[] = {{"true", 0}, {"exit 3", 3}, {"false", 1}};
    for (const Case& c : cases) {
        Value* cmd = value_string(c.cmd);
        Value* status = shell_system(cmd);
        ASSERT_EQ(status->type, VT_INT);
        EXPECT_EQ(status->payload.i == 0, c.exit_code == 0) << c.cmd;
        EXPECT_TRUE(WIFEXITED(static_cast<int>(status->payload.i)));
        EXPECT_EQ(WEXITSTATUS(static_cast<int>(status->payload.i)), c.exit_code) << c.cmd;
        value_release(status);
        value_release(cmd);
    }
}

// ---------------------------------------------------------------------------
// Cancellable capture
// ---------------------------------------------------------------------------

using tarv_test::capture_cancellable;

TEST_F(Processes, CancelEndsALongCaptureAndLeavesNoChild) {
    Value* cmd = value_string("echo started; sleep 30; echo never");
    ExecCancel cancel;
    bool was_cancelled = false;
    std::atomic<pid_t> group{0};
    std::thread canceller([&] {
        pid_t g;
        while ((g = static_cast<pid_t>(cancel.child.load())) <= 0) std::this_thread::yield();
        group = g;
        exec_cancel(&cancel);
    });
    const std::string out = take_text(capture_cancellable(cmd, &cancel, &was_cancelled));
    canceller.join();
    EXPECT_TRUE(was_cancelled);
    EXPECT_EQ(out.find("never"), std::string::npos);
    // The shell was our child; it has been reaped.
    errno = 0;
    EXPECT_EQ(waitpid(group.load(), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // A late cancel is harmless.
    exec_cancel(&cancel);
    value_release(cmd);
}

// The descriptor numbers a listing of /proc/PID/fd printed, one per line.
std::vector<int> fd_numbers(const std::string& listing) {
    std::vector<int> out;
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        if (end == std::string::npos) end = listing.size();
        const std::string word = listing.substr(at, end - at);
        if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) out.push_back(std::stoi(word));
        at = end + 1;
    }
    return out;
}

TEST_F(Processes, ChildrenInheritOnlyStandardDescriptors) {
    // A descriptor of ours without close-on-exec, as GUI libraries leave
    // them. (The shell may hold descriptors of its own for a moment, such
    // as a saved copy of its output; those are not ours.)
    constexpr int kLeaky = 47;
    ASSERT_EQ(dup2(2, kLeaky), kLeaky);
    // ls, a child of the shell, lists the shell's descriptors.
    Value* cmd = value_string("ls /proc/$$/fd; readlink /proc/$$/fd/0");
    const std::string captured = take_text(exec_capture(cmd));
    value_release(cmd);
    const std::vector<int> in_capture = fd_numbers(captured);
    EXPECT_EQ(std::count(in_capture.begin(), in_capture.end(), kLeaky), 0) << captured;
    EXPECT_EQ(std::count(in_capture.begin(), in_capture.end(), 1), 1) << captured;
    EXPECT_NE(captured.find("/dev/null\n"), std::string::npos) << "standard input: " << captured;

    char path[] = "/tmp/tarv-fds-XXXXXX";
    const int out = mkstemp(path);
    ASSERT_GE(out, 0);
    close(out);
    cmd = value_string((std::string("ls /proc/$$/fd >") + path).c_str());
    Value* status = shell_system(cmd);
    EXPECT_EQ(status->payload.i, 0);
    value_release(status);
    value_release(cmd);
    std::string listed;
    if (FILE* f = std::fopen(path, "r")) {
        char line[64];
        while (std::fgets(line, sizeof line, f)) listed += line;
        std::fclose(f);
    }
    unlink(path);
    const std::vector<int> in_status = fd_numbers(listed);
    EXPECT_EQ(std::count(in_status.begin(), in_status.end(), kLeaky), 0) << listed;
    EXPECT_EQ(std::count(in_status.begin(), in_status.end(), 2), 1) << listed;
    close(kLeaky);
}

// No such process, or a zombie.
bool process_ended(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return true;
    char state = '?';
    const bool read = std::fscanf(f, "%*d (%*[^)]) %c", &state) == 1;
    std::fclose(f);
    return read && state == 'Z';
}

// The program ends while a capture runs on another thread: the capture's
// process group goes with it, however the program ends.
TEST(ServicesEnd, RunningCapturesEndWithTheProgram) {
    // A forked child runs only the statement (no re-run of the checks).
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char* name;
        int signal;  // 0: a normal exit with status 0
    };
    const Case cases[] = {{"exit", 0}, {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const Case& c : cases) {
        // The death test runs in a child of this process: both name the
        // file after this process.
        const std::string path = "/tmp/tarv-child-" + std::to_string(getpid()) + "-" + c.name;
        unlink(path.c_str());
        auto end_while_capturing = [&] {
            const std::string mine = "/tmp/tarv-child-" + std::to_string(getppid()) + "-" + c.name;
            const std::string script = "echo $$ >" + mine + "; exec sleep 60";
            // A test run started in the background inherits SIGINT ignored,
            // and an ignored signal is left alone; and runtime_init may have
            // run in this process already, under that disposition.
            if (c.signal) signal(c.signal, SIG_DFL);
            char arg0[] = "prog";
            char* argv[] = {arg0, nullptr};
            runtime_init(1, argv);
            process_services_init();
            // The command stays reachable from here: the program ends while
            // the capture holds it, which a leak checker would report.
            static Value* cmd = nullptr;
            cmd = value_string(script.c_str());
            std::thread([] { value_release(exec_capture(cmd)); }).detach();
            // Wait until the child has written its id.
            for (int i = 0; i < 5000; ++i) {
                FILE* f = std::fopen(mine.c_str(), "r");
                long pid = 0;
                const bool seen = f && std::fscanf(f, "%ld", &pid) == 1 && pid > 0;
                if (f) std::fclose(f);
                if (seen) break;
                usleep(1000);
            }
            if (c.signal) raise(c.signal);
            std::exit(0);
        };
        if (c.signal) {
            EXPECT_EXIT(end_while_capturing(), testing::KilledBySignal(c.signal), "") << c.name;
        } else {
            EXPECT_EXIT(end_while_capturing(), testing::ExitedWithCode(0), "") << c.name;
        }
        FILE* f = std::fopen(path.c_str(), "r");
        long pid = 0;
        ASSERT_TRUE(f && std::fscanf(f, "%ld", &pid) == 1 && pid > 0) << c.name;
        std::fclose(f);
        unlink(path.c_str());
        // The killed child is left to whoever reaps orphans here, maybe not
        // at once: a zombie counts as ended.
        bool gone = false;
        for (int i = 0; i < 2000 && !gone; ++i) {
            gone = process_ended(static_cast<pid_t>(pid));
            if (!gone) usleep(1000);
        }
        EXPECT_TRUE(gone) << c.name << ": the capture's child " << pid << " outlived the program";
        if (!gone) kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

}  // namespace
