// Child processes on Windows, beyond what process_test.cpp runs on every
// platform: cmd.exe's own line ends, UTF-8 command lines, the exit status,
// what children inherit, a cancel that ends the whole tree, and captures
// that end with the program. The child is cmd.exe's own commands or
// tarv_child_tool.exe (tests/support), which prints, sleeps and reports as
// its arguments say.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "runtime/internal.h"
#include "runtime/runtime.h"
#include "tests/runtime/capture.h"
#include "tests/runtime/process_commands.h"
#include "tests/runtime/value_text.h"
#include "tests/support/beside_win32.h"
#include "text/utf16_win32.h"

namespace {

using tarv_test::Processes;
using tarv_test::take_text;

// "TOOL" followed by the words: a command line for cmd.exe.
std::string tool(const std::string& words) { return "\"" + program_beside_me("tarv_child_tool.exe") + "\" " + words; }

std::string capture(const std::string& command, ExecOutcome* outcome = nullptr) {
    Value* cmd = value_string_n(command.data(), command.size());
    std::string out = take_text(exec_capture_with(cmd, nullptr, outcome));
    value_release(cmd);
    return out;
}

int64_t status_of(const std::string& command) {
    Value* cmd = value_string_n(command.data(), command.size());
    Value* status = shell_system(cmd);
    EXPECT_EQ(status->type, VT_INT);
    const int64_t code = status->payload.i;
    value_release(status);
    value_release(cmd);
    return code;
}

// A fresh file name in the temporary folder.
std::string temp_dir() {
    wchar_t dir[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, dir);
    return wide_to_utf8(dir, n);
}

std::string temp_path(const char* hint) {
    static std::atomic<int> serial{0};
    return temp_dir() + "tarv-" + hint + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(serial.fetch_add(1));
}

std::string read_small_file(const std::string& path) {
    std::string out;
    if (FILE* f = _wfopen(utf8_to_wide(path).c_str(), L"rb")) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// The id of the test process that started this one (death tests run in a
// child), or our own.
std::string first_process_id() {
    char buf[32];
    const DWORD n = GetEnvironmentVariableA("TARV_TEST_FIRST_PROCESS", buf, sizeof buf);
    if (n > 0 && n < sizeof buf) return std::string(buf, n);
    const std::string mine = std::to_string(GetCurrentProcessId());
    SetEnvironmentVariableA("TARV_TEST_FIRST_PROCESS", mine.c_str());
    return mine;
}

void remove_file(const std::string& path) { DeleteFileW(utf8_to_wide(path).c_str()); }

// Waits (generously) for the process with this id to have ended.
bool process_ended(DWORD pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return true;
    const bool ended = WaitForSingleObject(h, 30000) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

// Waits until the file holds a process id; 0 if it never does.
DWORD wait_for_pid(const std::string& path) {
    for (int i = 0; i < 30000; ++i) {
        const DWORD pid = static_cast<DWORD>(std::atol(read_small_file(path).c_str()));
        if (pid > 0) return pid;
        Sleep(1);
    }
    return 0;
}

// The interpreter's own output ends its lines in CR LF too.
TEST_F(Processes, TheInterpretersLineEndsBecomeLineFeeds) { EXPECT_EQ(capture("echo a& echo b"), "a\nb\n"); }

TEST_F(Processes, CommandLinesReachTheChildAsUnicode) {
    EXPECT_EQ(capture(tool("args 中文 \"a b\" 🎉 é")), "[中文]\n[a b]\n[🎉]\n[é]\n");
}

TEST_F(Processes, SystemGivesTheInterpretersExitStatus) {
    EXPECT_EQ(status_of("exit 0"), 0);
    EXPECT_EQ(status_of("exit 3"), 3);
    EXPECT_EQ(status_of(tool("exit 7")), 7);
    EXPECT_NE(status_of("C:\\nonexistent\\command.exe 2>NUL"), 0);
}

TEST_F(Processes, ChildrenInheritOnlyStandardHandles) {
    // An inheritable handle of ours, as libraries leave them, on a file
    // with a name no other handle has.
    const std::string path = temp_path("inherit");
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE leaky = CreateFileW(utf8_to_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &sa,
                               CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(leaky, INVALID_HANDLE_VALUE);
    const std::string value = std::to_string(reinterpret_cast<uintptr_t>(leaky));
    const std::string name = path.substr(path.find_last_of('\\') + 1);

    const std::string seen = capture(tool("handle " + value + " text \\n stdin"));
    EXPECT_EQ(seen.find(name), std::string::npos) << seen;
    EXPECT_NE(seen.find("\neof"), std::string::npos) << "standard input: " << seen;

    const std::string listed_path = temp_path("inherit-status");
    EXPECT_EQ(status_of(tool("handle " + value) + " >\"" + listed_path + "\""), 0);
    const std::string listed = read_small_file(listed_path);
    remove_file(listed_path);
    EXPECT_FALSE(listed.empty());
    EXPECT_EQ(listed.find(name), std::string::npos) << listed;
    CloseHandle(leaky);
}

// ---------------------------------------------------------------------------
// Cancellable capture
// ---------------------------------------------------------------------------

using tarv_test::capture_cancellable;

TEST_F(Processes, CancelEndsTheWholeTreeOfALongCapture) {
    // The tool is the interpreter's child: the cancel must reach it too.
    const std::string pid_path = temp_path("pid");
    const std::string line = tool("text started pidfile \"" + pid_path + "\" sleep 30000") + " & echo never";
    Value* cmd = value_string(line.c_str());
    ExecCancel cancel;
    bool was_cancelled = false;
    std::atomic<DWORD> pid{0};
    std::thread canceller([&] {
        // The capture names its child once it runs; one that never starts
        // fails the checks below instead of keeping this thread for ever.
        for (int i = 0; i < 30000 && cancel.child.load() <= 0; ++i) Sleep(1);
        pid = wait_for_pid(pid_path);
        exec_cancel(&cancel);
    });
    const std::string out = take_text(capture_cancellable(cmd, &cancel, &was_cancelled));
    canceller.join();
    EXPECT_TRUE(was_cancelled);
    EXPECT_EQ(out.find("never"), std::string::npos) << out;
    ASSERT_NE(pid.load(), 0u);
    EXPECT_TRUE(process_ended(pid.load()));
    remove_file(pid_path);
    // A late cancel is harmless.
    exec_cancel(&cancel);
    value_release(cmd);
}

// The program ends while a capture runs on another thread: the capture's
// processes go with it, however the program ends. One death test per test:
// the death test's child process runs the test again from its start.
void expect_capture_ends_with_program(const char* name, bool terminated) {
    // Both processes name the file after the first one.
    const std::string shared = temp_dir() + "tarv-end-" + name + "-" + first_process_id() + ".txt";
    auto end_while_capturing = [&] {
        char arg0[] = "prog";
        char* argv[] = {arg0, nullptr};
        runtime_init(1, argv);
        const std::string line = tool("pidfile \"" + shared + "\" sleep 60000");
        std::thread([line] {
            Value* cmd = value_string(line.c_str());
            value_release(exec_capture(cmd));
        }).detach();
        wait_for_pid(shared);
        if (terminated) TerminateProcess(GetCurrentProcess(), 9);
        std::exit(0);
    };
    remove_file(shared);
    EXPECT_EXIT(end_while_capturing(), testing::ExitedWithCode(terminated ? 9 : 0), "");
    const DWORD pid = static_cast<DWORD>(std::atol(read_small_file(shared).c_str()));
    remove_file(shared);
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(process_ended(pid)) << "the capture's child " << pid << " outlived the program";
}

TEST(ProcessesEnd, RunningCapturesEndWhenTheProgramExits) { expect_capture_ends_with_program("exit", false); }

// As when the task manager ends it, or it crashes: nothing of ours runs.
TEST(ProcessesEnd, RunningCapturesEndWhenTheProgramIsTerminated) {
    expect_capture_ends_with_program("terminate", true);
}

}  // namespace
