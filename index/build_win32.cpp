// Building a generation on Windows: the live walk's reading of folders
// (helper/walker_win32.cpp: FindFirstFileExW with basic information and
// large fetches, reparse points neither entered nor reported, names as
// UTF-8, paths with backslashes); the rest is the shared Builder's
// (builder.h).
//
// A folder's modification time: in a build, the one its parent's listing
// gave (no call of its own); in a catch-up, the folder's own, asked of it
// (GetFileAttributesExW) before it is listed, as Linux's fstat. A parent's
// listing may show a subfolder's time late (NTFS keeps a copy of it in the
// parent), which costs a catch-up only a needless read when the time was
// stored from a listing, but could hide a change if it were compared with
// one. Roots have no listing: their time is always asked for.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "index/build_win32.h"
#include "index/builder.h"
#include "index/index.h"
#include "text/utf16_win32.h"

namespace tarv_index {
namespace {

// FILETIME counts 100 ns steps since 1601; folder times are held as
// nanoseconds since 1970.
constexpr int64_t kFiletimeOf1970 = 116444736000000000;

int64_t unix_ns(const FILETIME& t) {
    const int64_t ticks = int64_t((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    return (ticks - kFiletimeOf1970) * 100;
}

// Whether a listing that failed with err is of a folder the walk could not
// read (access denied and the like), rather than one that vanished or was
// swapped for a file since its parent was read.
bool unreadable_error(DWORD err) {
    return err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND && err != ERROR_DIRECTORY;
}

// A path as Windows compares it: letter case aside.
std::wstring folded(const std::string& path) {
    std::wstring w = utf8_to_wide(path);
    if (!w.empty()) CharUpperBuffW(w.data(), DWORD(w.size()));
    return w;
}

}  // namespace

// Nothing is held open between a folder and its subfolders: each listing
// names its folder by full path.
struct ParentFd {};

int64_t now_ns() {
    FILETIME t;
    GetSystemTimePreciseAsFileTime(&t);
    return unix_ns(t);
}

unsigned Builder::processors() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? unsigned(info.dwNumberOfProcessors) : 1;
}

// The shared Builder, reading each folder the Windows way.
class PlatformBuilder final : public Builder {
public:
    // changed: null, or (for a catch-up) the only folders to look at again,
    // letter case folded; every other folder of old is taken as it was.
    PlatformBuilder(const Scope& scope, const BuildOptions& options, const Generation* old,
                    const std::unordered_set<std::wstring>* changed = nullptr)
        : Builder(scope, options, old), changed_(changed) {}

private:
    void read_folder(Item& item, ThreadOut& out, char* buf, std::vector<Item>& found) override {
        lower_priority_as_the_caller();
        if (taken_as_it_was(item) || (changed_ && item.old_folder != kNone && !changed_->count(folded(item.path))))
            return keep_as_it_was(item, old_->changed_ns_[item.old_folder], out, found);
        int64_t mtime = old_ ? -1 : item.listed_mtime_ns;
        const std::wstring dir = utf8_to_wide(item.path);
        if (mtime < 0) {
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (GetFileAttributesExW(dir.c_str(), GetFileExInfoStandard, &data)) mtime = unix_ns(data.ftLastWriteTime);
        }
        if (mtime >= started_ns_ - int64_t(options_.untrusted_recent_ms) * 1000000) mtime = -1;
        if (old_ && item.old_folder != kNone && mtime >= 0 && old_->changed_ns_[item.old_folder] == mtime)
            return keep_as_it_was(item, mtime, out, found);
        read_entries(dir, mtime, item, out, found);
    }

    // The folder's entries as the old generation holds them.
    void keep_as_it_was(const Item& item, int64_t mtime, ThreadOut& out, std::vector<Item>& found) {
        Record rec{item.id, uint32_t(out.children.size()), 0, mtime, item.old_folder};
        rec.copied = copy_old_folder(item, out, found);
        rec.child_count = uint32_t(out.children.size()) - rec.first_child;
        out.records.push_back(rec);
    }

