// Where the search finds the desktops on Windows: the two desktop folders
// the system names (the current user's and the common one; empty when it
// names none) and the folder of the users' profile folders. Included
// through scope/scope.h.
#pragma once

#include <string>

namespace tarv_scope {

struct SearchEnvironment {
    std::string desktop;         // the current user's desktop folder
    std::string public_desktop;  // the desktop every user shares
    std::string users_root;      // $TARVVOVAD_USERS_ROOT, else C:/Users
    // $TARVVOVAD_SYSTEM_ROOT, else C:/: for tests only, so that a search of
    // the system scope (and its index) covers a small fixture tree.
    std::string system_root;
};

}  // namespace tarv_scope
