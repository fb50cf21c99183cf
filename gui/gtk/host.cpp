// GTK 3 / WebKitGTK backend of the GUI host: start-up, windows and their
// options, the web view and its page, the close sequence, visibility and the
// message loop. Everything runs on the UI thread. Beside it: the data folder
// (web_data.cpp), icons, the tarv:// scheme, automation, the page guard, the
// bridge, frameless windows, the clipboard, the tray, the instance and the
// view's budget.
#include "gui/gtk/host_internal.h"
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include "gui/gui.h"
#include "runtime/handle.h"

extern const unsigned char tarv_bridge_js[];

namespace tarv::gui {

namespace {

constexpr const char* kMessageChannel = "tarv";
constexpr int kFadeStepMs = 6;
constexpr int kFadeStep = 15;

HostState g_host;

// ----------------------------------------------------------------------------
// Close sequence.

void post_quit_if_done();

void close_window(int32_t id) {
    auto it = g_host.windows.find(id);
    if (it == g_host.windows.end()) return;
    std::unique_ptr<WindowRecord> rec = std::move(it->second);
    g_host.windows.erase(it);
    if (g_host.main_window_id == id) {
        g_host.main_window_id = g_host.windows.empty() ? 0 : g_host.windows.begin()->first;
    }
    GtkWidget* window = std::exchange(rec->window, nullptr);
    rec->webview = nullptr;
    if (window) gtk_widget_destroy(window);
    rec.reset();  // releases the bindings and the waiting page text
}

gboolean close_idle(gpointer data) {
    close_window(data_id(data));
    return G_SOURCE_REMOVE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    const int32_t id = data_id(data);
    WindowRecord* first = first_window();
    if (g_host.close_request && first && first->id == id) {
        // The application decides what a close of its window means.
        Ref fn = Ref::borrow(g_host.close_request);  // the call may replace it
        Ref arg(value_int(id));
        Value* argv[1] = {arg.get()};
        Ref ignored(value_call(fn, argv, 1));
        return TRUE;
    }
    close_window(id);
    return TRUE;  // the close sequence destroyed the window itself
}

void on_view_close(WebKitWebView*, gpointer data) { post_close(data_id(data)); }

// ----------------------------------------------------------------------------
// Web view set-up, page text and fade-in.

void apply_pending_html(WindowRecord* rec) {
    if (!rec->webview || !rec->pending_html) return;
    rec->page_html = std::move(*rec->pending_html);
    rec->pending_html.reset();
    load_page(rec);
}

gboolean webview_ready_idle(gpointer data) {
    if (WindowRecord* rec = find_window(data_id(data))) {
        rec->ready_source = 0;
        rec->webview_ready = true;
        apply_pending_html(rec);
    }
    return G_SOURCE_REMOVE;
}

gboolean fade_tick(gpointer data) {
    WindowRecord* rec = find_window(data_id(data));
    if (!rec) return G_SOURCE_REMOVE;
    rec->fade_step += kFadeStep;
    if (rec->fade_step > 255) {
        gtk_widget_set_opacity(rec->window, rec->alpha / 255.0);
        rec->fade_source = 0;
        return G_SOURCE_REMOVE;
    }
    gtk_widget_set_opacity(rec->window, rec->fade_step / 255.0);
    return G_SOURCE_CONTINUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    WindowRecord* rec = find_window(data_id(data));
    if (!rec || !rec->fade_pending) return;
    rec->fade_pending = false;
    rec->fade_step = 0;
    gtk_widget_set_opacity(rec->window, 0.0);
    rec->fade_source = g_timeout_add(kFadeStepMs, fade_tick, data);
}

void on_scale_changed(GObject* object, GParamSpec*, gpointer) {
    g_host.scale = gtk_widget_get_scale_factor(GTK_WIDGET(object));
}

// The primary monitor's work area (the monitor less the panels and docks the
// window manager keeps free) in physical pixels: where a new window opens.
Rect primary_work_area_physical() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    Rect r{0, 0, 1024, 768};
    if (monitor) {
        GdkRectangle g;
        gdk_monitor_get_workarea(monitor, &g);
        const int s = gdk_monitor_get_scale_factor(monitor);
        r = Rect{g.x * s, g.y * s, g.width * s, g.height * s};
    }
    return r;
}

void post_quit_if_done() { g_main_context_wakeup(nullptr); }

// Now, as the window system counts time (X11); GDK's current time elsewhere.
guint32 present_time(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
#endif
    (void)window;
    return GDK_CURRENT_TIME;
}

}  // namespace

// The one navigation the view may make to a new document: the host's own
// load of its page (decide_policy lets it through).
void load_page(WindowRecord* rec) {
    ++rec->own_loads_pending;
    webkit_web_view_load_html(rec->webview, rec->page_html.c_str(), kBaseUri);
}

void post_close(int32_t id) { g_idle_add(close_idle, id_data(id)); }

// ----------------------------------------------------------------------------

