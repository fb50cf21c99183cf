// Search roots. The desktop scope walks the current user's desktop folder and
// the desktop folder of every user folder under the users' root; the system
// scope walks "/" (what it leaves out is in mounts.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarv_scope {

// Reads a small text file (a user-dirs.dirs, a mount table) whole; false when
// it cannot be read or is over 1 MiB.
bool read_small_file(const std::string& path, std::string& out);

// The line of text that begins at pos (without its line break); pos moves
// past it. Read while pos < text.size().
inline std::string_view next_line(std::string_view text, size_t& pos) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    const std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    return line;
}

// The XDG_DESKTOP_DIR value of a user-dirs.dirs text, resolved against home
// ("$HOME/Path" or "/Path", backslash escapes honoured, the last valid line
// wins); "" when the text names none.
std::string desktop_dir_from_user_dirs(std::string_view text, std::string_view home);

// The desktop folder of a user: from config_dir/user-dirs.dirs when that file
// can be read and names one, else home/Desktop. For another user's folders
// (confined) a desktop counts only when it lies inside their home folder once
// links and ".." are resolved (anyone can name "/" in their own
// user-dirs.dirs): one that points out gives way to home/Desktop, and when
// that points out too the user has no desktop ("").
std::string user_desktop_dir(const std::string& home, const std::string& config_dir, bool confined);

// Whether path is the folder home or lies inside it, both resolved (links,
// "."/"..", repeated slashes). False when either cannot be resolved.
bool resolves_inside(const std::string& path, const std::string& home);

// Repeated slashes collapsed, a trailing slash dropped ("/" stays "/").
std::string normalize_path(std::string_view path);

// The roots of the desktop scope, in walk-list order: the current user's
// desktop (home and xdg_config_home may be null or empty), then the desktop of
// each folder under users_root in byte order of the folder names (confined to
// that folder, as user_desktop_dir says). Entries
// that are not existing folders are dropped; so is a later entry that names
// the same text or the same folder as an earlier one.
std::vector<std::string> desktop_roots(const char* home, const char* xdg_config_home, const char* users_root);

}  // namespace tarv_scope
