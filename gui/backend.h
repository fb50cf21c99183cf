// What every backend of the host shares: the host state each keeps, the
// functions a window's page may call, and what a message from our page does.
// Compiled into each backend, which provides the calls declared at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "gui/host_core.h"
#include "runtime/runtime.h"

namespace tarv::gui {

// The host state every backend keeps (its HostState adds its own).
struct HostBase {
    bool initialised = false;
    bool automation = false;  // a WebDriver may control the web view
    int32_t next_window_id = 1;
    std::unordered_map<std::string, std::string> resources;  // tarv:// path -> bytes
    Value* close_request = nullptr;                          // gui_on_close_request; one reference
};

// The functions the page of one window may call, by name: one reference
// each, a null value where a name is bound to nothing.
using Bindings = std::unordered_map<std::string, Value*>;

// What a window record holds on every backend (its WindowRecord adds its
// own): the options it was made with and the page's functions.
struct WindowBase {
    int32_t id = 0;
    bool frameless = false;
    bool transparent = false;
    bool topmost = false;
    bool resizable = true;
    bool click_through = false;
    bool devtools = false;
    int alpha = 255;
    int32_t parent_id = 0;
    Bindings bindings;
};

// Binds name to fn (a null fn to a null value); what was bound is released.
void bind_function(Bindings& bindings, const std::string& name, Value* fn);
// Releases every bound function.
void release_bindings(Bindings& bindings);

// A message of the window's own page, read and within the length limit:
// a control word, or a call of a bound function answered by a reply script.
void bridge_dispatch(int32_t window_id, std::string_view message);

// What each backend provides. WindowRecord is the backend's own record.
HostBase& host_base();
// Opens window `id` (gui_create_window has read its arguments): its id, or
// 0 when the system gave no window.
Value* open_window(int32_t id, const std::string& title, const WindowOptions& opts, int64_t lw, int64_t lh);
struct WindowRecord;
WindowRecord* find_window(int32_t id);
WindowRecord* first_window();
Bindings& bindings_of(WindowRecord* rec);
// Whether the record still has its system window.
bool has_system_window(WindowRecord* rec);
void run_script(WindowRecord* rec, const std::string& script);
// The page's drag word: the system moves the window while the button is down.
void begin_drag(WindowRecord* rec);
void minimize_window(WindowRecord* rec);
void toggle_maximized(WindowRecord* rec);
// Closes a window from the message loop.
void post_close(int32_t id);

}  // namespace tarv::gui
