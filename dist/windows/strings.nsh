; The installer's and the uninstaller's own words, in English and Chinese
; (the language follows Windows' display language; English otherwise).
; Names as the Linux desktop entry has them.

LangString DISPLAY_NAME ${LANG_ENGLISH} "tarvvovad File Search Bar"
LangString DISPLAY_NAME ${LANG_SIMPCHINESE} "tarvvovad 文件搜索条"
LangString SHORTCUT_COMMENT ${LANG_ENGLISH} "Find files on the users' desktops by part of their name, and open or run them"
LangString SHORTCUT_COMMENT ${LANG_SIMPCHINESE} "按文件名关键字搜索各用户桌面上的文件，并打开或运行它们"

LangString TOGGLE_COMMENT ${LANG_ENGLISH} "Show or hide the search bar (Ctrl+Alt+F9; change the key in this shortcut's properties)"
LangString TOGGLE_COMMENT ${LANG_SIMPCHINESE} "显示或隐藏搜索条（Ctrl+Alt+F9；可在这个快捷方式的属性里更改按键）"
LangString FINISH_TEXT ${LANG_ENGLISH} "tarvvovad is installed.$\r$\n$\r$\nPress Ctrl+Alt+F9 anywhere to show or hide the search bar. The key belongs to the Start-menu shortcut $\"tarvvovad - show or hide$\"; change it in that shortcut's properties."
LangString FINISH_TEXT ${LANG_SIMPCHINESE} "tarvvovad 已安装。$\r$\n$\r$\n在任何地方按 Ctrl+Alt+F9 即可显示或隐藏搜索条。这个按键属于开始菜单里的快捷方式“tarvvovad - show or hide”，可在它的属性里更改。"

LangString SEC_PATH ${LANG_ENGLISH} "Command line in any console"
LangString SEC_PATH ${LANG_SIMPCHINESE} "在任何控制台使用命令行"
LangString SEC_PATH_DESC ${LANG_ENGLISH} "Add the program's folder to your PATH, so that typing tarvvovad --search WORDS in cmd or PowerShell works from any folder. The uninstaller takes it out again."
LangString SEC_PATH_DESC ${LANG_SIMPCHINESE} "把程序的文件夹加入你的 PATH，在任何文件夹的 cmd 或 PowerShell 里都能输入 tarvvovad --search 关键字。卸载时会再去掉。"

LangString SEC_PROGRAM ${LANG_ENGLISH} "tarvvovad"
LangString SEC_PROGRAM ${LANG_SIMPCHINESE} "tarvvovad"
LangString SEC_PROGRAM_DESC ${LANG_ENGLISH} "The search bar, its search helper and two Start-menu shortcuts: the bar, and Ctrl+Alt+F9 to show or hide it."
LangString SEC_PROGRAM_DESC ${LANG_SIMPCHINESE} "搜索条、它的搜索助手和两个开始菜单快捷方式：搜索条本身，以及显示或隐藏它的 Ctrl+Alt+F9。"
LangString SEC_AUTOSTART ${LANG_ENGLISH} "Start at sign-in"
LangString SEC_AUTOSTART ${LANG_SIMPCHINESE} "登录时启动"
LangString SEC_AUTOSTART_DESC ${LANG_ENGLISH} "Start tarvvovad when you sign in to Windows; it waits in the notification area. (Also: tarvvovad.exe --autostart on|off.)"
LangString SEC_AUTOSTART_DESC ${LANG_SIMPCHINESE} "登录 Windows 时启动 tarvvovad，在通知区域待命。（也可用 tarvvovad.exe --autostart on|off 设置。）"

LangString ENDING_PROGRAM ${LANG_ENGLISH} "Ending the running tarvvovad…"
LangString ENDING_PROGRAM ${LANG_SIMPCHINESE} "正在结束运行中的 tarvvovad……"
LangString NO_APP_ID ${LANG_ENGLISH} "The shortcut could not be given the program's application id (error $0)."
LangString NO_APP_ID ${LANG_SIMPCHINESE} "无法给快捷方式设置程序的应用标识（错误 $0）。"
LangString WEBVIEW_MISSING ${LANG_ENGLISH} "tarvvovad's window needs the Microsoft Edge WebView2 Runtime, which was not found on this computer.$\r$\n$\r$\nInstall the runtime, then start tarvvovad. Open its download page now?"
LangString WEBVIEW_MISSING ${LANG_SIMPCHINESE} "tarvvovad 的窗口需要 Microsoft Edge WebView2 运行时，这台电脑上没有找到它。$\r$\n$\r$\n请安装 WebView2 运行时，再打开 tarvvovad。现在打开下载页吗？"
LangString WEBVIEW_MISSING_LOG ${LANG_ENGLISH} "Microsoft Edge WebView2 Runtime not found: ${WEBVIEW_DOWNLOAD}"
LangString WEBVIEW_MISSING_LOG ${LANG_SIMPCHINESE} "没有找到 Microsoft Edge WebView2 运行时：${WEBVIEW_DOWNLOAD}"

LangString UNSEC_PROGRAM ${LANG_ENGLISH} "tarvvovad"
LangString UNSEC_PROGRAM ${LANG_SIMPCHINESE} "tarvvovad"
LangString UNSEC_PROGRAM_DESC ${LANG_ENGLISH} "The programs, the shortcut and the start at sign-in."
LangString UNSEC_PROGRAM_DESC ${LANG_SIMPCHINESE} "程序、快捷方式和登录时启动。"
LangString UNSEC_DATA ${LANG_ENGLISH} "My settings and web data"
LangString UNSEC_DATA ${LANG_SIMPCHINESE} "我的设置和网页数据"
LangString UNSEC_DATA_DESC ${LANG_ENGLISH} "Also delete %LOCALAPPDATA%\tarvvovad (the theme and the window's web data). Kept unless ticked, for a later installation."
LangString UNSEC_DATA_DESC ${LANG_SIMPCHINESE} "同时删除 %LOCALAPPDATA%\tarvvovad（主题和窗口的网页数据）。不勾选就保留，供以后再安装时使用。"
