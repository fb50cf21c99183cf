// Helpers shared by the helper's tests on Linux: a temporary folder tree
// with arbitrary byte names and an independent model of the walk order
// (reading the output: search_output.h).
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

#include "tests/helper/search_output.h"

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

}  // namespace tarv_test
