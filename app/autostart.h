// The user's autostart entry: offered, not forced. `tarvvovad --autostart on`
// writes ~/.config/autostart/APP_ID.desktop, which starts the program hidden
// to the tray at login (shown when no tray host takes the icon); `off`
// removes it. A Linux desktop's.
#pragma once

#include <string>

namespace app {

// The entry's text for the program at program_path.
std::string autostart_entry(const std::string& program_path);
// The entry's path: $XDG_CONFIG_HOME/autostart (else ~/.config/autostart).
std::string autostart_entry_path();
// tarvvovad --autostart on|off: 0 done, 1 failed, 2 bad argument. Messages
// go to standard error.
int autostart_main(const char* setting);

// tarvvovad --autostart ... as main hands it over (argv[1] is --autostart):
// on Linux autostart_main (autostart_posix.cpp); Windows has no such entry,
// so the command-line mode answers the unknown option (autostart_win32.cpp).
int autostart_command(int argc, char** argv);

}  // namespace app
