/* Builds the synthetic tree of the search benchmark: FOLDERS leaf folders in
 * three levels (20 x 50 x rest), FILES files spread evenly over them, names
 * mixed ASCII and UTF-8; about one name in a hundred holds the letter q.
 * With "chinese" every name is Chinese words and a number: one in ten holds
 * 报告 (baogao), one in a hundred 季度 (jidu).
 *
 *   make_tree ROOT FILES FOLDERS [chinese]
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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
static const char* chinese_stems[] = {
    "\xE6\x8A\xA5\xE5\x91\x8A",                                      /* 报告 */
    "\xE9\xA1\xB9\xE7\x9B\xAE\xE8\xAE\xA1\xE5\x88\x92",              /* 项目计划 */
    "\xE4\xBC\x9A\xE8\xAE\xAE\xE7\xBA\xAA\xE8\xA6\x81",              /* 会议纪要 */
    "\xE7\x85\xA7\xE7\x89\x87",                                      /* 照片 */
    "\xE5\x90\x88\xE5\x90\x8C\xE8\x8D\x89\xE7\xA8\xBF",              /* 合同草稿 */
    "\xE5\x8F\x91\xE7\xA5\xA8",                                      /* 发票 */
    "\xE4\xB8\xAA\xE4\xBA\xBA\xE7\xAE\x80\xE5\x8E\x86",              /* 个人简历 */
    "\xE6\x95\xB0\xE6\x8D\xAE\xE5\x88\x86\xE6\x9E\x90",              /* 数据分析 */
    "\xE8\xB4\xA2\xE5\x8A\xA1\xE6\x8A\xA5\xE8\xA1\xA8",              /* 财务报表 */
    "\xE5\xB7\xA5\xE4\xBD\x9C\xE6\x80\xBB\xE7\xBB\x93_\xE7\xAC\xAC", /* 工作总结_第 */
};
static const char* exts[] = {".txt", ".JPG", ".docx", ".pdf", ".md", ".xlsx", ".png", ""};

static void mk(const char* p) {
    if (mkdir(p, 0755) != 0 && errno != EEXIST) {
        perror(p);
        exit(1);
    }
}

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 5 && strcmp(argv[4], "chinese") == 0)) {
        fprintf(stderr, "usage: make_tree ROOT FILES FOLDERS [chinese]\n");
        return 2;
    }
    const int chinese = argc == 5;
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
                    const char* stem = (chinese ? chinese_stems : stems)[made % 10];
                    const char* ext = exts[(made / 10) % 8];
                    const char* mark = made % 100 != 37 ? ""
                                       : chinese        ? "\xE5\xAD\xA3\xE5\xBA\xA6"
                                                        : "quarterly "; /* 季度 */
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
