// The system scope on Linux, as the live walk plans it in this process's
// environment.
#include "index/index.h"
#include "scope/scope.h"

namespace tarv_index {

const char kSeparator = '/';

Scope system_scope() {
    tarv_scope::ScopePlan plan = tarv_scope::plan_scope("system", tarv_scope::process_search_environment());
    Scope s;
    s.roots = std::move(plan.roots);
    s.skip_dirs = std::move(plan.skip_dirs);
    s.skip_excluded_by_statfs = plan.skip_excluded_by_statfs;
    return s;
}

}  // namespace tarv_index
