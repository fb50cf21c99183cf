// The instance on the session bus: the name, the object at its path with one
// method, Request(request, startup_id), and the calls of a later start.
// `tarvvovad --quit` asks the owner for "quit" and waits for the name to go.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "instance/gio_posix.h"
#include "instance/instance.h"

namespace tarv_instance {

namespace {

// The object's one interface, APP_ID.Instance.
std::string interface_xml(const std::string& app_id) {
    return "<node>\n  <interface name=\"" + app_id +
           ".Instance\">\n"
           "    <method name=\"Request\">\n"
           "      <arg name=\"request\" type=\"s\" direction=\"in\"/>\n"
           "      <arg name=\"startup_id\" type=\"s\" direction=\"in\"/>\n"
           "    </method>\n"
           "  </interface>\n"
           "</node>";
}

constexpr int kCallTimeoutMs = 5000;
constexpr auto kEndPoll = std::chrono::milliseconds(50);

struct Instance {
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint object_id = 0;
    RequestHandler handler;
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

// The session bus, connected once; null when there is none (or no GIO).
GDBusConnection* bus() {
    const Gio* g = gio();
    if (!g) return nullptr;
    if (!g_instance.bus) g_instance.bus = g->bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return g_instance.bus;
}

bool usable_name(const std::string& app_id) {
    const Gio* g = gio();
    return g && g->is_name(app_id.c_str());
}

void method_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
    const Gio* g = gio();
    if (!method || std::strcmp(method, "Request") != 0) {
        g->invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
        return;
    }
    const gchar* request = "";
    const gchar* startup_id = "";
    g->variant_get(params, "(&s&s)", &request, &startup_id);
    // Copied before the answer: answering gives up the parameters.
    const std::string what = request ? request : "";
    const std::string id = startup_id ? startup_id : "";
    // Answer first: the caller ends as soon as it hears back. Sent now: a
    // "quit" ends this process before the bus's thread would send it.
    g->invocation_return_value(invocation, nullptr);
    g->connection_flush_sync(connection, nullptr, nullptr);
    if (g_instance.handler) g_instance.handler(what, id);
}

const GDBusInterfaceVTable kVTable = {method_call, nullptr, nullptr, {}};

// A call to the bus daemon; its reply when of `type`, else null.
GVariant* bus_call(const char* method, GVariant* params, const char* type) {
    const Gio* g = gio();
    GVariant* r =
        g->connection_call_sync(g_instance.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r && std::strcmp(g->variant_get_type_string(r), type) != 0) {
        g->variant_unref(r);
        return nullptr;
    }
    return r;
}

// RequestName without queueing: 1 primary owner, 3 exists, 4 already ours.
guint32 request_name(const std::string& app_id) {
    const Gio* g = gio();
    GVariant* r = bus_call("RequestName", g->variant_new("(su)", app_id.c_str(), 4u /* do not queue */), "(u)");
    if (!r) return 0;
    guint32 result = 0;
    g->variant_get(r, "(u)", &result);
    g->variant_unref(r);
    return result;
}

bool name_has_owner(const std::string& app_id) {
    const Gio* g = gio();
    GVariant* r = bus_call("NameHasOwner", g->variant_new("(s)", app_id.c_str()), "(b)");
    if (!r) return false;
    gboolean owned = FALSE;
    g->variant_get(r, "(b)", &owned);
    g->variant_unref(r);
    return owned;
}

// Asks the owner of the name to act on request. False when nobody answered.
bool call_owner(const std::string& app_id, const std::string& request) {
    const Gio* g = gio();
    const char* startup_id = std::getenv("DESKTOP_STARTUP_ID");
    GError* error = nullptr;
    GVariant* r = g->connection_call_sync(g_instance.bus, app_id.c_str(), object_path(app_id).c_str(),
                                          (app_id + ".Instance").c_str(), "Request",
                                          g->variant_new("(ss)", request.c_str(), startup_id ? startup_id : ""),
                                          nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
    if (!r) {
        std::fprintf(stderr, "tarvvovad: the running program did not answer: %s\n",
                     error ? error->message : "no reply");
        if (error) g->error_free(error);
        return false;
    }
    g->variant_unref(r);
    return true;
}

}  // namespace

bool claim(const std::string& app_id, const std::string& request) {
    if (!usable_name(app_id)) return true;
    // Without a session bus there is nobody to share with.
    if (!bus()) return true;
    const Gio* g = gio();
    if (!g_instance.object_id) {
        g_instance.node = g->node_info_new_for_xml(interface_xml(app_id).c_str(), nullptr);
        // The object exists before the name does: a caller that sees the name
        // always finds it.
        if (g_instance.node) {
            g_instance.object_id =
                g->connection_register_object(g_instance.bus, object_path(app_id).c_str(),
                                              g_instance.node->interfaces[0], &kVTable, nullptr, nullptr, nullptr);
        }
    }
    // Two tries: the running program may end between our look and our call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const guint32 result = request_name(app_id);
        if (result == 1 || result == 4 || result == 0) return true;
        if (call_owner(app_id, request)) return false;
    }
    return true;
}

void on_request(RequestHandler handler) { g_instance.handler = std::move(handler); }

bool hand_over(const std::string& app_id, const std::string& request) {
    if (!usable_name(app_id) || !bus()) return false;
    return name_has_owner(app_id) && call_owner(app_id, request);
}

Ending end(const std::string& app_id, int timeout_ms) {
    if (!usable_name(app_id) || !bus() || !name_has_owner(app_id)) return Ending::none;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const bool asked = call_owner(app_id, "quit");
    while (name_has_owner(app_id)) {
        if (!asked || std::chrono::steady_clock::now() >= deadline) return Ending::running;
        std::this_thread::sleep_for(kEndPoll);
    }
    return Ending::ended;
}

}  // namespace tarv_instance
