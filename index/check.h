// The last look at a path before it is handed out: it must still be a
// regular file, or a link that leads to one, and be handed out once
// (check_posix.cpp, check_win32.cpp).
#pragma once

#include <string>

namespace tarv_index {

bool still_a_file(const std::string& path);

// The form in which two spellings of one path are equal: the path itself on
// Linux; on Windows its letters in one case, as the file system and the
// walk tell paths apart.
std::string path_key(const std::string& path);

}  // namespace tarv_index
