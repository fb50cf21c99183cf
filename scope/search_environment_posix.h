// Where the search finds the desktops on Linux. Included through
// scope/scope.h.
#pragma once

namespace tarv_scope {

struct SearchEnvironment {
    const char* home = nullptr;             // $HOME
    const char* xdg_config_home = nullptr;  // $XDG_CONFIG_HOME
    const char* users_root = nullptr;       // $TARVVOVAD_USERS_ROOT, else /home
    // $TARVVOVAD_SYSTEM_ROOT, else /: for tests only, so that a search of
    // the system scope (and its index) covers a small fixture tree.
    const char* system_root = nullptr;
    const char* mountinfo_path = "/proc/self/mountinfo";
};

}  // namespace tarv_scope
