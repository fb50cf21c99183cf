// A stand-in file manager for the tests: owns org.freedesktop.FileManager1 on
// the session bus (a private one in the tests) and writes down every call.
// Usage: tarv_fake_file_manager LOG [--fail]
// Each call appends one line to LOG, fields separated by tabs: the method
// (ShowItems, ShowFolders, ShowItemProperties), the startup id, then each
// URI. With --fail every call is answered with an error (a file manager
// that cannot show the item). Prints "ready" once the name is owned, and
// ends when its standard input closes or the name is lost.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kXml = R"xml(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)xml";

const char* g_log_path = nullptr;
bool g_fail = false;
GMainLoop* g_loop = nullptr;

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
    const char** uris = nullptr;
    const char* startup = nullptr;
    g_variant_get(params, "(^a&s&s)", &uris, &startup);
    std::string line = std::string(method) + "\t" + startup;
    for (const char** u = uris; u && *u; ++u) line += std::string("\t") + *u;
    g_free(uris);
    line += "\n";
    // One write per line, so that a reader never sees half of one.
    if (FILE* f = std::fopen(g_log_path, "a")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
    if (g_fail) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "cannot show");
    } else {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

void on_bus(GDBusConnection* bus, const char*, gpointer) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, nullptr,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(info);
}

void on_name(GDBusConnection*, const char*, gpointer) {
    std::printf("ready\n");
    std::fflush(stdout);
}

void on_lost(GDBusConnection*, const char*, gpointer) { g_main_loop_quit(g_loop); }

gboolean on_stdin(GIOChannel*, GIOCondition, gpointer) {
    char buf[256];
    if (read(0, buf, sizeof buf) <= 0) {
        g_main_loop_quit(g_loop);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--fail") != 0) || argc > 3) {
        std::fprintf(stderr, "usage: %s LOG [--fail]\n", argv[0]);
        return 2;
    }
    g_log_path = argv[1];
    g_fail = argc == 3;
    g_loop = g_main_loop_new(nullptr, FALSE);
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
    guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                 on_bus, on_name, on_lost, nullptr, nullptr);
    g_main_loop_run(g_loop);
    g_bus_unown_name(owner);
    g_io_channel_unref(in);
    g_main_loop_unref(g_loop);
    return 0;
}
