// Frameless windows: rounded corners (with a compositor) and the resize
// borders the window manager's frame would otherwise give.
#include <cmath>

#include "gui/gtk/host_internal.h"

namespace tarv::gui {

namespace {

constexpr int kResizeBorder = 8;  // physical pixels
constexpr int kCornerRadius = 8;  // logical pixels

}  // namespace

gboolean on_draw_clip(GtkWidget* widget, cairo_t* cr, gpointer data) {
    WindowRecord* rec = find_window(data_id(data));
    // Without a compositor nothing shows through: leave the corners square.
    if (!rec || !gdk_screen_is_composited(gtk_widget_get_screen(widget))) return FALSE;
    const double w = gtk_widget_get_allocated_width(widget);
    const double h = gtk_widget_get_allocated_height(widget);
    // Clear to transparent, then keep every later drawing (the web view
    // included) inside a rounded rectangle.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    if (rec->transparent) return FALSE;
    const bool maximized = gtk_window_is_maximized(GTK_WINDOW(widget));
    const double r = maximized ? 0 : kCornerRadius;
    cairo_new_path(cr);
    cairo_arc(cr, w - r, r, r, -G_PI / 2, 0);
    cairo_arc(cr, w - r, h - r, r, 0, G_PI / 2);
    cairo_arc(cr, r, h - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 245 / 255.0, 245 / 255.0, 245 / 255.0);
    cairo_paint(cr);
    return FALSE;
}

gboolean on_border_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    WindowRecord* rec = find_window(data_id(data));
    if (!rec || event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
    if (gtk_window_is_maximized(GTK_WINDOW(rec->window))) return FALSE;
    const int scale = gtk_widget_get_scale_factor(widget);
    // Work in physical pixels: the border is 8 device pixels at any scale.
    const int x = static_cast<int>(event->x * scale);
    const int y = static_cast<int>(event->y * scale);
    const int w = gtk_widget_get_allocated_width(widget) * scale;
    const int h = gtk_widget_get_allocated_height(widget) * scale;
    GdkWindowEdge edge;
    switch (border_hit(x, y, w, h, kResizeBorder)) {
        case Edge::TopLeft:
            edge = GDK_WINDOW_EDGE_NORTH_WEST;
            break;
        case Edge::Top:
            edge = GDK_WINDOW_EDGE_NORTH;
            break;
        case Edge::TopRight:
            edge = GDK_WINDOW_EDGE_NORTH_EAST;
            break;
        case Edge::Left:
            edge = GDK_WINDOW_EDGE_WEST;
            break;
        case Edge::Right:
            edge = GDK_WINDOW_EDGE_EAST;
            break;
        case Edge::BottomLeft:
            edge = GDK_WINDOW_EDGE_SOUTH_WEST;
            break;
        case Edge::Bottom:
            edge = GDK_WINDOW_EDGE_SOUTH;
            break;
        case Edge::BottomRight:
            edge = GDK_WINDOW_EDGE_SOUTH_EAST;
            break;
        default:
            return FALSE;  // inside: the page gets the click
    }
    gtk_window_begin_resize_drag(GTK_WINDOW(rec->window), edge, 1, static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

}  // namespace tarv::gui
