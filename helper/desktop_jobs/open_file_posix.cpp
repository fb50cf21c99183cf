// open: what a file manager does on a double click. A trusted desktop
// launcher starts its application, a program starts in its own folder, and
// everything else opens with the default application of its content type;
// a file no application is registered for (an unknown binary, a pipe) is
// shown in its folder instead, where the file manager offers "Open with".
//
// The path is only ever handed on as an absolute path or a file URI (never
// through a shell, never as a bare argument that could read as an option),
// so quotes, $(...), line breaks or bytes that are not UTF-8 in a name stay
// part of the name.
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "helper/desktop_jobs/commands.h"
#include "helper/desktop_jobs/launch_posix.h"
#include "text/command_text.h"

namespace tarv_desktop {
namespace {

// Launchers are small; anything larger is no launcher worth reading.
constexpr size_t kMaxLauncherBytes = 1 << 20;

std::string absolute_path(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return "";
    std::string dir = cwd;
    free(cwd);
    return (dir == "/" ? "" : dir) + "/" + path;
}

std::string folder_of(const std::string& abs) {
    size_t slash = abs.rfind('/');
    return slash == 0 ? "/" : abs.substr(0, slash);
}

bool has_launcher_name(const std::string& path) {
    constexpr std::string_view kSuffix = ".desktop";
    if (path.size() <= kSuffix.size()) return false;
    return g_ascii_strcasecmp(path.c_str() + path.size() - kSuffix.size(), kSuffix.data()) == 0;
}

// A launcher runs only when the desktop would trust it: executable and owned
// by the current user or by root. Anyone can put a launcher with an
// innocent name on another user's desktop. The checks and the reading go
// through one open descriptor, so the file cannot be swapped in between
// (O_NONBLOCK: a pipe swapped in must not hold us up).
int open_launcher(const std::string& abs) {
    int fd = open(abs.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0 ||
        (st.st_uid != geteuid() && st.st_uid != 0) || size_t(st.st_size) > kMaxLauncherBytes) {
        close(fd);
        fprintf(stderr, "tarvvovad-desktop-helper: untrusted launcher, not started\n");
        return 1;
    }
    std::string data;
    char buf[16384];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && data.size() <= kMaxLauncherBytes) data.append(buf, size_t(n));
    close(fd);
    if (n < 0 || data.size() > kMaxLauncherBytes) return 1;

    GKeyFile* key_file = g_key_file_new();
    GDesktopAppInfo* app = nullptr;
    if (g_key_file_load_from_data(key_file, data.data(), data.size(), G_KEY_FILE_NONE, nullptr)) {
        app = g_desktop_app_info_new_from_keyfile(key_file);
    }
    g_key_file_unref(key_file);
    if (!app) return 1;
    bool ok = launch_app_detached(G_APP_INFO(app), {});
    g_object_unref(app);
    return ok ? 0 : 1;
}

}  // namespace

int open_with_default_app(const std::string& abs, bool* no_app) {
    GFile* file = g_file_new_for_path(abs.c_str());
    GFileInfo* info =
        g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    const char* type = info ? g_file_info_get_content_type(info) : nullptr;
    GAppInfo* app = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
    if (no_app) *no_app = type && !app;
    int rc = 1;
    if (app) {
        char* uri = g_file_get_uri(file);
        rc = launch_app_detached(app, {uri}) ? 0 : 1;
        g_free(uri);
        g_object_unref(app);
    } else if (type) {
        fprintf(stderr, "tarvvovad-desktop-helper: no application for %s\n", type);
    }
    if (info) g_object_unref(info);
    g_object_unref(file);
    return rc;
}

int open_file(const char* text) {
    std::string path = tarv_text::path_from_open_text(text);
    // %00 decodes to a byte no file name can hold.
    if (tarv_text::trim_ascii(path).empty() || path.find('\0') != std::string::npos) return 1;
    std::string abs = absolute_path(path);
    struct stat st;
    if (abs.empty() || lstat(abs.c_str(), &st) != 0) return 1;

    const bool exists = stat(abs.c_str(), &st) == 0;  // a broken link leads nowhere
    const bool regular = exists && S_ISREG(st.st_mode);
    if (regular && has_launcher_name(abs)) return open_launcher(abs);
    if (regular && access(abs.c_str(), X_OK) == 0) {
        int err = spawn_program_detached(abs, folder_of(abs));
        if (err == 0) return 0;
        // Execute bits on a document (files from a FAT stick have them all):
        // the kernel does not know the format, so it opens like a document.
        if (err != ENOEXEC) {
            fprintf(stderr, "tarvvovad-desktop-helper: cannot run the program: %s\n", strerror(err));
            return 1;
        }
    }
    bool no_app = false;
    const int rc = open_with_default_app(abs, &no_app);
    return no_app && exists ? show_path_in_folder(abs) : rc;
}

}  // namespace tarv_desktop
