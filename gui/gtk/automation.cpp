// Automation (WebDriver, the program's --automation switch): the driver
// gets the main window's view.
#include "gui/gtk/host_internal.h"

namespace tarv::gui {

namespace {

// Falls back to the first window when the main id finds no record, as with id 0, since window ids
// start at 1. Null means there is no view to hand over.
GtkWidget* automation_create_view(WebKitAutomationSession*, gpointer) {
    WindowRecord* rec = find_window(host().main_window_id);
    if (!rec) rec = first_window();
    return rec && rec->webview ? GTK_WIDGET(rec->webview) : nullptr;
}

}  // namespace

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "tarvvovad");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    // The session holds its own reference to the info, so ours is dropped here.
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_create_view), nullptr);
}

}  // namespace tarv::gui
