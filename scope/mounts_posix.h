// The mount table of the system scope. The system scope means the local
// disks, walked once each, so the walk of "/" leaves out these mounted
// folders:
//  - the kernel's pseudo file systems (proc, sysfs, devtmpfs, cgroup, ...)
//    and autofs;
//  - network and host-shared file systems (nfs, cifs, afs, 9p, ceph,
//    virtiofs, ...): slow, possibly huge, and a dead server blocks the walk;
//  - every FUSE mount (fuse, fuse.sshfs, fuse.gvfsd-fuse, fuse.portal, ...)
//    except fuseblk, which is a local disk with a FUSE driver (ntfs-3g,
//    exfat-fuse) and is walked;
//  - read-only package images (squashfs, erofs, cramfs: snaps, live media);
//  - tmpfs and ramfs mounted at /run or /dev or below them (runtime state, no
//    user files); tmpfs elsewhere, such as /tmp, is walked;
//  - a second view of a folder the walk already reaches (a bind mount): a
//    mount whose device and root lie inside a mount kept before it, unless
//    that place is hidden under another mount (a folder bound onto itself).
// Mounts below a folder left out are never reached and are not listed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarv_scope {

// True for the file system types left out wherever they are mounted.
bool is_excluded_fs_type(std::string_view fstype);

// True when a statfs f_type is one of those file systems (used when the mount
// table cannot be read; fuseblk cannot be told from other FUSE mounts, nor
// devtmpfs from tmpfs, this way).
bool is_excluded_fs_magic(unsigned long f_type);
// The same for an open folder, asked of its file system.
bool folder_is_on_excluded_fs(int fd);

// The folders the walk of "/" leaves out, from a /proc/self/mountinfo text,
// with the table's octal escapes decoded. "/" itself is never among them.
std::vector<std::string> excluded_mount_points(std::string_view mountinfo);

// The folders left out when the mount table cannot be read.
std::vector<std::string> fallback_excluded_folders();

}  // namespace tarv_scope
