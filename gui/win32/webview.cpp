// The window's web view. This build has none yet: a window gets no web view
// (webview_create answers false), so a frameless window has no page to wait
// for and shows at once, and the calls below find nothing to act on. The
// host calls them at every point where a web view needs its window.
#include "gui/win32/host_internal.h"

namespace tarv::gui {

bool webview_create(WindowRecord*) { return false; }

void webview_show_page(WindowRecord*) {}

void webview_resize(WindowRecord*) {}

void webview_visible(WindowRecord*, bool) {}

void webview_focus(WindowRecord*) {}

void webview_close(WindowRecord* rec) { rec->view = nullptr; }

}  // namespace tarv::gui
