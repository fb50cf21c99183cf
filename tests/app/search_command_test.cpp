// The search command lines: the query's bytes, and the quoting of the
// helper's words for /bin/sh and for cmd.exe (the helper's
// whole command line is tested per platform: command_line_posix_test.cpp,
// command_line_win32_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "app/search_command.h"
#include "test_support.h"

namespace {

using apptest::Ref;
using apptest::str;
using apptest::text_of;

std::string call1(Value* (*fn)(Value*), const std::string& arg) {
    Ref a = str(arg);
    Ref r(fn(a));
    EXPECT_TRUE(value_is_string(r));
    return text_of(r);
}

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
    for (const Case& c : cases) EXPECT_EQ(call1(app::utf8_bytes_csv, c.text), c.csv) << c.text;
    Ref number(value_int(42));
    Ref r(app::utf8_bytes_csv(number));
    EXPECT_EQ(text_of(r), "52,50");
}

TEST(SearchCommand, ShQuote) {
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
    for (const Case& c : cases) EXPECT_EQ(call1(app::sh_quote, c.in), c.out) << c.in;
}

// cmd.exe and the started program both read the word back as it was (the
// Windows tests run such command lines through cmd.exe).
TEST(SearchCommand, CmdQuote) {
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
    for (const Case& c : cases) EXPECT_EQ(call1(app::cmd_quote, c.in), c.out) << c.in;
    // A program's path: one quoted run (its own name ends at the next
    // quote, without escapes).
    EXPECT_EQ(call1(app::cmd_quote_program, "C:\\Program Files (x86)\\a&b 100%\\p.exe"),
              "^\"C:\\Program Files ^(x86^)\\a^&b 100^%\\p.exe^\"");
}

}  // namespace
