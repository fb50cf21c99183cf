// Query decoding: the search helper's query arrives as its UTF-8 bytes
// written as decimal numbers joined by commas, so no character of it ever
// appears on a command line. This file rebuilds the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarv_text {

// "97,98" -> "ab"; "" -> "". Each item is 1 to 3 decimal digits with a value
// of at most 255, no spaces, no empty items. False (out then holds no meaningful value) when
// the text does not have that form.
bool parse_query_bytes(std::string_view csv, std::string& out);

// "ab" -> "97,98": the form parse_query_bytes reads.
std::string query_bytes_csv(std::string_view bytes);

// A non-negative decimal integer made only of digits; false on anything else
// or on overflow.
bool parse_count(std::string_view text, uint64_t& out);

}  // namespace tarv_text
