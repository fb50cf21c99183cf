// Tray icon of the GTK backend: a StatusNotifierItem of our own over GDBus
// (so a left click arrives as Activate), with its menu exported through
// dbusmenu. Everything runs on the UI thread, in the GLib main loop.
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include "gui/gtk/host_internal.h"
#include "gui/gui.h"
#include "runtime/handle.h"
#include "text/utf8.h"

namespace tarv::gui {

namespace {

// The path where gui_tray_add exports the item object. Registration passes only the bus name, so
// tray hosts look for the object at this conventional path.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Registration with the tray host's watcher. The first attempt, in
// gui_tray_add, waits for its answer so that the result can say whether the
// icon shows; every later one is asynchronous. A watcher that has just taken
// its name may not have exported its object yet, so failures are retried
// after 50, 100, 200, 400 and 800 ms.
constexpr int kFirstRegisterTimeoutMs = 500;
// Can be longer than the first timeout because nothing blocks on these calls: the answer arrives
// in on_registration_reply.
constexpr int kRegisterTimeoutMs = 3000;
constexpr int kRegisterRetries = 5;
constexpr guint kFirstRetryMs = 50;

// GDBus checks incoming calls against this description before they reach the handlers. A new
// property or method therefore has to be declared here and also handled in get_property or
// method_call.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// State of the one tray icon, in three lifetimes. The bus connection and parsed interface are made
// by the first gui_tray_add that needs them and kept for later ones. The exported object, watch,
// menu server and pixmaps go in take_down. The menu entries and the callback do not depend on the
// icon and may be set before it is added.
struct Tray {
    // The item object and its bus name exist, from gui_tray_add until
    // gui_tray_remove, whether or not a tray host shows them.
    bool added = false;
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint object_id = 0;
    guint watch_id = 0;  // the watcher's name, watched while added
    std::string bus_name;
    // Empty while no tray host is known. Compared with the owner that the name watch reports, to
    // tell a new watcher from the one already dealt with.
    std::string watcher;      // unique name of the watcher we register with
    bool registered = false;  // `watcher` has accepted the item: the icon shows
    int attempt = 0;          // retries so far with `watcher`
    guint retry_source = 0;
    // Doubles as the identity of the current call: on_registration_reply acts only if its own
    // cancellable is still the one stored here.
    GCancellable* pending = nullptr;  // the registration call in flight
    std::string tooltip;
    std::vector<GdkPixbuf*> pixmaps;  // icon at a few sizes
    // Set by gui_tray_set_menu. This flag, not the number of entries, decides whether ContextMenu
    // opens a popup or sends "rightclick".
    bool has_menu = false;
    std::vector<MenuEntry> entries;
    DbusmenuServer* menu_server = nullptr;
    DbusmenuMenuitem* menu_root = nullptr;
    // Stays allocated after it closes, until the next popup, a new menu or gui_tray_remove
    // destroys it.
    GtkWidget* popup = nullptr;  // the menu shown for ContextMenu
    // Label picked in the popup, carried from on_popup_item to popup_closed_idle. Empty means the
    // menu was dismissed.
    std::optional<std::string> popup_choice;
    Value* callback = nullptr;  // one reference
};

Tray g_tray;

// The single way events reach the program: "click", "rightclick", "menu" for a dismissed popup, or
// the label of a chosen entry. Without a callback the event is dropped.
void emit_event(const std::string& text) {
    if (!g_tray.callback) return;
    Ref fn = Ref::borrow(g_tray.callback);  // the callback may replace itself
    Ref arg(value_string_n(text.data(), text.size()));
    Value* argv[1] = {arg.get()};
    Ref ignored(value_call(fn, argv, 1));
}

// Menu items carry only an id and are looked up when activated, so an id whose entry has since
// gone yields null instead of a stale pointer. If ids repeat, the first non-separator entry wins.
const MenuEntry* entry_by_id(int id) {
    for (const MenuEntry& e : g_tray.entries) {
        if (e.id == id && !e.separator) return &e;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Menu: dbusmenu for the tray host, a GtkMenu for hosts that call ContextMenu.

void on_dbusmenu_activated(DbusmenuMenuitem* item, guint, gpointer) {
    const MenuEntry* e = entry_by_id(dbusmenu_menuitem_get_id(item));
    if (e && g_tray.callback) emit_event(e->label);
}

// Builds a whole new tree from the entries and swaps it in. Without a server it does nothing, so a
// menu set before the icon is added is exported later, when gui_tray_add calls this again.
void rebuild_dbusmenu() {
    if (!g_tray.menu_server) return;
    DbusmenuMenuitem* root = dbusmenu_menuitem_new_with_id(0);
    dbusmenu_menuitem_set_root(root, TRUE);
    for (const MenuEntry& e : g_tray.entries) {
        DbusmenuMenuitem* item = dbusmenu_menuitem_new_with_id(e.id);
        if (e.separator) {
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
        } else {
            // Only the displayed text is repaired to valid UTF-8. The event sent on activation
            // carries the entry's label unchanged, so the program can compare it with what it
            // passed in.
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                           tarv_text::utf8_repaired(e.label).c_str());
            g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_dbusmenu_activated), nullptr);
        }
        dbusmenu_menuitem_child_append(root, item);
        // The parent holds its own reference to the child, so the one from creation is dropped
        // here.
        g_object_unref(item);
    }
    dbusmenu_server_set_root(g_tray.menu_server, root);
    // The server is given the new root before the old one is released, so it is never left
    // pointing at a root that has gone.
    if (g_tray.menu_root) g_object_unref(g_tray.menu_root);
    g_tray.menu_root = root;
}

gboolean popup_closed_idle(gpointer) {
    // Runs after the chosen item's "activate" (which follows "deactivate").
    std::optional<std::string> choice = std::move(g_tray.popup_choice);
    // A moved-from optional still counts as holding a value, so without this reset the next
    // dismissed popup would be reported as a choice.
    g_tray.popup_choice.reset();
    emit_event(choice ? *choice : std::string("menu"));
    return G_SOURCE_REMOVE;
}

// Fires both when an entry is chosen and when the menu is dismissed, and at this point the two
// cannot be told apart. The idle callback decides once a possible "activate" has stored its label.
void on_popup_deactivate(GtkMenuShell*, gpointer) { g_idle_add(popup_closed_idle, nullptr); }

void on_popup_item(GtkMenuItem*, gpointer data) {
    const MenuEntry* e = entry_by_id(GPOINTER_TO_INT(data));
    if (e) g_tray.popup_choice = e->label;
}

void destroy_popup() {
    if (g_tray.popup) gtk_widget_destroy(g_tray.popup);
    g_tray.popup = nullptr;
}

// Builds a fresh GtkMenu from the current entries and opens it at the given root window position.
// The outcome is reported later through popup_closed_idle, or at once if the menu could not be
// shown.
void show_popup(int x, int y) {
    destroy_popup();
    // Clears a choice left over from an earlier popup, which would otherwise be reported if this
    // one is dismissed.
    g_tray.popup_choice.reset();
    GtkWidget* menu = gtk_menu_new();
    for (const MenuEntry& e : g_tray.entries) {
        GtkWidget* item;
        if (e.separator) {
            item = gtk_separator_menu_item_new();
        } else {
            item = gtk_menu_item_new_with_label(tarv_text::utf8_repaired(e.label).c_str());
            g_signal_connect(item, "activate", G_CALLBACK(on_popup_item), GINT_TO_POINTER(e.id));
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    g_signal_connect(menu, "deactivate", G_CALLBACK(on_popup_deactivate), nullptr);
    g_tray.popup = menu;
    // The request came over D-Bus, not from an input event: give the menu a
    // press of the pointer as its trigger so that it can grab the pointer.
    GdkWindow* root = gdk_get_default_root_window();
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    // gdk_event_free releases the event's window, so the event needs a reference of its own;
    // without it the root window would lose one it still needs.
    trigger->button.window = GDK_WINDOW(g_object_ref(root));
    trigger->button.button = 3;
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.x_root = x;
    trigger->button.y_root = y;
    // GTK takes the device to grab from the trigger event, and an event made by hand has none
    // until it is set.
    if (seat) gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
    const GdkRectangle at{x, y, 1, 1};
    // The anchor is a 1x1 rectangle at the requested point, and the menu's top left corner is
    // placed on it.
    gtk_menu_popup_at_rect(GTK_MENU(menu), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    if (!gtk_widget_get_visible(menu)) emit_event("menu");  // could not be shown: as if dismissed
}

// ---------------------------------------------------------------------------
// The StatusNotifierItem object.

GVariant* pixmaps_variant() {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    for (GdkPixbuf* pb : g_tray.pixmaps) {
        // Both branches give a new reference, so the unref at the end of the loop is right whether
        // or not alpha had to be added.
        GdkPixbuf* rgba =
            gdk_pixbuf_get_has_alpha(pb) ? GDK_PIXBUF(g_object_ref(pb)) : gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
        const int w = gdk_pixbuf_get_width(rgba);
        const int h = gdk_pixbuf_get_height(rgba);
        const int stride = gdk_pixbuf_get_rowstride(rgba);
        const guchar* px = gdk_pixbuf_read_pixels(rgba);
        std::vector<guchar> argb(static_cast<size_t>(w) * h * 4);
        for (int row = 0; row < h; ++row) {
            for (int col = 0; col < w; ++col) {
                // The source offset uses the rowstride and the target offset the plain width. In a
                // 16 pixel wide icon, row 1, column 2 goes to byte (16 + 2) * 4 = 72.
                const guchar* s = px + row * stride + col * 4;
                guchar* d = argb.data() + (static_cast<size_t>(row) * w + col) * 4;
                d[0] = s[3], d[1] = s[0], d[2] = s[1], d[3] = s[2];  // ARGB, network order
            }
        }
        // The array data is copied into the variant, so the local vector may end with this loop
        // round.
        GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&b, "(ii@ay)", w, h, data);
        g_object_unref(rgba);
    }
    return g_variant_builder_end(&b);
}

// Called by GDBus each time a tray host reads a property, so it answers from the current state of
// g_tray.
GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                       gpointer) {
    const std::string p(name);
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string("tarvvovad");
    if (p == "Title") return g_variant_new_string(g_tray.tooltip.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    // With the icon names empty, a host has to take the image from IconPixmap.
    if (p == "IconThemePath" || p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" ||
        p == "AttentionMovieName") {
        return g_variant_new_string("");
    }
    if (p == "IconPixmap") return pixmaps_variant();
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap")
        return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    // The text goes into the title field; the icon name, icon data and description stay empty.
    if (p == "ToolTip") {
        return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                             g_tray.tooltip.c_str(), "");
    }
    // Tells the host that the item is more than a menu, so that a left click is sent as Activate
    // instead of opening the menu.
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    // GDBus expects the error to be set whenever null is returned.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                 GDBusMethodInvocation* invocation, gpointer) {
    const std::string m(method);
    // Answered before the work is done, so that the tray host does not wait while the callback
    // runs or the popup is built. None of the declared methods returns a value. SecondaryActivate
    // and Scroll get this reply and cause no event.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (!g_tray.callback) return;  // no callback: no event and no menu
    if (m == "Activate") {
        emit_event("click");
    } else if (m == "ContextMenu") {
        gint x = 0, y = 0;
        g_variant_get(params, "(ii)", &x, &y);
        if (g_tray.has_menu) {
            show_popup(x, y);
        } else {
            emit_event("rightclick");
        }
    }
}

const GDBusInterfaceVTable kItemVTable = {method_call, get_property, nullptr, {}};

// ---------------------------------------------------------------------------
// Registration with the watcher, for the whole life of the item.

void stop_registering() {
    if (g_tray.pending) {
        g_cancellable_cancel(g_tray.pending);
        g_object_unref(g_tray.pending);
        g_tray.pending = nullptr;
    }
    if (g_tray.retry_source) g_source_remove(g_tray.retry_source);
    g_tray.retry_source = 0;
}

// Only the step from registered to not registered calls tray_icon_lost; repeated reports of false
// do nothing. take_down sets the flag directly instead, so a removal the program asked for is not
// treated as a lost icon.
void set_registered(bool registered) {
    const bool lost = g_tray.registered && !registered;
    g_tray.registered = registered;
    if (lost) tray_icon_lost();
}

void send_registration();

gboolean retry_registration(gpointer) {
    // This source ends with this call, so its id is cleared first; otherwise stop_registering,
    // reached through send_registration, would try to remove it.
    g_tray.retry_source = 0;
    send_registration();
    return G_SOURCE_REMOVE;
}

// Plans the next try, or gives up once the retries are used. A watcher with a new unique name sets
// the count back to zero.
void registration_failed() {
    if (g_tray.attempt >= kRegisterRetries) return;  // until the watcher changes
    // The shift doubles the delay: attempt 0 waits 50 << 0 = 50 ms and attempt 4 waits 50 << 4 =
    // 800 ms. That raises the count to 5, and the next failure stops here.
    g_tray.retry_source = g_timeout_add(kFirstRetryMs << g_tray.attempt, retry_registration, nullptr);
    ++g_tray.attempt;
}

void on_registration_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<GCancellable*>(data);  // the call's own reference
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (r) g_variant_unref(r);
    if (error) g_error_free(error);
    // The reference held by this call keeps the address from being reused, so comparing pointers
    // cannot mistake a newer cancellable for this one. It is released only after the comparison.
    const bool current = call == g_tray.pending;  // else cancelled: watcher gone or icon removed
    g_object_unref(call);
    if (!current) return;
    g_object_unref(g_tray.pending);
    g_tray.pending = nullptr;
    if (r) {
        set_registered(true);
    } else {
        registration_failed();
    }
}

// Starts one asynchronous attempt with g_tray.watcher, which must be set. Two references to the
// cancellable exist: one in g_tray.pending, the other passed as user data and dropped by the reply
// handler.
void send_registration() {
    stop_registering();
    g_tray.pending = g_cancellable_new();
    // Addressed to the watcher's unique name: a reply always belongs to the
    // watcher it was asked of.
    g_dbus_connection_call(g_tray.bus, g_tray.watcher.c_str(), kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", g_tray.bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           kRegisterTimeoutMs, g_tray.pending, on_registration_reply, g_object_ref(g_tray.pending));
}

// Blocks the UI thread for at most the first timeout. It only reports the result; the caller
// updates the registered flag and the retries.
bool register_now(const std::string& watcher) {
    GError* error = nullptr;
    GVariant* r =
        g_dbus_connection_call_sync(g_tray.bus, watcher.c_str(), kWatcherPath, kWatcherName,
                                    "RegisterStatusNotifierItem", g_variant_new("(s)", g_tray.bus_name.c_str()),
                                    nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kFirstRegisterTimeoutMs, nullptr, &error);
    if (!r) {
        g_error_free(error);
        return false;
    }
    g_variant_unref(r);
    return true;
}

void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer) {
    // A tray host that starts (or restarts) after us learns of the icon.
    if (!g_tray.added || !owner || g_tray.watcher == owner) return;
    // A new owner replaces the old one completely: outstanding attempts are dropped, the icon
    // counts as lost if it was shown, and the retries start afresh. The first report after
    // gui_tray_add names the owner already stored there and returns above.
    stop_registering();
    set_registered(false);
    g_tray.watcher = owner;
    g_tray.attempt = 0;
    send_registration();
}

void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer) {
    stop_registering();
    // With the name cleared, whichever watcher appears next differs from the stored one and is
    // registered with.
    g_tray.watcher.clear();
    set_registered(false);
}

