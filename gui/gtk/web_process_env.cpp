// Variables the program sets for its web view's processes. WebKit starts
// them with this program's environment, and the desktop helper, which
// starts the programs a user opens from a card, gets the same environment:
// so each variable set here is listed in TARVVOVAD_WEB_ENV, the user's own
// value (where there was one) kept in TARVVOVAD_USER_ENV_<NAME>, and the
// helper puts the user's environment back before it starts anything.
#include <string>

#include "gui/gtk/host_internal.h"

namespace tarv::gui {

void set_for_web_processes(const char* name, const std::string& value) {
    const char* before = g_getenv(name);
    if (before && value == before) return;
    const std::string kept = std::string("TARVVOVAD_USER_ENV_") + name;
    if (before) g_setenv(kept.c_str(), before, TRUE);
    std::string listed = name;
    if (const char* list = g_getenv("TARVVOVAD_WEB_ENV"); list && *list) listed = std::string(list) + "," + name;
    g_setenv("TARVVOVAD_WEB_ENV", listed.c_str(), TRUE);
    g_setenv(name, value.c_str(), TRUE);
}

}  // namespace tarv::gui
