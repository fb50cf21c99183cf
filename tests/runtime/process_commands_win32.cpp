// The process tests' commands for cmd.exe, most of them run by
// tarv_child_tool.exe (tests/support), which prints, sleeps and crashes as
// its arguments say; and the fixture's check of open handles.
#include <windows.h>

#include "runtime/runtime.h"
#include "tests/runtime/process_commands.h"
#include "tests/support/beside_win32.h"

namespace tarv_test {

namespace {

// "TOOL" followed by the words: a command line for cmd.exe.
std::string tool(const std::string& words) { return "\"" + program_beside_me("tarv_child_tool.exe") + "\" " + words; }

int64_t handle_count() {
    DWORD n = 0;
    GetProcessHandleCount(GetCurrentProcess(), &n);
    return n;
}

}  // namespace

std::string print_command(const std::string& escaped) { return tool("text " + escaped); }

std::string repeat_command(char letter, int count, const std::string& escaped) {
    std::string words = std::string("repeat ") + letter + " " + std::to_string(count);
    if (!escaped.empty()) words += " text " + escaped;
    return tool(words);
}

std::string exit_command(int code) { return "exit " + std::to_string(code); }
std::string stderr_command(const std::string& word) { return "echo " + word + " 1>&2"; }
std::string missing_program_command() { return "C:\\nonexistent\\command.exe 2>NUL"; }
std::string long_command() { return tool("sleep 30000"); }
// A crash shows as its exception code.
AbnormalEnd abnormal_end_command() { return {tool("crash"), static_cast<int>(0xC0000005u), 0}; }

void Processes::SetUp() {
    // The first start opens what every later one reuses.
    Value* cmd = value_string("exit 0");
    value_release(exec_capture(cmd));
    value_release(cmd);
    live_ = runtime_live_values();
    resources_ = handle_count();
}

void Processes::TearDown() {
    EXPECT_EQ(runtime_live_values(), live_) << "Values leaked";
    EXPECT_EQ(handle_count(), resources_) << "handles leaked";
}

}  // namespace tarv_test
