// Where the users' desktops are and what the system scope covers: the
// folders a search of either scope walks and, for the system scope, the
// folders it leaves out. The helper walks them, the program names the
// desktops in its about box, and an index of the local disks covers the
// same system scope. Stands on text/ alone.
#pragma once

#include <string>
#include <vector>

// The platform's SearchEnvironment: where the desktops are.
#ifdef _WIN32
#include "scope/search_environment_win32.h"
#else
#include "scope/search_environment_posix.h"
#endif

namespace tarv_scope {

// Where this process finds the desktops (search_environment_posix.cpp,
// search_environment_win32.cpp): the search bar hands its environment to
// the helper, so both see the same desktops.
SearchEnvironment process_search_environment();

// What a walk of a scope covers.
struct ScopePlan {
    std::vector<std::string> roots;      // existing folders, each walked
    std::vector<std::string> skip_dirs;  // full paths of folders never entered
    // Linux: also leave out any folder whose file system statfs reports as
    // one the system scope leaves out (when the mount table cannot be read).
    bool skip_excluded_by_statfs = false;
};

// The roots of a scope on this platform, and what a walk leaves out: scope
// "system" is the system's disk, any other the users' desktops
// (scope_posix.cpp, scope_win32.cpp).
ScopePlan plan_scope(const char* scope, const SearchEnvironment& env);

// The folders of the desktop scope, each named once, for telling the user
// where a search looks. (The Windows walk list may name one folder in two
// spellings; it is walked twice, its files reported once.)
std::vector<std::string> desktop_folders(const SearchEnvironment& env);

}  // namespace tarv_scope
