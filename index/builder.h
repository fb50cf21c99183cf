// The Builder of a generation, shared by the platforms: the folders read
// on the live walk's pool of threads (scope/walk_pool.h), each thread
// keeping what it read in arenas of its own, one pass at the end that lays
// the folders out breadth first, and the catch-up's copy of the folders
// whose modification time the old generation saw. How a folder is read is
// the platform's (build_posix.cpp, build_win32.cpp): a PlatformBuilder
// reads each folder the pool hands it with read_folder().
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "index/index.h"

namespace tarv_index {

constexpr size_t kDentsBytes = 64 * 1024;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr unsigned kCatchUpThreads = 4;

// The platform's hold on an open folder (build_posix.cpp, build_win32.cpp).
struct ParentFd;

// A folder waiting to be read.
struct Item {
    std::string path;
    size_t name_off = 0;
    std::shared_ptr<ParentFd> parent;  // null for a root
    uint32_t id = kNone;               // the folder's number in this build
    uint32_t old_folder = kNone;       // the same folder in the old generation
    // Its modification time as its parent's listing gave it, -1 when none
    // did (Windows lists a subfolder's time; Linux asks the folder).
    int64_t listed_mtime_ns = -1;
};

// One entry read, in the arena of the thread that read its folder.
struct Child {
    uint32_t name_off, name_len, key_off, key_len;
    EntryKind kind;
    uint32_t folder_id;  // a subfolder's number, kNone when it is not walked
};

// One folder read.
struct Record {
    uint32_t id;
    uint32_t first_child, child_count;  // in the thread's children
    int64_t changed_ns;
    uint32_t old_folder;  // the same folder in the old generation
    // Its entries are the old folder's, copied in one piece when the
    // generation is laid out; its children here are only the subfolders'
    // numbers, in order.
    bool copied = false;
};

struct ThreadOut {
    std::string text;  // names and keys
    std::vector<Child> children;
    std::vector<Record> records;
};

// The time now, in the nanoseconds since 1970 folder times are held in.
int64_t now_ns();

class Builder {
public:
    Builder(const Scope& scope, const BuildOptions& options, const Generation* old);
    virtual ~Builder() = default;

    GenerationPtr run();

protected:
    static unsigned processors();

    ThreadOut* new_thread_out();

    bool is_skipped(const std::string& path) const;

    // Adds one entry to out; returns its index in out.children.
    uint32_t add_child(ThreadOut& out, std::string_view name, std::string_view key, EntryKind kind);

    uint32_t add_named_child(ThreadOut& out, std::string_view name, EntryKind kind);

    static std::string child_path(const Item& parent, std::string_view name);

    // A subfolder to walk: into found, its number into the entry.
    void push_folder(ThreadOut& out, uint32_t child, const Item& parent, std::string_view name, uint32_t old_folder,
                     std::vector<Item>& found);

    // Reads item's folder into out (its subfolders to walk into found).
    virtual void read_folder(Item& item, ThreadOut& out, char* buf, std::vector<Item>& found) = 0;

    // In a merge of known changes, a folder of the old generation that is
    // not to be read again.
    bool taken_as_it_was(const Item& item) const;

    // True when the entries are left in the old generation, to be copied
    // in one piece (only the subfolders are noted in out); false when they
    // were copied one by one, because the scope now leaves a subfolder out.
    bool copy_old_folder(const Item& item, ThreadOut& out, std::vector<Item>& found);

    // The entries of an old folder into g as children of entry e: their
    // keys and names side by side as they were, the offsets moved.
    void copy_in_one_piece(Generation& g, uint32_t e, const Record& rec, const std::vector<Child>& children);

    // The generation, breadth first from the roots: each folder's entries
    // side by side, every parent before its children.
    GenerationPtr assemble();

    const Scope& scope_;
    const BuildOptions options_;
    const Generation* old_;
    std::vector<uint32_t> old_folder_of_entry_;
    const int64_t started_ns_;
    std::atomic<uint32_t> next_id_{0};
    std::atomic<uint64_t> unreadable_{0};
    std::atomic<uint64_t> folders_read_{0};
    std::mutex outs_mu_;
    std::deque<ThreadOut> outs_;  // one per thread; a deque keeps their places
    // While assembling: the folder number of each entry after the roots.
    std::vector<uint32_t> pending_id_;
};

// A build (old null) or a catch-up of old, read the platform's way.
GenerationPtr build_generation(const Scope& scope, const BuildOptions& options, const Generation* old);

}  // namespace tarv_index
