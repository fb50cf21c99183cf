// The window mode's words on Linux desktops.
#include "app/window_help.h"

namespace app {

// The header's extern declaration gives this const pointer external linkage; without that include
// it would be local to this file. The literals join into one string with no final line break.
const char* const kWindowNote =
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

// Both literals join into a single line, so the second sentence follows the first directly.
const char* const kNoDisplayNote =
    "无法打开搜索窗口：连接不到图形界面（请检查 DISPLAY 或 WAYLAND_DISPLAY）。"
    "命令行搜索仍可使用：tarvvovad --search 关键字。";

}  // namespace app
