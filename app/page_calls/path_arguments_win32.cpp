#include "app/page_calls/path_arguments.h"

namespace app {

namespace {

bool is_slash(char c) { return c == '\\' || c == '/'; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool is_absolute_path(std::string_view path) {
    if (path.size() < 3) return false;
    // C:\x or C:/x; "C:x" is relative to that drive's current folder, "\x"
    // to the current drive.
    if (is_drive_letter(path[0]) && path[1] == ':' && is_slash(path[2])) return true;
    // \\server\share, and the \\?\ and \\.\ forms.
    return is_slash(path[0]) && is_slash(path[1]) && !is_slash(path[2]);
}

}  // namespace app
