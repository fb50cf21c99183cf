// The help's language on Linux: the locale variables, in the order the C
// library reads them for messages; and the window's words in a Linux
// desktop's terms.
#include <cstdlib>

#include "app/modes/help.h"

namespace app {

bool help_in_chinese() {
    return chinese_locale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

const char* window_modes_note(bool chinese) {
    return chinese
               ? "窗口模式：\n"
                 "  每个用户会话只运行一个搜索条：再次启动时会显示并激活已运行的窗口。\n"
                 "  tarvvovad --toggle\n"
                 "      窗口显示时隐藏它，隐藏时显示它（没有运行时启动程序）；\n"
                 "      可在桌面的键盘设置里把它绑定到一个快捷键。\n"
                 "  tarvvovad --hidden\n"
                 "      启动到托盘（有托盘时不显示窗口）。\n"
                 "  tarvvovad --autostart on|off\n"
                 "      开启或关闭登录时自动启动（启动到托盘）。\n"
                 "  tarvvovad --quit\n"
                 "      关闭正在运行的程序（如同托盘菜单“关闭程序”），并等它退出（最多 10 秒）。\n"
                 "  tarvvovad --automation\n"
                 "      同样打开搜索窗口，并允许 WebKitWebDriver 远程控制窗口中的页面（用于自动化测试，不与已运行的程序合并）。\n"
                 "  窗口可隐藏到托盘；托盘菜单“显示/隐藏”切换窗口，“关闭程序”退出。"
               : "Window modes:\n"
                 "  One search bar runs per user session: starting it again shows and raises the running window.\n"
                 "  tarvvovad --toggle\n"
                 "      Hides the window when it is shown and shows it when it is hidden (starts the\n"
                 "      program when it does not run); bind it to a key in the desktop's keyboard settings.\n"
                 "  tarvvovad --hidden\n"
                 "      Starts in the tray (no window while a tray shows the icon).\n"
                 "  tarvvovad --autostart on|off\n"
                 "      Turns starting at login (in the tray) on or off.\n"
                 "  tarvvovad --quit\n"
                 "      Ends the running program (as the tray menu's “关闭程序” does) and waits until it has\n"
                 "      ended (at most 10 seconds).\n"
                 "  tarvvovad --automation\n"
                 "      Opens the search window too, and lets WebKitWebDriver drive its page (for automated\n"
                 "      tests; such a window is not merged with a running program).\n"
                 "  The window hides to the tray; the tray menu's “显示/隐藏” shows or hides it, “关闭程序” quits.";
}

const char* no_display_note(bool chinese) {
    return chinese ? "无法打开搜索窗口：连接不到图形界面（请检查 DISPLAY 或 WAYLAND_DISPLAY）。"
                     "命令行搜索仍可使用：tarvvovad --search 关键字。"
                   : "Cannot open the search window: no graphical display could be reached (check DISPLAY or "
                     "WAYLAND_DISPLAY). The command-line search still works: tarvvovad --search QUERY.";
}

}  // namespace app
