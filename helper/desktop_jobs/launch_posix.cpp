#include "helper/desktop_jobs/launch_posix.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace tarv_desktop {
namespace {

// Runs in the child between fork and exec: async-signal-safe calls only.
// GLib closes every descriptor above 2 and gives the child /dev/null as
// standard input by itself.
void detach_child(gpointer) {
    setsid();
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);  // SIGKILL and SIGSTOP refuse; fine
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

void restore_user_environment() {
    const char* list = getenv("TARVVOVAD_WEB_ENV");
    if (!list) return;
    const std::string names = list;
    size_t start = 0;
    while (start <= names.size()) {
        size_t end = names.find(',', start);
        if (end == std::string::npos) end = names.size();
        const std::string name = names.substr(start, end - start);
        if (!name.empty() && name.find('=') == std::string::npos) {
            const std::string kept = "TARVVOVAD_USER_ENV_" + name;
            if (const char* own = getenv(kept.c_str())) {
                setenv(name.c_str(), own, 1);
            } else {
                unsetenv(name.c_str());
            }
            unsetenv(kept.c_str());
        }
        start = end + 1;
    }
    unsetenv("TARVVOVAD_WEB_ENV");
}

bool launch_app_detached(GAppInfo* app, const std::vector<std::string>& uris, std::string* why) {
    if (!G_IS_DESKTOP_APP_INFO(app)) {
        if (why) *why = g_app_info_get_name(app);
        return false;
    }
    GList* list = nullptr;
    for (auto it = uris.rbegin(); it != uris.rend(); ++it) {
        list = g_list_prepend(list, const_cast<char*>(it->c_str()));
    }
    GAppLaunchContext* context = g_app_launch_context_new();
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an
    // intermediate child, so it is never our child and never our zombie.
    gboolean ok = g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(app), list, context, G_SPAWN_SEARCH_PATH,
                                                            detach_child, nullptr, nullptr, nullptr, &error);
    if (!ok) {
        const char* reason = error ? error->message : "unknown error";
        if (why) {
            *why = std::string(g_app_info_get_name(app)) + "（" + reason + "）";
        } else {
            fprintf(stderr, "tarvvovad-desktop-helper: cannot start %s: %s\n", g_app_info_get_name(app), reason);
        }
        g_clear_error(&error);
    }
    g_object_unref(context);
    g_list_free(list);
    return ok;
}

int spawn_program_detached(const std::string& path, const std::string& dir) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    // The exec happens inside posix_spawn, so a file that cannot run comes
    // back here as an error instead of a child that dies at once.
    int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc;
}

}  // namespace tarv_desktop
