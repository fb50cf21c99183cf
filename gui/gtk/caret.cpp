// The caret of a focused text field in the web view does not blink.
//
// WebKitGTK blinks the caret for as long as the field has the focus, and
// every blink is a frame: the view's vblank monitor woke about 40 times a
// second and the web process drew, with the window doing nothing else. GTK's
// own fields stop blinking after gtk-cursor-blink-timeout seconds; WebKit
// reads only the blink time. A blink time of a day gives a caret that shows
// at every move and never turns off, so a window at rest does no work.
// (Turning blinking off instead makes WebKit 2.50 redraw the caret on every
// frame; stopping the blinking only after a timeout leaves the caret hidden
// or shown depending on WebKit's blink phase, which the host cannot see.)
#include "gui/gtk/host_internal.h"

namespace tarv::gui {

namespace {

constexpr int kSteadyBlinkMs = 24 * 60 * 60 * 1000;

}  // namespace

void caret_hold_steady() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    g_object_set(settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", kSteadyBlinkMs, nullptr);
}

}  // namespace tarv::gui
