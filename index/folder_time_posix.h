// The time a folder was last changed, as the index keeps it: its status
// change time. That moves with every change of its names, as the
// modification time does, and also with a change of its mode or owner,
// which can make it readable or unreadable without touching its names.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace tarv_index {

inline int64_t status_changed_ns(const struct stat& st) {
    return int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

}  // namespace tarv_index
