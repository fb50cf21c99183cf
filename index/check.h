// The last look at a path before it is handed out: it must still be a
// regular file, or a link that leads to one (check_posix.cpp).
#pragma once

#include <string>

namespace tarv_index {

bool still_a_file(const std::string& path);

}  // namespace tarv_index
