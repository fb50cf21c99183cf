// What opening and fetching make of their arguments, kept free of any
// launching so that it can be tested on its own. Everything works on bytes:
// file names need not be UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarv_text {

// Without leading and trailing ASCII white space (space, \t \n \v \f \r).
std::string_view trim_ascii(std::string_view s);

// The text of open TEXT: trimmed, then percent-decoded, or the trimmed text
// itself when it does not decode.
std::string path_from_open_text(std::string_view text);

// Whether the text starts with http:// or https://, scheme letters in any
// case. Only such addresses may reach the web browser.
bool is_web_address(std::string_view s);

// The scheme of a web address in lower case ("http" or "https"); empty for
// anything else.
std::string web_scheme(std::string_view s);

// A fetched body as text: a leading UTF-8 byte order mark dropped, each
// malformed sequence (utf8_repaired) and each NUL byte replaced by U+FFFD.
std::string body_text(std::string_view body);

// The attempt time-out of fetch in seconds: the argument when it is a
// number above 0, else 10.
double fetch_timeout_seconds(const char* arg);

}  // namespace tarv_text
