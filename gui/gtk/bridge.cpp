// The page bridge: messages from the page's shim, heard only from our own
// page with its token, and the window calls the shared bridge makes.
#include <optional>
#include <string>
#include <string_view>

#include "gui/gtk/host_internal.h"

namespace tarv::gui {

namespace {

// Length of a script string in UTF-16 units, read without converting the
// text; each unit is at least one byte of UTF-8. 0 when it cannot be read.
double script_string_units(JSCValue* value) {
    JSCValue* length = jsc_value_object_get_property(value, "length");
    const double units = length && jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
    if (length) g_object_unref(length);
    return units;
}

// The first `units` UTF-16 units of a script string as UTF-8, the rest
// never converted (the string's own slice makes the short copy). Empty when
// it cannot be read.
std::string script_string_head(JSCValue* value, size_t units) {
    JSCValue* head = jsc_value_object_invoke_method(value, "slice", G_TYPE_INT, 0, G_TYPE_INT, static_cast<gint>(units),
                                                    G_TYPE_NONE);
    std::string out;
    if (head && jsc_value_is_string(head)) {
        if (gchar* text = jsc_value_to_string(head)) {
            out = text;
            g_free(text);
        }
    }
    if (head) g_object_unref(head);
    return out;
}

// A message of our page too long to be read: its call, when the head shows
// one, is answered with an error instead of being run, so that the page's
// promise settles. `message` starts with the window's token.
void refuse_oversized(WindowRecord* rec, std::string_view message) {
    const std::string_view token = rec->bridge_token;
    if (message.substr(0, token.size()) != token) return;
    if (std::optional<std::string> script = oversized_reply_script(message.substr(token.size()))) {
        run_script(rec, *script);
    }
}

}  // namespace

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

void minimize_window(WindowRecord* rec) { gtk_window_iconify(GTK_WINDOW(rec->window)); }

void toggle_maximized(WindowRecord* rec) {
    if (gtk_window_is_maximized(GTK_WINDOW(rec->window))) {
        gtk_window_unmaximize(GTK_WINDOW(rec->window));
    } else {
        gtk_window_maximize(GTK_WINDOW(rec->window));
    }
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
    const std::string_view token = rec->bridge_token;
    const size_t limit = token.size() + kMaxBridgeMessage;
    // Too many units for the limit: only the head is converted.
    if (script_string_units(value) > static_cast<double>(limit)) {
        refuse_oversized(rec, script_string_head(value, token.size() + kBridgeMessageHead));
        return;
    }
    gchar* text = jsc_value_to_string(value);
    if (!text) return;
    std::string_view message(text);
    if (message.size() > limit) {
        // Few enough units, but more bytes of UTF-8 than the limit.
        refuse_oversized(rec, message.substr(0, token.size() + kBridgeMessageHead));
    } else if (message.substr(0, token.size()) == token) {
        bridge_dispatch(id, message.substr(token.size()));
    }
    g_free(text);
}

}  // namespace tarv::gui
