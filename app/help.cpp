/*
 * Prints the help text, in Chinese, to the stream the caller picks. print_help writes the fixed
 * command-line part first, then the default users' folder, which the platform supplies, and last
 * the note about the window that the WindowNote value selects.
 */
#include "app/help.h"

#include "app/command_line.h"

namespace app {

namespace {

constexpr const char* kModesNote =
    "窗口模式：\n"
    "  每个用户会话只运行一个搜索条：再次启动时会显示并激活已运行的窗口。\n"
    "  tarvvovad --toggle\n"
    "      窗口显示时隐藏它，隐藏时显示它（没有运行时启动程序）；\n"
    "      可在桌面的键盘设置里把它绑定到一个快捷键。\n"
    "  tarvvovad --hidden\n"
    "      启动到托盘（有托盘时不显示窗口）。\n"
    "  tarvvovad --autostart on|off\n"
    "      开启或关闭登录时自动启动（启动到托盘）。\n"
    "  tarvvovad --automation\n"
    "      同样打开搜索窗口，并允许 WebKitWebDriver 远程控制窗口中的页面（用于自动化测试，不与已运行的程序合并）。\n"
    "  窗口可隐藏到托盘；托盘菜单“显示/隐藏”切换窗口，“关闭程序”退出。";

constexpr const char* kNoDisplayNote =
    "无法打开搜索窗口：连接不到图形界面（请检查 DISPLAY 或 WAYLAND_DISPLAY）。"
    "命令行搜索仍可使用：tarvvovad --search 关键字。";

constexpr const char* kNotBuiltNote = "此程序构建时未包含窗口界面（TARV_BUILD_GUI 关闭），只能使用命令行搜索。";

}  // namespace

void print_help(std::FILE* out, WindowNote note) {
    std::fputs(
        "tarvvovad — 桌面文件搜索栏\n"
        "\n"
        "用法：\n"
        "  tarvvovad\n"
        "      打开搜索窗口：输入文件名的一部分，按 Enter 搜索所有用户的桌面，\n"
        "      桌面没有结果时可扩展到整个系统盘。\n"
        "  tarvvovad --search 关键字 [--scope desktop|system] [-0]\n"
        "      在命令行搜索：文件名包含关键字（不区分大小写）的文件，\n"
        "      每个完整路径单独输出一行到标准输出；\n"
        "      统计和错误信息输出到标准错误。关键字最多 1000 个字符。\n"
        "      --scope desktop  搜索所有用户的桌面（默认，最多 8 秒）\n"
        "      --scope system   搜索整个系统盘的本地磁盘（最多 30 秒）\n"
        "      -0, --print0     每个路径以 NUL 字符结尾而不是换行\n"
        "                       （文件名可能含有换行，供 xargs -0 等使用）\n"
        "      最多列出 12000 个结果；超出时会提示已限制结果数，\n"
        "      时间用完时会提示结果可能不完整。\n"
        "  tarvvovad --help\n"
        "      显示本说明。\n"
        "\n"
        "退出状态：0 搜索完成（包括没有找到文件）；1 搜索超时或失败，\n"
        "或者结果无法写出；2 参数错误。\n",
        out);
    // Printed apart from the fixed text because the folder differs by platform: /home on Linux,
    // C:/Users on Windows. It is the default that shows here, even when the variable is set.
    std::fprintf(out, "环境变量：TARVVOVAD_USERS_ROOT 存放各用户主目录的文件夹（默认 %s）。\n", default_users_root());
    // WindowNote::none falls through to null, and the help then ends with the line on the
    // environment variable.
    const char* text = note == WindowNote::modes        ? kModesNote
                       : note == WindowNote::no_display ? kNoDisplayNote
                       : note == WindowNote::not_built  ? kNotBuiltNote
                                                        : nullptr;
    // The note goes in through %s, so a percent sign in its text would print as it stands.
    if (text) std::fprintf(out, "\n%s\n", text);
}

}  // namespace app
