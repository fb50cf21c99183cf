// The window mode's words on Windows.
#include "app/window_help.h"

namespace app {

// Defines the same symbol as the Linux text, so a program can link only one of them. This text
// does not list --autostart or --automation.
const char* const kWindowNote =
    "窗口模式：\n"
    "  每个用户会话只运行一个搜索条：再次启动时会显示并激活已运行的窗口。\n"
    "  tarvvovad --toggle\n"
    "      窗口显示时隐藏它，隐藏时显示它（没有运行时启动程序）；\n"
    "      可在快捷方式属性的“快捷键”里把它绑定到一个按键组合。\n"
    "  tarvvovad --hidden\n"
    "      启动到通知区域（图标可用时不显示窗口）。\n"
    "  窗口可隐藏到通知区域；图标菜单“显示/隐藏”切换窗口，“关闭程序”退出。";

const char* const kNoDisplayNote = "无法打开搜索窗口：窗口无法创建。命令行搜索仍可使用：tarvvovad --search 关键字。";

}  // namespace app
