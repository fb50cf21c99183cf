// One program per user session: the application id as a name on the session
// bus, as GApplication does it. The first start owns the name and exports a
// small object; a later start finds the name taken, hands its request to the
// owner and ends, so there is never a second window or tray icon.
// `tarvvovad --quit` asks the owner for "quit" and waits for the name to go,
// which it does as the owner's process ends and its connection closes.
#include <gio/gio.h>

#include <string>

#include "gui/gtk/host_internal.h"
#include "gui/gui.h"
#include "runtime/handle.h"

namespace tarv::gui {

namespace {

constexpr const char* kInterfaceXml = R"xml(<node>
  <interface name="%s.Instance">
    <method name="Request">
      <arg name="request" type="s" direction="in"/>
      <arg name="startup_id" type="s" direction="in"/>
    </method>
  </interface>
</node>)xml";
constexpr int kCallTimeoutMs = 5000;

struct Instance {
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint object_id = 0;
    Value* callback = nullptr;  // one reference
};

Instance g_instance;

// /org/example/Tarvvovad for org.example.Tarvvovad.
std::string object_path(const std::string& app_id) {
    std::string path = "/" + app_id;
    for (char& c : path) {
        if (c == '.') c = '/';
        if (c == '-') c = '_';
    }
    return path;
}

void method_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "Request") != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
        return;
    }
    const gchar* request = "";
    const gchar* startup_id = "";
    g_variant_get(params, "(&s&s)", &request, &startup_id);
    // Answer first: the caller ends as soon as it hears back. Sent now: a
    // "quit" ends this process before the bus's thread would send it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    if (startup_id && *startup_id) set_startup_id(startup_id);
    if (!g_instance.callback) return;
    Ref fn = Ref::borrow(g_instance.callback);
    Ref text(value_string(request));
    Value* argv[1] = {text.get()};
    value_release(value_call(fn, argv, 1));
}

const GDBusInterfaceVTable kVTable = {method_call, nullptr, nullptr, {}};

// Asks the running program to act on request. False when nobody answered.
bool hand_over(const std::string& app_id, const std::string& request) {
    const char* startup_id = g_getenv("DESKTOP_STARTUP_ID");
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_sync(
        g_instance.bus, app_id.c_str(), object_path(app_id).c_str(), (app_id + ".Instance").c_str(), "Request",
        g_variant_new("(ss)", request.c_str(), startup_id ? startup_id : ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        kCallTimeoutMs, nullptr, &error);
    if (!r) {
        g_printerr("tarvvovad: the running program did not answer: %s\n", error->message);
        g_error_free(error);
        return false;
    }
    g_variant_unref(r);
    return true;
}

// RequestName without queueing: 1 primary owner, 3 exists, 4 already ours.
guint32 request_name(const std::string& app_id) {
    GVariant* r = g_dbus_connection_call_sync(g_instance.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", app_id.c_str(), 4u /* do not queue */),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!r) return 0;
    guint32 result = 0;
    g_variant_get(r, "(u)", &result);
    g_variant_unref(r);
    return result;
}

bool name_has_owner(const std::string& app_id) {
    GVariant* r = g_dbus_connection_call_sync(
        g_instance.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", app_id.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!r) return false;
    gboolean owned = FALSE;
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
    return owned;
}

}  // namespace

}  // namespace tarv::gui

using namespace tarv::gui;

Value* gui_claim_instance(Value* app_id, Value* request) {
    if (!app_id || !value_is_string(app_id) || !g_dbus_is_name(app_id->payload.s)) return value_bool(true);
    const std::string id(app_id->payload.s);
    const std::string what = (request && value_is_string(request)) ? request->payload.s : "show";
    if (!g_instance.bus) g_instance.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Without a session bus there is nobody to share with.
    if (!g_instance.bus) return value_bool(true);
    if (!g_instance.object_id) {
        gchar* xml = g_strdup_printf(kInterfaceXml, id.c_str());
        g_instance.node = g_dbus_node_info_new_for_xml(xml, nullptr);
        g_free(xml);
        // The object exists before the name does: a caller that sees the name
        // always finds it.
        if (g_instance.node) {
            g_instance.object_id =
                g_dbus_connection_register_object(g_instance.bus, object_path(id).c_str(),
                                                  g_instance.node->interfaces[0], &kVTable, nullptr, nullptr, nullptr);
        }
    }
    // Two tries: the running program may end between our look and our call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const guint32 result = request_name(id);
        if (result == 1 || result == 4 || result == 0) return value_bool(true);
        if (hand_over(id, what)) return value_bool(false);
    }
    return value_bool(true);
}

Value* gui_on_instance_request(Value* fn) {
    set_callback(g_instance.callback, fn);
    return value_null();
}

Value* gui_end_instance(Value* app_id, Value* timeout_ms) {
    if (!app_id || !value_is_string(app_id) || !g_dbus_is_name(app_id->payload.s)) return value_string("none");
    const std::string id(app_id->payload.s);
    const gint64 limit = (timeout_ms && value_is_int(timeout_ms)) ? value_as_i64(timeout_ms) : 10000;
    if (!g_instance.bus) g_instance.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!g_instance.bus || !name_has_owner(id)) return value_string("none");
    const gint64 deadline = g_get_monotonic_time() + limit * 1000;
    const bool asked = hand_over(id, "quit");
    while (name_has_owner(id)) {
        if (!asked || g_get_monotonic_time() >= deadline) return value_string("running");
        g_usleep(50 * 1000);
    }
    return value_string("ended");
}
