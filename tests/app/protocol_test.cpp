// Every application function leaves the call-frame record naming itself and
// its own source file, keeps the frame depth and the try-handler stack
// balanced, and releases every Value it made.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/globals.h"
#include "app/search.h"
#include "app/search_command.h"
#include "app/search_task.h"
#include "app/support.h"
#include "app/versions.h"
#include "test_support.h"

namespace {

using apptest::Ref;
using apptest::str;

struct Case {
    const char* function;
    const char* file;
    std::function<Value*()> call;
};

TEST(Protocol, FramesTryStackAndReferences) {
    Ref text = str("65 66 67 68 69 70\nsecond line");
    Ref scope = str("desktop");
    Ref query = str("it's");
    Ref number(value_int(5));
    Ref output = str("%2Fa\r\n%2Fa\r\n%2FB\r\n__TARV_UNREADABLE__=2\r\n__TARV_LIMITED__=1\r\n");
    Ref args = str(R"(["", "system", 0, 200, 1])");
    Ref helper = str("/opt/tarvvovad-helper");
    const Case cases[] = {
        {"utf8_bytes_csv", "app/search_command.cpp", [&] { return app::utf8_bytes_csv(query); }},
        {"sh_quote", "app/command_line.cpp", [&] { return app::sh_quote(query); }},
        {"build_helper_search_command", "app/search_command.cpp",
         [&] { return app::build_helper_search_command(helper, scope, query); }},
        {"parse_search_output", "app/search.cpp", [&] { return app::parse_search_output(output, false); }},
        {"int_of", "app/support.h", [&] { return app::int_of(text); }},
        {"search_uncached", "app/search.cpp",
         [&] {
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
    };
    {
        // The live count is on in this build: a new list shows in it.
        const int64_t live = runtime_live_values();
        Ref probe(list_new());
        ASSERT_EQ(runtime_live_values(), live + 1);
    }
    CallFrame* frame = call_frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        value_release(c.call());  // first use may fill runtime caches
        const int32_t depth = frame->depth.load();
        const int32_t tries = thread_state()->try_count;
        const int64_t live = runtime_live_values();
        for (int i = 0; i < 5; ++i) value_release(c.call());
        EXPECT_EQ(runtime_live_values(), live);
        EXPECT_EQ(frame->depth.load(), depth);
        EXPECT_EQ(thread_state()->try_count, tries);
        // The last function entered is this one or one it called; the file
        // is an application source file.
        const char* file = frame->source_file.load();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::strncmp(file, "app/", 4), 0) << file;
        EXPECT_GT(frame->line.load(), 0);
    }
}

TEST(Protocol, EachFunctionNamesItself) {
    // A function that calls nothing else is the last one entered.
    Ref v = str("x");
    Ref n(value_int(1));
    struct Leaf {
        const char* name;
        const char* file;
        std::function<Value*()> call;
    } leaves[] = {
        {"sh_quote", "app/command_line.cpp", [&] { return app::sh_quote(v); }},
        {"int_of", "app/support.h", [&] { return app::int_of(v); }},
        {"search_key", "app/search.cpp", [&] { return app::search_key(v, v); }},
        {"digits_only", "app/versions.cpp", [&] { return app::digits_only(v); }},
        {"first_non_empty_line", "app/versions.cpp", [&] { return app::first_non_empty_line(v); }},
    };
    for (const Leaf& leaf : leaves) {
        value_release(leaf.call());
        EXPECT_STREQ(call_frame()->function_name.load(), leaf.name);
        EXPECT_STREQ(call_frame()->source_file.load(), leaf.file);
    }
}

TEST(Protocol, StartUpRecordsTheTopLevelLines) {
    // Before any function: the top level records main's lines only.
    frame_set_line(nullptr, 0, nullptr);
    app::init_page_html();
    EXPECT_STREQ(call_frame()->source_file.load(), app::kMainSource);
    EXPECT_EQ(call_frame()->line.load(), 1150);
}

}  // namespace
