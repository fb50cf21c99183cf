/* Builds the synthetic tree of the search benchmark: FOLDERS leaf folders in
 * three levels (20 x 50 x rest), FILES files spread evenly over them, names
 * mixed ASCII and UTF-8; about one name in a hundred holds the letter q.
 *
 *   make_tree ROOT FILES FOLDERS
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* stems[] = {
    "report",
    "photo ",
    "notes-",
    "\xE6\x96\x87\xE6\xA1\xA3_", /* 文档_ */
    "\xC3\x9C"
    "berblick ",
    "Budget_",
    "\xE5\x9B\xBE\xE7\x89\x87", /* Überblick, 图片 */
    "IMG_",
    "draft.",
    "\xD0\x9E\xD1\x82\xD1\x87\xD0\xB5\xD1\x82 ", /* Отчет */
};
static const char* exts[] = {".txt", ".JPG", ".docx", ".pdf", ".md", ".xlsx", ".png", ""};

static void mk(const char* p) {
    if (mkdir(p, 0755) != 0 && errno != EEXIST) {
        perror(p);
        exit(1);
    }
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: make_tree ROOT FILES FOLDERS\n");
        return 2;
    }
    const char* root = argv[1];
    long files = atol(argv[2]), folders = atol(argv[3]);
    if (files < 0 || folders < 1000) {
        fprintf(stderr, "make_tree: FOLDERS must be at least 1000\n");
        return 2;
    }
    long per3 = folders / 1000;
    char path[4096];
    long made = 0, leaf = 0;
    mk(root);
    for (int a = 0; a < 20; ++a) {
        snprintf(path, sizeof path, "%s/area %02d", root, a);
        mk(path);
        for (int b = 0; b < 50; ++b) {
            snprintf(path, sizeof path, "%s/area %02d/\xE9\xA1\xB9\xE7\x9B\xAE-%02d", root, a, b); /* 项目 */
            mk(path);
            for (long c = 0; c < per3; ++c, ++leaf) {
                int dl =
                    snprintf(path, sizeof path, "%s/area %02d/\xE9\xA1\xB9\xE7\x9B\xAE-%02d/set_%03ld", root, a, b, c);
                mk(path);
                long want = files * (leaf + 1) / (per3 * 1000) - made;
                for (long f = 0; f < want; ++f, ++made) {
                    const char* stem = stems[made % 10];
                    const char* ext = exts[(made / 10) % 8];
                    const char* mark = (made % 100 == 37) ? "quarterly " : "";
                    snprintf(path + dl, sizeof path - (size_t)dl, "/%s%s%ld%s", mark, stem, made, ext);
                    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                    if (fd < 0) {
                        perror(path);
                        return 1;
                    }
                    close(fd);
                }
            }
        }
    }
    printf("%ld files in %ld folders\n", made, leaf + 1000 + 20 + 1);
    return 0;
}
