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

#include "index/folder_time_posix.h"
#include "index/index.h"
#include "scope/mounts_posix.h"

namespace tarv_index {

bool Generation::unreadable_now_readable() const {
    // A folder entry without a folder was not read: unreadable, or on a file
    // system the scope leaves out. A catch-up opens it again.
    const uint32_t folders = uint32_t(folder_entry_.size());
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
        if (!left_out) return true;
    }
    return false;
}

bool Generation::folders_changed(unsigned threads, std::vector<char>* changed_folders) const {
    const uint32_t folders = uint32_t(folder_entry_.size());
    if (changed_folders) changed_folders->assign(folders, 0);
    constexpr uint32_t kChunk = 512;
    std::atomic<uint32_t> next{0};
    std::atomic<bool> changed{false};
    // Each thread marks only the folders of its own chunks: the bytes of
    // changed_folders are written by one thread each.
    auto part = [&] {
        std::vector<uint32_t> chain_;
        std::string path_;
        for (;;) {
            const uint32_t from = next.fetch_add(kChunk, std::memory_order_relaxed);
            if (from >= folders || (!changed_folders && changed.load(std::memory_order_relaxed))) return;
            const uint32_t to = from + kChunk < folders ? from + kChunk : folders;
            for (uint32_t f = from; f < to; ++f) {
                bool same = changed_ns_[f] >= 0;  // -1: read again whatever it says
                if (same) {
                    path_.clear();
                    append_path(folder_entry_[f], chain_, path_);
                    // A root may be named through a link, as a build opens it.
                    struct stat st;
                    const bool root = parent_[folder_entry_[f]] == kNoParent;
                    same = (root ? stat(path_.c_str(), &st) : lstat(path_.c_str(), &st)) == 0 && S_ISDIR(st.st_mode) &&
                           status_changed_ns(st) == changed_ns_[f];
                }
                if (same) continue;
                changed.store(true, std::memory_order_relaxed);
                if (!changed_folders) return;
                (*changed_folders)[f] = 1;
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
    return changed.load();
}

bool Generation::unchanged_on_disk(unsigned threads) const {
    for (uint32_t f = 0; f < folder_entry_.size(); ++f)
        if (changed_ns_[f] < 0) return false;
    return !unreadable_now_readable() && !folders_changed(threads, nullptr);
}

bool Generation::folders_to_read(unsigned threads, std::vector<char>& reread) const {
    const bool changed = folders_changed(threads, &reread);
    return unreadable_now_readable() || changed;
}

}  // namespace tarv_index
