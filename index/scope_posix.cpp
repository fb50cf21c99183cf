// The system scope on Linux, as the live walk plans it.
#include "helper/search.h"
#include "index/index.h"

namespace tarv_index {

Scope system_scope() {
    tarv_helper::WalkOptions opt;
    tarv_helper::plan_scope("system", tarv_helper::SearchEnvironment{}, opt);
    Scope s;
    s.roots = opt.roots;
    s.skip_dirs = opt.skip_dirs;
    s.skip_excluded_by_statfs = opt.skip_excluded_by_statfs;
    return s;
}

}  // namespace tarv_index
