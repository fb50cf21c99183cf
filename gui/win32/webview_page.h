// Between the window and its web view. The web view part (webview.cpp)
// speaks COM and never sees the runtime's Values; the window and the bridge
// (host.cpp, bridge.cpp) see Values and never the web view's interfaces (the
// COM headers declare VT_NULL, VT_INT and VT_BOOL as well). Everything runs
// on the UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tarv::gui {

// The address the page is served from, out of memory, by the web view
// itself. A stable https origin keeps the page's storage (its theme) across
// starts; the .invalid name never resolves, so a request the web view did
// not answer can reach nobody else's server.
inline constexpr char kPageAddress[] = "https://tarvvovad.invalid/";
inline constexpr wchar_t kPageAddressWide[] = L"https://tarvvovad.invalid/";

// The web view of one window, owned by webview.cpp from webview_create
// until webview_close.
struct WebView;

struct WebViewStart {
    int32_t window_id = 0;
    HWND hwnd = nullptr;
    bool devtools = false;      // the window's options ask for the developer tools
    std::string bridge_script;  // run at the start of every document, before the page's own
};

// Starts the window's web view (it becomes ready later, from the message
// loop). nullptr when no runtime is installed: the window gets no web view.
WebView* webview_create(const WebViewStart& start);
// Shows a page text (UTF-8 HTML) at kPageAddress, now or once ready.
void webview_show_page(WebView* view, const std::string& html);
// The window's client area changed size or DPI.
void webview_resize(WebView* view);
// The window was shown, hidden, minimised or restored.
void webview_visible(WebView* view, bool visible);
// The window took the keyboard focus: it belongs in the page.
void webview_focus(WebView* view);
// Runs a script in the page; its result is not wanted.
void webview_run_script(WebView* view, const std::string& script);
// The window closes: the web view ends first. view is gone afterwards.
void webview_close(WebView* view);

// From the web view to the window (bridge.cpp, host.cpp).
// A string the top frame posted (chrome.webview.postMessage): source is the
// address of the document that posted it, text the message as UTF-16.
void page_message(int32_t window_id, const wchar_t* source, const wchar_t* text);
// The page has loaded, or the web view could not be made: the window may
// show.
void page_loaded(int32_t window_id);

}  // namespace tarv::gui
