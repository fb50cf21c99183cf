// UTF-8 that arrives in pieces (the reads of a pipe) turned into UTF-16
// code units. A piece may end inside a character: its first bytes wait for
// the rest. Malformed bytes become U+FFFD as utf8_next reads them (utf8.h);
// characters beyond U+FFFF become surrogate pairs.
#pragma once

#include <string>
#include <string_view>

namespace tarv_text {

class Utf8Stream {
public:
    // The UTF-16 of bytes, after what earlier pieces left unfinished.
    std::u16string feed(std::string_view bytes);
    // The end of the text: a character still unfinished is one U+FFFD.
    std::u16string finish();

private:
    std::string pending_;  // at most 3 bytes: the beginning of a character
};

// How many bytes at the end of s begin a character that s cuts off: 0 to
// 3, and only bytes that the rest of a well-formed sequence could follow.
size_t utf8_cut_tail(std::string_view s);

}  // namespace tarv_text