// Returns the unique name behind the watcher's well-known name, or an empty string when nobody
// owns it or the call fails.
std::string watcher_owner() {
    GVariant* r = g_dbus_connection_call_sync(
        g_tray.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!r) return {};
    const gchar* owner = nullptr;
    // "&s" only borrows the text from the reply, so it is copied before the reply is released.
    g_variant_get(r, "(&s)", &owner);
    std::string o(owner ? owner : "");
    g_variant_unref(r);
    return o;
}

// The flag makes the bus refuse a name owned by another connection rather than queue for it, so
// the caller learns at once whether it has the name.
bool own_name(const std::string& name) {
    GVariant* r =
        g_dbus_connection_call_sync(g_tray.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!r) return false;
    guint32 result = 0;
    g_variant_get(r, "(u)", &result);
    g_variant_unref(r);
    return result == 1 || result == 4;  // primary owner, or already ours
}

void release_name() {
    if (g_tray.bus_name.empty() || !g_tray.bus) return;
    GVariant* r = g_dbus_connection_call_sync(
        g_tray.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", g_tray.bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
}

void clear_pixmaps() {
    for (GdkPixbuf* pb : g_tray.pixmaps) g_object_unref(pb);
    g_tray.pixmaps.clear();
}

// Undoes gui_tray_add, also one that failed half way: each step checks that its part exists and
// then resets it. The connection, interface description, menu entries and callback are kept.
void take_down() {
    // The watch goes first, so that no watcher report can start a new registration while the rest
    // is taken apart.
    if (g_tray.watch_id) g_bus_unwatch_name(g_tray.watch_id);
    g_tray.watch_id = 0;
    stop_registering();
    if (g_tray.object_id) g_dbus_connection_unregister_object(g_tray.bus, g_tray.object_id);
    g_tray.object_id = 0;
    release_name();  // the watcher drops the item when its name goes
    g_tray.watcher.clear();
    g_tray.registered = false;
    if (g_tray.menu_server) g_object_unref(g_tray.menu_server);
    g_tray.menu_server = nullptr;
    if (g_tray.menu_root) g_object_unref(g_tray.menu_root);
    g_tray.menu_root = nullptr;
    clear_pixmaps();
    // Pushes queued messages out now, in case the program ends before the main loop runs again.
    if (g_tray.bus) g_dbus_connection_flush_sync(g_tray.bus, nullptr, nullptr);
    g_tray.added = false;
}

}  // namespace

