// The index of the local disks: every name of the system scope (the live
// walk's: roots, folders left out, links reported but never followed), held
// for a search that scans instead of walking.
//
// Contract:
// - A Generation is immutable once built or loaded: any number of threads
//   may query it at once. A newer one is made beside it (a full build, or a
//   catch-up from an older one that re-reads only the folders whose
//   modification time changed) and swapped in by its owner; a query keeps
//   the generation it started on (hold it by shared_ptr).
// - Layout, for one sequential scan: the search keys (text/search_key.h) of
//   all names in one buffer, each ended by a NUL byte; beside it the names
//   as the file system gave them, each entry's parent folder by index (a
//   parent always comes before its children), and per folder its
//   modification time and the range of its children. Full paths are built
//   only for hits.
// - query() gives what the live walk of the same tree gives: the same
//   matcher (pinyin included), the best-ranked max_results in the walk's
//   order (best_paths.h), the same limited flag and count of unreadable
//   folders. Every path handed out was checked just before to still be a
//   regular file or a link to one, or is a file in a folder the caller
//   vouches for (a follower of the disk that would have seen its change).
// - A snapshot on disk is never trusted: load() checks its owner, mode,
//   version, user, scope and checksum and every offset and index in it, and
//   gives nothing rather than a damaged generation.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "index/column.h"

namespace tarv_index {

constexpr uint32_t kNoFolder = 0xFFFFFFFF;

// The separator between a folder and its entries in the index's paths, as
// the live walk prints them: '/' on Linux, '\\' on Windows (scope_posix.cpp,
// scope_win32.cpp).
extern const char kSeparator;

// What the index covers: the folders walked and those never entered. Roots
// and skipped folders are spelled with kSeparator, as the walk prints them.
struct Scope {
    std::vector<std::string> roots;      // existing folders
    std::vector<std::string> skip_dirs;  // full paths of folders left out
    // Also leave out folders whose file system statfs reports as one the
    // system scope leaves out (when the mount table could not be read).
    bool skip_excluded_by_statfs = false;
};

// The system scope exactly as the live walk plans it (helper/search.h), in
// this process's environment (scope.h: process_search_environment()).
Scope system_scope();

struct BuildOptions {
    unsigned threads = 0;  // 0: as the live walk chooses (walk_pool.h)
    // A folder modified this shortly before it was read may change again
    // within one tick of its file system's clock (two seconds on FAT): its
    // time is not trusted by the next catch-up.
    unsigned untrusted_recent_ms = 2000;
    // Counts the files and links read so far, for showing a build's
    // progress; may be null.
    std::atomic<uint64_t>* files_so_far = nullptr;
    // A merge of known changes (catch_up only): per folder of the old
    // generation, whether to read it again. The others are taken as they
    // were, without a look at the disk; folders new since then are read.
    // Null: every folder's modification time is looked at.
    const std::vector<char>* reread = nullptr;
    // Filled by catch_up when given: per folder of the old generation, its
    // number in the new one (kNoFolder: gone).
    std::vector<uint32_t>* renumbered = nullptr;
    // A reading of some folders again (read_again only): per root, the same
    // folder in the old generation. A subfolder the old generation read is
    // an entry but not entered.
    const std::vector<uint32_t>* root_old_folders = nullptr;
};

enum class EntryKind : unsigned char {
    kFolder,
    kFile,  // a regular file
    kLink,  // a symbolic link (a result when it leads to a regular file)
};

class Generation;
using GenerationPtr = std::shared_ptr<const Generation>;

// The answer to a query: full paths, best first.
struct Answer {
    std::vector<std::string> paths;
    bool limited = false;
    uint64_t unreadable = 0;
    uint64_t looked = 0;  // paths looked at on the disk before they could be handed out
};

class Generation {
public:
    // Reads the whole scope.
    static GenerationPtr build(const Scope& scope, const BuildOptions& options = {});
    // Brings `old` up to date: the folders whose modification time is the
    // one `old` saw are not read again.
    static GenerationPtr catch_up(const Generation& old, const Scope& scope, const BuildOptions& options = {});

    // Whether a catch-up would read no folder again: every folder's
    // modification time is still the one this generation saw (none of them
    // untrusted) and no folder it could not read can be read now. Looked at
    // on up to `threads` threads, a stat per folder: much less than a
    // catch-up, which copies every entry into a new generation.
    bool unchanged_on_disk(unsigned threads) const;
    // The same look at every folder, and per folder in *reread whether a
    // catch-up has to read it again (its time changed or is not trusted,
    // or it is gone): a catch-up given reread (BuildOptions::reread) then
    // takes the others as they are without a second look. False when a
    // catch-up would read nothing.
    bool folders_to_read(unsigned threads, std::vector<char>& reread) const;
    // Whether a folder this generation could not read can be opened now
    // (and is not on a file system the scope leaves out).
    bool unreadable_now_readable() const;

    // The folders of old numbered in `folders` as the disk holds them now,
    // each a root of the result spelled with its full path: their entries
    // read again, a subfolder old read not entered, a new one read with all
    // in it. With old's other folders it makes what a catch-up would, without
    // a copy of old (the helper's answer from the snapshot).
    static GenerationPtr read_again(const Generation& old, const std::vector<uint32_t>& folders, const Scope& scope);
    // Of folder f's entries (with whole_subtree, of everything under it):
    // the files and links, and the folders that were not read.
    struct Tally {
        uint64_t files = 0;
        uint64_t folders_not_read = 0;
    };
    Tally tally(uint32_t f, bool whole_subtree) const;

