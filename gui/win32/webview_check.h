// Whether the web view's runtime is installed, for gui_web_engine_installed
// (web_engine.cpp, behind gui/gui.h), without the web view's COM
// declarations (which clash with the runtime's Values: both name VT_NULL,
// VT_INT, VT_BOOL).
#pragma once

#include <string>

// Looks for the runtime where the window will (webview_loader.h).
// true when one loads; *description (UTF-8, lines ending in "\n", in Chinese
// or English) says which and where, or every reason none was usable and
// where to get it.
bool webview_runtime_installed(std::string* description, bool chinese);
