// A catch-up on Windows that looks at given folders only, for the follower
// (live_win32.cpp): the changes the system reported name the folders that
// changed, so the others are taken as the old generation saw them, without
// asking their times.
#pragma once

#include <string>
#include <vector>

#include "index/index.h"

namespace tarv_index {

// old brought up to date by reading again folders (full paths, as the index
// spells them; letter case aside) and the new folders found in them.
GenerationPtr read_again(const Generation& old, const Scope& scope, const std::vector<std::string>& folders,
                         const BuildOptions& options = {});

}  // namespace tarv_index
