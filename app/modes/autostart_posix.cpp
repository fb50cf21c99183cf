#include "app/modes/autostart.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace app {

namespace {

// A key file's string value: backslashes and the control characters it has
// escapes for (line break, tab, carriage return) escaped; the desktop
// refuses an entry with a raw control character.
std::string string_value(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// One Exec word as the desktop entry format wants it: in double quotes when
// it holds anything but plain characters, with ", `, $ and \ escaped, % doubled
// (a field code otherwise); then escaped once more as a key file's string.
std::string exec_word(const std::string& word) {
    bool plain = !word.empty();
    for (char c : word) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+", c))) plain = false;
    }
    std::string quoted = plain ? "" : "\"";
    for (char c : word) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    if (!plain) quoted += "\"";
    return string_value(quoted);
}

std::string running_program() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("tarvvovad");
}

bool make_folders(const std::string& path) {
    for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::string autostart_entry(const std::string& program_path) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=tarvvovad\n"
           "Name[zh_CN]=tarvvovad 文件搜索条\n"
           "Comment=Start the file search bar in the tray at login\n"
           "Comment[zh_CN]=登录时在托盘中启动文件搜索条\n"
           "Exec=" +
           exec_word(program_path) +
           " --hidden\n"
           // Once the program is removed, the session skips the entry
           // instead of failing to start it at every login.
           "TryExec=" +
           string_value(program_path) +
           "\n"
           "Icon=tarvvovad\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string autostart_entry_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.config";
    }
    return base + "/autostart/" TARV_APP_ID ".desktop";
}

std::string autostart_place() { return autostart_entry_path(); }

// Written beside the entry and renamed over it, so a session never reads
// half of one.
bool autostart_write(std::string* error) {
    const std::string path = autostart_entry_path();
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string text = autostart_entry(running_program());
    const std::string temporary = path + ".new";
    FILE* f = make_folders(folder) ? std::fopen(temporary.c_str(), "w") : nullptr;
    const bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = f && std::fclose(f) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool autostart_remove(std::string* error) {
    if (std::remove(autostart_entry_path().c_str()) != 0 && errno != ENOENT) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace app
