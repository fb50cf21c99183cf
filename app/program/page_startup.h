// What the page learns as the program starts, for its about box: the build
// stamp and the desktop folders a desktop search walks. The page holds an
// empty JSON element for them (<script id="tarvStartup">); the window gets
// the page with that element filled. Nothing here is a page-callable name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"

namespace app {

// {"version": VERSION, "desktops": [each folder percent-encoded]} as text
// that may stand inside a script element: "<", ">" and "&" are escaped, so
// no text can end the element. Folder names are bytes (any bytes on Linux);
// encoded they reach the page whole, and it shows them as it shows results.
std::string page_startup_json(std::string_view version, const std::vector<std::string>& desktops);

// page with its empty start-up element holding json; page unchanged when it
// has no such element.
std::string page_with_startup(std::string_view page, std::string_view json);

// The desktop folders a desktop search walks, found now by the helper's own
// code from this process's environment (which the helper inherits).
std::vector<std::string> desktop_search_roots();

// page (a text) with version's text and this start's desktop folders
// written in; a new reference.
Value* page_for_window(Value* page, Value* version);

}  // namespace app
