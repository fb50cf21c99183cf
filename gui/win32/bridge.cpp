// The page bridge: what the page posts, heard only from our own page's
// address; the control words, calls of bound functions and their reply
// scripts, as on every platform.
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

#include "gui/win32/host_internal.h"
#include "runtime/handle.h"
#include "text/utf16_win32.h"

namespace tarv::gui {

namespace {

void call_bound(int32_t window_id, const CallMessage& call) {
    WindowRecord* rec = find_window(window_id);
    if (!rec) return;
    std::string result;
    auto it = rec->bindings.find(call.name);
    if (it != rec->bindings.end() && it->second && it->second->type != VT_NULL) {
        Ref fn = Ref::borrow(it->second);  // stays alive if the call rebinds
        Ref arg(value_string_n(call.args_json.data(), call.args_json.size()));
        Value* argv[1] = {arg.get()};
        Ref reply(value_call(fn, argv, 1));
        result = value_is_string(reply) ? value_text(reply) : "null";
        rec = find_window(window_id);  // the call may have closed the window
        if (!rec) return;
    } else {
        result = not_found_result(call.name);
    }
    webview_run_script(rec->view, reply_script(call.call_id, result));
}

// A message too long to be read: its call, when the head shows one, is
// answered with an error instead of being run, so that the page's promise
// settles.
void refuse_oversized(WindowRecord* rec, std::string_view head) {
    if (std::optional<std::string> script = oversized_reply_script(head)) webview_run_script(rec->view, *script);
}

void bridge_dispatch(int32_t window_id, std::string_view message) {
    WindowRecord* rec = find_window(window_id);
    if (!rec || !rec->hwnd) return;
    switch (classify_message(message)) {
        case BridgeWord::Drag:
            begin_drag(rec);
            break;
        case BridgeWord::Close:
            post_close(window_id);
            break;
        case BridgeWord::Minimize:
            ShowWindow(rec->hwnd, SW_MINIMIZE);
            break;
        case BridgeWord::Maximize:
            ShowWindow(rec->hwnd, IsZoomed(rec->hwnd) ? SW_RESTORE : SW_MAXIMIZE);
            break;
        case BridgeWord::Call:
            if (std::optional<CallMessage> call = parse_call(message)) call_bound(window_id, *call);
            break;
        case BridgeWord::Ignored:
            break;
    }
}

}  // namespace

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
