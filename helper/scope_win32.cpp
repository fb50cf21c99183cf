// The scopes on Windows: the system scope is the system drive C:/, the
// desktop scope the desktops of roots_win32.h.
#include <cstring>

#include "helper/roots_win32.h"
#include "helper/search.h"

namespace tarv_helper {

void plan_scope(const char* scope, const SearchEnvironment& env, WalkOptions& opt) {
    if (strcmp(scope, "system") == 0) {
        opt.roots.push_back("C:/");
    } else {
        opt.roots = desktop_roots(env);
    }
}

}  // namespace tarv_helper
