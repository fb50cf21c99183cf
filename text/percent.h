// Percent-encoding of full paths for the output lines: the unreserved
// characters A-Z a-z 0-9 - . _ ~ stay, every other byte becomes %XX with
// upper-case hex digits. Works on bytes, so names holding line breaks or
// bytes that are not UTF-8 come through intact and every line is ASCII.
#pragma once

#include <cstddef>

namespace tarv_text {

// Writes the encoding of [s, s+n) to out, which has room for 3*n bytes;
// returns the number of bytes written.
size_t percent_encode(const char* s, size_t n, char* out);

}  // namespace tarv_text
