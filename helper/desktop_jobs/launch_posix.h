// Starting programs the way a desktop does. Whatever the helper starts is
// detached from the search bar: a session of its own (no terminal, no
// process group to be signalled with ours), standard input from /dev/null,
// no descriptor of ours beyond 0, 1 and 2, signal dispositions and mask
// reset. Nobody waits for it: the helper exits right after the start, so
// the started program is adopted and reaped by init and outlives both the
// helper and the search bar.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace tarv_desktop {

// The search bar sets a few variables for its web view's processes only: it
// lists them in TARVVOVAD_WEB_ENV and keeps the user's own values in
// TARVVOVAD_USER_ENV_<NAME>. This puts the user's environment back, so that
// what the helper starts gets it. Call first, before any other thread.
void restore_user_environment();

// Starts a desktop application with the given URIs (none for a launcher).
// True when the application was started. Only desktop-entry applications
// are started; anything else counts as a failure. On failure the reason goes
// to *why (the application's name and GLib's words) when given, else to
// standard error.
bool launch_app_detached(GAppInfo* app, const std::vector<std::string>& uris, std::string* why = nullptr);

// Opens the file at the absolute path with the default application of its
// content type (a folder: the file manager), started with the file's URI.
// 0 when the application was started, 1 otherwise (with the reason on
// standard error, unless *no_app, when given, says no application is
// registered for its known type).
int open_with_default_app(const std::string& abs, bool* no_app = nullptr);

// Runs the program at the absolute path with no arguments, with `dir` as its
// working directory. 0 when it runs, else the errno of the failed start
// (ENOEXEC for a file that is no program after all).
int spawn_program_detached(const std::string& path, const std::string& dir);

}  // namespace tarv_desktop
