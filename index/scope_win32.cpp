// The system scope on Windows, as the live walk plans it, its roots spelled
// with backslashes as the walk prints them ("C:/" becomes "C:\"), in this
// process's environment.
#include <string>

#include "index/index.h"
#include "scope/scope.h"

namespace tarv_index {

const char kSeparator = '\\';

Scope system_scope() {
    tarv_scope::SearchEnvironment env;
    env.system_root = tarv_scope::process_search_environment().system_root;
    tarv_scope::ScopePlan plan = tarv_scope::plan_scope("system", env);
    Scope s;
    for (std::string& root : plan.roots) {
        for (char& c : root)
            if (c == '/') c = '\\';
        s.roots.push_back(std::move(root));
    }
    for (std::string& dir : plan.skip_dirs) {
        for (char& c : dir)
            if (c == '/') c = '\\';
        s.skip_dirs.push_back(std::move(dir));
    }
    return s;
}

}  // namespace tarv_index
