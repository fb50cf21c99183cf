// The mounted folders the system scope leaves out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "helper/mounts.h"

using namespace tarv_helper;

TEST(PseudoFs, MountTableLinesOfPseudoTypes) {
  const char* table =
      "22 1 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
      "23 1 0:22 / /sys rw,nosuid shared:2 - sysfs sysfs rw\n"
      "24 1 0:5 / /dev rw,nosuid shared:8 - devtmpfs udev rw,size=1k\n"
      "25 24 0:23 / /dev/pts rw - devpts devpts rw\n"
      "26 1 252:1 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "27 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
      "28 1 0:40 / /run rw - tmpfs tmpfs rw\n"
      "29 1 0:41 / /mnt/with\\040space rw - proc proc rw\n"
      "30 1 0:42 / /srv/tagged rw shared:5 master:1 - debugfs debugfs rw\n"
      "broken line\n"
      "31 1 0:43 / /mnt/nosep rw proc proc rw\n";
  std::vector<std::string> want = {"/proc", "/sys", "/dev", "/dev/pts", "/sys/fs/cgroup",
                                   "/mnt/with space", "/srv/tagged"};
  EXPECT_EQ(pseudo_mount_points(table), want);
}

TEST(PseudoFs, TypesAndMagicNumbers) {
  for (const char* t : {"proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "debugfs", "tracefs",
                        "securityfs", "pstore", "bpf", "configfs", "fusectl", "mqueue", "hugetlbfs",
                        "autofs", "binfmt_misc"})
    EXPECT_TRUE(is_pseudo_fs_type(t)) << t;
  for (const char* t : {"ext4", "tmpfs", "xfs", "btrfs", "overlay", "nfs", "fuse", ""})
    EXPECT_FALSE(is_pseudo_fs_type(t)) << t;
  EXPECT_TRUE(is_pseudo_fs_magic(0x9fa0));       // proc
  EXPECT_TRUE(is_pseudo_fs_magic(0x62656572));   // sysfs
  EXPECT_FALSE(is_pseudo_fs_magic(0xEF53));      // ext4
  EXPECT_FALSE(is_pseudo_fs_magic(0x01021994));  // tmpfs
}

TEST(PseudoFs, LiveMountTableNamesProcAndSys) {
  int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /proc/self/mountinfo on this machine";
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  close(fd);
  std::vector<std::string> points = pseudo_mount_points(text);
  EXPECT_NE(std::find(points.begin(), points.end(), "/proc"), points.end());
  EXPECT_EQ(std::find(points.begin(), points.end(), "/"), points.end());
}
