// The search command lines: the query's bytes, and the quoting of the
// helper's words for /bin/sh and for cmd.exe (the helper's
// whole command line is tested per platform: command_line_posix_test.cpp,
// command_line_win32_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "app/search/search_command.h"
#include "test_support.h"

namespace {

using apptest::call_text;
using apptest::Ref;
using apptest::str;
using apptest::text_of;

TEST(SearchCommand, Utf8BytesCsv) {
    struct Case {
        std::string text, csv;
    } cases[] = {
        {"ab", "97,98"},
        {"\xc3\xa9", "195,169"},
        {"", ""},
        {"a'\"%", "97,39,34,37"},
        {"\xe4\xb8\xad \xff", "228,184,173,32,255"},
    };
    for (const Case& c : cases) EXPECT_EQ(call_text(app::utf8_bytes_csv, c.text), c.csv) << c.text;
    Ref number(value_int(42));
    Ref r(app::utf8_bytes_csv(number));
    EXPECT_EQ(text_of(r), "52,50");
}

}  // namespace
