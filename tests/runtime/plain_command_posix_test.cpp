// The command lines started without /bin/sh: their words against the
// shell's own reading of the same lines, the lines left to the shell, and
// the starts that fail and go to the shell after all.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/plain_command_posix.h"
#include "runtime/runtime.h"
#include "tests/runtime/process_commands.h"
#include "tests/runtime/value_text.h"

namespace {

using tarv_test::Processes;
using tarv_test::take_text;

// Every argument after the format, as printf '<%s>' writes it.
const char kPrintArgs[] = "exec /usr/bin/printf '<%s>' ";

std::string bracketed(const std::vector<std::string>& words, size_t from) {
    std::string out;
    for (size_t i = from; i < words.size(); ++i) out += "<" + words[i] + ">";
    return out;
}

// What /bin/sh -c LINE writes (popen runs the line through the shell).
std::string shell_output(const std::string& line) {
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return "(popen failed)";
    std::string out;
    char chunk[256];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    pclose(pipe);
    return out;
}

TEST_F(Processes, PlainLinesSplitAsTheShellSplitsThem) {
    const char* const args[] = {
        "plain words here",
        "107,105,119,105 8000 12000 %2Fa user@host:path+x -rf --",
        "'single quoted' 'with  two\tblanks'",
        "'it'\\''s'",  // a quote inside a quoted word, as the program writes it
        "a'b'c'd e'f",
        "'' x ''",
        "'$HOME `id` \"q\" * ? [a] ~ #c ; | & < > ( ) { } ! ^ a=b \\'",
        "'line one\nline two'",
        "\\$x \\\"y\\\" a\\ b \\\\",
        "\t  spread\t\tout  \t",
        "'\xe6\x8a\xa5\xe5\x91\x8a' '\xc3\xa9t\xc3\xa9'",
    };
    for (const char* a : args) {
        const std::string line = kPrintArgs + std::string(a);
        std::vector<std::string> words;
        ASSERT_TRUE(tarv::plain_exec_words(line.c_str(), &words)) << line;
        ASSERT_GE(words.size(), 2u) << line;
        EXPECT_EQ(words[0], "/usr/bin/printf");
        EXPECT_EQ(words[1], "<%s>");
        const std::string by_shell = shell_output(line);
        EXPECT_EQ(bracketed(words, 2), by_shell) << line;
        // And started without the shell, the program writes the same.
        Value* cmd = value_string(line.c_str());
        EXPECT_EQ(take_text(exec_capture(cmd)), by_shell) << line;
        value_release(cmd);
    }
}

TEST(PlainCommand, LinesWithMoreThanWordsAreTheShells) {
    const char* const lines[] = {
        "exec /bin/echo $HOME",
        "exec /bin/echo `id`",
        "exec /bin/echo \"x\"",
        "exec /bin/echo *",
        "exec /bin/echo a?",
        "exec /bin/echo [ab]",
        "exec /bin/echo ~",
        "exec /bin/echo ~/x",
        "exec /bin/echo a #comment",
        "exec /bin/echo a; /bin/echo b",
        "exec /bin/echo a | /bin/cat",
        "exec /bin/echo a &",
        "exec /bin/echo a >/dev/null",
        "exec /bin/echo </dev/null",
        "exec /bin/echo 2>&1",
        "exec /bin/echo (a)",
        "exec /bin/echo {a,b}",
        "exec /bin/echo !",
        "exec /bin/echo a=b",
        "exec /bin/echo 'unended",
        "exec /bin/echo a\\",
        "exec /bin/echo a\\\nb",
        "exec /bin/echo a\nb",
        "exec /bin/echo \xe6\x8a\xa5",
        "/bin/echo a",         // not exec: a shell would wait for it
        "'exec' /bin/echo a",  // exec, but quoted
        "FOO=1 exec /bin/echo",
        "exec echo a",  // no path: a builtin, a function or PATH's
        "exec 'echo' a",
        "exec -a/x /bin/echo",  // an option of exec
        "exec",
        "",
        "  \t ",
    };
    for (const char* line : lines) {
        std::vector<std::string> words{"left over"};
        EXPECT_FALSE(tarv::plain_exec_words(line, &words)) << line;
        EXPECT_TRUE(words.empty()) << line;
    }
    std::vector<std::string> words;
    EXPECT_FALSE(tarv::plain_exec_words(nullptr, &words));
}

// A plain line whose program cannot be started ends as the shell ends it:
// 127 for no such program, 126 for one that may not be run, and a file
// without "#!" runs as a shell script.
TEST_F(Processes, PlainLinesThatCannotStartGoToTheShell) {
    char folder[] = "/tmp/plain_command_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string script = dir + "/script";
    const std::string unrunnable = dir + "/unrunnable";
    {
        std::ofstream(script) << "echo from the script \"$1\"\n";
        std::ofstream(unrunnable) << "#!/bin/sh\necho never\n";
    }
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    ASSERT_EQ(chmod(unrunnable.c_str(), 0644), 0);
    struct Case {
        std::string line;
        int exit_code;
        std::string out;
    };
    const Case cases[] = {
        {"exec '" + dir + "/missing' 'a'", 127, ""},
        {"exec '" + unrunnable + "'", 126, ""},
        {"exec '" + script + "' 'an argument'", 0, "from the script an argument\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        ASSERT_TRUE(tarv::plain_exec_words(c.line.c_str(), &words)) << c.line;
        Value* cmd = value_string(c.line.c_str());
        ExecOutcome outcome;
        EXPECT_EQ(take_text(exec_capture_with(cmd, nullptr, &outcome)), c.out) << c.line;
        EXPECT_TRUE(outcome.started) << c.line;
        EXPECT_EQ(outcome.exit_code, c.exit_code) << c.line;
        if (c.out.empty()) {  // shell_system's output is ours
            Value* status = shell_system(cmd);
            EXPECT_EQ(status->payload.i, c.exit_code << 8) << c.line;
            value_release(status);
        }
        value_release(cmd);
    }
    unlink(script.c_str());
    unlink(unrunnable.c_str());
    rmdir(folder);
}

}  // namespace
