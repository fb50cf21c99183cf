// GIO, loaded at run time by the first call that needs the session bus. The
// command line starts in a millisecond or two; linking GIO would map its
// dozen libraries into every run of it, hand-over or not. In the window
// program GIO is loaded already and the same copy is used.
#pragma once

#include <gio/gio.h>

namespace tarv_instance {

// The functions of GIO (and the GLib below it) this library calls, typed as
// the headers declare them.
struct Gio {
    decltype(&::g_bus_get_sync) bus_get_sync;
    decltype(&::g_dbus_connection_call_sync) connection_call_sync;
    decltype(&::g_dbus_connection_flush_sync) connection_flush_sync;
    decltype(&::g_dbus_connection_register_object) connection_register_object;
    decltype(&::g_dbus_node_info_new_for_xml) node_info_new_for_xml;
    decltype(&::g_dbus_method_invocation_return_value) invocation_return_value;
    decltype(&::g_dbus_method_invocation_return_dbus_error) invocation_return_dbus_error;
    decltype(&::g_dbus_is_name) is_name;
    decltype(&::g_variant_new) variant_new;
    decltype(&::g_variant_get) variant_get;
    decltype(&::g_variant_get_type_string) variant_get_type_string;
    decltype(&::g_variant_unref) variant_unref;
    decltype(&::g_error_free) error_free;
};

// Null when GIO cannot be loaded (then there is no bus to share).
const Gio* gio();

}  // namespace tarv_instance
