#include "app/modes/help.h"

#include <cstring>

#include "app/command_line/command_line.h"

namespace app {

namespace {

// One language's texts. environment takes the default users' root.
struct HelpTexts {
    const char* usage;
    const char* environment;
    const char* not_built;
};

constexpr HelpTexts kChinese = {
    "tarvvovad — 桌面文件搜索栏\n"
    "\n"
    "用法：\n"
    "  tarvvovad\n"
    "      打开搜索窗口：输入文件名的一部分，按 Enter 搜索所有用户的桌面，\n"
    "      桌面没有结果时可扩展到整个系统盘。\n"
    "  tarvvovad --search 关键字 [--scope desktop|system] [--walk] [-0]\n"
    "      在命令行搜索：文件名包含关键字（不区分大小写）的文件，\n"
    "      每个完整路径单独输出一行到标准输出；\n"
    "      统计和错误信息输出到标准错误。关键字最多 1000 个字符。\n"
    "      --scope desktop  搜索所有用户的桌面（默认，最多 8 秒）\n"
    "      --scope system   搜索整个系统盘的本地磁盘（最多 30 秒）\n"
    "      --walk           逐个文件夹查找，不使用索引\n"
    "                       （整个系统盘默认由正在运行的程序的索引回答，\n"
    "                       没有程序运行时由保存的索引回答）\n"
    "      -0, --print0     每个路径以 NUL 字符结尾而不是换行\n"
    "                       （文件名可能含有换行，供 xargs -0 等使用）\n"
    "      最多列出 12000 个结果；超出时会提示已限制结果数，\n"
    "      时间用完时会提示结果可能不完整。\n"
    "  tarvvovad --index-status\n"
    "      显示索引的状态，一行：ready 文件数 文件夹数 最后更新时间（Unix 时间）、\n"
    "      building 已计文件数、loading 或 none。\n"
    "  tarvvovad --help\n"
    "      显示本说明。\n"
    "  tarvvovad --version, -V\n"
    "      显示程序名称、版本和构建编号。\n"
    "\n"
    "退出状态：0 搜索完成（包括没有找到文件）；1 搜索超时或失败，\n"
    "或者结果无法写出；2 参数错误；141 读取结果的一方提前停止读取\n"
    "（例如 | head），此时不再输出任何信息，与被 SIGPIPE 结束的程序相同。\n",

    "环境变量：TARVVOVAD_USERS_ROOT 存放各用户主目录的文件夹（默认 %s）；\n"
    "TARVVOVAD_INDEX=off 不建立也不使用索引。\n",

    "此程序构建时未包含窗口界面（TARV_BUILD_GUI 关闭），只能使用命令行搜索。",
};

constexpr HelpTexts kEnglish = {
    "tarvvovad — desktop file-search bar\n"
    "\n"
    "Usage:\n"
    "  tarvvovad\n"
    "      Opens the search window: type part of a file name and press Enter\n"
    "      to search every user's desktop; when the desktops hold no match,\n"
    "      the search can be widened to the whole system drive.\n"
    "  tarvvovad --search QUERY [--scope desktop|system] [--walk] [-0]\n"
    "      Searches from the command line for the files whose name contains\n"
    "      QUERY (letter case does not matter), and prints each full path on\n"
    "      a line of its own on standard output; the summary and errors go\n"
    "      to standard error. QUERY holds at most 1000 characters.\n"
    "      --scope desktop  every user's desktop (the default, at most 8 seconds)\n"
    "      --scope system   the local disks of the whole system drive\n"
    "                       (at most 30 seconds)\n"
    "      --walk           walk the disk folder by folder instead of asking\n"
    "                       the index (the whole system is answered by the\n"
    "                       running program's index, or by the saved index\n"
    "                       when no program runs)\n"
    "      -0, --print0     end each path with a NUL character instead of a\n"
    "                       line break (names may hold line breaks; for\n"
    "                       xargs -0 and the like)\n"
    "      At most 12000 results are listed; the summary says when there\n"
    "      were more, or when the time ran out and results may be missing.\n"
    "  tarvvovad --index-status\n"
    "      Prints the index's state on one line: ready FILES FOLDERS\n"
    "      UNIX_TIME_OF_THE_LAST_UPDATE, building FILES_SO_FAR, loading, or none.\n"
    "  tarvvovad --help\n"
    "      Shows this help.\n"
    "  tarvvovad --version, -V\n"
    "      Shows the program's name, version and build stamp.\n"
    "\n"
    "Exit status: 0 the search completed (also when nothing was found);\n"
    "1 the search timed out or failed, or its results could not be written;\n"
    "2 bad arguments; 141 the reader of the results stopped reading (as\n"
    "with | head): the program ends quietly, as one ended by SIGPIPE.\n",

    "Environment: TARVVOVAD_USERS_ROOT, the folder that holds the users' home folders (default %s);\n"
    "TARVVOVAD_INDEX=off, no index is built or used.\n",

    "This program was built without the window (TARV_BUILD_GUI off): only the command-line search is available.",
};

// zh, or zh followed by a territory, a code set or a modifier.
bool names_chinese(const char* locale) {
    return std::strncmp(locale, "zh", 2) == 0 && (locale[2] == '\0' || std::strchr("_.@", locale[2]) != nullptr);
}

}  // namespace

bool chinese_locale(const char* lc_all, const char* lc_messages, const char* lang) {
    for (const char* value : {lc_all, lc_messages, lang}) {
        if (value && value[0] != '\0') return names_chinese(value);
    }
    return false;
}

const char* cli_words(const char* chinese, const char* english) { return help_in_chinese() ? chinese : english; }

void print_help(std::FILE* out, WindowNote note) { print_help(out, note, help_in_chinese()); }

void print_help(std::FILE* out, WindowNote note, bool chinese) {
    const HelpTexts& t = chinese ? kChinese : kEnglish;
    std::fputs(t.usage, out);
    std::fprintf(out, t.environment, default_users_root());
    const char* text = note == WindowNote::modes        ? window_modes_note(chinese)
                       : note == WindowNote::no_display ? no_display_note(chinese)
                       : note == WindowNote::not_built  ? t.not_built
                                                        : nullptr;
    if (text) std::fprintf(out, "\n%s\n", text);
}

}  // namespace app
