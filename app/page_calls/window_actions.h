// The page's hide and close buttons and the tray icon's clicks and menu
// choices. All of these run on the UI thread.
//
// The window operations go through a small table (WindowHost) that main
// points at the GUI host. Until then, and in builds without a window, every
// operation does nothing, so the decisions can run (and be tested) without
// a window.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

namespace app {

// The GUI host operations these actions use; each returns a Value that the
// caller releases.
struct WindowHost {
    Value* (*set_visible)(Value* flag);  // show (truthy) or hide the main window
    Value* (*tray_remove)();             // remove the tray icon and its menu
    Value* (*quit)();                    // remove the icon, ask every window to close
    // bool: the main window is shown and the one the user works in; without
    // it a shown window counts as in front.
    Value* (*in_front)() = nullptr;
};

// Installs the host the actions call; a null member does nothing.
void set_window_host(const WindowHost& host);
// The host in use (for tests that swap in their own and put it back).
WindowHost window_host();

// hideToTray(...): window_visible = false, hides the window (the tray icon
// stays) and answers {"ok":true,"hidden":true}.
Value* hide_to_tray(Value* args_json);
// closeApp(...): removes the tray icon, asks the windows to close and ends
// the process with status 0. Does not return.
[[noreturn]] Value* close_app(Value* args_json);
// window_visible = visible, and shows or hides the window to match.
Value* set_window_visible(Value* visible);
// Hides the window when the program last showed it, shows it otherwise.
Value* toggle_window_visible();
// Whether text holds one of "exit", "close", "quit", "关闭", "退出" (byte
// substrings, letter case counts).
Value* is_exit_action(Value* text);
// The tray callback: an event text holding an exit word (after trimming and
// lowering ASCII letters) ends the program; anything else toggles the window.
Value* on_tray_click(Value* event);

// A later start of the program asked for the window: "toggle" (a key bound
// to tarvvovad --toggle) hides it only when it is shown and in front, and
// otherwise shows it in front with the focus in its search box, so that a
// window covered by another comes forward instead of going; "quit"
// (tarvvovad --quit) ends the program as the tray menu's 关闭程序 does;
// anything else ("show") shows it.
Value* on_instance_request(Value* request);

}  // namespace app
