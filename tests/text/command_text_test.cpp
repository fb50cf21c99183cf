// The desktop helper's text handling: what open makes of its TEXT, which
// addresses may reach the browser, and how a fetched body becomes text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/blank.h"
#include "text/command_text.h"
#include "text/percent.h"

using namespace tarv_text;

// Decoding is all or nothing. 100%.txt has no hex digits after its percent sign and stays as
// typed, while 100%25.txt decodes to that same name, so two different texts can lead to one path.
TEST(DesktopText, OpenTextIsTrimmedThenDecodedOrKeptAsItIs) {
    struct Case {
        std::string text, path;
    } cases[] = {
        {" \t/home/a/%E6%8A%A5%E5%91%8A.txt\r\n", "/home/a/\xE6\x8A\xA5\xE5\x91\x8A.txt"},
        {"%2Fhome%2Fa%2Fb%20c", "/home/a/b c"},
        {"/d/%41.txt", "/d/A.txt"},      // a plain name that happens to decode
        {"/d/100%.txt", "/d/100%.txt"},  // does not decode: kept
        {"/d/100%25.txt", "/d/100%.txt"},
        {"/d/%ff%FE", "/d/\xFF\xFE"},  // bytes that are not UTF-8 come back exactly
        {"/d/%0A%22%27", "/d/\n\"'"},
        {"/d/a%2", "/d/a%2"},        // cut short at the end
        {"/d/%zz%41", "/d/%zz%41"},  // one bad escape keeps the whole text
        {"  ", ""},
        {"-rf", "-rf"},
    };
    for (const Case& c : cases) EXPECT_EQ(path_from_open_text(c.text), c.path) << c.text;
}

// Failure is nullopt and not an empty string, since an empty input decodes successfully to an
// empty one. The decoded NUL is built with a count, because a plain "\0" literal would convert to
// an empty string.
TEST(DesktopText, PercentDecodeReportsFailure) {
    EXPECT_EQ(percent_decode(""), std::optional<std::string>(""));
    EXPECT_EQ(percent_decode("%"), std::nullopt);
    EXPECT_EQ(percent_decode("a%4"), std::nullopt);
    EXPECT_EQ(percent_decode("%4g"), std::nullopt);
    EXPECT_EQ(percent_decode("%00"), std::optional<std::string>(std::string(1, '\0')));
}

// The scheme comes back in lower case however it was typed, and empty for anything else. It needs
// the full "://", but nothing has to follow it, and a leading space is not trimmed away.
TEST(DesktopText, OnlyHttpAndHttpsAddressesAreWebAddresses) {
    struct Case {
        const char* text;
        const char* scheme;
    } cases[] = {
        {"http://example.org/", "http"},
        {"HTTP://Example.org/a%20b", "http"},
        {"hTtPs://x", "https"},
        {"https://", "https"},
        {"http:/x", ""},
        {"https:x", ""},
        {"httpx://x", ""},
        {" http://x", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"/usr/bin/xterm", ""},
        {"", ""},
        {"ftp://x", ""},
        {"http", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(web_scheme(c.text), c.scheme) << c.text;
        // The expected answer is derived from the scheme column, so the two functions are held to
        // agree on each text.
        EXPECT_EQ(is_web_address(c.text), *c.scheme != '\0') << c.text;
    }
}

TEST(DesktopText, BodyBecomesUtf8Text) {
    EXPECT_EQ(body_text("\xEF\xBB\xBF{\"version\":\"1.2\"}"), "{\"version\":\"1.2\"}");
    EXPECT_EQ(body_text("\xEF\xBB\xBF\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");                    // only the first mark is one
    EXPECT_EQ(body_text("\xE7\x89\x88\xE6\x9C\xAC 2.0"), "\xE7\x89\x88\xE6\x9C\xAC 2.0");  // 版本
    // The literal is split because a hex escape takes in every hex digit after it, and b is one.
    // The stray byte becomes U+FFFD, written EF BF BD.
    EXPECT_EQ(body_text("a\xFF"
                        "b"),
              "a\xEF\xBF\xBD"
              "b");
    // The length 3 is given so that the string keeps its NUL, which is also replaced by U+FFFD.
    EXPECT_EQ(body_text(std::string("a\0b", 3)),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(body_text(""), "");
}

// Blank goes beyond ASCII: the escapes are U+3000, U+00A0 with U+0085, and U+2028.
TEST(DesktopText, BlankMeansOnlyWhiteSpace) {
    for (const char* blank : {"", " \t\r\n\v\f", "\xE3\x80\x80", "\xC2\xA0\xC2\x85", "\xE2\x80\xA8"}) {
        EXPECT_TRUE(is_blank(blank)) << blank;
    }
    // A replacement character or a byte that is not UTF-8 counts as content.
    for (const char* text : {"x", " 1 ", "\xE7\x89\x88", "\xEF\xBF\xBD", "\xFF"}) {
        EXPECT_FALSE(is_blank(text)) << text;
    }
}

// The whole argument must be a finite number above zero, so 5s falls back instead of being read as
// 5. Large values are capped: 1e9 becomes 86400, one day.
TEST(DesktopText, FetchTimeoutFallsBackToTenSeconds) {
    struct Case {
        const char* arg;
        double seconds;
    } cases[] = {
        {"12", 12}, {"1.5", 1.5}, {"0", 10},   {"-3", 10},     {"", 10},      {"abc", 10},
        {"5s", 10}, {"nan", 10},  {"inf", 10}, {"1e9", 86400}, {nullptr, 10},
    };
    // A null char pointer must not be streamed, so the message names it instead.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(fetch_timeout_seconds(c.arg), c.seconds) << (c.arg ? c.arg : "null");
}
