// A stand-in tray host for the window tests: owns the StatusNotifierWatcher
// name on the (private) session bus, records the item that registers, and on
// commands from standard input reads the item and drives it. One command per
// line, one answer line each (JSON or "ok" / "error ...").
//   props              the item's tooltip, title, menu path, icon sizes
//   layout             the exported menu: id, type and label of each entry
//   activate           Activate(0, 0)          (a left click)
//   contextmenu        ContextMenu(20, 20)     (a right click)
//   event ID           dbusmenu Event(ID, "clicked", 0, 0)
// With --export-after MS it takes the watcher name first and exports its
// object MS milliseconds later, as a tray host that is still starting does:
// registrations in between fail with UnknownObject.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

GDBusConnection* g_bus = nullptr;
// Empty until an item registers, and replaced by each later registration. Every call to the item
// is addressed to this name, so on_stdin refuses commands while it is empty.
std::string g_service;  // bus name of the registered item
GMainLoop* g_loop = nullptr;

std::string json(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            // An escape is six characters plus the terminating NUL, so it fits.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void answer(const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Standard output is block buffered when it is a pipe; without the flush a test waiting for
    // its answer line would hang.
    std::fflush(stdout);
}

// Blocks for up to 5000 ms, during which the main loop dispatches nothing. A floating args is
// consumed by the call. Returns the reply tuple, which the caller must unref, or null with *error
// filled in.
GVariant* call(const char* path, const char* iface, const char* method, GVariant* args, std::string* error) {
    GError* err = nullptr;
    GVariant* r = g_dbus_connection_call_sync(g_bus, g_service.c_str(), path, iface, method, args, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (!r) {
        *error = err ? err->message : "failed";
        if (err) g_error_free(err);
    }
    return r;
}

GVariant* property(const char* name, std::string* error) {
    GVariant* r = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), error);
    if (!r) return nullptr;
    GVariant* boxed = nullptr;
    // Get wraps its result twice, a variant inside a tuple. This takes out the inner value with a
    // reference of its own, so it outlives r and the caller must unref it.
    g_variant_get(r, "(v)", &boxed);
    g_variant_unref(r);
    return boxed;
}

void cmd_props() {
    std::string err;
    GVariant* tip = property("ToolTip", &err);
    GVariant* title = property("Title", &err);
    GVariant* menu = property("Menu", &err);
    GVariant* is_menu = property("ItemIsMenu", &err);
    GVariant* icons = property("IconPixmap", &err);
    if (!tip || !title || !menu || !is_menu || !icons) {
        answer("error " + err);
        return;
    }
    const gchar* tip_title = nullptr;
    // The tooltip is icon name, icon pixmaps, title, text; only the title is taken. With &s it
    // points into tip, so tip must stay alive until the answer is built.
    g_variant_get(tip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &tip_title, nullptr);
    std::string sizes = "[";
    GVariantIter it;
    g_variant_iter_init(&it, icons);
    gint w, h;
    GVariant* data;
    bool first = true;
    while (g_variant_iter_next(&it, "(ii@ay)", &w, &h, &data)) {
        // A pixmap has four bytes per pixel, so a 22 by 22 icon must carry 1936 bytes. The third
        // field of each size entry tells whether the data has exactly that length.
        const bool complete = g_variant_n_children(data) == static_cast<gsize>(w) * h * 4;
        sizes += (first ? "" : ",") + std::string("[") + std::to_string(w) + "," + std::to_string(h) + "," +
                 (complete ? "true" : "false") + "]";
        first = false;
        g_variant_unref(data);
    }
    sizes += "]";
    answer("{\"tooltip\":" + json(tip_title) + ",\"title\":" + json(g_variant_get_string(title, nullptr)) +
           ",\"menu\":" + json(g_variant_get_string(menu, nullptr)) +
           ",\"itemIsMenu\":" + (g_variant_get_boolean(is_menu) ? "true" : "false") + ",\"icons\":" + sizes + "}");
    for (GVariant* v : {tip, title, menu, is_menu, icons}) g_variant_unref(v);
}

