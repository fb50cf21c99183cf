// What the process tests of every platform share: commands for the system's
// command interpreter (/bin/sh on Linux, cmd.exe on Windows), made by the
// platform's file (process_commands_posix.cpp, process_commands_win32.cpp),
// and the fixture that checks a test leaves nothing of its own behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tarv_test {

// Writes `escaped` to standard output, where the two characters \n and \r
// stand for a line feed and a carriage return. No spaces or quotes.
std::string print_command(const std::string& escaped);
// Writes `count` times `letter`, then `escaped` as print_command does.
std::string repeat_command(char letter, int count, const std::string& escaped = "");
// Ends with this exit status.
std::string exit_command(int code);
// Writes `word` to standard error only.
std::string stderr_command(const std::string& word);
// Runs a program that does not exist (the interpreter's complaint dropped).
std::string missing_program_command();
// Runs for half a minute unless cut short.
std::string long_command();

// A command that ends abnormally, and how its outcome tells it.
struct AbnormalEnd {
    std::string command;
    int exit_code;
    int signal;
};
AbnormalEnd abnormal_end_command();

// Each test ends with as many live Values and open descriptors (Linux) or
// handles (Windows) as it began with, and no child of the test's left.
class Processes : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    int64_t live_ = 0;
    int64_t resources_ = 0;
};

}  // namespace tarv_test
