// The mounted folders the system scope leaves out, read from mount tables
// written here (so no mounting, and no root, is needed).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scope/mounts_posix.h"

using namespace tarv_scope;

// The mount table of a Debian desktop with snaps, a separate /home, an NFS
// share, an sshfs mount, the session's gvfs and document portal, a USB stick,
// a Windows partition through ntfs-3g, and bind mounts: /home shown again
// at /srv/home-backup, a folder of the root disk at /data, /opt bound onto
// itself, and a folder of the USB stick inside itself.
constexpr char kDesktopTable[] =
    "21 26 0:20 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
    "22 26 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "23 26 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8123456k,nr_inodes=2030864,mode=755\n"
    "24 23 0:22 / /dev/pts rw,nosuid,noexec,relatime shared:3 - devpts devpts rw,gid=5,mode=620,ptmxmode=000\n"
    "25 26 0:23 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,size=1630000k,mode=755\n"
    "26 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "27 21 0:6 / /sys/kernel/security rw,nosuid,nodev,noexec,relatime shared:8 - securityfs securityfs rw\n"
    "28 23 0:24 / /dev/shm rw,nosuid,nodev shared:4 - tmpfs tmpfs rw\n"
    "29 25 0:25 / /run/lock rw,nosuid,nodev,noexec,relatime shared:6 - tmpfs tmpfs rw,size=5120k\n"
    "30 21 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate\n"
    "33 22 0:29 / /proc/sys/fs/binfmt_misc rw,relatime shared:13 - autofs systemd-1 rw,fd=30,pgrp=1,direct\n"
    "34 23 0:19 / /dev/mqueue rw,nosuid,nodev,noexec,relatime shared:14 - mqueue mqueue rw\n"
    "40 26 259:1 / /boot/efi rw,relatime shared:20 - vfat /dev/nvme0n1p1 rw,fmask=0077,dmask=0077\n"
    "41 26 259:3 / /home rw,relatime shared:21 - ext4 /dev/nvme0n1p3 rw\n"
    "42 26 0:33 / /tmp rw,nosuid,nodev shared:22 - tmpfs tmpfs rw,size=8150000k\n"
    "43 26 7:0 / /snap/core22/1380 ro,nodev,relatime shared:23 - squashfs /dev/loop0 ro,errors=continue\n"
    "44 26 7:1 / /snap/firefox/4173 ro,nodev,relatime shared:24 - squashfs /dev/loop1 ro,errors=continue\n"
    "45 25 0:34 / /run/user/1000 rw,nosuid,nodev,relatime shared:300 - tmpfs tmpfs rw,mode=700,uid=1000\n"
    "46 45 0:35 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:310 - fuse.gvfsd-fuse gvfsd-fuse "
    "rw,user_id=1000,group_id=1000\n"
    "47 45 0:36 / /run/user/1000/doc rw,nosuid,nodev,relatime shared:320 - fuse.portal portal rw,user_id=1000\n"
    "48 26 0:37 / /mnt/nas rw,relatime shared:330 - nfs4 nas.local:/export/share rw,vers=4.2,hard,proto=tcp\n"
    "49 41 0:38 / /home/alice/remote rw,nosuid,nodev,relatime shared:340 - fuse.sshfs alice@server:/srv "
    "rw,user_id=1000,group_id=1000\n"
    "50 26 259:3 / /srv/home-backup rw,relatime shared:21 - ext4 /dev/nvme0n1p3 rw\n"
    "51 26 259:2 /var/lib/data /data rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "52 26 259:2 /opt /opt rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "53 26 8:17 / /media/alice/USB\\040STICK rw,nosuid,nodev,relatime shared:350 - vfat /dev/sdb1 rw\n"
    "54 26 8:1 / /media/alice/Windows rw,nosuid,nodev,relatime shared:360 - fuseblk /dev/sda1 "
    "rw,user_id=0,group_id=0,allow_other\n"
    "55 26 0:39 / /mnt/smb rw,relatime shared:370 - cifs //server/share rw,vers=3.1.1\n"
    "56 53 8:17 /photos /media/alice/USB\\040STICK/photos-again rw,relatime shared:350 - vfat /dev/sdb1 rw\n"
    "57 26 0:40 / /mnt/erofs-image ro,relatime shared:380 - erofs /dev/loop2 ro\n";

