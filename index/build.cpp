// Building a generation, the part every platform shares: the pool of
// threads that reads the folders, the catch-up's copy of a folder the old
// generation saw unchanged, and the layout of what was read.
#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "index/builder.h"
#include "index/index.h"
#include "scope/walk_pool.h"
#include "text/search_key.h"

namespace tarv_index {
namespace {

// Tests for lead bytes of UTF-8 characters: E3 to E9 start U+3000 to U+9FFF, and EF and up start
// U+F000 and everything beyond. Continuation bytes stop at BF, so they cannot match. The answer
// errs towards yes: kana such as U+3042 (E3 81 82) pass too.
bool may_hold_han(std::string_view key) {
    for (unsigned char b : key)
        if ((b >= 0xE3 && b <= 0xE9) || b >= 0xEF) return true;
    return false;
}

}  // namespace

// The old generation is held by plain pointer and read until run returns, so the caller must keep
// it alive. The start time is taken before any folder is read, because read_folder judges against
// it which modification times are too recent to trust.
Builder::Builder(const Scope& scope, const BuildOptions& options, const Generation* old)
    : scope_(scope), options_(options), old_(old), started_ns_(now_ns()) {
    if (old_) {
        // The reverse of folder_entry_: from entry number to folder number. Files, and folders the
        // old generation listed but did not read, stay at kNone.
        old_folder_of_entry_.assign(old_->entries(), kNone);
        for (uint32_t f = 0; f < old_->folders(); ++f) old_folder_of_entry_[old_->folder_entry_[f]] = f;
    }
}

// Reads all folders on the pool first, each thread into its own ThreadOut, then lays the results
// out on this thread alone.
GenerationPtr Builder::run() {
    unsigned threads = tarv_helper::walk_thread_count(options_.threads, processors());
    // A catch-up mostly opens and closes folders, and every open and
    // close of a process takes the lock of its table of descriptors:
    // past four threads they wait on it (a million-file catch-up here:
    // 185 ms on 4 threads, 260 ms on 8).
    if (old_ && options_.threads == 0 && threads > kCatchUpThreads) threads = kCatchUpThreads;
    tarv_helper::FolderPool<Item> pool(threads, 16);
    for (size_t r = 0; r < scope_.roots.size(); ++r) {
        Item it;
        it.path = scope_.roots[r];
        it.id = uint32_t(r);
        // For a partial reading the caller names each root's old folder. Otherwise a root is
        // matched only when the same path stood at the same position, since root r is also entry r
        // of a generation.
        if (old_ && options_.root_old_folders)
            it.old_folder = r < options_.root_old_folders->size() ? (*options_.root_old_folders)[r] : kNone;
        else if (old_ && r < old_->scope_.roots.size() && old_->scope_.roots[r] == it.path)
            it.old_folder = old_folder_of_entry_.empty() ? kNone : old_folder_of_entry_[r];
        pool.seed(std::move(it));
    }
    // Ids below the number of roots belong to the roots: with 3 roots, the first subfolder found
    // gets id 3. This must be set before the pool starts.
    next_id_.store(uint32_t(scope_.roots.size()));
    pool.run([this, &pool] {
        ThreadOut* out = new_thread_out();
        std::unique_ptr<char[]> buf(new char[kDentsBytes + 8]);
        std::vector<Item> found;
        Item item;
        tarv_helper::FolderPool<Item>::Worker worker(pool);
        while (worker.next(found, item)) read_folder(item, *out, buf.get(), found);
    });
    // Reads the threads' output without a lock, so it may only run once the pool is done.
    return assemble();
}

// The lock covers only the adding; afterwards the thread fills its slot alone. The returned
// pointer must survive later additions, so outs_ has to be a container that does not move its
// elements when it grows at the end.
ThreadOut* Builder::new_thread_out() {
    std::lock_guard<std::mutex> hold(outs_mu_);
    outs_.emplace_back();
    return &outs_.back();
}

// Compares whole paths byte for byte. A skip entry "/srv/tmp/" would not match, because child_path
// puts no separator at the end.
bool Builder::is_skipped(const std::string& path) const {
    for (const std::string& s : scope_.skip_dirs)
        if (s == path) return true;
    return false;
}

// Returns the child's index in this thread's list, not an entry number. Name and key are kept as
// offsets because text may move as it grows: "Ab" with key "ab" in an empty text gives offsets 0
// and 2, both of length 2.
uint32_t Builder::add_child(ThreadOut& out, std::string_view name, std::string_view key, EntryKind kind) {
    Child c;
    c.name_off = uint32_t(out.text.size());
    c.name_len = uint32_t(name.size());
    out.text.append(name);
    c.key_off = uint32_t(out.text.size());
    out.text.append(key);
    c.key_len = uint32_t(key.size());
    c.kind = kind;
    c.folder_id = kNone;
    out.children.push_back(c);
    return uint32_t(out.children.size() - 1);
}

uint32_t Builder::add_named_child(ThreadOut& out, std::string_view name, EntryKind kind) {
    Child c;
    c.name_off = uint32_t(out.text.size());
    c.name_len = uint32_t(name.size());
    out.text.append(name);
    c.key_off = uint32_t(out.text.size());
    // The key is appended straight to text, so its length is known only afterwards, from how far
    // text grew.
    tarv_text::search_key(name, out.text);
    c.key_len = uint32_t(out.text.size() - c.key_off);
    c.kind = kind;
    c.folder_id = kNone;
    out.children.push_back(c);
    return uint32_t(out.children.size() - 1);
}

// Adds a separator only where the parent lacks one: "/" and "home" give "/home", "/srv" and "home"
// give "/srv/home".
std::string Builder::child_path(const Item& parent, std::string_view name) {
    std::string path;
    path.reserve(parent.path.size() + 1 + name.size());
    path = parent.path;
    if (path.empty() || path.back() != kSeparator) path.push_back(kSeparator);
    path.append(name);
    return path;
}

// The child must be the last one added to out, since a skipped folder is removed with pop_back. On
// the other early return the child stays listed with folder_id kNone, so assemble makes it an
// entry without contents.
void Builder::push_folder(ThreadOut& out, uint32_t child, const Item& parent, std::string_view name,
                          uint32_t old_folder, std::vector<Item>& found) {
    Item sub;
    sub.path = child_path(parent, name);
    sub.name_off = sub.path.size() - name.size();
    if (!scope_.skip_dirs.empty() && is_skipped(sub.path)) {
        out.children.pop_back();  // a folder left out is no entry at all
        return;
    }
    // Reading some folders again: what the old generation read under them
    // is still its own.
    if (old_ && options_.root_old_folders && old_folder != kNone) return;
    // Ids need only be unique, hence the relaxed order; assemble decides the final order of
    // folders.
    sub.id = next_id_.fetch_add(1, std::memory_order_relaxed);
    sub.old_folder = old_folder;
    out.children[child].folder_id = sub.id;
    found.push_back(std::move(sub));
}

// True only when the caller gave a reread table and it marks this old folder as not to be read. A
// folder unknown to the old generation, or past the table's end, goes the normal way.
bool Builder::taken_as_it_was(const Item& item) const {
    return old_ && options_.reread && item.old_folder != kNone && item.old_folder < options_.reread->size() &&
           !(*options_.reread)[item.old_folder];
}

// Returns true when the old children can be taken over as one block; then only the subfolders go
// into out, to be walked in turn. With 5 old children, 2 of them folders, out gains 2. Returns
// false when a subfolder is now skipped: the children are then copied one by one, and the record
// is laid out like a freshly read one.
bool Builder::copy_old_folder(const Item& item, ThreadOut& out, std::vector<Item>& found) {
    const Generation& g = *old_;
    const uint32_t first = g.first_child_[item.old_folder];
    const uint32_t n = g.child_count_[item.old_folder];
    bool whole = true;
    for (uint32_t k = 0; k < n && whole && !scope_.skip_dirs.empty(); ++k)
        if (g.kind_[first + k] == EntryKind::kFolder) whole = !is_skipped(child_path(item, g.name_of(first + k)));
    if (whole) {
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t e = first + k;
            if (g.kind_[e] != EntryKind::kFolder) continue;
            // A placeholder without text, as copy_in_one_piece takes the name and key from the old
            // generation. It only carries the folder's id.
            out.children.push_back(Child{0, 0, 0, 0, EntryKind::kFolder, kNone});
            push_folder(out, uint32_t(out.children.size() - 1), item, g.name_of(e), old_folder_of_entry_[e], found);
        }
        return true;
    }
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t e = first + k;
        const std::string_view name = g.name_of(e);
        const uint32_t c = add_child(out, name, g.key_of(e), g.kind_[e]);
        if (g.kind_[e] == EntryKind::kFolder) push_folder(out, c, item, name, old_folder_of_entry_[e], found);
    }
    return false;
}

