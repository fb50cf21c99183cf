// The mount table of the system scope: which mounted folders the walk of "/"
// leaves out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarv_helper {

// True for the file system types the system scope never enters (proc, sysfs,
// devtmpfs, cgroup, ...).
bool is_pseudo_fs_type(std::string_view fstype);

// True when a statfs f_type is one of those file systems (used when the mount
// table cannot be read; devtmpfs cannot be told from tmpfs this way).
bool is_pseudo_fs_magic(unsigned long f_type);

// The mount points of pseudo file systems in a /proc/self/mountinfo text,
// with the table's octal escapes decoded.
std::vector<std::string> pseudo_mount_points(std::string_view mountinfo);

}  // namespace tarv_helper