// Compares the whole list, so order counts: points come back in table order, /sys from row 21
// first and /mnt/erofs-image from row 57 last. File system type alone does not settle a row, since
// /run and /tmp are both tmpfs and only /run is expected. Device and root folder matter too: row
// 51 shows folder /var/lib/data of device 259:2, which row 26 already shows under /, so /data is a
// second view of the same files.
TEST(Mounts, DesktopTable) {
    // The names here are decoded: the table spells the stick's folder with the escape \040, and
    // the expected path has a plain space.
    const std::vector<std::string> want = {
        "/sys",
        "/proc",
        "/dev",
        "/run",  // pseudo file systems, runtime tmpfs
        "/snap/core22/1380",
        "/snap/firefox/4173",  // package images
        "/mnt/nas",
        "/home/alice/remote",  // network, FUSE
        "/srv/home-backup",
        "/data",                                // bind mounts of folders walked elsewhere
        "/mnt/smb",                             // network
        "/media/alice/USB STICK/photos-again",  // a folder of the stick inside the stick
        "/mnt/erofs-image",                     // package image
    };
    // Walked: /, /boot/efi, /home, /tmp (tmpfs with user files), /opt (bound
    // onto itself: only visible there), the USB stick, the ntfs-3g disk.
    // Below /run and /dev nothing is listed: those folders are left out whole.
    EXPECT_EQ(excluded_mount_points(kDesktopTable), want);
}

// Each table is a minimal case of one rule, mostly about device number and root folder. In the
// btrfs case both rows have device 0:30, but /@home is not a folder below /@ although the text
// begins the same, so a bare prefix comparison would wrongly drop /home. In the hidden-folder case
// the root disk would show /var/old at /var/old, but device 8:9 is mounted on /var and covers it;
// /mnt/old-var is then the only way to those files and has to stay in the walk.
TEST(Mounts, BindMountsAndStacking) {
    struct Case {
        const char* name;
        // Rows follow the mountinfo layout: mount id, parent id, device, root folder within that
        // device, mount point, options, then type, source and further options after the lone dash.
        // Optional fields such as shared:5 may stand before the dash, so the type has to be found
        // from the dash and not by a fixed position.
        std::string table;
        // Compared in order; an empty list means every mount in the table is walked.
        std::vector<std::string> want;
    } cases[] = {
        {"the same disk twice: the second is left out",
         "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "2 1 8:2 / /srv/a rw - xfs /dev/sda2 rw\n"
         "3 1 8:2 / /srv/b rw - xfs /dev/sda2 rw\n",
         {"/srv/b"}},
        {"a folder of a disk walked at its own place",
         "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "2 1 8:2 / /srv/a rw - xfs /dev/sda2 rw\n"
         "3 1 8:2 /deep/er /mnt/x rw - xfs /dev/sda2 rw\n",
         {"/mnt/x"}},
        {"a narrower view listed first is left out for the wider one",
         "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "2 1 8:2 /sub /mnt/sub rw - xfs /dev/sda2 rw\n"
         "3 1 8:2 / /mnt/all rw - xfs /dev/sda2 rw\n",
         {"/mnt/sub"}},
        {"btrfs subvolumes of one file system are different folders",
         "1 0 0:30 /@ / rw - btrfs /dev/sda2 rw,subvol=/@\n"
         "2 1 0:30 /@home /home rw - btrfs /dev/sda2 rw,subvol=/@home\n",
         {}},
        {"the bound folder is hidden under another mount where the disk shows it",
         "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "2 1 8:9 / /var rw - ext4 /dev/sda9 rw\n"
         "3 1 8:1 /var/old /mnt/old-var rw - ext4 /dev/sda1 rw\n",
         {}},
        {"a later mount on the same folder hides the earlier",
         "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "2 1 0:50 / /mnt/x rw - nfs4 srv:/x rw\n"
         "3 1 8:3 / /mnt/x rw - ext4 /dev/sda3 rw\n",
         {}},
        {"mounts below a folder left out are not listed",
         "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "2 1 0:50 / /net rw - nfs srv:/ rw\n"
         "3 2 0:51 / /net/deeper rw - nfs srv:/d rw\n",
         {"/net"}},
        {"/ itself is never left out",
         "1 0 0:2 / / rw - squashfs /dev/loop0 ro\n"
         "2 1 0:3 / /x rw - ext4 /dev/sda1 rw\n",
         {}},
        {"lines that are not mount lines are ignored",
         "broken line\n"
         "31 1 0:43 / /mnt/nosep rw proc proc rw\n"
         "32 1 0:44 / /mnt/with\\040space rw shared:5 master:1 - debugfs debugfs rw\n",
         {"/mnt/with space"}},
    };
    // A failed comparison does not end the loop, so the streamed name is what tells which table
    // broke.
    for (const Case& c : cases) EXPECT_EQ(excluded_mount_points(c.table), c.want) << c.name;
}

