// The Microsoft Edge WebView2 runtime: found through the web view's loader;
// without it the window would be an empty frame, so the user is told what to
// install and where, in the page's words.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/modes/help.h"
#include "app/page_calls/opening.h"
#include "app/program/web_runtime.h"
#include "gui/gui.h"
#include "runtime/handle.h"
#include "text/utf16_win32.h"

namespace app {

namespace {

constexpr char kDownloadPage[] = "https://developer.microsoft.com/microsoft-edge/webview2/";
constexpr const wchar_t* kTitle = L"tarvvovad：需要 WebView2 运行时";
constexpr const wchar_t* kText =
    L"tarvvovad 的窗口需要 Microsoft Edge WebView2 运行时，这台电脑上没有找到它。\n\n"
    L"请下载安装 WebView2 运行时，再重新打开 tarvvovad。\n"
    L"现在打开下载页吗？";

}  // namespace

bool web_runtime_ready() {
    std::string description;
    if (gui_web_engine_installed(&description, help_in_chinese())) return true;
    std::fputs(description.c_str(), stderr);
    const int answer = MessageBoxW(nullptr, kText, kTitle, MB_YESNO | MB_ICONINFORMATION | MB_SETFOREGROUND);
    if (answer == IDYES) {
        tarv::Ref url(value_string(kDownloadPage));
        tarv::Ref opened(open_url_in_browser(url));
        if (!value_truthy(opened)) {
            MessageBoxW(nullptr,
                        utf8_to_wide(std::string("无法打开默认浏览器，请手动访问下载地址：\n") + kDownloadPage).c_str(),
                        kTitle, MB_OK | MB_ICONWARNING);
        }
    }
    return false;
}

bool web_runtime_checkable() { return true; }

int check_web_runtime_main() {
    std::string description;
    const bool found = gui_web_engine_installed(&description, help_in_chinese());
    std::fputs(description.c_str(), stdout);
    return found ? 0 : 1;
}

}  // namespace app
