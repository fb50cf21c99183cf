// open-url: only web addresses are handed on, so an address that comes from
// the update server or the page can never name a local program or a script.
#include <gio/gio.h>

#include <string>

#include "helper/desktop_jobs/commands.h"
#include "helper/desktop_jobs/launch_posix.h"
#include "text/command_text.h"

namespace tarv_desktop {

int open_url(const char* url) {
    // mimeapps.list names scheme handlers in lower case; the address itself is
    // passed on exactly as it came.
    std::string scheme = tarv_text::web_scheme(url);
    if (scheme.empty()) return 1;
    GAppInfo* browser = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!browser) return 1;
    bool ok = launch_app_detached(browser, {url});
    g_object_unref(browser);
    return ok ? 0 : 1;
}

}  // namespace tarv_desktop