void cmd_layout() {
    std::string err;
    GVariant* menu = property("Menu", &err);
    if (!menu) {
        answer("error " + err);
        return;
    }
    // Copied because the string belongs to menu, which is released next.
    const std::string path = g_variant_get_string(menu, nullptr);
    g_variant_unref(menu);
    const gchar* none[] = {nullptr};
    GVariant* r =
        call(path.c_str(), "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, -1, none), &err);
    if (!r) {
        answer("error " + err);
        return;
    }
    guint revision;
    GVariant* root;
    g_variant_get(r, "(u@(ia{sv}av))", &revision, &root);
    // A layout node is id, properties, children. Only the root's direct children are listed;
    // entries of a submenu don't appear in the answer.
    GVariant* children = g_variant_get_child_value(root, 2);
    std::string items = "[";
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        gint id;
        GVariant* props;
        g_variant_get_child(child, 0, "i", &id);
        props = g_variant_get_child_value(child, 1);
        // g_variant_lookup leaves its target alone when the key is absent, so these defaults stand
        // for properties the menu omits. When found, both texts point into props and must be used
        // before it is released.
        const gchar* label = "";
        const gchar* type = "standard";
        g_variant_lookup(props, "label", "&s", &label);
        g_variant_lookup(props, "type", "&s", &type);
        items += (i ? "," : "") + std::string("{\"id\":") + std::to_string(id) + ",\"type\":" + json(type) +
                 ",\"label\":" + json(label) + "}";
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    answer("{\"items\":" + items + "]}");
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(r);
}

void simple_call(const char* path, const char* iface, const char* method, GVariant* args) {
    std::string err;
    GVariant* r = call(path, iface, method, args, &err);
    if (!r) {
        answer("error " + err);
        return;
    }
    g_variant_unref(r);
    answer("ok");
}

// Handles one line per dispatch. End of input or a read error stops the main loop, so the process
// ends when the test closes the pipe.
gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    gsize len = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &len, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(g_loop);
        return G_SOURCE_REMOVE;
    }
    // No complete line is available yet; stay subscribed and wait for more.
    if (!line) return G_SOURCE_CONTINUE;
    std::string cmd(line);
    g_free(line);
    while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == '\r')) cmd.pop_back();
    if (g_service.empty()) {
        answer("error no item registered");
    } else if (cmd == "props") {
        cmd_props();
    } else if (cmd == "layout") {
        cmd_layout();
    } else if (cmd == "activate") {
        simple_call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0));
    } else if (cmd == "contextmenu") {
        simple_call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu", g_variant_new("(ii)", 20, 20));
    } else if (cmd.rfind("event ", 0) == 0) {
        // The prefix is six characters long, so "event 12" gives id 12.
        const int id = std::stoi(cmd.substr(6));
        // The event goes to the fixed path /MenuBar, whereas the layout command follows the item's
        // Menu property.
        simple_call("/MenuBar", "com.canonical.dbusmenu", "Event",
                    g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    } else {
        answer("error unknown command");
    }
    return G_SOURCE_CONTINUE;
}

void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
               GDBusMethodInvocation* invocation, gpointer) {
    if (std::string(method) == "RegisterStatusNotifierItem") {
        const gchar* service = nullptr;
        g_variant_get(params, "(&s)", &service);
        // An item may register with an object path instead of a bus name. A path can't be called
        // as a destination, so the sender's unique name, such as :1.42, is kept instead.
        g_service = (service && service[0] != '/') ? service : sender;
        // This line is not a reply to a command; it can appear on standard output whenever an item
        // registers.
        answer("registered " + g_service);
    }
    // Both methods return nothing, so a host registration is acknowledged here without further
    // effect.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                      gpointer) {
    const std::string p(name);
    if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (p == "ProtocolVersion") return g_variant_new_int32(0);
    const gchar* items[] = {g_service.c_str(), nullptr};
    // What remains is RegisteredStatusNotifierItems: a list of one name, or length 0 before any
    // registration.
    return g_variant_new_strv(items, g_service.empty() ? 0 : 1);
}

const GDBusInterfaceVTable kVTable = {on_method, on_property, nullptr, {}};

GDBusNodeInfo* g_node = nullptr;

// Runs either directly from main or once from a timer. A non-null late marks the timer case, which
// alone announces the export.
gboolean export_object(gpointer late) {
    g_dbus_connection_register_object(g_bus, "/StatusNotifierWatcher", g_node->interfaces[0], &kVTable, nullptr,
                                      nullptr, nullptr);
    if (late) answer("exported");
    return G_SOURCE_REMOVE;
}

// Tells the test that the name is owned. With a delayed export the object may still be absent;
// "exported" reports that separately.
void on_acquired(GDBusConnection*, const gchar*, gpointer) { answer("ready"); }
// Also called when the name can't be obtained, for example because another watcher already owns it
// on this bus.
void on_lost(GDBusConnection*, const gchar*, gpointer) {
    answer("error name lost");
    g_main_loop_quit(g_loop);
}

}  // namespace

int main(int argc, char** argv) {
    const int export_after_ms = argc > 2 && !std::strcmp(argv[1], "--export-after") ? std::atoi(argv[2]) : 0;
    g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!g_bus) return 1;
    g_node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    if (export_after_ms > 0) {
        g_timeout_add(static_cast<guint>(export_after_ms), export_object, GINT_TO_POINTER(1));
    } else {
        // Exported before the name is requested, so a client that sees the name also finds the
        // object.
        export_object(nullptr);
    }
    // Both callbacks are delivered through the main loop, so g_loop is already set when on_lost
    // uses it.
    g_bus_own_name_on_connection(g_bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired,
                                 on_lost, nullptr, nullptr);
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
    g_loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(g_loop);
    return 0;
}
