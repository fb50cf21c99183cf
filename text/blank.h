// White space as .NET's Char.IsWhiteSpace counts it, and blank texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarv_text {

// The white-space characters of .NET's Char.IsWhiteSpace.
bool is_white_space(uint32_t cp);

// True when the text is empty or holds only white space (malformed bytes
// count as U+FFFD, which is not white space).
bool is_blank(std::string_view text);

}  // namespace tarv_text
