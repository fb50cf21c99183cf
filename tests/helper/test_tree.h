// Helpers shared by the helper's tests: a temporary folder tree with
// arbitrary byte names, an independent model of the walk order, and
// percent-decoding of output lines.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarv_test {

// A fresh folder under $TMPDIR (or /tmp), mode 0755 so that a test can let
// another user read it; removed with everything in it at the end.
class TempTree {
public:
    TempTree() {
        const char* tmp = getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarv-helper-XXXXXX";
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        root_ = templ;
        chmod(root_.c_str(), 0755);
    }
    ~TempTree() {
        // Give every folder its permissions back first, or the removal skips them.
        nftw(
            root_.c_str(),
            [](const char* p, const struct stat* st, int type, FTW*) {
                if (type == FTW_D || type == FTW_DNR) chmod(p, 0755);
                (void)st;
                return 0;
            },
            64, FTW_PHYS);
        nftw(
            root_.c_str(),
            [](const char* p, const struct stat*, int, FTW*) {
                remove(p);
                return 0;
            },
            64, FTW_DEPTH | FTW_PHYS);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

    // Creates the folder and every missing folder above it.
    std::string dir(const std::string& rel) const {
        std::string full = path(rel);
        for (size_t i = root_.size() + 1; i <= full.size(); ++i) {
            if (i == full.size() || full[i] == '/') {
                std::string part = full.substr(0, i);
                if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdir " + part);
            }
        }
        return full;
    }
    // Creates an empty file (its folder too); returns the full path.
    std::string file(const std::string& rel, const std::string& content = "") const {
        size_t slash = rel.rfind('/');
        if (slash != std::string::npos) dir(rel.substr(0, slash));
        std::string full = path(rel);
        int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("create " + full);
        if (!content.empty() && write(fd, content.data(), content.size()) != ssize_t(content.size())) {
            close(fd);
            throw std::runtime_error("write " + full);
        }
        close(fd);
        return full;
    }
    std::string link(const std::string& target, const std::string& rel) const {
        std::string full = path(rel);
        if (symlink(target.c_str(), full.c_str()) != 0) throw std::runtime_error("symlink " + full);
        return full;
    }

private:
    std::string root_;
};

// The walk as the search does it, written the plain way: a stack of folders,
// roots pushed in order, entries in the order readdir gives them, subfolders
// pushed as met, links never entered, files kept when keep(name) says so
// (a link when it leads to a regular file).
inline std::vector<std::string> model_walk(const std::vector<std::string>& roots,
                                           const std::function<bool(const std::string&)>& keep) {
    std::vector<std::string> found;
    std::vector<std::string> stack(roots.begin(), roots.end());
    while (!stack.empty()) {
        std::string d = stack.back();
        stack.pop_back();
        DIR* dp = opendir(d.c_str());
        if (!dp) continue;
        while (dirent* e = readdir(dp)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string full = (d == "/" ? "" : d) + "/" + name;
            struct stat st;
            if (lstat(full.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode))
                stack.push_back(full);
            else if (!keep(name))
                continue;
            else if (!S_ISLNK(st.st_mode))
                found.push_back(full);
            else if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                found.push_back(full);
        }
        closedir(dp);
    }
    return found;
}

inline bool contains_ascii_ci(const std::string& hay, const std::string& needle) {
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
        return s;
    };
    return lower(hay).find(lower(needle)) != std::string::npos;
}

// "%2Fa%20b" -> "/a b". Returns false for anything but unreserved characters
// and %XX escapes with upper-case hex digits.
inline bool percent_decode(const std::string& line, std::string& out) {
    out.clear();
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(c);
        } else if (c == '%' && i + 2 < line.size() && hex(line[i + 1]) >= 0 && hex(line[i + 2]) >= 0) {
            out.push_back(char(hex(line[i + 1]) * 16 + hex(line[i + 2])));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, eol - pos));
        pos = eol + 1;
    }
    return lines;
}

// Splits search output into decoded paths and the marker line. ok is false
// when the output breaks the format (a line that does not decode, a missing
// or misplaced marker, no final line break).
struct ParsedOutput {
    bool ok = false;
    std::vector<std::string> paths;
    std::string marker;
};

inline ParsedOutput parse_output(const std::string& text) {
    ParsedOutput r;
    if (text.empty() || text.back() != '\n') return r;
    std::vector<std::string> lines = split_lines(text);
    if (lines.empty()) return r;
    r.marker = lines.back();
    if (r.marker != "__TARV_LIMITED__=0" && r.marker != "__TARV_LIMITED__=1") return r;
    lines.pop_back();
    for (const std::string& l : lines) {
        std::string p;
        if (!percent_decode(l, p)) return r;
        r.paths.push_back(p);
    }
    r.ok = true;
    return r;
}

inline std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace tarv_test
