// The text of tarvvovad --help: the command-line search, and what the
// window adds in this build.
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

void print_help(std::FILE* out, WindowNote note);

}  // namespace app
