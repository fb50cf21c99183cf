// The scopes on Linux: the system scope is the root file system without
// the mounts it leaves out (mounts.h); the desktop scope is the current
// user's desktop and every user's under the users' root (roots_posix.h).
#include <cstring>

#include "scope/mounts_posix.h"
#include "scope/roots_posix.h"
#include "scope/scope.h"

namespace tarv_scope {

ScopePlan plan_scope(const char* scope, const SearchEnvironment& env) {
    ScopePlan plan;
    if (strcmp(scope, "system") == 0) {
        plan.roots.push_back(env.system_root && *env.system_root ? normalize_path(env.system_root) : "/");
        std::string mounts;
        if (env.mountinfo_path && read_small_file(env.mountinfo_path, mounts) && !mounts.empty()) {
            plan.skip_dirs = excluded_mount_points(mounts);
        } else {
            plan.skip_dirs = fallback_excluded_folders();
            plan.skip_excluded_by_statfs = true;
        }
    } else {
        plan.roots = desktop_folders(env);
    }
    return plan;
}

std::vector<std::string> desktop_folders(const SearchEnvironment& env) {
    const char* users_root = env.users_root && *env.users_root ? env.users_root : "/home";
    return desktop_roots(env.home, env.xdg_config_home, users_root);
}

}  // namespace tarv_scope
