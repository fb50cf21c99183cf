// The program's page text is the page document, byte for byte, with the
// platform's words written into its platform element.
#include "page/page_html.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// An unopenable path gives an empty string, not an error: the iterator is at its end at once. The
// test's first assertion relies on this. Binary mode keeps line endings as stored, which a byte
// comparison needs.
std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The document as this platform's build embeds it.
std::string expected_document() {
    std::string document = read_file(TARV_PAGE_SOURCE);
    const std::string platform_file = TARV_PAGE_PLATFORM;
    if (platform_file.empty()) return document;
    std::string platform = read_file(platform_file.c_str());
    while (!platform.empty() && (platform.back() == '\n' || platform.back() == ' ')) platform.pop_back();
    const std::string empty = "<script id=\"tarvPlatform\" type=\"application/json\">{}</script>";
    const size_t at = document.find(empty);
    if (at == std::string::npos) return "(no platform element in the document)";
    // The element ends in {}</script>, 2 + 9 = 11 characters, so size - 11 lands on the opening
    // brace and exactly the two braces are replaced.
    document.replace(at + empty.size() - 11, 2, platform);
    return document;
}

TEST(PageEmbed, TextEqualsTheDocumentAndEndsWithNul) {
    const std::string document = expected_document();
    ASSERT_FALSE(document.empty()) << "cannot read " << TARV_PAGE_SOURCE;
    // The sizes must agree before memcmp, which reads document.size() bytes from both sides and
    // would otherwise run past a shorter page.
    ASSERT_EQ(tarv_page_html_size, document.size());
    EXPECT_EQ(std::memcmp(tarv_page_html, document.data(), document.size()), 0);
    EXPECT_EQ(tarv_page_html[tarv_page_html_size], '\0');
    EXPECT_EQ(std::strlen(page_html_text()), tarv_page_html_size) << "the document holds a NUL byte";
}

}  // namespace
