/* Builds a tree shaped like a whole system for the index benchmark: FOLDERS
 * folders and FILES files (1,000,000 and 100,000 by default), the same tree
 * for the same arguments.
 *
 * Shape: a few top folders (usr, home, var, opt, srv) under which each new
 * folder hangs below an earlier one, the shallow ones more often, so the
 * tree is broad near the top and a dozen levels deep at its deepest. Files
 * land in a random folder, three in ten of them in one of a hundredth of the
 * folders (the crowded lib, node_modules and photo folders of a real disk).
 * Names come from a vocabulary of a real disk (source files, libraries,
 * photos, documents, caches), mixed case and extensions; about 4 in 100 are
 * Chinese (one in nine of those holds 报告, about 4,400 per million), about
 * 2 in 100 hold "data", and a few are known: 28 names hold "invoice-final"
 * and one is "kiwi-unique-7f3a.txt".
 *
 *   make_system_tree ROOT [FILES [FOLDERS]]
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static uint64_t state = 0x2545F4914F6CDD1Dull;
static uint32_t next(void) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return (uint32_t)(state >> 16);
}
static double unit(void) { return (next() & 0xFFFFFF) / (double)0x1000000; }

static const char* tops[] = {"usr", "home", "var", "opt", "srv"};
static const char* folder_words[] = {
    "lib",
    "share",
    "include",
    "src",
    "doc",
    "test",
    "tests",
    "bin",
    "locale",
    "icons",
    "python3",
    "site-packages",
    "node_modules",
    "dist",
    "build",
    "cache",
    "config",
    "Documents",
    "Pictures",
    "Downloads",
    "Music",
    "projects",
    "2023",
    "2024",
    "backup",
    "assets",
    "images",
    "fonts",
    "man",
    "examples",
    "data",
    "metadata",
    "x86_64-linux-gnu",
    "\xE9\xA1\xB9\xE7\x9B\xAE", /* 项目 */
    "\xE6\x96\x87\xE6\xA1\xA3", /* 文档 */
    "\xE7\x85\xA7\xE7\x89\x87", /* 照片 */
};
static const char* file_words[] = {
    "index",
    "main",
    "utils",
    "config",
    "README",
    "LICENSE",
    "Makefile",
    "setup",
    "__init__",
    "test_parser",
    "libgtk",
    "libssl",
    "IMG_",
    "DSC",
    "Screenshot from 2024-",
    "report",
    "notes",
    "Budget",
    "draft",
    "presentation",
    "invoice",
    "module",
    "package",
    "icon-",
    "font-",
    "locale-",
    "changelog",
    "schema",
    "server",
    "client",
    "style",
    "app",
    "widget",
    "helper",
    "core",
    "types",
    "Caf\xC3\xA9 menu",
    "r\xC3\xA9sum\xC3\xA9",
    "na\xC3\xAFve-bayes",
};
static const char* data_words[] = {"data", "metadata", "dataset", "userdata", "Data"};
static const char* chinese_words[] = {
    "\xE6\x8A\xA5\xE5\x91\x8A",                         /* 报告 */
    "\xE4\xBC\x9A\xE8\xAE\xAE\xE7\xBA\xAA\xE8\xA6\x81", /* 会议纪要 */
    "\xE7\x85\xA7\xE7\x89\x87",                         /* 照片 */
    "\xE5\x90\x88\xE5\x90\x8C",                         /* 合同 */
    "\xE5\x8F\x91\xE7\xA5\xA8",                         /* 发票 */
    "\xE4\xB8\xAA\xE4\xBA\xBA\xE7\xAE\x80\xE5\x8E\x86", /* 个人简历 */
    "\xE5\xAD\xA6\xE4\xB9\xA0\xE7\xAC\x94\xE8\xAE\xB0", /* 学习笔记 */
    "\xE8\xB4\xA2\xE5\x8A\xA1\xE6\x8A\xA5\xE8\xA1\xA8", /* 财务报表 */
    "\xE5\xB7\xA5\xE4\xBD\x9C\xE6\x80\xBB\xE7\xBB\x93", /* 工作总结 */
};
static const char* exts[] = {".c",   ".h",   ".py",  ".so",   ".so.6", ".js", ".json", ".png",  ".svg", ".txt", ".md",
                             ".jpg", ".JPG", ".pdf", ".docx", ".xlsx", ".mo", ".gz",   ".html", ".css", ""};
#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

static void mk(const char* p) {
    if (mkdir(p, 0755) != 0 && errno != EEXIST) {
        perror(p);
        exit(1);
    }
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: make_system_tree ROOT [FILES [FOLDERS]]\n");
        return 2;
    }
    const char* root = argv[1];
    const long files = argc > 2 ? atol(argv[2]) : 1000000;
    const long folders = argc > 3 ? atol(argv[3]) : 100000;
    if (files < 100 || folders < 100) {
        fprintf(stderr, "make_system_tree: at least 100 files and 100 folders\n");
        return 2;
    }
    char** paths = calloc((size_t)folders, sizeof *paths);
    mk(root);
    const long n_tops = (long)COUNT(tops);
    for (long i = 0; i < folders; ++i) {
        char p[4096];
        if (i < n_tops) {
            snprintf(p, sizeof p, "%s/%s", root, tops[i]);
        } else {
            const double u = unit();
            long parent = (long)(u * u * (double)i);
            if (parent >= i) parent = i - 1;
            const uint32_t r = next();
            const char* w = folder_words[r % COUNT(folder_words)];
            if (r % 7 == 0)
                snprintf(p, sizeof p, "%s/pkg-%ld", paths[parent], i);
            else
                snprintf(p, sizeof p, "%s/%s-%ld", paths[parent], w, i % 1000);
            if (strlen(p) > 3000) snprintf(p, sizeof p, "%s/f%ld", paths[i % n_tops], i);
        }
        mk(p);
        paths[i] = strdup(p);
    }
    const long crowded = folders / 100 > 0 ? folders / 100 : 1;
    for (long f = 0; f < files; ++f) {
        const uint32_t r = next();
        long at = (r % 10 < 3) ? (long)(next() % (uint32_t)crowded) * 97 % folders : (long)(next() % (uint32_t)folders);
        char name[512];
        const uint32_t k = next() % 1000;
        if (f == files / 2) {
            snprintf(name, sizeof name, "kiwi-unique-7f3a.txt");
        } else if (f % (files / 28) == 7 && f / (files / 28) < 28) {
            snprintf(name, sizeof name, "Invoice-Final-%ld.pdf", f);
        } else if (k < 40) {
            snprintf(name, sizeof name, "%s_%ld%s", chinese_words[next() % COUNT(chinese_words)], f % 10000,
                     exts[next() % COUNT(exts)]);
        } else if (k < 62) {
            snprintf(name, sizeof name, "%s-%ld%s", data_words[next() % COUNT(data_words)], f % 5000,
                     exts[next() % COUNT(exts)]);
        } else {
            snprintf(name, sizeof name, "%s%ld%s", file_words[next() % COUNT(file_words)], f % 100000,
                     exts[next() % COUNT(exts)]);
        }
        char p[4096 + 512];
        snprintf(p, sizeof p, "%s/%s", paths[at], name);
        const int fd = open(p, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            perror(p);
            return 1;
        }
        close(fd);
    }
    printf("%ld files in %ld folders under %s\n", files, folders, root);
    return 0;
}
