// The kinds of file this platform's page shows as runnable (blue cards): the
// names of the "runnable" object of page/platform-*.json, compiled in by
// cmake/runnable_kinds.cmake from the same document the page is given. The
// opener runs a file only when it is of one of these kinds, so that what a
// card says is what its button does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarv_page {

// The kinds, each a dot and lower-case letters or digits (".exe").
std::vector<std::string_view> runnable_kinds();

// The kind of a path as the page reads it: the base name's last dot and what
// follows, blanks trimmed, in lower case; "" when the base name has no dot
// after its first character or ends with it. Either slash ends a folder.
std::string kind_of_path(std::string_view path);

// Whether the page shows the path as runnable.
bool is_runnable_path(std::string_view path);

}  // namespace tarv_page
