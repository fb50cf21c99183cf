// A stand-in for a program that takes dropped files (a file manager's
// folder, a mail composer): a GTK window titled "tarv-drop-target" at a
// given place that takes drops of text/uri-list and writes down what came.
// Usage: tarv_drop_target LOG X Y
// Each drop appends one line to LOG: the target type, a tab, then the
// data's bytes in hex (the exact bytes, whatever they are). Prints "ready"
// once the window is mapped, and ends when its standard input closes.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* g_log_path = nullptr;

void write_line(const std::string& line) {
    // One write per line, so that a reader never sees half of one.
    if (FILE* f = std::fopen(g_log_path, "a")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

void on_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time, gpointer) {
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    gchar* type = gdk_atom_name(gtk_selection_data_get_target(data));
    std::string line = type;
    g_free(type);
    line += '\t';
    static const char kHex[] = "0123456789abcdef";
    for (gint i = 0; bytes && i < length; ++i) {
        line += kHex[bytes[i] >> 4];
        line += kHex[bytes[i] & 15];
    }
    line += '\n';
    write_line(line);
    gtk_drag_finish(context, length > 0, FALSE, time);
}

gboolean on_stdin(GIOChannel*, GIOCondition, gpointer) {
    char buf[64];
    if (read(0, buf, sizeof buf) <= 0) gtk_main_quit();
    return TRUE;
}

void on_mapped(GtkWidget*, gpointer) {
    std::printf("ready\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LOG X Y\n", argv[0]);
        return 2;
    }
    g_log_path = argv[1];
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "tarv-drop-target");
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 300);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
    GtkWidget* area = gtk_label_new("drop here");
    gtk_container_add(GTK_CONTAINER(window), area);
    // Only the file list is asked for, as a file manager asks for it first.
    GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_dest_set(area, GTK_DEST_DEFAULT_ALL, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-data-received", G_CALLBACK(on_received), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