void Builder::copy_in_one_piece(Generation& g, uint32_t e, const Record& rec, const std::vector<Child>& children) {
    const Generation& o = *old_;
    const uint32_t first = o.first_child_[rec.old_folder], n = o.child_count_[rec.old_folder];
    // The record counted only the subfolders; the new generation needs the count of all children.
    g.child_count_.back() = n;
    const uint32_t keys_from = o.key_at_[first], names_from = o.name_at_[first];
    // Both shifts must be taken before the appends below. They may wrap round, which unsigned
    // arithmetic undoes: moving from offset 500 to 200 turns an old 510 into 210.
    const uint32_t key_shift = uint32_t(g.keys_.size()) - keys_from;
    const uint32_t name_shift = uint32_t(g.names_.size()) - names_from;
    g.keys_.append(o.keys_.data() + keys_from, o.key_at_[first + n] - keys_from);
    g.names_.append(o.names_.data() + names_from, o.name_at_[first + n] - names_from);
    // The Chinese names among them, as the old generation found them.
    const uint32_t base = uint32_t(g.parent_.size());
    // The binary search relies on han_ being in rising order, which holds because entries are
    // numbered as they are appended.
    for (auto h = std::lower_bound(o.han_.begin(), o.han_.end(), first); h != o.han_.end() && *h < first + n; ++h)
        g.han_.push_back(*h - first + base);
    // The subfolders were recorded in the order of the old entries, so stepping through them at
    // each folder pairs every one with its id.
    uint32_t sub = rec.first_child;
    for (uint32_t k = first; k < first + n; ++k) {
        g.parent_.push_back(e);
        g.kind_.push_back(o.kind_[k]);
        g.key_at_.push_back(o.key_at_[k] + key_shift);
        g.name_at_.push_back(o.name_at_[k] + name_shift);
        pending_id_.push_back(o.kind_[k] == EntryKind::kFolder ? children[sub++].folder_id : kNone);
    }
}

