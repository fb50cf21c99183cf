/*
 * Loads GIO with dlopen once and fills a table of function pointers that callers use in place of
 * linked symbols. The first call of gio() runs load(), which looks up each entry through
 * resolve(); the outcome, table or null, is kept for later calls.
 */
#include "instance/gio_posix.h"

#include <dlfcn.h>

namespace tarv_instance {

namespace {

// The soname GIO 2 has kept since its first release.
constexpr const char* kGioLibrary = "libgio-2.0.so.0";

// F is deduced from the slot, so the cast follows the type declared in the header. The lookup also
// searches the library's dependencies, which is how the GLib names are found.
template <typename F>
bool resolve(void* library, const char* name, F* slot) {
    *slot = reinterpret_cast<F>(dlsym(library, name));
    return *slot != nullptr;
}

Gio* load() {
    // Loaded for good: the bus connection and its thread live on until the
    // process ends.
    void* library = dlopen(kGioLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    // Static, since the pointer returned outlives this call.
    static Gio g;
    const bool ok =
        resolve(library, "g_bus_get_sync", &g.bus_get_sync) &&
        resolve(library, "g_dbus_connection_call_sync", &g.connection_call_sync) &&
        resolve(library, "g_dbus_connection_flush_sync", &g.connection_flush_sync) &&
        resolve(library, "g_dbus_connection_register_object", &g.connection_register_object) &&
        resolve(library, "g_dbus_node_info_new_for_xml", &g.node_info_new_for_xml) &&
        resolve(library, "g_dbus_method_invocation_return_value", &g.invocation_return_value) &&
        resolve(library, "g_dbus_method_invocation_return_dbus_error", &g.invocation_return_dbus_error) &&
        resolve(library, "g_dbus_is_name", &g.is_name) && resolve(library, "g_variant_new", &g.variant_new) &&
        resolve(library, "g_variant_get", &g.variant_get) &&
        resolve(library, "g_variant_get_type_string", &g.variant_get_type_string) &&
        resolve(library, "g_variant_unref", &g.variant_unref) && resolve(library, "g_error_free", &g.error_free);
    // One missing symbol makes the whole result null, so callers need not check single entries.
    return ok ? &g : nullptr;
}

}  // namespace

const Gio* gio() {
    static const Gio* const loaded = load();
    return loaded;
}

}  // namespace tarv_instance
