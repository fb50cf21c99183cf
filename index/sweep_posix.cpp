// Whether a generation is still what the disk holds, on Linux: a stat of
// every folder it read, shared by a few threads, and an open of every
// folder it could not read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "index/index.h"
#include "scope/mounts_posix.h"

namespace tarv_index {

bool Generation::unchanged_on_disk(unsigned threads) const {
    const uint32_t folders = uint32_t(folder_entry_.size());
    for (uint32_t f = 0; f < folders; ++f)
        if (mtime_ns_[f] < 0) return false;
    // A folder entry without a folder was not read: unreadable, or on a file
    // system the scope leaves out. A catch-up opens it again.
    std::vector<char> has_folder(entries(), 0);
    for (uint32_t f = 0; f < folders; ++f) has_folder[folder_entry_[f]] = 1;
    std::vector<uint32_t> chain;
    std::string path;
    for (uint32_t e = 0; e < entries(); ++e) {
        if (kind_[e] != EntryKind::kFolder || has_folder[e]) continue;
        path.clear();
        append_path(e, chain, path);
        const int fd =
            open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (parent_[e] == kNoParent ? 0 : O_NOFOLLOW));
        if (fd < 0) continue;
        const bool left_out = scope_.skip_excluded_by_statfs && tarv_scope::folder_is_on_excluded_fs(fd);
        close(fd);
        if (!left_out) return false;
    }

    constexpr uint32_t kChunk = 512;
    std::atomic<uint32_t> next{0};
    std::atomic<bool> changed{false};
    auto part = [&] {
        std::vector<uint32_t> chain_;
        std::string path_;
        for (;;) {
            const uint32_t from = next.fetch_add(kChunk, std::memory_order_relaxed);
            if (from >= folders || changed.load(std::memory_order_relaxed)) return;
            const uint32_t to = from + kChunk < folders ? from + kChunk : folders;
            for (uint32_t f = from; f < to; ++f) {
                path_.clear();
                append_path(folder_entry_[f], chain_, path_);
                // A root may be named through a link, as a build opens it.
                struct stat st;
                const bool root = parent_[folder_entry_[f]] == kNoParent;
                if ((root ? stat(path_.c_str(), &st) : lstat(path_.c_str(), &st)) != 0 || !S_ISDIR(st.st_mode) ||
                    int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec != mtime_ns_[f]) {
                    changed.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        }
    };
    const unsigned want = threads < 1 ? 1 : folders / kChunk < threads ? folders / kChunk + 1 : threads;
    std::vector<std::thread> helpers;
    for (unsigned k = 1; k < want; ++k) {
        try {
            helpers.emplace_back(part);
        } catch (const std::system_error&) {
            break;  // the others share its part
        }
    }
    part();
    for (std::thread& h : helpers) h.join();
    return !changed.load();
}

}  // namespace tarv_index
