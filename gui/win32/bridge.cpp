// The page bridge: what the page posts, heard only from our own page's
// address, and the window calls the shared bridge makes.
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

#include "gui/win32/host_internal.h"
#include "text/utf16_win32.h"

namespace tarv::gui {

namespace {

// A message too long to be read: its call, when the head shows one, is
// answered with an error instead of being run, so that the page's promise
// settles.
void refuse_oversized(WindowRecord* rec, std::string_view head) {
    if (std::optional<std::string> script = oversized_reply_script(head)) run_script(rec, *script);
}

}  // namespace

void run_script(WindowRecord* rec, const std::string& script) { webview_run_script(rec->view, script); }

void minimize_window(WindowRecord* rec) { ShowWindow(rec->hwnd, SW_MINIMIZE); }

void toggle_maximized(WindowRecord* rec) { ShowWindow(rec->hwnd, IsZoomed(rec->hwnd) ? SW_RESTORE : SW_MAXIMIZE); }

void page_message(int32_t window_id, const wchar_t* source, const wchar_t* text) {
    WindowRecord* rec = find_window(window_id);
    if (!rec || !rec->view || !source || !text) return;
    // Only our own page is heard: a document that got into the view some
    // other way is not.
    if (!is_page_uri(wide_to_utf8(source), kPageAddress)) return;
    const size_t units = std::wcslen(text);
    // Too many units for the limit: only the head is converted.
    if (units > kMaxBridgeMessage) {
        refuse_oversized(rec, wide_to_utf8(text, kBridgeMessageHead));
        return;
    }
    const std::string message = wide_to_utf8(text, units);
    if (message.size() > kMaxBridgeMessage) {
        // Few enough units, but more bytes of UTF-8 than the limit.
        refuse_oversized(rec, std::string_view(message).substr(0, kBridgeMessageHead));
        return;
    }
    bridge_dispatch(window_id, message);
}

}  // namespace tarv::gui
