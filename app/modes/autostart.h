// The user's autostart entry: offered, not forced. `tarvvovad --autostart on`
// makes the program start hidden in the tray (notification area) at login
// (shown when no tray host takes the icon); `off` removes the entry. On Linux
// the entry is ~/.config/autostart/APP_ID.desktop (autostart_posix.cpp); on
// Windows the value `tarvvovad` under HKCU\...\CurrentVersion\Run, the same
// value the installer's "start at login" writes (autostart_win32.cpp).
#pragma once

#include <string>

namespace app {

// Linux: the entry's text for the program at program_path, and the entry's
// path: $XDG_CONFIG_HOME/autostart (else ~/.config/autostart).
std::string autostart_entry(const std::string& program_path);
std::string autostart_entry_path();

// Windows: the Run value's command line for the program at program_path:
// the path in double quotes (it may hold spaces) and --hidden.
std::string autostart_run_command(const std::string& program_path);

// The entry as the platform keeps it (autostart_posix.cpp,
// autostart_win32.cpp): where it is, as messages name it; writing it for
// this program and removing it, false with the reason in *error (removing
// an entry that is not there is done).
std::string autostart_place();
bool autostart_write(std::string* error);
bool autostart_remove(std::string* error);

// tarvvovad --autostart on|off (autostart.cpp): 0 done (also `off` without
// an entry), 1 failed, 2 bad argument. Messages go to standard error.
int autostart_main(const char* setting);

// tarvvovad --autostart ... as main hands it over (argv[1] is --autostart).
int autostart_command(int argc, char** argv);

}  // namespace app
