// The GUI host: native windows whose client area is a web view, the page
// bridge, the tray icon, window visibility and the message loop.
//
// Platform-neutral interface. Every operation runs on the UI thread (the
// thread that calls gui_init and gui_run) and takes no locks. Arguments are
// borrowed (nullptr reads as null); every operation returns a Value that the
// caller owns and releases once. Operations that "return nothing" return
// null. Failures show only in the results (false, 0, or nothing done).
#pragma once

#include <string>

#include "runtime/runtime.h"

// Opt in to remote control of the web view by a WebDriver (the program's
// --automation switch). Call before gui_init; off unless called with true.
void gui_set_automation(bool allowed);

// Whether the web engine that shows the page is installed, looked for where
// gui_create_window will look; needs no gui_init. *description (UTF-8, lines
// ending in "\n", in Chinese or English as the command line speaks) names
// the engine found and where, or every reason none was usable and where to
// get it. On Linux the engine (WebKitGTK) is a dependency of the program and
// always there; on Windows the WebView2 runtime may be missing.
bool gui_web_engine_installed(std::string* description, bool chinese);

// One-time start-up. bool: true once done (again true on later calls), false
// when the windowing system cannot be reached.
Value* gui_init();

// Creates and shows a window. title: string, else "TarvLang"; width and
// height: ints in logical pixels, else 800 x 600; options: a dict of window
// options (frameless, transparent, topmost, resizable, center, x, y, alpha,
// clickThrough, devtools, parent), anything else means none.
// int: the window id (1, 2, ...), or 0 when no window could be created.
Value* gui_create_window(Value* title, Value* width, Value* height, Value* options);

// fn is called with one int, the window id, when the window manager asks the
// first window to close (Alt+F4, the task bar's close); the window then
// stays as it is and fn decides. Without fn (or with null) the window
// closes as the page's close word does.
Value* gui_on_close_request(Value* fn);

// Shows a page text in the first window as soon as its web view is ready;
// a later text replaces one that still waits. Nothing for a non-string.
Value* gui_set_html(Value* html);

// Makes fn callable from the first window's page under name (a string).
Value* gui_bind(Value* name, Value* fn);

// Tray icon with tooltip title (cut to 127 characters) and an icon file
// (empty or unreadable: the program's own icon). bool: a tray host shows the
// icon now. Either way the icon stays until gui_tray_remove: it shows
// whenever a tray host starts or restarts and is gone while none runs.
Value* gui_tray_add(Value* title, Value* icon_path);
// Tray menu from a list of [label, id] lists; label "-" is a separator.
// bool: false (menu unchanged) when items is not a list.
Value* gui_tray_set_menu(Value* items);
// fn receives one string per tray event: "click", the chosen menu label,
// "menu" (menu dismissed) or "rightclick" (no menu). null clears it.
Value* gui_tray_on_event(Value* fn);
Value* gui_tray_remove();

// Shows (truthy) or hides the first window. Hidden only while a tray host
// shows the icon (to bring it back from); otherwise minimised. A window
// hidden to a tray host that ends comes back minimised.
Value* gui_set_visible(Value* flag);
// bool: the first window is shown, not minimised, and the one the user is
// working in (it has the keyboard focus of the desktop).
Value* gui_window_in_front();
// Removes the tray icon and closes every window; the loop then ends.
Value* gui_quit();
// Runs the message loop while a window remains or a tray host shows the
// icon. An icon that waits for a host keeps nothing going: it could not
// bring a window back, and a program without windows would never end.
Value* gui_run();

// One program per user session, known by app_id (a reverse-DNS name): a
// name on the session bus on Linux, a named mutex on Windows. Call before
// gui_init. bool: true when this process is the one to run (also when there
// is nobody to share with, such as no session bus); false when another
// process already runs: it was handed `request` ("show" or "toggle") and
// this one should end.
Value* gui_claim_instance(Value* app_id, Value* request);
// fn receives the request text of every later start ("show", "toggle") and
// of gui_end_instance ("quit"). null clears it.
Value* gui_on_instance_request(Value* fn);
// Asks the program that runs under app_id to end (the request "quit") and
// waits until its process has ended, at most timeout_ms (an int, else 10 s).
// Starts nothing and opens no window. string: "none" when no program ran,
// "ended", or "running" when it did not answer or did not end in time.
Value* gui_end_instance(Value* app_id, Value* timeout_ms);

// The application id (a reverse-DNS name), before gui_init and before any
// window: on Windows the process's AppUserModelID, by which the task bar
// groups the window and the tray icon with a Start-menu shortcut carrying
// the same id. A Linux desktop matches windows to the desktop entry by their
// class (the program's name): nothing to set there.
void gui_set_app_id(const char* app_id);

// Puts text (a UTF-8 string) on the system clipboard, where other programs
// paste it from. bool: false (nothing copied) for anything but a UTF-8
// string, or before gui_init.
Value* gui_clipboard_set_text(Value* text);

// Puts a file on the system clipboard: text (a UTF-8 string, the path as a
// person reads it) for programs that paste text, and the file itself, named
// by path (a string: the file's exact absolute path, whose bytes need not be
// UTF-8 on Linux), for programs that paste files. Linux offers the file as
// text/uri-list and as x-special/gnome-copied-files (a copy, as file
// managers paste it), by its file:// URI; Windows as CF_HDROP (and the
// shell's "Preferred DropEffect": a copy). bool: false (nothing copied) when
// text is no UTF-8 string, path no absolute path holding no NUL (on Windows
// also no UTF-8), or before gui_init.
Value* gui_clipboard_set_file(Value* text, Value* path);

// Resource table behind the tarv:// scheme: path as the scheme handler
// normalises it ("/" first, forward slashes, lower case) -> bytes.
void gui_add_resource(const char* path, const void* bytes, size_t size);
