// The web engine on Windows: the WebView2 runtime, looked for by the web
// view's loader (webview_loader.cpp, which cannot include gui.h: the web
// view's COM declarations and the runtime's Values both name VT_NULL,
// VT_INT and VT_BOOL).
#include "gui/gui.h"
#include "gui/win32/webview_check.h"

bool gui_web_engine_installed(std::string* description, bool chinese) {
    return webview_runtime_installed(description, chinese);
}
