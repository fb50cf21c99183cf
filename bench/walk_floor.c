/* The floor for a single-threaded walk: open each folder relative to its
 * parent, read it with getdents64 into a 64 KiB buffer, take the type from
 * d_type (lstat only when unknown), count files and folders, print the counts.
 * Nothing else: no names matched, no paths built, links not followed.
 *
 *   walk_floor ROOT
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct linux_dirent64_rec {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

static unsigned long long files, folders;

static void walk(int fd, char* buf, size_t size) {
    long n;
    while ((n = getdents64(fd, buf, size)) > 0) {
        for (long off = 0; off < n;) {
            struct linux_dirent64_rec* d = (struct linux_dirent64_rec*)(buf + off);
            off += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            unsigned type = d->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = IFTODT(st.st_mode);
            }
            if (type == DT_DIR) {
                int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) continue;
                folders++;
                /* Each level reads into its own buffer, so the parent's entries stay. */
                char* sub = malloc(size);
                if (sub) {
                    walk(child, sub, size);
                    free(sub);
                }
                close(child);
            } else if (type != DT_LNK) {
                files++;
            }
        }
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: walk_floor ROOT\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    size_t size = 64 * 1024;
    char* buf = malloc(size);
    if (!buf) return 1;
    walk(fd, buf, size);
    printf("%llu files, %llu folders\n", files, folders + 1);
    return 0;
}
