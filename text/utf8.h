// UTF-8 decoding and encoding of single code points, shared by the query,
// case folding and the pinyin readings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarv_text {

// Reads one code point from [p, end) and moves p past it. A malformed
// sequence gives U+FFFD and consumes its longest valid prefix (at least one
// byte), the usual replacement rule of UTF-8 decoders.
uint32_t utf8_next(const unsigned char*& p, const unsigned char* end);

// The same, telling a malformed sequence apart from a real U+FFFD: false
// when the bytes at p are malformed (p then moves as utf8_next moves it).
bool utf8_decode(const unsigned char*& p, const unsigned char* end, uint32_t* cp);

// s with each malformed sequence replaced by U+FFFD, a sequence counted as
// utf8_next counts it: a cut-off character is one U+FFFD, an overlong form
// or a surrogate one per byte. That is how a browser decodes bytes that are
// no UTF-8, so that the program's texts read as the page shows names.
// Well-formed text (a real U+FFFD too) comes back as it is.
std::string utf8_repaired(std::string_view s);

// Whether s is well-formed UTF-8 (shortest forms, no surrogates, nothing
// above U+10FFFF).
bool utf8_valid(std::string_view s);

// The UTF-16 code units of UTF-8 text, as a browser counts it: one for
// each character, two for those beyond U+FFFF (four-byte sequences).
// Counted by lead bytes: a malformed sequence counts as the one it starts.
size_t utf16_units(std::string_view s);

// The length in bytes of the longest beginning of s that holds at most
// max_units UTF-16 code units; it never ends inside a character of
// well-formed text.
size_t utf16_prefix_bytes(std::string_view s, size_t max_units);

// Appends the UTF-8 form of cp (cp below 0x110000, not a surrogate).
void utf8_append(std::string& out, uint32_t cp);

}  // namespace tarv_text
