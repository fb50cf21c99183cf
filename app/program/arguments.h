// The program's arguments as UTF-8 texts, as every text of the program is.
#pragma once

namespace app {

// Replaces argc and argv with the command line's arguments in UTF-8. On
// Linux they are already; on Windows they are read from the UTF-16
// command line (the C runtime's argv holds the ANSI code page's).
void utf8_arguments(int* argc, char*** argv);

}  // namespace app
