// The snapshot's file on Linux: private to its user (mode 0600 in a folder
// of mode 0700, owned by the user, never a link), written beside its place
// and renamed into it. Its bytes are snapshot.cpp's.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "index/index.h"
#include "index/snapshot.h"

namespace tarv_index {
namespace {

// The folder of path is a folder of this user's that nobody else may enter
// or change, and not a link.
bool private_folder(const std::string& path) {
    const size_t cut = path.rfind('/');
    const std::string dir = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
    struct stat st;
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

bool Generation::save(const std::string& path) const {
    const size_t cut = path.rfind('/');
    if (cut == std::string::npos) return false;
    // A folder others could enter is made private first (a snapshot found
    // in it was not trusted, and this one replaces it).
    const std::string dir = cut == 0 ? "/" : path.substr(0, cut);
    struct stat dst;
    if (lstat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode) || dst.st_uid != geteuid()) return false;
    if ((dst.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return false;
    const std::string bytes = snapshot_bytes(*this, uint32_t(geteuid()));
    std::string tmp = path.substr(0, cut + 1) + ".index-XXXXXX";
    const int fd = mkstemp(tmp.data());  // mode 0600
    if (fd < 0) return false;
    bool ok = fchmod(fd, 0600) == 0;
    auto put = [&ok, fd](const char* p, size_t n) {
        while (ok && n > 0) {
            const ssize_t k = ::write(fd, p, n);
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) {
                ok = false;
                break;
            }
            p += k;
            n -= size_t(k);
        }
    };
    put(bytes.data(), bytes.size());
    ok = ok && fdatasync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

GenerationPtr Generation::load(const std::string& path, const Scope& scope, std::string* why) {
    if (!private_folder(path)) return set_why(why, "its folder is not private"), nullptr;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return set_why(why, errno == ELOOP ? "a link" : "none"), nullptr;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) ok = set_why(why, "not a file");
    if (ok && st.st_uid != geteuid()) ok = set_why(why, "of another owner");
    if (ok && (st.st_mode & 077) != 0) ok = set_why(why, "readable by others");
    if (ok && st.st_size <= 0) ok = set_why(why, "damaged");
    // Mapped rather than read: the generation's arrays are views of the
    // file cache's pages, with no copy and no buffer of the whole size.
    // Private, and the file is only ever replaced by a rename, never
    // written in place.
    void* map = MAP_FAILED;
    const size_t size = size_t(st.st_size);
    if (ok) {
        map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (map == MAP_FAILED) ok = set_why(why, "damaged");
    }
    close(fd);
    if (!ok) return nullptr;
    std::shared_ptr<const void> storage(map, [size](const void* p) { munmap(const_cast<void*>(p), size); });
    return snapshot_from_bytes(storage, std::string_view(static_cast<const char*>(map), size), scope,
                               uint32_t(geteuid()), why);
}

std::string snapshot_path() {
    std::string base;
    if (const char* x = getenv("XDG_CACHE_HOME"); x && x[0] == '/') {
        base = x;
    } else if (const char* home = getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.cache";
    } else {
        return "";
    }
    mkdir(base.c_str(), 0700);
    const std::string dir = base + "/tarvvovad";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return "";
    return dir + "/index";
}

}  // namespace tarv_index
