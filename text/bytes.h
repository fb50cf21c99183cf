// Searching byte ranges. memmem and memrchr are GNU C library functions
// (fast, vectorised); where they are missing, the standard library's
// search. Header-only, so that the helper programs can use it without the
// runtime.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// First occurrence of needle[0, m) in hay[0, n), or null. m == 0 finds hay.
inline const char* bytes_find(const char* hay, size_t n, const char* needle, size_t m) {
#if defined(__GLIBC__)
    return static_cast<const char*>(memmem(hay, n, needle, m));
#else
    const size_t at = std::string_view(hay, n).find(std::string_view(needle, m));
    return at == std::string_view::npos ? nullptr : hay + at;
#endif
}

// Last occurrence of byte c in p[0, n), or null.
inline const char* bytes_find_last(const char* p, size_t n, char c) {
#if defined(__GLIBC__)
    return static_cast<const char*>(memrchr(p, c, n));
#else
    while (n > 0)
        if (p[--n] == c) return p + n;
    return nullptr;
#endif
}
