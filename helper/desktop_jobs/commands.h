// The desktop jobs: opening files, folders and web addresses, and fetching.
// On Linux they are tarvvovad-desktop-helper (main_posix.cpp, GIO and
// libcurl); on Windows tarvvovad-helper.exe does them too (the shell and
// WinHTTP). Each returns the process exit status.
#pragma once

#include <string>

namespace tarv_desktop {

// open TEXT (open_file_posix.cpp, open_win32.cpp): opens a file as a
// double click in a file manager does. 0 when it was handed over, 1
// otherwise.
int open_file(const char* text);

// show-in-folder TEXT (show_in_folder_posix.cpp, open_win32.cpp): the file
// manager shows the folder that holds the file, with the file selected;
// without a file manager on the session bus the folder opens with its
// default application. 0 when
// it was handed over, 1 otherwise (also for a path that does not exist).
int show_in_folder(const char* text);
// The same for an absolute path, as given (open shows a file no application
// is registered for this way).
int show_path_in_folder(const std::string& abs);

// open-url URL (open_url_posix.cpp, open_win32.cpp): hands an http or
// https address to the default web browser. 0 when the browser was started, 1 otherwise.
int open_url(const char* url);

// fetch URL TIMEOUT_S (fetch_posix.cpp, fetch_win32.cpp): prints the text
// served at the address and a line break; prints nothing and returns 1 when no attempt gave text.
int fetch(const char* url, const char* timeout_s);

// Why a job did not do what was asked, in a few words for the user: one
// line on the stream the bar reads, the standard output the helper was
// started with (main_posix.cpp, helper/main_win32.cpp). Only a job that
// fails says it; the bar shows it beside the file's name.
void tell_reason(const std::string& reason);

}  // namespace tarv_desktop
