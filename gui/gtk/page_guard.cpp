// The window never leaves its page: the page can run programs, so no other
// document may ever get the bridge. Navigation policy, no new windows, the
// page loaded again after its web process ended, and the shim's token.
#include <sys/random.h>

#include <cstring>
#include <string>

#include "gui/gtk/host_internal.h"

extern const unsigned char tarv_shim_js[];

namespace tarv::gui {

namespace {

constexpr const char* kTokenMark = "%TOKEN%";
// A page whose web process keeps ending is loaded again at most this often.
constexpr int kMaxReloads = 3;
constexpr gint64 kReloadWindowUs = 60 * G_USEC_PER_SEC;

// WebKit moves within the document (a "#fragment", history.pushState)
// without asking; every other navigation loads a new document, and only the
// host's own load of its page may do that.
bool navigation_allowed(WindowRecord* rec, WebKitNavigationAction* action) {
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (rec->own_loads_pending == 0 || !target || std::strcmp(target, kBaseUri) != 0) return false;
    --rec->own_loads_pending;
    return true;
}

}  // namespace

// Every navigation of every frame and every new window comes here: links,
// location changes, forms, redirects, refreshes, reloads, dropped files and
// links, window.open.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // of a load allowed before
    WindowRecord* rec = find_window(data_id(data));
    bool allow = false;
    if (rec && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        allow = navigation_allowed(rec, webkit_navigation_policy_decision_get_navigation_action(navigation));
    }
    if (allow) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// A crashed or killed web process leaves a blank view: load the page again
// (its state is gone; the bindings stay). A page that keeps ending its
// process is not loaded forever.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    WindowRecord* rec = find_window(data_id(data));
    if (!rec || !rec->webview || rec->page_html.empty()) return;
    const gint64 now = g_get_monotonic_time();
    if (now - rec->reload_window_start > kReloadWindowUs) {
        rec->reload_window_start = now;
        rec->reloads = 0;
    }
    if (++rec->reloads > kMaxReloads) {
        g_printerr("tarvvovad: the page's web process keeps ending; the page is not loaded again\n");
        return;
    }
    load_page(rec);
}

// A per-window secret for the shim: 128 random bits as hex.
std::string new_bridge_token() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(g_random_int());
    }
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

std::string shim_script(const std::string& token) {
    std::string shim(reinterpret_cast<const char*>(tarv_shim_js));
    const size_t at = shim.find(kTokenMark);
    if (at != std::string::npos) shim.replace(at, std::strlen(kTokenMark), token);
    return shim;
}

}  // namespace tarv::gui