WindowRecord::~WindowRecord() {
    if (ready_source) g_source_remove(ready_source);
    if (fade_source) g_source_remove(fade_source);
    release_bindings(bindings);
    if (content) g_object_unref(content);
    post_quit_if_done();
}

HostState& host() { return g_host; }

Bindings& bindings_of(WindowRecord* rec) { return rec->bindings; }

bool has_system_window(WindowRecord* rec) { return rec->window != nullptr; }

HostBase& host_base() { return g_host; }

void set_startup_id(const char* id) { g_host.startup_id = id ? id : ""; }

WindowRecord* find_window(int32_t id) {
    auto it = g_host.windows.find(id);
    return it == g_host.windows.end() ? nullptr : it->second.get();
}

WindowRecord* first_window() { return g_host.windows.empty() ? nullptr : g_host.windows.begin()->second.get(); }

void tray_icon_lost() {
    WindowRecord* rec = first_window();
    if (!rec || !rec->window || gtk_widget_get_visible(rec->window)) return;
    // Hidden to a tray that is gone: back on the task bar, minimised.
    gtk_window_iconify(GTK_WINDOW(rec->window));
    gtk_widget_show(rec->window);
}

}  // namespace tarv::gui

using namespace tarv::gui;

// The desktop entry names the window's class (StartupWMClass), the
// program's name, which stays as it is.
void gui_set_app_id(const char*) {}

bool gui_web_engine_installed(std::string* description, bool) {
    if (description) {
        *description = "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                       std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version()) +
                       "\n";
    }
    return true;
}

Value* gui_init() {
    if (g_host.initialised) return value_bool(true);
    if (!gtk_init_check(nullptr, nullptr)) return value_bool(false);
    // A blank view on some desktops comes from the DMA-BUF renderer; the
    // user's own choice wins.
    if (!g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) set_for_web_processes("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    lean_web_processes();
    if (GdkDisplay* display = gdk_display_get_default()) {
        GdkMonitor* m = gdk_display_get_primary_monitor(display);
        if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
        if (m) g_host.scale = gdk_monitor_get_scale_factor(m);
    }
    caret_hold_steady();
    load_program_icons();
    if (!g_host.icons.empty()) {
        GList* list = nullptr;
        for (GdkPixbuf* pb : g_host.icons) list = g_list_append(list, pb);
        gtk_window_set_default_icon_list(list);
        g_list_free(list);
    }
    WebKitWebsiteDataManager* manager = data_manager();
    g_host.context = lean_web_context(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(g_host.context, "tarv", scheme_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(g_host.context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "tarv");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tarv");
    if (g_host.automation) {
        webkit_web_context_set_automation_allowed(g_host.context, TRUE);
        g_signal_connect(g_host.context, "automation-started", G_CALLBACK(automation_started), nullptr);
    }
    g_host.initialised = true;
    return value_bool(true);
}

Value* tarv::gui::open_window(int32_t id, const std::string& title, const WindowOptions& opts, int64_t lw, int64_t lh) {
    auto rec = new_window_record<WindowRecord>(id, opts);
    const int scale = std::max(1, g_host.scale);
    const Rect place = window_placement(opts, lw, lh, static_cast<float>(scale), primary_work_area_physical());
    // GTK takes application pixels and applies the scale factor itself.
    const int gw = std::max(1, place.width / scale);
    const int gh = std::max(1, place.height / scale);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return value_int(0);
    rec->window = window;
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), gw, gh);
    gtk_window_move(GTK_WINDOW(window), place.x / scale, place.y / scale);
    if (!rec->resizable) gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    if (rec->topmost) gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    if (WindowRecord* parent = rec->parent_id > 0 ? find_window(rec->parent_id) : nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(parent->window));
    }
    if (rec->frameless) {
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        GdkScreen* screen = gtk_widget_get_screen(window);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
        gtk_widget_set_app_paintable(window, TRUE);
        g_signal_connect(window, "draw", G_CALLBACK(on_draw_clip), id_data(id));
    }

    // The web view, with the bridge in the top frame of our own page only.
    rec->content = webkit_user_content_manager_new();
    g_signal_connect(rec->content, (std::string("script-message-received::") + kMessageChannel).c_str(),
                     G_CALLBACK(on_script_message), id_data(id));
    webkit_user_content_manager_register_script_message_handler(rec->content, kMessageChannel);
    rec->bridge_token = new_bridge_token();
    const std::string script =
        shim_script(rec->bridge_token) + "\n" + format_bridge_script(reinterpret_cast<const char*>(tarv_bridge_js), id);
    const std::string page_pattern = std::string(kBaseUri) + "*";
    const gchar* const allow_list[] = {page_pattern.c_str(), nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(rec->content, user_script);
    webkit_user_script_unref(user_script);

    rec->webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", g_host.context,
                                                "user-content-manager", rec->content, "is-controlled-by-automation",
                                                g_host.automation ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(rec->webview);
    webkit_settings_set_enable_javascript(settings, TRUE);
    lean_view_settings(settings);
    webkit_settings_set_enable_developer_extras(settings, rec->devtools ? TRUE : FALSE);
    if (rec->transparent) {
        const GdkRGBA clear{1, 1, 1, 0};
        webkit_web_view_set_background_color(rec->webview, &clear);
    } else if (rec->frameless) {
        const GdkRGBA grey{245 / 255.0, 245 / 255.0, 245 / 255.0, 1};
        webkit_web_view_set_background_color(rec->webview, &grey);
    }
    g_signal_connect(rec->webview, "load-changed", G_CALLBACK(on_load_changed), id_data(id));
    g_signal_connect(rec->webview, "close", G_CALLBACK(on_view_close), id_data(id));
    g_signal_connect(rec->webview, "decide-policy", G_CALLBACK(on_decide_policy), id_data(id));
    g_signal_connect(rec->webview, "create", G_CALLBACK(on_create_view), nullptr);
    g_signal_connect(rec->webview, "web-process-terminated", G_CALLBACK(on_web_process_terminated), id_data(id));
    // Files and links dragged in from other programs would be opened as
    // documents (and refused); take no drops at all.
    gtk_drag_dest_unset(GTK_WIDGET(rec->webview));
    if (rec->frameless && !rec->transparent && rec->resizable) {
        g_signal_connect(rec->webview, "button-press-event", G_CALLBACK(on_border_press), id_data(id));
    }
    if (!rec->resizable) gtk_widget_set_size_request(GTK_WIDGET(rec->webview), gw, gh);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(rec->webview));
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), id_data(id));
    g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale_changed), nullptr);

    if (rec->click_through) {
        cairo_region_t* empty = cairo_region_create();
        gtk_widget_input_shape_combine_region(window, empty);
        cairo_region_destroy(empty);
    }
    if (rec->alpha < 255) gtk_widget_set_opacity(window, rec->alpha / 255.0);
    if (rec->frameless && !rec->transparent) {
        gtk_widget_set_opacity(window, 0.0);  // fades in after the first page load
        rec->fade_pending = true;
    }

    WindowRecord* raw = rec.get();
    g_host.windows.emplace(id, std::move(rec));
    if (!g_host.main_window_id) g_host.main_window_id = id;
    gtk_widget_show_all(window);
    // GTK hands a toplevel's opacity to the window manager only when it
    // changes after realisation (windows without an alpha channel).
    if (GdkWindow* gdk_window = gtk_widget_get_window(window);
        gdk_window && raw->alpha < 255 && !raw->fade_pending &&
        gtk_widget_get_visual(window) != gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
        gdk_window_set_opacity(gdk_window, raw->alpha / 255.0);
    }
    // The page waits until the loop runs, so the last of several texts set
    // before then is the one that loads.
    raw->ready_source = g_idle_add(webview_ready_idle, id_data(id));
    return value_int(id);
}

