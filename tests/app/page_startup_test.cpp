// What the page learns at start-up: the JSON the program writes into the
// page's start-up element, and the page with that element filled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program/page_startup.h"
#include "test_support.h"

#if TARV_HAVE_PAGE
#include "page/page_html.h"
#endif

namespace {

using apptest::member;
using apptest::Ref;
using apptest::str;
using apptest::text_of;
using apptest::texts_of;

// Follows the start-up data from bytes to page: a version and folder list become JSON, the JSON
// replaces the `{}` in this element, and the page's script parses it back. The element is matched
// as exact text, so another attribute order or an added space in the page's HTML would make the
// lookups below miss it.
constexpr const char* kEmpty = "<script id=\"tarvStartup\" type=\"application/json\">{}</script>";

// "%XX" escapes back to bytes (the page's reading of an encoded folder).
std::string percent_decode(const std::string& s) {
    // Turns "caf%e9" into "caf" and the single byte 0xE9, whether or not the result is UTF-8. A
    // '%' with fewer than two characters after it is copied as it stands; two characters that are
    // not hex would make std::stoi throw and fail the test.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Folder names are bytes, not necessarily text, so they travel percent-encoded inside the JSON;
// the version travels as an ordinary JSON string. Each case must come back byte for byte, with the
// slashes of a Windows folder left as given.
TEST(PageStartup, FoldersArriveWholeAndNoTextEndsTheElement) {
    struct Case {
        const char* what;
        std::string version;
        std::vector<std::string> desktops;
    } cases[] = {
        {"plain folders", "20260228182313", {"/home/alice/Desktop", "/srv/people/bob/\xe6\xa1\x8c\xe9\x9d\xa2"}},
        {"no folder at all", "20260228182313", {}},
        {"bytes that are no UTF-8", "20260228182313", {"/home/caf\xe9/Desktop", "/home/\xff\xfe/Desktop"}},
        {"markup in a folder name", "1", {"/home/x/</script><img src=x onerror=alert(1)>&amp;"}},
        {"quotes, backslashes and a line break", "1", {"/home/a\"b\\c\nd/Desktop"}},
        {"a Windows folder", "20260228182313", {"C:\\Users\\ann\\Desktop", "C:/Users/Public/Desktop"}},
    };
    for (const Case& c : cases) {
        const std::string json = app::page_startup_json(c.version, c.desktops);
        // A raw '<' could begin "</script>" and end the element early, so the JSON may not hold
        // one even inside a string.
        EXPECT_EQ(json.find_first_of("<>&\n"), std::string::npos) << c.what << ": " << json;
        Ref text = str(json);
        Ref parsed(json_parse(text));
        ASSERT_TRUE(value_is_dict(parsed)) << c.what << ": " << json;
        Ref version = member(parsed, "version");
        EXPECT_EQ(text_of(version), c.version) << c.what;
        Ref listed = member(parsed, "desktops");
        ASSERT_TRUE(value_is_list(listed)) << c.what;
        const std::vector<std::string> encoded = texts_of(listed);
        ASSERT_EQ(encoded.size(), c.desktops.size()) << c.what;
        for (size_t i = 0; i < encoded.size(); ++i) {
            // Encoded, a folder is plain ASCII: unreserved characters and escapes.
            EXPECT_EQ(
                encoded[i].find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
                std::string::npos)
                << c.what << ": " << encoded[i];
            // The count was asserted above, so the index fits both lists; this also pins the order
            // of the folders.
            EXPECT_EQ(percent_decode(encoded[i]), c.desktops[i]) << c.what;
        }
    }
}

// The version is written as a JSON text the page's parser reads back: no
// byte of it can end the element or break the JSON.
TEST(PageStartup, TheVersionIsEscapedForAScriptElement) {
    struct Case {
        std::string version, expected;
    } cases[] = {
        {"20260228182313", R"({"version":"20260228182313","desktops":[]})"},
        {"", R"({"version":"","desktops":[]})"},
        {"</script><b>&", R"({"version":"\u003c/script\u003e\u003cb\u003e\u0026","desktops":[]})"},
        {"a\"b\\c", R"({"version":"a\"b\\c","desktops":[]})"},
        {"\n\t\x01\x1f\x7f", R"({"version":"\u000a\u0009\u0001\u001f)"
                             "\x7f"
                             R"(","desktops":[]})"},
        {"\xe7\x89\x88\xe6\x9c\xac 2", "{\"version\":\"\xe7\x89\x88\xe6\x9c\xac 2\",\"desktops\":[]}"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::page_startup_json(c.version, {}), c.expected) << c.version;
}

// Only the first exact empty element is replaced. A second one, an element that already holds
// data, and a page without the element all stay as they were.
TEST(PageStartup, TheEmptyElementIsFilledOnce) {
    const std::string json = "{\"version\":\"7\",\"desktops\":[]}";
    const std::string filled = "<script id=\"tarvStartup\" type=\"application/json\">" + json + "</script>";
    struct Case {
        std::string page, expected;
    } cases[] = {
        {std::string("<p>a</p>") + kEmpty + "<p>b</p>", "<p>a</p>" + filled + "<p>b</p>"},
        {std::string(kEmpty) + kEmpty, filled + kEmpty},
        {"<p>no element</p>", "<p>no element</p>"},
        {"<script id=\"tarvStartup\" type=\"application/json\">{\"version\":\"x\"}</script>",
         "<script id=\"tarvStartup\" type=\"application/json\">{\"version\":\"x\"}</script>"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(app::page_with_startup(c.page, json), c.expected) << c.page;
}

#if TARV_HAVE_PAGE
// The program's own page has the element, once, and the window's copy of it
// is filled.
TEST(PageStartup, TheWindowGetsThePageWithTheBuildStampWrittenIn) {
    const std::string page(page_html_text(), tarv_page_html_size);
    const size_t at = page.find(kEmpty);
    ASSERT_NE(at, std::string::npos) << "the page has an empty start-up element";
    // Filling stops after the first element, so a second would reach the window still empty.
    EXPECT_EQ(page.find(kEmpty, at + 1), std::string::npos) << "and only one";

    Ref html = str(page);
    Ref version = str("20260228182313");
    const std::string shown = text_of(Ref(app::page_for_window(html, version)));
    EXPECT_EQ(shown.find(kEmpty), std::string::npos);
    const std::string start = "<script id=\"tarvStartup\" type=\"application/json\">";
    const size_t from = shown.find(start);
    ASSERT_NE(from, std::string::npos);
    const size_t json_at = from + start.size();
    // The first "</script>" after the JSON is the real end of the element, because the JSON never
    // contains '<'.
    Ref json = str(shown.substr(json_at, shown.find("</script>", json_at) - json_at));
    Ref parsed(json_parse(json));
    ASSERT_TRUE(value_is_dict(parsed)) << text_of(json);
    EXPECT_EQ(text_of(member(parsed, "version")), "20260228182313");
    // The folders depend on the machine running the test, so only the type is checked.
    EXPECT_TRUE(value_is_list(member(parsed, "desktops")));
    // Also proves that the filled element starts at the same offset as the empty one did.
    EXPECT_EQ(shown.substr(0, from), page.substr(0, at));
}
#endif

}  // namespace
