// The program's page text is the page document, byte for byte.
#include "page/page_html.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PageEmbed, TextEqualsTheDocumentAndEndsWithNul) {
  const std::string document = read_file(TARV_PAGE_SOURCE);
  ASSERT_FALSE(document.empty()) << "cannot read " << TARV_PAGE_SOURCE;
  ASSERT_EQ(kPageHtmlSize, document.size());
  EXPECT_EQ(std::memcmp(kPageHtml, document.data(), document.size()), 0);
  EXPECT_EQ(kPageHtml[kPageHtmlSize], '\0');
  EXPECT_EQ(std::strlen(kPageHtml), kPageHtmlSize) << "the document holds a NUL byte";
}

}  // namespace
