// The page document, embedded into the program at build time.
#pragma once

#include <cstddef>

// The UTF-8 bytes of the page (page/index.html joined with its styles and
// script by page/join.cmake) followed by one NUL.
extern const char kPageHtml[];
// Number of bytes of the document, without the NUL.
extern const std::size_t kPageHtmlSize;
