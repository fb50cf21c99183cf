// UTF-8 decoding and encoding of single code points, shared by the query,
// case folding and the pinyin readings.
#pragma once

#include <cstdint>
#include <string>

namespace tarv_helper {

// Reads one code point from [p, end) and moves p past it. A malformed
// sequence gives U+FFFD and consumes its longest valid prefix (at least one
// byte), the usual replacement rule of UTF-8 decoders.
uint32_t utf8_next(const unsigned char*& p, const unsigned char* end);

// Appends the UTF-8 form of cp (cp below 0x110000, not a surrogate).
void utf8_append(std::string& out, uint32_t cp);

}  // namespace tarv_helper