bool tray_shown() { return g_tray.added && g_tray.registered; }

}  // namespace tarv::gui

using namespace tarv::gui;

// Returns whether the icon shows now, not whether the item exists: without a tray host the result
// is false, yet the item stays added and registers when a host appears. Failures before that point
// leave nothing added.
Value* gui_tray_add(Value* title, Value* icon_path) {
    if (host().windows.empty()) return value_bool(false);
    // Without a window chosen earlier, the icon belongs to the one with the smallest id.
    if (!host().main_window_id) host().main_window_id = host().windows.begin()->first;
    // Adding again replaces the icon. The removal also clears the menu, which has to be set anew,
    // while the callback stays.
    if (g_tray.added) value_release(gui_tray_remove());

    g_tray.tooltip = (title && value_is_string(title))
                         ? cut_tooltip(std::string_view(title->payload.s, string_length(title)))
                         : std::string();
    GdkPixbuf* icon = nullptr;
    if (icon_path && value_is_string(icon_path) && string_length(icon_path) > 0) {
        icon = gdk_pixbuf_new_from_file(icon_path->payload.s, nullptr);  // relative: current folder
    }
    // A file that is missing or cannot be read leaves icon null, so the program's own icon is
    // used. Both sources give a new reference, which clear_pixmaps later drops.
    for (int size : {16, 32, 64}) {
        GdkPixbuf* pb = icon ? gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_BILINEAR) : program_icon(size);
        if (pb) g_tray.pixmaps.push_back(pb);
    }
    if (icon) g_object_unref(icon);

    if (!g_tray.bus) g_tray.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!g_tray.bus) {
        clear_pixmaps();
        return value_bool(false);
    }
    if (!g_tray.node) g_tray.node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    // The object is exported before the name is requested and the watcher is told, so it can
    // answer as soon as a host learns of the item. An id of 0 means the export failed.
    g_tray.object_id = g_dbus_connection_register_object(g_tray.bus, kItemPath, g_tray.node->interfaces[0],
                                                         &kItemVTable, nullptr, nullptr, nullptr);
    // The process id keeps names apart between programs: process 1234 asks for
    // org.kde.StatusNotifierItem-1234-1.
    g_tray.bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    g_tray.menu_server = dbusmenu_server_new(kMenuPath);
    rebuild_dbusmenu();
    if (!g_tray.object_id || !own_name(g_tray.bus_name)) {
        take_down();
        return value_bool(false);
    }
    g_tray.added = true;
    // The item stays ready without a tray host and registers whenever one
    // (re)appears; the watch reports the present owner first.
    g_tray.watcher = watcher_owner();
    if (!g_tray.watcher.empty()) {
        if (register_now(g_tray.watcher)) {
            g_tray.registered = true;
        } else {
            registration_failed();
        }
    }
    g_tray.watch_id = g_bus_watch_name_on_connection(g_tray.bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                     on_watcher_appeared, on_watcher_vanished, nullptr, nullptr);
    return value_bool(g_tray.registered);
}

// An invalid list returns false and leaves the present menu as it was.
Value* gui_tray_set_menu(Value* items) {
    std::optional<std::vector<MenuEntry>> entries = menu_entries_from(items);
    if (!entries) return value_bool(false);
    // Items in an open popup carry ids of the old entries, which would be looked up in the new
    // list, so the popup goes before the entries are replaced.
    destroy_popup();
    g_tray.entries = std::move(*entries);
    g_tray.has_menu = true;
    rebuild_dbusmenu();
    return value_bool(true);
}

// Needed for any reaction to the icon: without a callback, clicks and menu requests are answered
// on the bus but do nothing.
Value* gui_tray_on_event(Value* fn) {
    set_callback(g_tray.callback, fn);
    return value_null();
}

// May be called with no icon added, in which case it still clears a menu set beforehand. The event
// callback is kept for a later add.
Value* gui_tray_remove() {
    if (g_tray.added) take_down();
    if (g_tray.has_menu) {
        destroy_popup();
        g_tray.entries.clear();
        g_tray.has_menu = false;
        if (g_tray.menu_server) rebuild_dbusmenu();
    }
    g_main_context_wakeup(nullptr);
    return value_null();
}
