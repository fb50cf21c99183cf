// Letter case folding for name matching: the simple one-to-one lower-case
// mapping of Unicode, the same for every locale. Names are compared as the
// Windows search compares them, one UTF-16 unit at a time, so code points
// above U+FFFF are left as they are.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarv_text {

// ASCII A-Z to a-z, every other byte unchanged.
inline constexpr std::array<unsigned char, 256> kAsciiLower = [] {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = (unsigned char)((i >= 'A' && i <= 'Z') ? i + 32 : i);
    return t;
}();

uint32_t fold_code_point(uint32_t cp);

// Appends the folded text to out: each code point lower-cased, malformed
// UTF-8 read as U+FFFD, the result written as UTF-8.
void fold_text(std::string_view text, std::string& out);

}  // namespace tarv_text
