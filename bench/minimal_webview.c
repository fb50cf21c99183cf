/* The floor of the window's memory: a GtkWindow with one WebKitWebView
 * showing a page (a file:// address), set up as the program sets up its web
 * view's renderer, and nothing else. Its size is the program's window's:
 * the window's surfaces grow with it (4 bytes a pixel).
 * Usage: minimal_webview URI [WIDTH HEIGHT] (default 1200 x 820) */
#include <stdlib.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) return 2;
    const int width = argc == 4 ? atoi(argv[2]) : 1200;
    const int height = argc == 4 ? atoi(argv[3]) : 820;
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "minimal_webview");
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
