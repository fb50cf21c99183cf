// The page document, embedded into the program at build time.
#pragma once

#include <cstddef>

// The UTF-8 bytes of the page (page/index.html joined with its styles and
// script by page/join.cmake, the platform's words written in by
// page/platform.cmake) followed by one NUL; cmake/embed.cmake defines them.
extern const unsigned char tarv_page_html[];
// Number of bytes of the document, without the NUL.
extern const std::size_t tarv_page_html_size;

// The document as a C text.
inline const char* page_html_text() { return reinterpret_cast<const char*>(tarv_page_html); }