    // The best-ranked max_results files whose names match query. The last
    // looks at the disk are shared by up to check_threads threads.
    // trusted, when given, holds per folder of this generation whether a
    // regular file directly in it is known to be there still: those files
    // are handed out without a look (links are always looked at). The scan
    // of a large index's keys is shared by up to scan_threads threads.
    Answer query(std::string_view query, uint64_t max_results, unsigned check_threads = 1,
                 const std::vector<char>* trusted = nullptr, unsigned scan_threads = 1) const;

    // Writes the snapshot to path (a temporary file beside it, renamed
    // into place, mode 0600). False when it could not be written.
    bool save(const std::string& path) const;
    // The snapshot at path when it is sound, ours and of this scope; null
    // otherwise (why: in *why, when given).
    static GenerationPtr load(const std::string& path, const Scope& scope, std::string* why = nullptr);

    size_t entries() const { return parent_.size(); }
    size_t files() const;
    size_t folders() const { return folder_entry_.size(); }
    uint64_t unreadable() const { return unreadable_; }
    // Folders whose entries were read from the disk (the rest of a catch-up
    // came from the old generation).
    uint64_t folders_read() const { return folders_read_; }
    // Bytes held, for the memory figures of the benchmarks.
    size_t bytes() const;

    // The full path of entry i.
    std::string path_of(uint32_t i) const;

    // The folders that were read, numbered breadth first from the roots (a
    // parent folder has a smaller number than its subfolders), for a
    // follower of the disk's changes.
    uint32_t folder_entry(uint32_t f) const { return folder_entry_[f]; }
    int64_t folder_changed_ns(uint32_t f) const { return changed_ns_[f]; }
    // The folder read as entry e, or kNoFolder.
    uint32_t folder_of_entry(uint32_t e) const;
    // The folder that holds folder f, kNoFolder for a root.
    uint32_t parent_folder(uint32_t f) const;
    // The subfolder of folder f named name, or kNoFolder.
    uint32_t child_folder(uint32_t f, std::string_view name) const;
    // The folder at path (spelled as path_of spells it), or kNoFolder.
    uint32_t find_folder(std::string_view path) const;

    Generation() = default;

private:
    friend class Builder;
    friend class PlatformBuilder;  // the reading of folders, one per platform
    friend struct SnapshotCodec;

    std::string_view key_of(uint32_t i) const {
        return std::string_view(keys_.data() + key_at_[i], key_at_[i + 1] - key_at_[i] - 1);
    }
    std::string_view name_of(uint32_t i) const {
        // No name of its own: the name is its key (most names are).
        if (name_at_[i + 1] == name_at_[i]) return key_of(i);
        return std::string_view(names_.data() + name_at_[i], name_at_[i + 1] - name_at_[i]);
    }
    // The entry whose key holds byte off of keys_, at or after entry from.
    uint32_t entry_at_key_offset(size_t off, uint32_t from) const;
    // Whether some folder's time is not the one this generation saw; each
    // such folder marked in *changed_folders when given, else the first
    // one ends the look.
    bool folders_changed(unsigned threads, std::vector<char>* changed_folders) const;
    // Appends the entries in [from, to) whose key holds key, files and
    // links only, in order.
    void scan(const std::string& key, uint32_t from, uint32_t to, std::vector<uint32_t>& hits) const;
    // Appends the full path of entry i to path (chain: scratch).
    void append_path(uint32_t i, std::vector<uint32_t>& chain, std::string& path) const;

    Scope scope_;
    // A loaded snapshot's bytes, when the arrays below are views of them.
    std::shared_ptr<const void> storage_;
    // Per entry.
    Column<uint32_t> parent_;  // kNoParent for a root
    Column<EntryKind> kind_;
    Column<uint32_t> key_at_;   // entries + 1 offsets into keys_
    Column<uint32_t> name_at_;  // entries + 1 offsets into names_
    Column<char> keys_;
    // An entry's name where it differs from its key (an empty range: the
    // name is the key). A root's name is its full path.
    Column<char> names_;
    // Entries whose names may hold Chinese characters, in order: the only
    // ones a pinyin query has to spell out.
    Column<uint32_t> han_;
    // Per folder that was read.
    Column<uint32_t> folder_entry_;
    Column<uint32_t> first_child_;
    Column<uint32_t> child_count_;
    Column<int64_t> changed_ns_;  // -1: read again next time whatever it says
    uint64_t unreadable_ = 0;
    uint64_t folders_read_ = 0;
};

constexpr uint32_t kNoParent = 0xFFFFFFFF;

// Where the snapshot of this user lives: $XDG_CACHE_HOME/tarvvovad/index
// (else ~/.cache/...); the folder is made with mode 0700. "" when there is
// no such place or it is not the user's own private folder.
std::string snapshot_path();

// The checksum a snapshot's header holds of what follows it: 8 bytes at a
// time, so that a damaged byte anywhere changes it. Not a defence against
// someone who may write the file, which its owner and mode are. (Tests use
// it to make damage it cannot see.)
uint64_t snapshot_checksum(const char* p, size_t n);

}  // namespace tarv_index
