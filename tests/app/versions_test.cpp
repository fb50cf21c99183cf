// Version texts: digits, numbers, first lines and character-code texts.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/update/versions.h"
#include "test_support.h"

namespace {

using apptest::Ref;
using apptest::str;
using apptest::text_of;

// Tables of input and expected result pin down how a version text is cleaned, decoded and turned
// into a number. Text functions go through call, which also checks that the result is a string;
// numbers go through number_of, which also checks for an integer. Normalizing combines the other
// steps: decoding is tried, and the first non-empty line serves when that gives nothing.
std::string call(Value* (*fn)(Value*), const std::string& arg) {
    Ref a = str(arg);
    Ref r(fn(a));
    EXPECT_TRUE(value_is_string(r));
    return text_of(r);
}

int64_t number_of(Value* v) {
    Ref r(app::version_number(v));
    EXPECT_TRUE(value_is_int(r));
    return value_as_i64(r);
}

int64_t number_of(const std::string& s) {
    Ref a = str(s);
    return number_of(a);
}

TEST(Versions, DigitsOnly) {
    EXPECT_EQ(call(app::digits_only, "2026-02-28 18:23:13"), "20260228182313");
    EXPECT_EQ(call(app::digits_only, "版本 V2 第3版"), "23");
    EXPECT_EQ(call(app::digits_only, "no digits"), "");
    EXPECT_EQ(call(app::digits_only, ""), "");
    // A number is accepted as well as a text, and its minus sign is dropped like any other
    // non-digit.
    Ref n(value_int(-705));
    Ref r(app::digits_only(n));
    EXPECT_EQ(text_of(r), "705");
}

TEST(Versions, VersionNumber) {
    struct Case {
        std::string text;
        int64_t number;
    } cases[] = {
        {"2026-02-28 18:23:13", 20260228182313},
        {"", 0},
        {"beta", 0},
        {"V1.2.3", 123},
        {"1.10", 110},
        {"2.0", 20},
        {"007", 7},
        {"12345678901234567890", INT64_MAX},
        {"999999999999999999999999", INT64_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(number_of(c.text), c.number) << c.text;
    // Versions compare by their joined digits, so 2.0 is 20 and falls below 1.10, which is 110.
    // Stamps of equal length keep their order.
    EXPECT_LT(number_of("2.0"), number_of("1.10"));
    Ref null_value(value_null());
    EXPECT_EQ(number_of(null_value), 0);
}

TEST(Versions, FirstNonEmptyLine) {
    struct Case {
        std::string text, line;
    } cases[] = {
        {"\r\r \n \r\n  V2 \nV3", "V2"},
        {"a\rb", "ab"},
        {"first\nsecond", "first"},
        {"\n\n", ""},
        {"", ""},
        {"\t x \t", "x"},
    };
    // A carriage return is removed and does not end a line, so "a\rb" gives "ab".
    for (const Case& c : cases) EXPECT_EQ(call(app::first_non_empty_line, c.text), c.line) << c.text;
}

TEST(Versions, DecodeAsciiCodesText) {
    struct Case {
        std::string text, decoded;
    } cases[] = {
        {"65 66 67 68 69 70", "ABCDEF"},
        {"65\n66\n67\n68\n69\n70", "ABCDEF"},
        {"65\r\n66\r\n67\r\n68\r\n69\r\n70\r\n", "ABCDEF"},
        {"65   66  67 68 69    70", "ABCDEF"},
        {"65 66 67 68 69", ""},
        {"65 66 67 68 69 0 70", "ABCDEF"},
        {"65 66 67 68 69 10", ""},
        {"65 66 67 68 69 300", ""},
        {"65 66 67 68 69 7x", ""},
        {"65 66 67 68 69 -1", ""},
        {"32 65 66 67 68 32", "ABCD"},
        {"65\t66\t67\t68\t69\t70", ""},
        {"", ""},
        {"   ", ""},
        {"0 0 0 0 0 0", ""},
        {"50 48 50 54 48 51 48 49", "20260301"},
    };
    // Five codes are too few and six are enough, counted before trimming: 32 65 66 67 68 32 gives
    // "ABCD". A zero among valid codes is skipped, and tabs do not separate codes.
    for (const Case& c : cases) EXPECT_EQ(call(app::decode_ascii_codes_text, c.text), c.decoded) << c.text;
}

TEST(Versions, NormalizeVersionText) {
    struct Case {
        std::string text, normal;
    } cases[] = {
        {"20260301120000\nnotes: faster search\n", "20260301120000"},
        {"65 66 67 68 69 70", "ABCDEF"},
        {"12 34", "12 34"},
        {"  \r\n\t ", ""},
        {"", ""},
        {"\n\n  v3 \r\nrest", "v3"},
    };
    for (const Case& c : cases) EXPECT_EQ(call(app::normalize_version_text, c.text), c.normal) << c.text;
}

}  // namespace