// Checks the two classifiers side by side, one taking a type name and the other a number. They
// have to agree on the ordinary disk types: ext4, tmpfs, xfs and btrfs are expected to be kept by
// both.
TEST(Mounts, TypesAndMagicNumbers) {
    // The plain name fuse and names that continue with a dot, such as fuse.sshfs, are left out
    // alike. A new type added to the rule belongs in this list.
    for (const char* t : {"proc",        "sysfs",         "devtmpfs",   "devpts", "cgroup",      "cgroup2",
                          "debugfs",     "tracefs",       "securityfs", "pstore", "bpf",         "configfs",
                          "fusectl",     "mqueue",        "hugetlbfs",  "autofs", "binfmt_misc", "nfs",
                          "nfs4",        "cifs",          "smb3",       "smbfs",  "afs",         "9p",
                          "ceph",        "glusterfs",     "virtiofs",   "fuse",   "fuse.sshfs",  "fuse.gvfsd-fuse",
                          "fuse.portal", "fuse.snapfuse", "squashfs",   "erofs"})
        EXPECT_TRUE(is_excluded_fs_type(t)) << t;
    // Near misses matter most here: fusex and fuseblk begin with fuse but lack the dot, so a rule
    // matching only the first four letters would fail, and would drop the Windows partition of the
    // desktop table. The tmpfs entry shows that /run is left out there for a reason other than its
    // type. An empty type is not excluded.
    for (const char* t : {"ext4", "tmpfs", "ramfs", "xfs", "btrfs", "overlay", "vfat", "ntfs3", "fuseblk", "zfs",
                          "iso9660", "fusex", ""})
        EXPECT_FALSE(is_excluded_fs_type(t)) << t;
    // The ul suffix gives the braced list a single element type. Without it 0x9fa0 would be an int
    // and 0xff534d42 an unsigned int, and the loop would not compile.
    for (unsigned long magic : {0x9fa0ul, 0x62656572ul, 0x6969ul, 0xff534d42ul, 0x65735546ul, 0x73717368ul})
        EXPECT_TRUE(is_excluded_fs_magic(magic)) << std::hex << magic;
    for (unsigned long magic : {0xef53ul, 0x01021994ul, 0x58465342ul, 0x9123683eul})  // ext4, tmpfs, xfs, btrfs
        EXPECT_FALSE(is_excluded_fs_magic(magic)) << std::hex << magic;
}

// Runs the parser on the table of the machine at hand. Mounts differ between machines, so only two
// facts are checked: /proc is listed and / is not.
TEST(Mounts, LiveMountTableLeavesOutProcButNeverRoot) {
    int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    // The skip returns from the test at once, and no descriptor is open at that point.
    if (fd < 0) GTEST_SKIP() << "no /proc/self/mountinfo on this machine";
    std::string text;
    char buf[4096];
    // Signed, so that the -1 of a failed read ends the loop just as the 0 at the end of the file
    // does. The table is gathered whole before it is parsed, because a 4096-byte chunk can end in
    // the middle of a row.
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(fd);
    std::vector<std::string> points = excluded_mount_points(text);
    // find gives end() when nothing matches, so unequal means present here, and equal means absent
    // in the check for / below.
    EXPECT_NE(std::find(points.begin(), points.end(), "/proc"), points.end());
    EXPECT_EQ(std::find(points.begin(), points.end(), "/"), points.end());
}
