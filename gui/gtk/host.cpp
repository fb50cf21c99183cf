// GTK 3 / WebKitGTK backend of the GUI host: start-up, windows and their
// options, the web view with the tarv:// scheme, the page bridge, visibility
// and the message loop. Everything runs on the UI thread.
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "gui/gtk/host_internal.h"
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include "gui/gui.h"
#include "runtime/handle.h"

extern const unsigned char tarv_bridge_js[];
extern const unsigned char tarv_shim_js[];
extern const unsigned char tarv_icon_16_png[];
extern const std::size_t tarv_icon_16_png_size;
extern const unsigned char tarv_icon_32_png[];
extern const std::size_t tarv_icon_32_png_size;
extern const unsigned char tarv_icon_256_png[];
extern const std::size_t tarv_icon_256_png_size;

namespace tarv::gui {

namespace {

constexpr const char* kDefaultTitle = "TarvLang";
constexpr const char* kBaseUri = "tarv://app/";
constexpr const char* kMessageChannel = "tarv";
constexpr const char* kTokenMark = "%TOKEN%";
// A page whose web process keeps ending is loaded again at most this often.
constexpr int kMaxReloads = 3;
constexpr gint64 kReloadWindowUs = 60 * G_USEC_PER_SEC;
constexpr int kResizeBorder = 8;  // physical pixels
constexpr int kCornerRadius = 8;  // logical pixels
constexpr int kFadeStepMs = 6;
constexpr int kFadeStep = 15;

HostState g_host;

gpointer id_data(int32_t id) { return GINT_TO_POINTER(id); }
int32_t data_id(gpointer p) { return GPOINTER_TO_INT(p); }

std::string value_text(Value* v) { return std::string(v->payload.s, string_length(v)); }

// ----------------------------------------------------------------------------
// The web view's data folder: per user, entered only by its owner.

// Makes `path` (and missing parents) a folder that belongs to the user with
// mode 0700. False when it exists as something else or belongs to another
// user.
bool private_folder(const std::string& path) {
    if (g_mkdir_with_parents(path.c_str(), 0700) != 0) return false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    if ((st.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

WebKitWebsiteDataManager* data_manager() {
    gchar* base = g_build_filename(g_get_user_cache_dir(), "tarvvovad", "webview", nullptr);
    std::string root(base);
    g_free(base);
    gchar* parent = g_path_get_dirname(root.c_str());
    const bool ok = private_folder(parent) && private_folder(root) && private_folder(root + "/data") &&
                    private_folder(root + "/cache");
    g_free(parent);
    if (!ok) {
        // Never fall back to a shared location: keep the data in memory.
        g_printerr("tarvvovad: cannot use %s as a private folder; web data is not kept\n", root.c_str());
        return webkit_website_data_manager_new_ephemeral();
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitWebsiteDataManager* m = webkit_website_data_manager_new(
        "base-data-directory", (root + "/data").c_str(), "base-cache-directory", (root + "/cache").c_str(), nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return m;
}

// ----------------------------------------------------------------------------
// The program's own icon.

std::string program_dir() {
    gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
    if (!exe) return {};
    gchar* dir = g_path_get_dirname(exe);
    std::string d(dir);
    g_free(dir);
    g_free(exe);
    return d;
}

GdkPixbuf* pixbuf_from_bytes(const unsigned char* bytes, size_t size) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* pb = nullptr;
    if (gdk_pixbuf_loader_write(loader, bytes, size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        pb = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pb) g_object_ref(pb);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pb;
}

void load_program_icons() {
    const std::string dir = program_dir();
    struct Size {
        int px;
        const unsigned char* bytes;
        size_t size;
    } sizes[] = {
        {256, tarv_icon_256_png, tarv_icon_256_png_size},
        {32, tarv_icon_32_png, tarv_icon_32_png_size},
        {16, tarv_icon_16_png, tarv_icon_16_png_size},
    };
    for (const Size& s : sizes) {
        const std::string px = std::to_string(s.px);
        // Beside the program, in the prefix it runs from, in the install prefix.
        std::vector<std::string> candidates;
        if (!dir.empty()) {
            candidates.push_back(dir + "/tarvvovad-" + px + ".png");
            candidates.push_back(dir + "/../share/icons/hicolor/" + px + "x" + px + "/apps/tarvvovad.png");
        }
        candidates.push_back(std::string(TARV_GUI_ICON_PREFIX) + "/" + px + "x" + px + "/apps/tarvvovad.png");
        GdkPixbuf* pb = nullptr;
        for (const std::string& c : candidates) {
            pb = gdk_pixbuf_new_from_file(c.c_str(), nullptr);
            if (pb) break;
        }
        if (!pb) pb = pixbuf_from_bytes(s.bytes, s.size);  // built-in copy
        if (pb) g_host.icons.push_back(pb);
    }
}

// ----------------------------------------------------------------------------
// The tarv:// scheme.

void scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<std::string> path = uri ? scheme_path(uri) : std::nullopt;
    auto it = path ? g_host.resources.find(*path) : g_host.resources.end();
    if (it == g_host.resources.end()) {
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such resource");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    GBytes* bytes = g_bytes_new(it->second.data(), it->second.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(it->second.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    const char* type = mime_type_for_path(*path);
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// ----------------------------------------------------------------------------
// Automation (WebDriver): the driver gets the main window's view.

GtkWidget* automation_create_view(WebKitAutomationSession*, gpointer) {
    WindowRecord* rec = find_window(g_host.main_window_id);
    if (!rec) rec = first_window();
    return rec && rec->webview ? GTK_WIDGET(rec->webview) : nullptr;
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "tarvvovad");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_create_view), nullptr);
}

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

void post_close(int32_t id) { g_idle_add(close_idle, id_data(id)); }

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

// The one navigation the view may make to a new document: the host's own
// load of its page (decide_policy lets it through).
void load_page(WindowRecord* rec) {
    ++rec->own_loads_pending;
    webkit_web_view_load_html(rec->webview, rec->page_html.c_str(), kBaseUri);
}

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

// ----------------------------------------------------------------------------
// The window never leaves its page: the page can run programs, so no other
// document may ever get the bridge.

// WebKit moves within the document (a "#fragment", history.pushState)
// without asking; every other navigation loads a new document, and only the
// host's own load of its page may do that.
bool navigation_allowed(WindowRecord* rec, WebKitNavigationAction* action) {
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (rec->own_loads_pending == 0 || !target || std::strcmp(target, kBaseUri) != 0) return false;
    --rec->own_loads_pending;
    return true;
}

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

// ----------------------------------------------------------------------------
// The bridge.

void run_script(WindowRecord* rec, const std::string& script) {
    if (!rec->webview) return;
    webkit_web_view_evaluate_javascript(rec->webview, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void begin_drag(WindowRecord* rec) {
    GdkWindow* gdk_window = gtk_widget_get_window(rec->window);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(rec->window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!gdk_window || !pointer) return;
    GdkModifierType mask{};
    gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
    if (!(mask & GDK_BUTTON1_MASK)) return;  // the button is already up
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(rec->window), 1, x, y, GDK_CURRENT_TIME);
}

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
    run_script(rec, reply_script(call.call_id, result));
}

void bridge_dispatch(int32_t window_id, std::string_view message) {
    WindowRecord* rec = find_window(window_id);
    if (!rec || !rec->window) return;
    switch (classify_message(message)) {
        case BridgeWord::Drag:
            begin_drag(rec);
            break;
        case BridgeWord::Close:
            post_close(window_id);
            break;
        case BridgeWord::Minimize:
            gtk_window_iconify(GTK_WINDOW(rec->window));
            break;
        case BridgeWord::Maximize:
            if (gtk_window_is_maximized(GTK_WINDOW(rec->window))) {
                gtk_window_unmaximize(GTK_WINDOW(rec->window));
            } else {
                gtk_window_maximize(GTK_WINDOW(rec->window));
            }
            break;
        case BridgeWord::Call:
            if (std::optional<CallMessage> call = parse_call(message)) call_bound(window_id, *call);
            break;
        case BridgeWord::Ignored:
            break;
    }
}

// Length of a script string in UTF-16 units, read without converting the
// text; each unit is at least one byte of UTF-8. 0 when it cannot be read.
double script_string_units(JSCValue* value) {
    JSCValue* length = jsc_value_object_get_property(value, "length");
    const double units = length && jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
    if (length) g_object_unref(length);
    return units;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    const int32_t id = data_id(data);
    WindowRecord* rec = find_window(id);
    if (!rec || !rec->webview) return;
    // Only our own page is heard: a document that got into the view some
    // other way, or a frame without the shim's token, is not.
    const char* uri = webkit_web_view_get_uri(rec->webview);
    if (!uri || !is_page_uri(uri, kBaseUri)) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return;  // only text messages count
    if (script_string_units(value) > static_cast<double>(kMaxBridgeMessage)) return;
    gchar* text = jsc_value_to_string(value);
    if (!text) return;
    std::string_view message(text);
    const std::string_view token = rec->bridge_token;
    const bool ours = message.size() <= token.size() + kMaxBridgeMessage && message.substr(0, token.size()) == token;
    if (ours) bridge_dispatch(id, message.substr(token.size()));
    g_free(text);
}

// ----------------------------------------------------------------------------
// Frameless windows: rounded corners and resize borders.

gboolean on_draw_clip(GtkWidget* widget, cairo_t* cr, gpointer data) {
    WindowRecord* rec = find_window(data_id(data));
    // Without a compositor nothing shows through: leave the corners square.
    if (!rec || !gdk_screen_is_composited(gtk_widget_get_screen(widget))) return FALSE;
    const double w = gtk_widget_get_allocated_width(widget);
    const double h = gtk_widget_get_allocated_height(widget);
    // Clear to transparent, then keep every later drawing (the web view
    // included) inside a rounded rectangle.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    if (rec->transparent) return FALSE;
    const bool maximized = gtk_window_is_maximized(GTK_WINDOW(widget));
    const double r = maximized ? 0 : kCornerRadius;
    cairo_new_path(cr);
    cairo_arc(cr, w - r, r, r, -G_PI / 2, 0);
    cairo_arc(cr, w - r, h - r, r, 0, G_PI / 2);
    cairo_arc(cr, r, h - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 245 / 255.0, 245 / 255.0, 245 / 255.0);
    cairo_paint(cr);
    return FALSE;
}

gboolean on_border_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    WindowRecord* rec = find_window(data_id(data));
    if (!rec || event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
    if (gtk_window_is_maximized(GTK_WINDOW(rec->window))) return FALSE;
    const int scale = gtk_widget_get_scale_factor(widget);
    // Work in physical pixels: the border is 8 device pixels at any scale.
    const int x = static_cast<int>(event->x * scale);
    const int y = static_cast<int>(event->y * scale);
    const int w = gtk_widget_get_allocated_width(widget) * scale;
    const int h = gtk_widget_get_allocated_height(widget) * scale;
    GdkWindowEdge edge;
    switch (border_hit(x, y, w, h, kResizeBorder)) {
        case Edge::TopLeft:
            edge = GDK_WINDOW_EDGE_NORTH_WEST;
            break;
        case Edge::Top:
            edge = GDK_WINDOW_EDGE_NORTH;
            break;
        case Edge::TopRight:
            edge = GDK_WINDOW_EDGE_NORTH_EAST;
            break;
        case Edge::Left:
            edge = GDK_WINDOW_EDGE_WEST;
            break;
        case Edge::Right:
            edge = GDK_WINDOW_EDGE_EAST;
            break;
        case Edge::BottomLeft:
            edge = GDK_WINDOW_EDGE_SOUTH_WEST;
            break;
        case Edge::Bottom:
            edge = GDK_WINDOW_EDGE_SOUTH;
            break;
        case Edge::BottomRight:
            edge = GDK_WINDOW_EDGE_SOUTH_EAST;
            break;
        default:
            return FALSE;  // inside: the page gets the click
    }
    gtk_window_begin_resize_drag(GTK_WINDOW(rec->window), edge, 1, static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

void on_scale_changed(GObject* object, GParamSpec*, gpointer) {
    g_host.scale = gtk_widget_get_scale_factor(GTK_WIDGET(object));
}

Rect primary_monitor_physical() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    Rect r{0, 0, 1024, 768};
    if (monitor) {
        GdkRectangle g;
        gdk_monitor_get_geometry(monitor, &g);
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

// ----------------------------------------------------------------------------

WindowRecord::~WindowRecord() {
    if (ready_source) g_source_remove(ready_source);
    if (fade_source) g_source_remove(fade_source);
    for (auto& [name, fn] : bindings) value_release(fn);
    bindings.clear();
    if (content) g_object_unref(content);
    post_quit_if_done();
}

HostState& host() { return g_host; }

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

GdkPixbuf* program_icon(int size) {
    GdkPixbuf* best = nullptr;
    for (GdkPixbuf* pb : g_host.icons) {  // large to small: take the smallest that is big enough
        if (gdk_pixbuf_get_width(pb) >= size || !best) best = pb;
    }
    if (!best) return nullptr;
    if (gdk_pixbuf_get_width(best) == size && gdk_pixbuf_get_height(best) == size)
        return GDK_PIXBUF(g_object_ref(best));
    return gdk_pixbuf_scale_simple(best, size, size, GDK_INTERP_BILINEAR);
}

}  // namespace tarv::gui

using namespace tarv::gui;

void gui_set_automation(bool allowed) {
    if (!g_host.initialised) g_host.automation = allowed;
}

void gui_add_resource(const char* path, const void* bytes, size_t size) {
    if (!path) return;
    g_host.resources[path] = std::string(static_cast<const char*>(bytes), bytes ? size : 0);
}

Value* gui_init() {
    if (g_host.initialised) return value_bool(true);
    if (!gtk_init_check(nullptr, nullptr)) return value_bool(false);
    // A blank view on some desktops comes from the DMA-BUF renderer; the
    // user's own choice wins.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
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

Value* gui_create_window(Value* title, Value* width, Value* height, Value* options) {
    if (!g_host.initialised) value_release(gui_init());
    const int32_t id = g_host.next_window_id++;
    if (!g_host.initialised) return value_int(0);

    auto rec = std::make_unique<WindowRecord>();
    rec->id = id;
    const WindowOptions opts = window_options_from(options);
    rec->frameless = opts.frameless;
    rec->transparent = opts.transparent;
    rec->topmost = opts.topmost;
    rec->resizable = opts.given ? opts.resizable : true;
    rec->click_through = opts.click_through;
    rec->devtools = opts.devtools;
    rec->alpha = opts.alpha;
    rec->parent_id = opts.parent_id;

    const int64_t lw = (width && value_is_int(width)) ? value_as_i64(width) : 800;
    const int64_t lh = (height && value_is_int(height)) ? value_as_i64(height) : 600;
    const int scale = std::max(1, g_host.scale);
    const Rect place = window_placement(opts, lw, lh, static_cast<float>(scale), primary_monitor_physical());
    // GTK takes application pixels and applies the scale factor itself.
    const int gw = std::max(1, place.width / scale);
    const int gh = std::max(1, place.height / scale);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return value_int(0);
    rec->window = window;
    const std::string title_text =
        (title && value_is_string(title)) ? valid_utf8(value_text(title)) : std::string(kDefaultTitle);
    gtk_window_set_title(GTK_WINDOW(window), title_text.c_str());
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

Value* gui_bind(Value* name, Value* fn) {
    WindowRecord* rec = first_window();
    if (!rec || !name || !value_is_string(name)) return value_null();
    Value* stored = fn ? fn : value_null();
    if (fn) value_retain(fn);
    auto [it, inserted] = rec->bindings.try_emplace(value_text(name), stored);
    if (!inserted) {
        value_release(it->second);
        it->second = stored;
    }
    return value_null();
}

Value* gui_on_close_request(Value* fn) {
    Value* old = g_host.close_request;
    g_host.close_request = nullptr;
    if (fn && fn->type != VT_NULL) {
        value_retain(fn);
        g_host.close_request = fn;
    }
    value_release(old);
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
