// The helper's command lines on Windows: every word quoted for cmd.exe and
// the started program (cmd_quote), the helper found beside the program, and
// the words reaching a program through cmd.exe exactly as they were.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line/command_line.h"
#include "app/command_line/command_line_win32.h"
#include "app/page_calls/opening.h"
#include "app/page_calls/result_actions.h"
#include "app/search/search_command.h"
#include "app/update/update_check.h"
#include "protocol_checks.h"
#include "test_support.h"
#include "tests/support/beside_win32.h"
#include "text/utf16_win32.h"

namespace {

using apptest::call_text;
using apptest::Ref;
using apptest::str;
using apptest::text_of;

// The caret before each double quote keeps cmd.exe from entering its quoted state, so characters
// special to it need carets of their own, here the parentheses of (x86). The single quote means
// nothing to cmd.exe and stays bare in the path; in the query it is byte 39.
TEST(HelperCommandLine, SearchWordsQuotedForCmd) {
    Ref helper = str("C:\\Program Files (x86)\\it's\\tarvvovad-helper.exe");
    Ref scope = str("system");
    Ref query = str("a'b");
    Ref r(app::build_helper_search_command(helper, scope, query));
    EXPECT_EQ(text_of(r),
              "^\"C:\\Program Files ^(x86^)\\it's\\tarvvovad-helper.exe^\" ^\"search^\" ^\"system^\" ^\"97,39,98^\" "
              "^\"30000^\" ^\"12000^\"");
}

TEST(HelperCommandLine, HelperBesideTheProgram) {
    const std::string expected = program_beside_me("tarvvovad-helper.exe");
    Ref path(app::helper_program_path());
    EXPECT_EQ(text_of(path), expected);
    Ref desktop(app::desktop_helper_program_path());
    EXPECT_EQ(text_of(desktop), expected);  // one program does every job

    Ref scope = str("desktop");
    Ref query = str("ab");
    Ref command(app::build_search_command(scope, query));
    // The build folder is not known beforehand, so the program's word is quoted by the function
    // that the CmdQuote tests check against fixed text; the words after it are written out.
    Ref quoted(app::cmd_quote_program(path));
    EXPECT_EQ(text_of(command), text_of(quoted) + " ^\"search^\" ^\"desktop^\" ^\"97,98^\" ^\"8000^\" ^\"12000^\"");
}

TEST(HelperCommandLine, OpeningAndFetchingHandTheirTextAsOneWord) {
    // The short path needs no escapes, which leaves the expected lines to show the text's own. It
    // holds for the whole process until nullptr clears it at the end.
    app::set_desktop_helper_program_path_for_tests("C:\\t\\h.exe");
    Ref encoded = str("C%3A%5Ca%20b.txt");
    Ref open(app::open_path_command(encoded));
    // The percent form is not decoded on the way. Each % is put outside the quoted run with a
    // caret before it, so %3A becomes ^"^%^"3A: the run closes, the percent stands alone and a new
    // run opens.
    EXPECT_EQ(text_of(open), "^\"C:\\t\\h.exe^\" ^\"open^\" ^\"C^\"^%^\"3A^\"^%^\"5Ca^\"^%^\"20b.txt^\"");
    Ref url = str("https://x.example/?q=1&r=2");
    Ref open_url(app::open_url_command(url));
    // An unescaped & would end the command for cmd.exe and start a second one from the rest of the
    // URL.
    EXPECT_EQ(text_of(open_url), "^\"C:\\t\\h.exe^\" ^\"open-url^\" ^\"https://x.example/?q=1^&r=2^\"");
    Ref shown(app::show_in_folder_command(encoded));
    EXPECT_EQ(text_of(shown), "^\"C:\\t\\h.exe^\" ^\"show-in-folder^\" ^\"C^\"^%^\"3A^\"^%^\"5Ca^\"^%^\"20b.txt^\"");
    Ref seconds(value_int(12));
    Ref fetch(app::fetch_command(url, seconds));
    EXPECT_EQ(text_of(fetch), "^\"C:\\t\\h.exe^\" ^\"fetch^\" ^\"https://x.example/?q=1^&r=2^\" ^\"12^\"");
    app::set_desktop_helper_program_path_for_tests(nullptr);
}

// Through the real cmd.exe: the child tool prints each argument it got.
TEST(HelperCommandLine, WordsReachTheProgramThroughCmdUnchanged) {
    // Between them the words try what either reader could change: names of variables that cmd.exe
    // would expand, backslashes before a quote or at the end, cmd.exe's operators, characters
    // outside ASCII, and an empty word that must still arrive as an argument.
    const std::vector<std::string> words = {"a b",
                                            "it's \"q\"",
                                            "100%",
                                            "%PATH%",
                                            "%OS%x%OS%",
                                            "a\\",
                                            "a\\\"b",
                                            "x&y|z<>(^)!",
                                            "%2Fa%20b",
                                            "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8E\x89",  // 中文 🎉
                                            "",
                                            "C:\\Program Files (x86)\\"};
    Ref tool = str(program_beside_me("tarv_child_tool.exe"));
    Ref verb = str("args");
    std::vector<Ref> refs;
    for (const std::string& w : words) refs.push_back(str(w));
    std::string expected;
    // The brackets make an empty argument visible as [] and show blanks at the ends of a word.
    for (const std::string& w : words) expected += "[" + w + "]\n";
    // The list is written out by hand, so a word added above needs its own refs entry here;
    // otherwise the expected text holds a line that the tool was not asked to print.
    Ref command(app::helper_command(tool, {verb, refs[0], refs[1], refs[2], refs[3], refs[4], refs[5], refs[6], refs[7],
                                           refs[8], refs[9], refs[10], refs[11]}));
    Ref out(exec_capture(command));
    EXPECT_EQ(text_of(out), expected) << text_of(command);
}

// A program in a folder whose name cmd.exe would stumble over.
TEST(HelperCommandLine, ProgramPathThroughCmdUnchanged) {
    apptest::TempDir dir("program");
    // Here the program's own path is the hard part, so the tool is copied into the folder and run
    // from there. Without the copy the run below would fail for another reason, hence the ASSERT.
    const std::string folder = apptest::tricky_folder(dir.path());
    const std::string copy = folder + "\\tool.exe";
    ASSERT_TRUE(
        CopyFileW(utf8_to_wide(program_beside_me("tarv_child_tool.exe")).c_str(), utf8_to_wide(copy).c_str(), FALSE));
    Ref tool = str(copy);
    Ref verb = str("args");
    // The word would come back with the variable's value in place of %PATH% if cmd.exe expanded
    // it.
    Ref word = str("%PATH% it's");
    Ref command(app::helper_command(tool, {verb, word}));
    Ref out(exec_capture(command));
    EXPECT_EQ(text_of(out), "[%PATH% it's]\n") << text_of(command);
}

// What cmd.exe says when it cannot start the program.
TEST(HelperCommandLine, MissingProgramIsTold) {
    apptest::TempDir dir("missing");
    Ref program = str(apptest::missing_program(dir.path()));
    Ref verb = str("search");
    Ref command(app::helper_command(program, {verb}));
    ExecOutcome outcome;
    // cmd.exe itself starts, so the failure has to be read from the exit code it hands back, which
    // the outcome carries out of the call.
    Ref out(exec_capture_with(command, nullptr, &outcome));
    EXPECT_TRUE(app::program_not_started(outcome.exit_code)) << outcome.exit_code;
}

// cmd.exe and the started program both read the word back as it was (the
// Windows tests run such command lines through cmd.exe).
TEST(CmdQuote, OneWordForCmdAndTheProgram) {
    // cmd.exe removes the carets first, then the program applies its own backslash rules. For a\"b
    // the output ^"a\\\^"b^" becomes "a\\\"b", where two backslashes give one and the third keeps
    // the quote as text. A trailing backslash is doubled so that it does not swallow the closing
    // quote. Percents standing side by side share one gap between runs, as in %%20%. A line break
    // would end the command line, so it goes as %0A.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abc", "^\"abc^\""},
        {"", "^\"^\""},
        {"a b", "^\"a b^\""},
        {"it's \"q\"", "^\"it's \\^\"q\\^\"^\""},
        {"100%", "^\"100^\"^%"},
        {"%PATH%", "^%^\"PATH^\"^%"},
        {"%%20%", "^%^%^\"20^\"^%"},
        {"a\\", "^\"a\\\\^\""},
        {"a\\\"b", "^\"a\\\\\\^\"b^\""},
        {"x&y|z<>(^)!", "^\"x^&y^|z^<^>^(^^^)^!^\""},
        {"new\nline", "^\"new^\"^%^\"0Aline^\""},
        {"C:\\Program Files (x86)\\t\\", "^\"C:\\Program Files ^(x86^)\\t\\\\^\""},
    };
    for (const Case& c : cases) EXPECT_EQ(call_text(app::cmd_quote, c.in), c.out) << c.in;
    // A program's path: one quoted run (its own name ends at the next
    // quote, without escapes).
    EXPECT_EQ(call_text(app::cmd_quote_program, "C:\\Program Files (x86)\\a&b 100%\\p.exe"),
              "^\"C:\\Program Files ^(x86^)\\a^&b 100^%\\p.exe^\"");
}

// cmd.exe's quoting passes the checks of every application function.
TEST(CmdQuote, Protocol) {
    // The single quote, blank and percent give both functions something to handle, while the x
    // below needs no escape at all. The calls capture these values by reference, so the values
    // must outlive the checks.
    Ref query = str("it's 100%");
    apptest::expect_frames_try_stack_and_references({
        {"cmd_quote", "app/command_line_win32.cpp", [&] { return app::cmd_quote(query); }},
        {"cmd_quote_program", "app/command_line_win32.cpp", [&] { return app::cmd_quote_program(query); }},
    });
    Ref v = str("x");
    apptest::expect_leaves_name_themselves({
        {"cmd_quote", "app/command_line_win32.cpp", [&] { return app::cmd_quote(v); }},
        {"cmd_quote_program", "app/command_line_win32.cpp", [&] { return app::cmd_quote_program(v); }},
    });
}

}  // namespace