Value* gui_set_html(Value* html) {
    WindowRecord* rec = first_window();
    if (!rec || !html || !value_is_string(html)) return value_null();
    rec->pending_html = value_text(html);
    if (rec->webview_ready && rec->webview) apply_pending_html(rec);
    return value_null();
}

Value* gui_set_visible(Value* flag) {
    WindowRecord* rec = first_window();
    if (!rec || !rec->window) return value_null();
    GtkWindow* window = GTK_WINDOW(rec->window);
    if (flag && value_truthy(flag)) {
        gtk_widget_show(rec->window);
        gtk_window_deiconify(window);
        // To the front with the keyboard focus, so the user can type at once.
        // Window managers refuse the focus without a recent time stamp: the
        // one of the start that asked for the window, else the X server's now.
        if (!g_host.startup_id.empty()) {
            gtk_window_set_startup_id(window, g_host.startup_id.c_str());
            g_host.startup_id.clear();
        }
        gtk_window_present_with_time(window, present_time(rec->window));
        if (rec->webview) gtk_widget_grab_focus(GTK_WIDGET(rec->webview));
    } else if (tray_shown()) {
        gtk_widget_hide(rec->window);
    } else {
        // No tray icon to bring it back from (no tray host has it): keep it
        // on the task bar.
        gtk_window_iconify(window);
    }
    return value_null();
}

Value* gui_window_in_front() {
    WindowRecord* rec = first_window();
    if (!rec || !rec->window || !gtk_widget_get_visible(rec->window)) return value_bool(false);
    GdkWindow* gdk_window = gtk_widget_get_window(rec->window);
    const bool iconified = gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED);
    return value_bool(!iconified && gtk_window_is_active(GTK_WINDOW(rec->window)));
}

Value* gui_quit() {
    value_release(gui_tray_remove());
    for (const auto& [id, rec] : g_host.windows) {
        if (rec->window) post_close(id);
    }
    g_main_context_wakeup(nullptr);
    return value_null();
}

Value* gui_run() {
    // The loop ends once no window remains and no tray host shows the icon:
    // an icon that waits for a host cannot bring anything back.
    while (!g_host.windows.empty() || tray_shown()) g_main_context_iteration(nullptr, TRUE);
    return value_null();
}
