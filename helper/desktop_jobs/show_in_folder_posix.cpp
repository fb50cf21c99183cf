// show-in-folder: the file manager opens the folder that holds a file, with
// the file selected. The desktop's file manager offers that on the session
// bus (org.freedesktop.FileManager1.ShowItems, which Nautilus, Dolphin,
// Nemo, Caja and Thunar implement). When no file manager answers there, the
// folder opens with its default application instead, as open does for
// folders, just without the selection.
#include <gio/gio.h>
#include <sys/stat.h>

#include <string>

#include "helper/desktop_jobs/commands.h"
#include "helper/desktop_jobs/launch_posix.h"
#include "text/command_text.h"

namespace tarv_desktop {
namespace {

constexpr const char* kName = "org.freedesktop.FileManager1";
constexpr const char* kPath = "/org/freedesktop/FileManager1";

// A running file manager answers at once. One that the bus still has to
// start may take a few seconds; the search bar does not wait for this
// helper, so waiting for it costs nothing but this process.
constexpr int kRunningTimeoutMs = 2000;
constexpr int kStartingTimeoutMs = 8000;
constexpr int kBusTimeoutMs = 1000;

bool name_has_owner(GDBusConnection* bus) {
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr);
    if (!r) return false;
    gboolean owned = FALSE;
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
    return owned;
}

// ShowItems([uri], "") on the session bus; the bus starts a file manager
// that is installed but not running. True when it answered without error.
// Silent otherwise: the folder's own application is the answer then, and
// only its failure is worth a word.
bool file_manager_shows(const char* uri) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    const int timeout = name_has_owner(bus) ? kRunningTimeoutMs : kStartingTimeoutMs;
    const char* uris[] = {uri, nullptr};
    // No startup id: this helper has no user time of the click to hand on.
    GVariant* r = g_dbus_connection_call_sync(bus, kName, kPath, kName, "ShowItems", g_variant_new("(^ass)", uris, ""),
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, timeout, nullptr, nullptr);
    if (r) g_variant_unref(r);
    g_object_unref(bus);
    return r != nullptr;
}

}  // namespace

int show_path_in_folder(const std::string& abs) {
    struct stat st;
    if (abs.empty() || abs[0] != '/' || lstat(abs.c_str(), &st) != 0) return 1;
    GFile* file = g_file_new_for_path(abs.c_str());
    char* uri = g_file_get_uri(file);
    int rc = 0;
    if (!file_manager_shows(uri)) {
        GFile* parent = g_file_get_parent(file);
        char* folder = parent ? g_file_get_path(parent) : g_strdup(abs.c_str());
        rc = open_with_default_app(folder);
        g_free(folder);
        if (parent) g_object_unref(parent);
    }
    g_free(uri);
    g_object_unref(file);
    return rc;
}

int show_in_folder(const char* text) {
    std::string path = tarv_text::path_from_open_text(text);
    if (tarv_text::trim_ascii(path).empty() || path.find('\0') != std::string::npos) return 1;
    // A relative text names a path under the working directory, as for open.
    GFile* file = g_file_new_for_path(path.c_str());
    char* abs = g_file_get_path(file);
    g_object_unref(file);
    const int rc = abs ? show_path_in_folder(abs) : 1;
    g_free(abs);
    return rc;
}

}  // namespace tarv_desktop