    void read_entries(const std::wstring& dir, int64_t mtime, const Item& item, ThreadOut& out,
                      std::vector<Item>& found) {
        std::wstring pattern = dir;
        if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/')) pattern += L'\\';
        pattern += L'*';
        WIN32_FIND_DATAW entry;
        HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
        if (h == INVALID_HANDLE_VALUE) {
            if (unreadable_error(GetLastError())) unreadable_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // The old folder's subfolders by name, so that they can still be
        // caught up rather than read.
        std::unordered_map<std::string_view, uint32_t> old_subfolders;
        if (old_ && item.old_folder != kNone) {
            const Generation& g = *old_;
            const uint32_t first = g.first_child_[item.old_folder];
            for (uint32_t k = 0; k < g.child_count_[item.old_folder]; ++k)
                if (g.kind_[first + k] == EntryKind::kFolder && old_folder_of_entry_[first + k] != kNone)
                    old_subfolders.emplace(g.name_of(first + k), old_folder_of_entry_[first + k]);
        }
        Record rec{item.id, uint32_t(out.children.size()), 0, mtime, item.old_folder};
        uint64_t files_read = 0;
        std::string name8;
        do {
            const wchar_t* name = entry.cFileName;
            if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
            const DWORD attr = entry.dwFileAttributes;
            if (attr & FILE_ATTRIBUTE_REPARSE_POINT) continue;  // as the walk: neither entered nor reported
            name8 = wide_to_utf8(name, wcslen(name));
            if (attr & FILE_ATTRIBUTE_DIRECTORY) {
                const uint32_t c = add_named_child(out, name8, EntryKind::kFolder);
                auto it = old_subfolders.find(name8);
                const size_t before = found.size();
                push_folder(out, c, item, name8, it == old_subfolders.end() ? kNone : it->second, found);
                if (found.size() > before) found.back().listed_mtime_ns = unix_ns(entry.ftLastWriteTime);
            } else {
                add_named_child(out, name8, EntryKind::kFile);
                ++files_read;
            }
        } while (FindNextFileW(h, &entry));
        if (GetLastError() != ERROR_NO_MORE_FILES) unreadable_.fetch_add(1, std::memory_order_relaxed);
        FindClose(h);
        folders_read_.fetch_add(1, std::memory_order_relaxed);
        rec.child_count = uint32_t(out.children.size()) - rec.first_child;
        out.records.push_back(rec);
        if (options_.files_so_far && files_read > 0)
            options_.files_so_far->fetch_add(files_read, std::memory_order_relaxed);
    }

    // Threads do not take the priority of the thread that starts them on
    // Windows: each of the pool's takes the builder's caller's, and its
    // background mode (lower I/O priority too) when that is idle.
    void lower_priority_as_the_caller() {
        thread_local const PlatformBuilder* done_for = nullptr;
        if (done_for == this) return;
        done_for = this;
        if (GetCurrentThreadId() == caller_thread_) return;
        if (caller_priority_ == THREAD_PRIORITY_IDLE)
            SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
        SetThreadPriority(GetCurrentThread(), caller_priority_);
    }

    const std::unordered_set<std::wstring>* changed_;
    const DWORD caller_thread_ = GetCurrentThreadId();
    const int caller_priority_ = GetThreadPriority(GetCurrentThread());
};

GenerationPtr build_generation(const Scope& scope, const BuildOptions& options, const Generation* old) {
    return PlatformBuilder(scope, options, old).run();
}

GenerationPtr read_again(const Generation& old, const Scope& scope, const std::vector<std::string>& folders,
                         const BuildOptions& options) {
    std::unordered_set<std::wstring> changed;
    for (const std::string& f : folders) changed.insert(folded(f));
    return PlatformBuilder(scope, options, &old, &changed).run();
}

}  // namespace tarv_index
