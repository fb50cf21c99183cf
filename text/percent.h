// Percent coding of full paths. The encoding writes the helper's output
// lines: the unreserved characters A-Z a-z 0-9 - . _ ~ stay, every other
// byte becomes %XX with upper-case hex digits. Works on bytes, so names
// holding line breaks or bytes that are not UTF-8 come through intact and
// every line is ASCII. The decoding takes hex digits of either case; the
// bytes it gives need not form UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarv_text {

// Writes the encoding of [s, s+n) to out, which has room for 3*n bytes;
// returns the number of bytes written.
size_t percent_encode(const char* s, size_t n, char* out);

// Every %XX replaced by its byte; nullopt when a % is not followed by two
// hex digits (opening then keeps the text as it was).
std::optional<std::string> percent_decode(std::string_view s);

// The same, but a % not followed by two hex digits stays as it is (for
// showing a path whatever came).
std::string percent_decode_lenient(std::string_view s);

// The file:// URI of an absolute POSIX path, from its exact bytes: encoded
// as above but for the separators, so that a program that takes files (a
// file manager pasting them) finds this very file whatever its name holds.
std::string file_uri(std::string_view path);

// The value of a hex digit of either case, or -1.
int hex_digit(char c);

}  // namespace tarv_text
