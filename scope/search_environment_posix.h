// Where the search finds the desktops on Linux. Included through
// scope/scope.h.
#pragma once

namespace tarv_scope {

struct SearchEnvironment {
    const char* home = nullptr;             // $HOME
    const char* xdg_config_home = nullptr;  // $XDG_CONFIG_HOME
    const char* users_root = nullptr;       // $TARVVOVAD_USERS_ROOT, else /home
    const char* mountinfo_path = "/proc/self/mountinfo";
};

}  // namespace tarv_scope
