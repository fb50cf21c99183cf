// The process tests' commands for /bin/sh, and the fixture's checks: open
// file descriptors and unreaped children.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

#include "runtime/runtime.h"
#include "tests/runtime/process_commands.h"

namespace tarv_test {

namespace {

// The count includes the two dot entries and the descriptor opendir holds, so it is three too high
// each time; use it only to compare with another count. Gives -1 if the folder cannot be opened.
int open_fd_count() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

}  // namespace

// The text is printf's format, which turns \n into a line feed; a percent sign in it would start a
// directive.
std::string print_command(const std::string& escaped) { return "printf '" + escaped + "'"; }

std::string repeat_command(char letter, int count, const std::string& escaped) {
    // head supplies the zero bytes and tr turns each into the letter: 'x' and 3 give xxx.
    std::string cmd = "head -c " + std::to_string(count) + " /dev/zero | tr '\\0' " + letter;
    if (!escaped.empty()) cmd += "; " + print_command(escaped);
    return cmd;
}

std::string exit_command(int code) { return "exit " + std::to_string(code); }
std::string stderr_command(const std::string& word) { return "echo " + word + " 1>&2"; }
std::string missing_program_command() { return "/nonexistent/command/here 2>/dev/null"; }
std::string long_command() { return "sleep 30"; }
AbnormalEnd abnormal_end_command() { return {"kill -9 $$", -1, SIGKILL}; }

void Processes::SetUp() {
    live_ = runtime_live_values();
    resources_ = open_fd_count();
}

void Processes::TearDown() {
    EXPECT_EQ(runtime_live_values(), live_) << "Values leaked";
    EXPECT_EQ(open_fd_count(), resources_) << "file descriptors leaked";
    // No child of ours is left, running or unreaped.
    errno = 0;
    // A running child would give 0 here and an unreaped one its id; -1 with ECHILD means there is
    // none.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace tarv_test
