// The system clipboard (the CLIPBOARD selection, what Ctrl+V pastes).
//
// On X11 the copied text lives in this process: other programs ask us for
// it while we run, which a tray program does for the whole session. To
// outlive the program as well, the text is also handed to the session's
// clipboard manager when one runs. GTK waits for the manager in a main
// loop of its own for up to ten seconds, so that happens from an idle
// callback, never inside the page's call that asked for the copy.
#include "gui/gtk/host_internal.h"
#include "gui/gui.h"

namespace tarv::gui {

namespace {

guint g_store_source = 0;

gboolean store_clipboard(gpointer) {
    g_store_source = 0;
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    return G_SOURCE_REMOVE;
}

}  // namespace

}  // namespace tarv::gui

Value* gui_clipboard_set_text(Value* text) {
    using namespace tarv::gui;
    if (!host().initialised || !text || !value_is_string(text)) return value_bool(false);
    const char* bytes = text->payload.s;
    const size_t len = string_length(text);
    if (!g_utf8_validate(bytes, static_cast<gssize>(len), nullptr)) return value_bool(false);
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, bytes, static_cast<gint>(len));
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    if (!g_store_source) g_store_source = g_idle_add(store_clipboard, nullptr);
    return value_bool(true);
}
