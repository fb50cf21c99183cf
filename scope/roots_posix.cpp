/*
 * Finds the desktop folders to search and supplies the file reading and path helpers that this
 * takes. desktop_roots gathers candidates, the current user's first and then one per folder under
 * the users' root, each from user_desktop_dir, which reads user-dirs.dirs and falls back to
 * home/Desktop. Candidates are only names at that point; the last loop of desktop_roots drops
 * those that are not existing folders or repeat an earlier one. Nothing is cached between calls,
 * so each call reads the disk afresh.
 */
#include "scope/roots_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tarv_scope {
namespace {

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

// An empty a gives an absolute path: "" and "x" become "/x".
std::string join(std::string_view a, std::string_view b) {
    std::string s(a);
    if (s.empty() || s.back() != '/') s.push_back('/');
    s.append(b);
    return s;
}

}  // namespace

// When open fails, out keeps its old content; on a later failure it may hold part of the file, so
// use out only after true.
bool read_small_file(const std::string& path, std::string& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buf[16384];
    bool ok = true;
    while (true) {
        // Reads until end of file instead of asking for the size first, because files under /proc
        // report a size of 0.
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
        if (out.size() > (1u << 20)) {  // no real user-dirs.dirs or mount table is that big
            ok = false;
            break;
        }
    }
    close(fd);
    return ok;
}

std::string desktop_dir_from_user_dirs(std::string_view text, std::string_view home) {
    std::string result;
    size_t pos = 0;
    while (pos < text.size()) {
        std::string_view line = next_line(text, pos);

        size_t i = 0;
        while (i < line.size() && is_blank_char(line[i])) ++i;
        constexpr std::string_view kKey = "XDG_DESKTOP_DIR";
        // A prefix test only: XDG_DESKTOP_DIRS passes here and is dropped below, where '=' must
        // follow.
        if (line.substr(i, kKey.size()) != kKey) continue;
        i += kKey.size();
        while (i < line.size() && is_blank_char(line[i])) ++i;
        if (i >= line.size() || line[i] != '=') continue;
        ++i;
        while (i < line.size() && is_blank_char(line[i])) ++i;
        if (i >= line.size() || line[i] != '"') continue;
        ++i;
        std::string value;
        constexpr std::string_view kHome = "$HOME";
        // The character after $HOME must end the name, so "$HOMEX/a" is not expanded and, not
        // starting with '/', is skipped.
        if (line.substr(i, kHome.size()) == kHome &&
            (i + kHome.size() == line.size() || line[i + kHome.size()] == '/' || line[i + kHome.size()] == '"')) {
            value.assign(home);
            i += kHome.size();
        } else if (i >= line.size() || line[i] != '/') {
            continue;  // only "$HOME/..." and absolute paths are valid
        }
        bool closed = false;
        while (i < line.size()) {
            char c = line[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            // An escaped quote is added to the value and does not close it.
            if (c == '\\' && i < line.size()) c = line[i++];
            value.push_back(c);
        }
        // An unclosed value leaves the result of an earlier valid line in place.
        if (!closed) continue;
        result = std::move(value);
    }
    return result;
}

// Both sides are resolved, so a home that is itself a link still matches the folders in it.
bool resolves_inside(const std::string& path, const std::string& home) {
    char* p = realpath(path.c_str(), nullptr);
    char* h = realpath(home.c_str(), nullptr);
    bool in = false;
    if (p && h) {
        // The character after the prefix must end a component: with home /home/al, /home/alice has
        // 'i' there and is outside. Home "/" already ends in the slash, hence its own case.
        const size_t n = strlen(h);
        in = strncmp(p, h, n) == 0 && (p[n] == '\0' || p[n] == '/' || (n == 1 && h[0] == '/'));
    }
    free(p);
    free(h);
    return in;
}

std::string user_desktop_dir(const std::string& home, const std::string& config_dir, bool confined) {
    std::string text;
    if (!config_dir.empty() && read_small_file(join(config_dir, "user-dirs.dirs"), text)) {
        std::string dir = desktop_dir_from_user_dirs(text, home);
        // A named desktop that does not exist is no desktop at all (the walk
        // drops it), not a reason to walk another folder.
        struct stat st;
        // An unconfined desktop is taken as named, without touching the disk.
        if (!dir.empty() && (!confined || stat(dir.c_str(), &st) != 0 || resolves_inside(dir, home))) return dir;
    }
    // Only a link can take home/Desktop out of home (resolving a path costs a
    // system call per component, so the plain folder is not resolved).
    std::string fallback = join(home, "Desktop");
    struct stat st;
    if (confined && lstat(fallback.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !resolves_inside(fallback, home))
        return "";
    return fallback;
}

std::string normalize_path(std::string_view path) {
    std::string s;
    s.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !s.empty() && s.back() == '/') continue;
        s.push_back(c);
    }
    // The size test keeps "/" from becoming empty, which desktop_roots takes to mean no desktop.
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::vector<std::string> desktop_roots(const char* home, const char* xdg_config_home, const char* users_root) {
    std::vector<std::string> candidates;
    if (home && *home) {
        // A relative XDG_CONFIG_HOME is ignored in favour of home/.config.
        std::string config =
            (xdg_config_home && xdg_config_home[0] == '/') ? std::string(xdg_config_home) : join(home, ".config");
        candidates.push_back(user_desktop_dir(home, config, false));
    }
    if (users_root && *users_root) {
        std::vector<std::string> users;
        if (DIR* d = opendir(users_root)) {
            while (dirent* e = readdir(d)) {
                if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
                std::string user = join(users_root, e->d_name);
                struct stat st;
                // A user folder may be a link to the real one; follow it here.
                if (stat(user.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) users.push_back(std::move(user));
            }
            closedir(d);
        }
        // readdir promises no order; sorting makes the walk list repeatable.
        std::sort(users.begin(), users.end());
        for (const std::string& user : users) {
            candidates.push_back(user_desktop_dir(user, join(user, ".config"), true));
        }
    }

    std::vector<std::string> roots;
    // Device and inode identify a folder however it is spelled or linked. The current user's
    // desktop usually turns up again under users_root, and the first entry stays.
    std::vector<std::pair<dev_t, ino_t>> ids;
    for (const std::string& c : candidates) {
        std::string path = normalize_path(c);
        if (path.empty()) continue;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
        ids.push_back(id);
        roots.push_back(std::move(path));
    }
    return roots;
}

}  // namespace tarv_scope