GenerationPtr Builder::assemble() {
    auto g = std::make_shared<Generation>();
    g->scope_ = scope_;
    g->unreadable_ = unreadable_.load();
    g->folders_read_ = folders_read_.load();
    const uint32_t ids = next_id_.load();
    struct Where {
        const ThreadOut* out = nullptr;
        const Record* rec = nullptr;
    };
    std::vector<Where> by_id(ids);
    size_t total = scope_.roots.size(), text = 0, copied_keys = 0, copied_names = 0;
    for (const ThreadOut& o : outs_) {
        for (const Record& r : o.records) {
            by_id[r.id] = Where{&o, &r};
            if (!r.copied) continue;
            // Only its subfolders are in the thread's children.
            const uint32_t first = old_->first_child_[r.old_folder], n = old_->child_count_[r.old_folder];
            // The subfolders are counted with o.children below, so only the other children are
            // added here.
            total += n - r.child_count;
            copied_keys += old_->key_at_[first + n] - old_->key_at_[first];
            copied_names += old_->name_at_[first + n] - old_->name_at_[first];
        }
        total += o.children.size();
        text += o.text.size();
    }
    g->parent_.reserve(total);
    g->kind_.reserve(total);
    g->key_at_.reserve(total + 1);
    g->name_at_.reserve(total + 1);
    g->keys_.reserve(text / 2 + copied_keys + total + 64);
    g->names_.reserve(text / 2 + copied_names + 64);
    std::vector<uint32_t> entry_of_id(ids, kNone);
    if (options_.renumbered && old_) options_.renumbered->assign(old_->folders(), kNone);
    auto add = [&g](uint32_t parent, EntryKind kind, std::string_view name, std::string_view key) {
        // Must come before the push to parent_, whose size is still this entry's number.
        if (kind != EntryKind::kFolder && may_hold_han(key)) g->han_.push_back(uint32_t(g->parent_.size()));
        g->parent_.push_back(parent);
        g->kind_.push_back(kind);
        g->key_at_.push_back(uint32_t(g->keys_.size()));
        g->name_at_.push_back(uint32_t(g->names_.size()));
        g->keys_.append(key);
        g->keys_.push_back('\0');
        // A name equal to its key is stored once, as the key; its stretch of names_ is then empty.
        if (name != key) g->names_.append(name);
    };
    std::string root_key;
    for (size_t r = 0; r < scope_.roots.size(); ++r) {
        entry_of_id[r] = uint32_t(r);
        root_key.clear();
        tarv_text::search_key(scope_.roots[r], root_key);
        add(kNoParent, EntryKind::kFolder, scope_.roots[r], root_key);
    }
    // Breadth first: the entry list itself is the queue of folders.
    for (uint32_t e = 0; e < g->parent_.size(); ++e) {
        if (g->kind_[e] != EntryKind::kFolder) continue;
        uint32_t id = kNone;
        if (e < scope_.roots.size()) {
            id = e;
        } else {
            // pending_id_ has no places for the roots: with 2 roots, entry 5 finds its id at index
            // 3.
            id = pending_id_[e - scope_.roots.size()];
        }
        if (id == kNone || !by_id[id].rec) continue;  // not read
        const Where w = by_id[id];
        if (options_.renumbered && old_ && w.rec->old_folder != kNone)
            (*options_.renumbered)[w.rec->old_folder] = uint32_t(g->folder_entry_.size());
        g->folder_entry_.push_back(e);
        g->first_child_.push_back(uint32_t(g->parent_.size()));
        g->child_count_.push_back(w.rec->child_count);
        g->changed_ns_.push_back(w.rec->changed_ns);
        if (w.rec->copied) {
            copy_in_one_piece(*g, e, *w.rec, w.out->children);
            continue;
        }
        // A record's children are consecutive in the thread's list, because a thread finishes one
        // folder before it takes the next.
        for (uint32_t k = 0; k < w.rec->child_count; ++k) {
            const Child& c = w.out->children[w.rec->first_child + k];
            add(e, c.kind, std::string_view(w.out->text.data() + c.name_off, c.name_len),
                std::string_view(w.out->text.data() + c.key_off, c.key_len));
            pending_id_.push_back(c.folder_id);
        }
    }
    // One offset past the last entry, so that the end of entry e can be read at e + 1 for the last
    // one too; copy_in_one_piece needs this.
    g->key_at_.push_back(uint32_t(g->keys_.size()));
    g->name_at_.push_back(uint32_t(g->names_.size()));
    return g;
}

GenerationPtr Generation::build(const Scope& scope, const BuildOptions& options) {
    return build_generation(scope, options, nullptr);
}

GenerationPtr Generation::catch_up(const Generation& old, const Scope& scope, const BuildOptions& options) {
    return build_generation(scope, options, &old);
}

// Takes folder numbers of the old generation, not entry numbers, and makes each a root in the
// given order. Subfolders the old generation had read are listed but not entered; new ones are
// read in full.
GenerationPtr Generation::read_again(const Generation& old, const std::vector<uint32_t>& folders, const Scope& scope) {
    Scope part = scope;
    part.roots.clear();
    for (uint32_t f : folders) part.roots.push_back(old.path_of(old.folder_entry_[f]));
    BuildOptions options;
    options.root_old_folders = &folders;
    return build_generation(part, options, &old);
}

}  // namespace tarv_index
