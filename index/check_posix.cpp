/*
 * Checks paths by a fresh stat and keys them byte for byte.
 */
#include <sys/stat.h>

#include "index/check.h"

namespace tarv_index {

bool still_a_file(const std::string& path) {
    struct stat st;
    // stat, unlike lstat, follows links; a dangling one gives false.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string path_key(const std::string& path) { return path; }

}  // namespace tarv_index
