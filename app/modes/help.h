// The text of tarvvovad --help: the command-line search, and what the
// window adds in this build. It speaks Chinese to a Chinese locale and
// English to any other, as every text of the command line does; the
// window's own words (the tray menu's items it names) stay as the window
// shows them.
#pragma once

#include <cstdio>

namespace app {

// What the help says about the window besides the command line.
enum class WindowNote {
    none,        // only the command line (tarvvovad --search ... --help)
    modes,       // the window's modes: --toggle, --hidden, --autostart, ...
    no_display,  // the window could not reach a display: say so first
    not_built,   // a build without the window
};

// In the language help_in_chinese() chooses.
void print_help(std::FILE* out, WindowNote note);
void print_help(std::FILE* out, WindowNote note, bool chinese);

// The locale variables' choice: the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty names the locale; Chinese when it is zh or
// begins with zh_, zh. or zh@. Null stands for an unset variable.
bool chinese_locale(const char* lc_all, const char* lc_messages, const char* lang);

// The user's language on this platform: the locale variables on Linux, the
// user interface language on Windows (help_posix.cpp, help_win32.cpp).
bool help_in_chinese();

// A text of the command line (its errors, replies and summaries) in the
// language help_in_chinese() chooses. The window's words stay Chinese.
const char* cli_words(const char* chinese, const char* english);

// The window's words in each platform's terms (a desktop's keyboard settings
// or a shortcut's key, the login entry, the display): the window's modes, and
// what the program says when it cannot open its window.
const char* window_modes_note(bool chinese);
const char* no_display_note(bool chinese);

}  // namespace app
