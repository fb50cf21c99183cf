// Where this process finds the desktops on Linux: its environment.
#include <cstdlib>

#include "scope/scope.h"

namespace tarv_scope {

SearchEnvironment process_search_environment() {
    SearchEnvironment env;
    env.home = getenv("HOME");
    env.xdg_config_home = getenv("XDG_CONFIG_HOME");
    env.users_root = getenv("TARVVOVAD_USERS_ROOT");
    env.system_root = getenv("TARVVOVAD_SYSTEM_ROOT");
    return env;
}

}  // namespace tarv_scope
