// Every application function leaves the call-frame record naming itself and
// its own source file, keeps the frame depth and the try-handler stack
// balanced, and releases every Value it made.
#include <gtest/gtest.h>

#include <string>

#include "app/program/globals.h"
#include "app/search/search.h"
#include "app/search/search_command.h"
#include "app/search/search_task.h"
#include "app/support.h"
#include "app/update/versions.h"
#include "protocol_checks.h"
#include "test_support.h"

namespace {

using apptest::Ref;
using apptest::str;

// Runs application functions through the shared call-frame checks, then tests what the top level
// records by itself. The first table's calls run once to warm up and five more times under
// measurement, so a Value leaked by one call shows as five. The arguments are built once, and the
// lambdas capture them by reference, so they must outlive the check. Functions that enter no other
// one also appear in a second table that compares the recorded name and file exactly.
TEST(Protocol, FramesTryStackAndReferences) {
    Ref text = str("65 66 67 68 69 70\nsecond line");
    Ref scope = str("desktop");
    Ref query = str("it's");
    Ref number(value_int(5));
    // The repeated %2Fa takes the parser through its handling of duplicates, where a Value left
    // unreleased would raise the live count.
    Ref output = str("%2Fa\r\n%2Fa\r\n%2FB\r\n__TARV_UNREADABLE__=2\r\n__TARV_LIMITED__=1\r\n");
    Ref args = str(R"(["", "system", 0, 200, 1])");
    Ref helper = str("/opt/tarvvovad-helper");
    apptest::expect_frames_try_stack_and_references({
        {"utf8_bytes_csv", "app/search_command.cpp", [&] { return app::utf8_bytes_csv(query); }},
        {"build_helper_search_command", "app/search_command.cpp",
         [&] { return app::build_helper_search_command(helper, scope, query); }},
        {"parse_search_output", "app/search.cpp", [&] { return app::parse_search_output(output, false); }},
        {"int_of", "app/support.h", [&] { return app::int_of(text); }},
        {"search_uncached", "app/search.cpp",
         [&] {
             // A blank query is answered without starting the helper, so this case needs no helper
             // program.
             Ref blank = str("   ");
             return app::search_uncached(blank, scope);
         }},
        {"search_key", "app/search.cpp", [&] { return app::search_key(query, scope); }},
        {"pending_payload", "app/search_task.cpp", [&] { return app::pending_payload(scope, number); }},
        {"search_files_handler", "app/search_task.cpp", [&] { return app::search_files_handler(args); }},
        {"digits_only", "app/versions.cpp", [&] { return app::digits_only(text); }},
        {"version_number", "app/versions.cpp", [&] { return app::version_number(text); }},
        {"first_non_empty_line", "app/versions.cpp", [&] { return app::first_non_empty_line(text); }},
        {"decode_ascii_codes_text", "app/versions.cpp", [&] { return app::decode_ascii_codes_text(text); }},
        {"normalize_version_text", "app/versions.cpp", [&] { return app::normalize_version_text(text); }},
    });
}

// A row belongs here only while its function enters no other recorded function; a callee would
// leave its own name in the record.
TEST(Protocol, EachFunctionNamesItself) {
    Ref v = str("x");
    apptest::expect_leaves_name_themselves({
        {"int_of", "app/support.h", [&] { return app::int_of(v); }},
        {"search_key", "app/search.cpp", [&] { return app::search_key(v, v); }},
        {"digits_only", "app/versions.cpp", [&] { return app::digits_only(v); }},
        {"first_non_empty_line", "app/versions.cpp", [&] { return app::first_non_empty_line(v); }},
    });
}

TEST(Protocol, StartUpRecordsTheTopLevelLines) {
    // Before any function: the top level records main's lines only.
    frame_set_line(nullptr, 0, nullptr);
    // With the record cleared just before, the file and line checked below can come only from this
    // call, not from an earlier test.
    app::init_page_html();
    EXPECT_STREQ(call_frame()->source_file.load(), app::kMainSource);
    EXPECT_EQ(call_frame()->line.load(), 1150);
}

}  // namespace
