// The web view's data folder: per user, entered only by its owner
// ($XDG_CACHE_HOME/tarvvovad/webview, mode 0700; in memory otherwise).
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gui/gtk/host_internal.h"

namespace tarv::gui {

namespace {

// Makes `path` (and missing parents) a folder that belongs to the user with
// mode 0700. False when it exists as something else or belongs to another
// user.
bool private_folder(const std::string& path) {
    if (g_mkdir_with_parents(path.c_str(), 0700) != 0) return false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    if ((st.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

}  // namespace

WebKitWebsiteDataManager* data_manager() {
    gchar* base = g_build_filename(g_get_user_cache_dir(), "tarvvovad", "webview", nullptr);
    std::string root(base);
    g_free(base);
    gchar* parent = g_path_get_dirname(root.c_str());
    const bool ok = private_folder(parent) && private_folder(root) && private_folder(root + "/data") &&
                    private_folder(root + "/cache");
    g_free(parent);
    if (!ok) {
        // Never fall back to a shared location: keep the data in memory.
        g_printerr("tarvvovad: cannot use %s as a private folder; web data is not kept\n", root.c_str());
        return webkit_website_data_manager_new_ephemeral();
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitWebsiteDataManager* m = webkit_website_data_manager_new(
        "base-data-directory", (root + "/data").c_str(), "base-cache-directory", (root + "/cache").c_str(), nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return m;
}

}  // namespace tarv::gui
