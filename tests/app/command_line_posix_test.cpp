// The helper's command lines on Linux: every word quoted for /bin/sh, the
// shell replaced by the helper (exec), the helper found beside the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/command_line/command_line.h"
#include "app/command_line/command_line_posix.h"
#include "app/page_calls/opening.h"
#include "app/page_calls/result_actions.h"
#include "app/search/search_command.h"
#include "app/update/update_check.h"
#include "protocol_checks.h"
#include "test_support.h"

namespace {

using apptest::call;
using apptest::call_text;
using apptest::Ref;
using apptest::str;
using apptest::text_of;

// The query travels as the decimal values of its UTF-8 bytes, so a'b becomes 97,39,98 and the two
// bytes of é become 195,169, and none of its own characters meet the shell. The scope is matched
// exactly: System and the empty scope both fall back to desktop. The first number follows the
// scope, 30000 for system and 8000 for desktop, while 12000 is the same in these rows.
TEST(HelperCommandLine, SearchWordsQuotedForTheShell) {
    struct Case {
        std::string scope, query, expected;
    } cases[] = {
        {"desktop", "ab", "exec '/opt/my tools/tarvvovad-helper' 'search' 'desktop' '97,98' '8000' '12000'"},
        {"system", "ab", "exec '/opt/my tools/tarvvovad-helper' 'search' 'system' '97,98' '30000' '12000'"},
        {"System", "a'b", "exec '/opt/my tools/tarvvovad-helper' 'search' 'desktop' '97,39,98' '8000' '12000'"},
        {"", "\xc3\xa9", "exec '/opt/my tools/tarvvovad-helper' 'search' 'desktop' '195,169' '8000' '12000'"},
    };
    Ref helper = str("/opt/my tools/tarvvovad-helper");
    for (const Case& c : cases) {
        Ref s = str(c.scope);
        Ref q = str(c.query);
        Ref r(app::build_helper_search_command(helper, s, q));
        EXPECT_EQ(text_of(r), c.expected) << c.scope << " " << c.query;
    }
    // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote is
    // added and the word opens again: it's becomes it'\''s.
    Ref odd = str("/tmp/it's/tarvvovad-helper");
    Ref s = str("desktop");
    Ref q = str("x");
    Ref r(app::build_helper_search_command(odd, s, q));
    EXPECT_EQ(text_of(r), "exec '/tmp/it'\\''s/tarvvovad-helper' 'search' 'desktop' '120' '8000' '12000'");
    // --walk: the helper is told to walk, whatever index there is.
    app::set_search_walks_always(true);
    // The switch holds for the whole process, so it is set back as soon as the command is built;
    // left on, it would add the walk word to commands built by later tests.
    Ref walked(app::build_helper_search_command(helper, str("system"), q));
    app::set_search_walks_always(false);
    EXPECT_EQ(text_of(walked), "exec '/opt/my tools/tarvvovad-helper' 'search' 'system' '120' '30000' '12000' 'walk'");
}

TEST(HelperCommandLine, HelperBesideTheProgram) {
    // The link leads to the running test program, so the expected path follows wherever the build
    // put it.
    const std::string expected =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/tarvvovad-helper";
    Ref path(app::helper_program_path());
    EXPECT_EQ(text_of(path), expected);

    Ref scope = str("system");
    Ref query = str("ab");
    Ref command(app::build_search_command(scope, query));
    EXPECT_EQ(text_of(command), "exec '" + expected + "' 'search' 'system' '97,98' '30000' '12000'");
}

TEST(HelperCommandLine, OpeningHandsTheTextToTheDesktopHelperAsOneWord) {
    // This path stands in for the whole process until nullptr clears it at the end of the test.
    // Its quote shows that the program's word is escaped as well as the text.
    app::set_desktop_helper_program_path_for_tests("/opt/it's/tarvvovad-desktop-helper");
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"/home/a/-rf b.txt", "exec '/opt/it'\\''s/tarvvovad-desktop-helper' 'open' '/home/a/-rf b.txt'"},
        {"%2Fa%20b\"c'd$(x)", "exec '/opt/it'\\''s/tarvvovad-desktop-helper' 'open' '%2Fa%20b\"c'\\''d$(x)'"},
    };
    // The text goes on as it came: %2F is not decoded here, and a leading dash stays inside the
    // quoted word.
    for (const Case& c : cases) EXPECT_EQ(call(app::open_path_command, c.text), c.expected) << c.text;
    EXPECT_EQ(call(app::show_in_folder_command, "-rf /"),
              "exec '/opt/it'\\''s/tarvvovad-desktop-helper' 'show-in-folder' '-rf /'");
    // The URL's last quote becomes '\'' and the word's closing quote follows it, hence three
    // quotes at the end.
    EXPECT_EQ(call(app::open_url_command, "https://x.example/?q='1'"),
              "exec '/opt/it'\\''s/tarvvovad-desktop-helper' 'open-url' 'https://x.example/?q='\\''1'\\'''");
    app::set_desktop_helper_program_path_for_tests(nullptr);
}

TEST(HelperCommandLine, FetchThroughTheDesktopHelper) {
    app::set_desktop_helper_program_path_for_tests("/opt/it's/tarvvovad-desktop-helper");
    Ref url = str("https://u.example/a b/?t=5");
    // The integer reaches the command as its decimal digits, quoted like the other words.
    Ref timeout(value_int(12));
    Ref command(app::fetch_command(url, timeout));
    EXPECT_EQ(text_of(command),
              "exec '/opt/it'\\''s/tarvvovad-desktop-helper' 'fetch' 'https://u.example/a b/?t=5' '12'");
    app::set_desktop_helper_program_path_for_tests(nullptr);
}

// An empty word must still give '' or the shell would drop the argument and move up the ones after
// it. Two quotes alone give an opening quote, '\'' twice and a closing quote, ten characters in
// all.
TEST(ShQuote, OneWordForTheShell) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abc", "'abc'"},
        {"", "''"},
        {"it's", "'it'\\''s'"},
        {"''", "''\\'''\\'''"},
        {"$(touch x) `y` \"z\" \\ ;|&", "'$(touch x) `y` \"z\" \\ ;|&'"},
        {"new\nline", "'new\nline'"},
    };
    for (const Case& c : cases) EXPECT_EQ(call_text(app::sh_quote, c.in), c.out) << c.in;
}

// The shell's quoting passes the checks of every application function.
TEST(ShQuote, Protocol) {
    Ref query = str("it's");
    apptest::expect_frames_try_stack_and_references({
        {"sh_quote", "app/command_line_posix.cpp", [&] { return app::sh_quote(query); }},
    });
    Ref v = str("x");
    apptest::expect_leaves_name_themselves({
        {"sh_quote", "app/command_line_posix.cpp", [&] { return app::sh_quote(v); }},
    });
}

}  // namespace
