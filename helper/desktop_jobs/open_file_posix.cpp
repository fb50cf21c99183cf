// open: what a file manager does on a double click, held to what the card
// said. A file of a runnable kind (a blue card, page/runnable_kinds.h) runs:
// a trusted desktop launcher starts its application, a script or program
// starts in its own folder, and the other runnable kinds (installers,
// Windows programs) go to the application registered for them. Every other
// file opens with the default application of its content type and is never
// executed, execute bit or not (an executable script opens in the text
// editor, as in a file manager); a file no application is registered for (an
// unknown binary, a pipe) is shown in its folder instead, where the file
// manager offers "Open with".
//
// When nothing was started, the last line on standard error says why, in a
// few words for the user (the search bar shows it), and the exit status is 1.
// Success is silent.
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
#include "page/runnable_kinds.h"
#include "text/command_text.h"

namespace tarv_desktop {
namespace {

// Launchers are small; anything larger is no launcher worth reading.
constexpr size_t kMaxLauncherBytes = 1 << 20;

// The runnable kinds the helper starts itself, as programs; they need their
// execute bit. Launchers start their application; every other runnable kind
// goes to the application registered for it.
constexpr std::string_view kProgramKinds[] = {".sh", ".appimage", ".run"};

// The reason goes to the bar (tell_reason), and to standard error for
// whoever reads the program's own messages.
int refuse(const std::string& reason) {
    std::string line = reason;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    fprintf(stderr, "%s\n", line.c_str());
    tell_reason(line);
    return 1;
}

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

// A launcher runs only when the desktop would trust it: executable and owned
// by the current user or by root. Anyone can put a launcher with an
// innocent name on another user's desktop. The checks and the reading go
// through one open descriptor, so the file cannot be swapped in between
// (O_NONBLOCK: a pipe swapped in must not hold us up).
int open_launcher(const std::string& abs) {
    int fd = open(abs.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return refuse("无法读取启动器：" + std::string(strerror(errno)));
    struct stat st;
    const bool readable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= kMaxLauncherBytes;
    const char* distrust = !readable                                  ? "启动器无效，未运行。"
                           : (st.st_mode & 0111) == 0                 ? "启动器没有执行权限，未被信任。"
                           : st.st_uid != geteuid() && st.st_uid != 0 ? "启动器属于其他用户，未被信任。"
                                                                      : nullptr;
    if (distrust) {
        close(fd);
        return refuse(distrust);
    }
    std::string data;
    char buf[16384];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && data.size() <= kMaxLauncherBytes) data.append(buf, size_t(n));
    close(fd);
    if (n < 0 || data.size() > kMaxLauncherBytes) return refuse("无法读取启动器。");

    GKeyFile* key_file = g_key_file_new();
    GDesktopAppInfo* app = nullptr;
    if (g_key_file_load_from_data(key_file, data.data(), data.size(), G_KEY_FILE_NONE, nullptr)) {
        app = g_desktop_app_info_new_from_keyfile(key_file);
    }
    g_key_file_unref(key_file);
    if (!app) return refuse("启动器无效，未运行。");
    std::string error;
    bool ok = launch_app_detached(G_APP_INFO(app), {}, &error);
    g_object_unref(app);
    return ok ? 0 : refuse("无法启动：" + error);
}

// The interpreter a script names on its first line ("#!/usr/bin/foo -x"
// names /usr/bin/foo); "" when it names none.
std::string interpreter_of(const std::string& abs) {
    int fd = open(abs.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return "";
    char head[256];
    const ssize_t n = read(fd, head, sizeof head);
    close(fd);
    if (n < 2 || head[0] != '#' || head[1] != '!') return "";
    std::string line(head + 2, size_t(n - 2));
    line = line.substr(0, line.find('\n'));
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    return line.substr(start, line.find_first_of(" \t\r", start) - start);
}

int run_program(const std::string& abs) {
    if (access(abs.c_str(), X_OK) != 0) return refuse("没有执行权限，未运行。");
    const int err = spawn_program_detached(abs, folder_of(abs));
    if (err == 0) return 0;
    if (err == ENOENT) {
        // The file is there: what is missing is what runs it.
        const std::string interpreter = interpreter_of(abs);
        return refuse(interpreter.empty() ? "找不到运行它所需的程序。" : "找不到脚本的解释器：" + interpreter);
    }
    if (err == ENOEXEC) return refuse("不是可以运行的程序（脚本第一行需要 #! 和解释器）。");
    if (err == EACCES || err == EPERM) return refuse("没有执行权限，未运行。");
    return refuse("无法运行：" + std::string(strerror(err)));
}

// The default application of the file's content type, or null; *known_type
// (when given) gets whether the type is known.
GAppInfo* default_app_for(GFile* file, bool* known_type) {
    GFileInfo* info =
        g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    const char* type = info ? g_file_info_get_content_type(info) : nullptr;
    GAppInfo* app = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
    if (known_type) *known_type = type != nullptr;
    if (info) g_object_unref(info);
    return app;
}

// A runnable kind that is not ours to start: its application runs it.
int run_with_application(const std::string& abs) {
    GFile* file = g_file_new_for_path(abs.c_str());
    GAppInfo* app = default_app_for(file, nullptr);
    int rc = 1;
    if (app) {
        char* uri = g_file_get_uri(file);
        std::string error;
        rc = launch_app_detached(app, {uri}, &error) ? 0 : refuse("无法启动：" + error);
        g_free(uri);
        g_object_unref(app);
    } else {
        rc = refuse("没有能运行这类文件的程序。");
    }
    g_object_unref(file);
    return rc;
}

int run_file(const std::string& abs) {
    const std::string kind = tarv_page::kind_of_path(abs);
    if (kind == ".desktop") return open_launcher(abs);
    for (std::string_view program : kProgramKinds)
        if (kind == program) return run_program(abs);
    return run_with_application(abs);
}

}  // namespace

int open_with_default_app(const std::string& abs, bool* no_app) {
    GFile* file = g_file_new_for_path(abs.c_str());
    bool known_type = false;
    GAppInfo* app = default_app_for(file, &known_type);
    if (no_app) *no_app = known_type && !app;
    int rc = 1;
    if (app) {
        char* uri = g_file_get_uri(file);
        std::string error;
        rc = launch_app_detached(app, {uri}, &error) ? 0 : refuse("无法启动：" + error);
        g_free(uri);
        g_object_unref(app);
    } else if (!known_type) {
        rc = refuse("无法读取文件的类型。");
    } else if (!no_app) {
        rc = refuse("没有能打开它的程序。");
    }
    g_object_unref(file);
    return rc;
}

int open_file(const char* text) {
    std::string path = tarv_text::path_from_open_text(text);
    // %00 decodes to a byte no file name can hold.
    if (tarv_text::trim_ascii(path).empty() || path.find('\0') != std::string::npos) return refuse("路径无效。");
    std::string abs = absolute_path(path);
    struct stat st;
    if (abs.empty() || lstat(abs.c_str(), &st) != 0) return refuse("文件不存在。");

    const bool exists = stat(abs.c_str(), &st) == 0;  // a broken link leads nowhere
    if (!exists) return refuse("链接指向的文件不存在。");
    // Only a file runs; a folder or a pipe with a runnable name opens as
    // what it is.
    if (S_ISREG(st.st_mode) && tarv_page::is_runnable_path(abs)) return run_file(abs);
    bool no_app = false;
    const int rc = open_with_default_app(abs, &no_app);
    return no_app ? show_path_in_folder(abs) : rc;
}

}  // namespace tarv_desktop
