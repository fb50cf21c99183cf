// The commands a test sends (README.md lists them). Each goes to the newest
// web view still open and raises its events before the command returns.
#include <cstdlib>
#include <map>

#include "tests/gui/webview2/stand_in/web_view.h"

namespace stand_in {

namespace {

// A whole decimal number (or 0x hexadecimal); false for anything else.
bool number(const std::string& text, long long* out) {
    // Without this check an empty field would pass as 0, because strtoll would leave end on the
    // terminator.
    if (text.empty()) return false;
    char* end = nullptr;
    *out = std::strtoll(text.c_str(), &end, 0);
    // Parsing must have consumed the whole field: "0x1C" gives 28, while "12x" stops at the x and
    // fails. *out is written even then, so callers use it only on true.
    return *end == '\0';
}

bool process_kind(const std::string& name, COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
    static const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND> kinds = {
        {"browser-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
        {"render-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
        {"render-unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
        {"frame-render-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
        {"utility-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
        {"sandbox-helper-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED},
        {"gpu-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
        {"unknown-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED},
    };
    auto it = kinds.find(name);
    // An unknown name leaves *kind unset, so the caller must refuse before using it.
    if (it == kinds.end()) return false;
    *kind = it->second;
    return true;
}

bool key_kind(const std::string& name, COREWEBVIEW2_KEY_EVENT_KIND* kind) {
    static const std::map<std::string, COREWEBVIEW2_KEY_EVENT_KIND> kinds = {
        {"key-down", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN},
        {"key-up", COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP},
        {"system-key-down", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN},
        {"system-key-up", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP},
    };
    auto it = kinds.find(name);
    if (it == kinds.end()) return false;
    *kind = it->second;
    return true;
}

// Logs the reason followed by the command's own fields, and returns 0 so that a caller can refuse
// in one return statement.
int refuse(const Session* session, const std::vector<std::string>& fields, const char* why) {
    if (session) {
        std::vector<std::string> record{"command-refused", why};
        record.insert(record.end(), fields.begin(), fields.end());
        session->log(record);
    }
    return 0;
}

}  // namespace

int run_command(const std::vector<std::string>& fields) {
    WebView* view = newest_web_view();
    // The log is reached through the view's session, so a command sent with no view open is
    // refused without a log line.
    if (!view) return 0;
    // The reference must last to the end of the function, as the accelerator branch still logs
    // through the session after the handlers have run.
    ComPtr<WebView> hold(view);  // a handler may close it
    std::vector<std::string> record{"command"};
    record.insert(record.end(), fields.begin(), fields.end());
    const Session& session = view->session();
    // Logged before dispatch, so the command precedes whatever the host does in response. A
    // refused command therefore leaves two lines.
    session.log(record);

    const std::string& name = fields.empty() ? std::string() : fields[0];
    // The count includes the command name, so n == 3 means two arguments.
    const size_t n = fields.size();
    long long a = 0, b = 0;
    if ((name == "web-message" || name == "web-message-json") && n == 3) {
        view->receive_message(wide(fields[1]), wide(fields[2]), name == "web-message-json");
    } else if (name == "navigate" && n == 2) {
        view->navigate(wide(fields[1]), true);
    } else if (name == "frame-navigate" && n == 2) {
        view->navigate_frame(wide(fields[1]));
    } else if (name == "new-window" && n == 2) {
        view->request_new_window(wide(fields[1]));
    } else if (name == "process-failed" && n >= 2 && n <= 4) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind;
        // All fields are checked before fail_process, so a refused command raises no event. With
        // only a kind given, the reason is 0 and the exit code 1.
        if (!process_kind(fields[1], &kind)) return refuse(&session, fields, "unknown process kind");
        if (n >= 3 && !number(fields[2], &a)) return refuse(&session, fields, "reason is not a number");
        if (n == 4 && !number(fields[3], &b)) return refuse(&session, fields, "exit code is not a number");
        view->fail_process(kind, static_cast<COREWEBVIEW2_PROCESS_FAILED_REASON>(n >= 3 ? a : 0),
                           static_cast<int>(n == 4 ? b : 1));
    } else if (name == "accelerator" && (n == 3 || n == 4)) {
        COREWEBVIEW2_KEY_EVENT_KIND kind;
        if (!key_kind(fields[1], &kind) || !number(fields[2], &a) || (n == 4 && !number(fields[3], &b)))
            return refuse(&session, fields, "accelerator KIND KEY [LPARAM]");
        if (!view->controller()) return refuse(&session, fields, "no controller");
        // An omitted LPARAM is 0. A value such as 0xC01C0001 is parsed as a positive long long,
        // and the cast to INT keeps its 32 bits for get_PhysicalKeyStatus.
        const bool handled = view->controller()->press_key(kind, static_cast<UINT>(a), static_cast<INT>(b));
        // The key is logged in decimal however it was sent: 0x70 appears as 112.
        session.log({"AcceleratorKeyPressed", fields[1], std::to_string(a), handled ? "handled" : "unhandled"});
    } else if (name == "resource" && (n == 2 || n == 3)) {
        if (n == 3 && !number(fields[2], &a)) return refuse(&session, fields, "context is not a number");
        const auto context =
            n == 3 ? static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(a) : COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        // The empty callback ignores its result, so the command returns 1 whatever that is.
        view->request_resource(wide(fields[1]), context, [](bool) {});
    } else {
        return refuse(&session, fields, "unknown command or wrong number of arguments");
    }
    return 1;
}

}  // namespace stand_in
