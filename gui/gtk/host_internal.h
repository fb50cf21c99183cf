// State shared by the GTK backend's window/web view part and its tray part.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/backend.h"
#include "gui/host_core.h"
#include "runtime/runtime.h"

namespace tarv::gui {

// One per window, owned by the host from creation until the window closes.
struct WindowRecord : WindowBase {
    GtkWidget* window = nullptr;                  // the toplevel
    WebKitWebView* webview = nullptr;             // owned by the toplevel (its child)
    WebKitUserContentManager* content = nullptr;  // one reference
    bool webview_ready = false;
    bool fade_pending = false;
    std::optional<std::string> pending_html;
    std::string page_html;           // the page shown; loaded again after a web process ends
    int own_loads_pending = 0;       // loads of its page the host started, not yet let through
    std::string bridge_token;        // the shim's proof that a message comes from the page
    gint64 reload_window_start = 0;  // web process restarts: since when they are counted
    int reloads = 0;
    guint ready_source = 0;
    guint fade_source = 0;
    int fade_step = 0;

    ~WindowRecord();
};

struct HostState : HostBase {
    int scale = 1;                                             // GDK scale factor of the primary monitor
    std::map<int32_t, std::unique_ptr<WindowRecord>> windows;  // first = smallest id
    int32_t main_window_id = 0;                                // the tray icon's window; 0 = none
    WebKitWebContext* context = nullptr;
    std::vector<GdkPixbuf*> icons;  // the program's own icon, large to small
    std::string startup_id;         // of a later start that asked us to show
};

// The one page address: the page is loaded with this base.
inline constexpr const char* kBaseUri = "tarv://app/";

inline gpointer id_data(int32_t id) { return GINT_TO_POINTER(id); }
inline int32_t data_id(gpointer p) { return GPOINTER_TO_INT(p); }
HostState& host();

// Tray part (tray.cpp). The icon shows while a tray host has accepted it.
bool tray_shown();
// Window part (host.cpp): the tray host dropped the icon (it ended or
// restarted); a window hidden to the tray must stay reachable.
void tray_icon_lost();

// Instance part (instance.cpp) to window part: a later start of the program
// asked for the window; its startup id lets the window take the focus.
void set_startup_id(const char* id);

// Window part (host.cpp): loads the window's page (the one navigation the
// page guard lets through).
void load_page(WindowRecord* rec);

// The web view's data folder (web_data.cpp).
WebKitWebsiteDataManager* data_manager();
// The program's own icon, read once at start-up (icons.cpp).
void load_program_icons();
// The tarv:// scheme (scheme.cpp).
void scheme_request(WebKitURISchemeRequest* request, gpointer);
// WebDriver sessions (automation.cpp).
void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer);
// The page guard (page_guard.cpp): navigation and new-window decisions, a
// web process that ended, the shim with its per-window token.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data);
GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction*, gpointer);
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data);
std::string new_bridge_token();
std::string shim_script(const std::string& token);
// The bridge (bridge.cpp): a message posted by the page.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
// Frameless windows (frameless.cpp).
gboolean on_draw_clip(GtkWidget* widget, cairo_t* cr, gpointer data);
gboolean on_border_press(GtkWidget* widget, GdkEventButton* event, gpointer data);

// Program icon at about `size` pixels (new reference), never null after
// gui_init succeeded.
GdkPixbuf* program_icon(int size);

// The web context and view settings of a viewer of one built-in document
// (view_budget.cpp). The context takes its own reference to `data`.
WebKitWebContext* lean_web_context(WebKitWebsiteDataManager* data);
void lean_view_settings(WebKitSettings* settings);
// The web view's processes keep their heap lean and compile no script
// (view_budget.cpp). Call before the first view: it sets what they start
// with.
void lean_web_processes();

// Sets `name` to `value` for the processes started from now on, as the web
// view's own setting: the programs the user opens get their own value back
// (web_process_env.cpp). Call while no other thread reads the environment.
void set_for_web_processes(const char* name, const std::string& value);

// The caret of focused fields in web views stops blinking (caret.cpp).
// Call once GTK is up, before the first view.
void caret_hold_steady();

}  // namespace tarv::gui
