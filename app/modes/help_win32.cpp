// The help's language on Windows: the user's display language (Windows sets
// no locale variables); and the window's words in Windows' terms (a
// shortcut's key, the notification area).
#include <windows.h>

#include "app/modes/help.h"

namespace app {

bool help_in_chinese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE; }

const char* window_modes_note(bool chinese) {
    return chinese ? "窗口模式：\n"
                     "  每个用户会话只运行一个搜索条：再次启动时会显示并激活已运行的窗口。\n"
                     "  tarvvovad --toggle\n"
                     "      窗口显示时隐藏它，隐藏时显示它（没有运行时启动程序）；\n"
                     "      可在快捷方式属性的“快捷键”里把它绑定到一个按键组合。\n"
                     "  tarvvovad --hidden\n"
                     "      启动到通知区域（图标可用时不显示窗口）。\n"
                     "  tarvvovad --autostart on|off\n"
                     "      开启或关闭登录 Windows 时自动启动（启动到通知区域）。\n"
                     "  tarvvovad --quit\n"
                     "      关闭正在运行的程序（如同图标菜单“关闭程序”），并等它退出（最多 10 秒）。\n"
                     "  tarvvovad --check-webview\n"
                     "      显示窗口所需的 Microsoft Edge WebView2 运行时：找到的版本和文件夹，或找不到的原因。\n"
                     "  窗口可隐藏到通知区域；图标菜单“显示/隐藏”切换窗口，“关闭程序”退出。"
                   : "Window modes:\n"
                     "  One search bar runs per user session: starting it again shows and raises the running window.\n"
                     "  tarvvovad --toggle\n"
                     "      Hides the window when it is shown and shows it when it is hidden (starts the\n"
                     "      program when it does not run); bind it to a key combination in a shortcut's\n"
                     "      properties (“Shortcut key”).\n"
                     "  tarvvovad --hidden\n"
                     "      Starts in the notification area (no window while the icon shows).\n"
                     "  tarvvovad --autostart on|off\n"
                     "      Turns starting at Windows sign-in (in the notification area) on or off.\n"
                     "  tarvvovad --quit\n"
                     "      Ends the running program (as the icon menu's “关闭程序” does) and waits until it\n"
                     "      has ended (at most 10 seconds).\n"
                     "  tarvvovad --check-webview\n"
                     "      Shows the Microsoft Edge WebView2 runtime the window needs: the version and folder\n"
                     "      found, or why none was usable.\n"
                     "  The window hides to the notification area; the icon menu's “显示/隐藏” shows or hides it,\n"
                     "  “关闭程序” quits.";
}

const char* no_display_note(bool chinese) {
    return chinese ? "无法打开搜索窗口：窗口无法创建。命令行搜索仍可使用：tarvvovad --search 关键字。"
                   : "Cannot open the search window: the window could not be created. The command-line search "
                     "still works: tarvvovad --search QUERY.";
}

}  // namespace app
