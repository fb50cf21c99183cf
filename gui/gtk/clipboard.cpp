// The system clipboard (the CLIPBOARD selection, what Ctrl+V pastes).
//
// On X11 the copied text lives in this process: other programs ask us for
// it while we run, which a tray program does for the whole session. To
// outlive the program as well, the text is also handed to the session's
// clipboard manager when one runs. GTK waits for the manager in a main
// loop of its own for up to ten seconds, so that happens from an idle
// callback, never inside the page's call that asked for the copy.
#include <string>

#include "gui/gtk/host_internal.h"
#include "gui/gui.h"
#include "text/percent.h"

namespace tarv::gui {

namespace {

guint g_store_source = 0;

gboolean store_clipboard(gpointer) {
    g_store_source = 0;
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    return G_SOURCE_REMOVE;
}

// Every target we offer goes to the clipboard manager too.
void hand_to_manager(GtkClipboard* clipboard) {
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    if (!g_store_source) g_store_source = g_idle_add(store_clipboard, nullptr);
}

bool is_utf8_string(Value* v) {
    return v && value_is_string(v) && g_utf8_validate(v->payload.s, static_cast<gssize>(string_length(v)), nullptr);
}

// A copied file, served while we own the clipboard.
struct CopiedFile {
    std::string text;  // the path as a person reads it
    std::string uri;   // file:// of the exact bytes
};

enum Target : guint { kText, kUriList, kGnomeCopiedFiles };

void serve_file(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
    const auto* file = static_cast<const CopiedFile*>(owner);
    std::string bytes;
    switch (info) {
        case kUriList:
            bytes = file->uri + "\r\n";  // text/uri-list ends each line with CR LF
            break;
        case kGnomeCopiedFiles:
            bytes = "copy\n" + file->uri;  // what GNOME's file managers paste
            break;
        default:
            gtk_selection_data_set_text(data, file->text.data(), static_cast<gint>(file->text.size()));
            return;
    }
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(bytes.data()),
                           static_cast<gint>(bytes.size()));
}

void drop_file(GtkClipboard*, gpointer owner) { delete static_cast<CopiedFile*>(owner); }

}  // namespace

}  // namespace tarv::gui

Value* gui_clipboard_set_text(Value* text) {
    using namespace tarv::gui;
    if (!host().initialised || !is_utf8_string(text)) return value_bool(false);
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text->payload.s, static_cast<gint>(string_length(text)));
    hand_to_manager(clipboard);
    return value_bool(true);
}

Value* gui_clipboard_set_file(Value* text, Value* path) {
    using namespace tarv::gui;
    if (!host().initialised || !is_utf8_string(text) || !path || !value_is_string(path)) return value_bool(false);
    const std::string exact(path->payload.s, string_length(path));
    if (exact.empty() || exact.front() != '/' || exact.find('\0') != std::string::npos) return value_bool(false);

    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, kText);
    gtk_target_list_add(list, gdk_atom_intern_static_string("text/uri-list"), 0, kUriList);
    gtk_target_list_add(list, gdk_atom_intern_static_string("x-special/gnome-copied-files"), 0, kGnomeCopiedFiles);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);

    auto* file = new CopiedFile{value_text(text), tarv_text::file_uri(exact)};
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    const bool owned =
        gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), serve_file, drop_file, file);
    gtk_target_table_free(targets, count);
    if (!owned) {
        delete file;
        return value_bool(false);
    }
    hand_to_manager(clipboard);
    return value_bool(true);
}
