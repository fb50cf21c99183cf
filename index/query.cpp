// A query of a generation: one pass of the matcher's key over the buffer of
// keys, the Chinese names spelled out for a pinyin query, then the hits
// ranked as the walk ranks them (best_paths.h) and checked on the disk, best
// first, until the cap is full.
#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "index/check.h"
#include "index/index.h"
#include "text/bytes.h"
#include "text/matcher.h"

namespace tarv_index {
namespace {

constexpr int kRanks = int(tarv_text::MatchRank::kNone);

// Whether one root lies inside another: then a path can be reached twice.
bool roots_nest(const std::vector<std::string>& spelled) {
    std::vector<std::string> roots;
    for (const std::string& r : spelled) roots.push_back(path_key(r));
    for (const std::string& a : roots)
        for (const std::string& b : roots) {
            if (&a == &b) continue;
            const bool inside = a.size() >= b.size() && a.compare(0, b.size(), b) == 0 &&
                                (a.size() == b.size() || b.back() == kSeparator || a[b.size()] == kSeparator);
            if (inside) return true;
        }
    return false;
}

// A hit to hand out: its path is its folder's path (with the separator)
// followed by its name, compared as that one string without building it.
struct Candidate {
    std::string_view folder;
    std::string_view name;
    uint32_t entry;
};

// Whether a1 + a2 sorts before b1 + b2, byte by byte as std::string does.
bool joined_less(std::string_view a1, std::string_view a2, std::string_view b1, std::string_view b2) {
    if (a1.data() == b1.data() && a1.size() == b1.size()) return a2 < b2;  // the same folder
    bool a_second = false, b_second = false;
    for (;;) {
        if (a1.empty() && !a_second) {
            a1 = a2;
            a_second = true;
            continue;
        }
        if (b1.empty() && !b_second) {
            b1 = b2;
            b_second = true;
            continue;
        }
        if (a1.empty() || b1.empty()) return a1.empty() && !b1.empty();
        const size_t n = std::min(a1.size(), b1.size());
        const int c = memcmp(a1.data(), b1.data(), n);
        if (c != 0) return c < 0;
        a1.remove_prefix(n);
        b1.remove_prefix(n);
    }
}

bool operator<(const Candidate& a, const Candidate& b) { return joined_less(a.folder, a.name, b.folder, b.name); }

// ok[i]: whether paths[i] is still a file, where look[i] asks for a look;
// the looks shared by up to `threads` threads (each one a system call).
// Returns how many paths were looked at.
size_t check_paths(const std::vector<std::string>& paths, const std::vector<char>& look, unsigned threads,
                   std::vector<char>& ok) {
    constexpr size_t kPerThread = 256;  // fewer are not worth a thread
    ok.assign(paths.size(), 1);
    std::vector<size_t> looks;
    for (size_t i = 0; i < paths.size(); ++i)
        if (look[i]) looks.push_back(i);
    const size_t n = looks.size();
    auto part = [&](size_t from, size_t step) {
        for (size_t i = from; i < n; i += step) ok[looks[i]] = still_a_file(paths[looks[i]]) ? 1 : 0;
    };
    size_t t = threads < 1 ? 1 : threads;
    if (t > n / kPerThread) t = n / kPerThread > 0 ? n / kPerThread : 1;
    std::vector<std::thread> helpers;
    for (size_t k = 1; k < t; ++k) {
        try {
            helpers.emplace_back(part, k, t);
        } catch (const std::system_error&) {
            break;  // this thread takes the shares of those that did not start
        }
    }
    for (size_t share = 0; share < t; ++share)
        if (share == 0 || share > helpers.size()) part(share, t);
    for (std::thread& h : helpers) h.join();
    return n;
}

// How common a byte is in file names, 0 rare to 9 common: a short query is
// searched for by its rarest byte, which memchr finds at the speed of
// memory (glibc's memmem takes a slow path for short needles).
int commonness(unsigned char b) {
    if (b >= 0x80) return 5;
    if (b >= '0' && b <= '9') return 8;
    switch (b) {
        case 'e':
        case 'a':
        case 'i':
        case 'o':
        case 's':
        case 't':
        case 'n':
        case 'r':
        case '.':
        case '_':
        case '-':
            return 9;
        case 'l':
        case 'c':
        case 'd':
        case 'm':
        case 'p':
        case 'u':
        case 'g':
        case 'h':
        case 'b':
            return 7;
        case 'f':
        case 'v':
        case 'w':
        case 'y':
        case 'k':
            return 5;
        case 'j':
        case 'q':
        case 'x':
        case 'z':
            return 2;
        default:
            return 4;
    }
}

// The first place at or after `at` where needle begins in hay, or npos.
class KeyFinder {
public:
    explicit KeyFinder(const std::string& needle) : needle_(needle) {
        for (size_t i = 1; i < needle.size(); ++i)
            if (commonness((unsigned char)needle[i]) < commonness((unsigned char)needle[anchor_])) anchor_ = i;
    }
    // In [at, end) of hay.
    size_t find(std::string_view hay, size_t at, size_t end) const {
        const size_t m = needle_.size();
        // A needle of a few common bytes: memmem's own search does better;
        // a long one too, unless it holds a rare byte (memchr finds that one
        // several times faster than memmem finds the needle).
        const int rarest = commonness((unsigned char)needle_[anchor_]);
        if ((m >= kLongNeedle && rarest > 4) || (m >= 4 && rarest > 5)) {
            const char* h = bytes_find(hay.data() + at, end - at, needle_.data(), m);
            return h ? size_t(h - hay.data()) : std::string::npos;
        }
        const char c = needle_[anchor_];
        size_t from = at + anchor_;
        while (from + (m - anchor_) <= end) {
            const void* p = memchr(hay.data() + from, c, end - from - (m - anchor_ - 1));
            if (!p) return std::string::npos;
            const size_t start = size_t(static_cast<const char*>(p) - hay.data()) - anchor_;
            if (memcmp(hay.data() + start, needle_.data(), m) == 0) return start;
            from = start + anchor_ + 1;
        }
        return std::string::npos;
    }

private:
    static constexpr size_t kLongNeedle = 8;
    const std::string& needle_;
    size_t anchor_ = 0;
};

// The paths of folders built so far, each with its separator, in one
// buffer: a folder's path is its parent's with its name added, so the
// folders near the top are read once per query, not once per hit.
class FolderPaths {
public:
    struct Span {
        uint32_t at, size;
    };
    explicit FolderPaths(size_t expected) {
        size_t n = 64;
        while (n < expected * 2) n *= 2;
        slots_.assign(n, kEmpty);
    }
    // Entry e's path with its separator ("" for none).
    template <class NameOf>
    Span of(uint32_t e, const Column<uint32_t>& parent, NameOf name_of) {
        if (e == kNoParent) return {0, 0};
        // The unknown ancestors, nearest first.
        chain_.clear();
        Span known{0, 0};
        for (uint32_t f = e; f != kNoParent; f = parent[f]) {
            const size_t s = slot(f);
            if (slots_[s].entry == f) {
                known = slots_[s].span;
                break;
            }
            chain_.push_back(f);
        }
        for (size_t d = chain_.size(); d-- > 0;) {
            const Span from = known;
            known.at = uint32_t(text_.size());
            text_.append(text_, from.at, from.size);
            text_.append(name_of(chain_[d]));
            if (text_.size() == known.at || text_.back() != kSeparator) text_.push_back(kSeparator);
            known.size = uint32_t(text_.size() - known.at);
            remember(chain_[d], known);
        }
        return known;
    }
    std::string_view view(Span s) const { return std::string_view(text_).substr(s.at, s.size); }

private:
    struct Slot {
        uint32_t entry;
        Span span;
    };
    static constexpr Slot kEmpty{kNoParent, {0, 0}};
    // Where e is, or the empty slot it would go to.
    size_t slot(uint32_t e) const {
        const size_t mask = slots_.size() - 1;
        size_t s = (e * size_t(0x9E3779B1)) & mask;
        while (slots_[s].entry != e && slots_[s].entry != kNoParent) s = (s + 1) & mask;
        return s;
    }
    void remember(uint32_t e, Span span) {
        if (++used_ * 2 > slots_.size()) {
            std::vector<Slot> old(slots_.size() * 2, kEmpty);
            old.swap(slots_);
            for (const Slot& o : old)
                if (o.entry != kNoParent) slots_[slot(o.entry)] = o;
        }
        slots_[slot(e)] = {e, span};
    }
    std::vector<Slot> slots_;
    size_t used_ = 0;
    std::string text_;
    std::vector<uint32_t> chain_;
};

// Keys enough for a thread of their own in a shared scan.
constexpr size_t kScanBytesPerThread = size_t(1) << 20;

}  // namespace

void Generation::scan(const std::string& key, uint32_t from, uint32_t to, std::vector<uint32_t>& hits) const {
    const KeyFinder finder(key);
    size_t at = key_at_[from];
    const size_t end = key_at_[to];
    uint32_t last = from;
    while (at < end) {
        // A key ends with a NUL byte, which the query's key never holds: no
        // match runs past the last key of the range.
        const size_t h = finder.find(std::string_view(keys_.data(), keys_.size()), at, end);
        if (h == std::string::npos) break;
        const uint32_t e = entry_at_key_offset(h, last);
        last = e;
        if (kind_[e] != EntryKind::kFolder) hits.push_back(e);
        at = key_at_[e + 1];  // one hit per entry
    }
}

uint32_t Generation::entry_at_key_offset(size_t off, uint32_t from) const {
    // Hits come in order and a few dozen entries apart: gallop forward from
    // the last one, then search the last step (a search of the whole array
    // misses the cache at every step).
    const uint32_t n = uint32_t(entries());
    uint32_t lo = from, step = 1;
    while (lo + step < n && key_at_[lo + step] <= off) {
        lo += step;
        step *= 2;
    }
    const uint32_t hi = lo + step < n ? lo + step : n;
    auto it = std::upper_bound(key_at_.begin() + lo, key_at_.begin() + hi, uint32_t(off));
    return uint32_t(it - key_at_.begin()) - 1;
}

std::string Generation::path_of(uint32_t i) const {
    std::vector<uint32_t> chain;
    std::string path;
    append_path(i, chain, path);
    return path;
}

void Generation::append_path(uint32_t i, std::vector<uint32_t>& chain, std::string& path) const {
    // A parent always comes before its child (load() checks it too): the
    // chain ends at a root.
    chain.clear();
    size_t bytes = 0;
    for (uint32_t e = i; e != kNoParent; e = parent_[e]) {
        chain.push_back(e);
        bytes += name_at_[e + 1] - name_at_[e] + 1;
    }
    path.reserve(path.size() + bytes);
    path.append(name_of(chain.back()));
    for (size_t d = chain.size() - 1; d-- > 0;) {
        if (path.empty() || path.back() != kSeparator) path.push_back(kSeparator);
        path.append(name_of(chain[d]));
    }
}

size_t Generation::files() const {
    return size_t(std::count_if(kind_.begin(), kind_.end(), [](EntryKind k) { return k != EntryKind::kFolder; }));
}

size_t Generation::bytes() const {
    return parent_.capacity() * 4 + kind_.capacity() + key_at_.capacity() * 4 + name_at_.capacity() * 4 +
           keys_.capacity() + names_.capacity() + han_.capacity() * 4 + folder_entry_.capacity() * 12 +
           changed_ns_.capacity() * 8;
}

Answer Generation::query(std::string_view query, uint64_t max_results, unsigned check_threads,
                         const std::vector<char>* trusted, unsigned scan_threads) const {
    Answer a;
    a.unreadable = unreadable_;
    tarv_text::Matcher m(query);
    const std::string& k = m.key();
    const uint32_t n = uint32_t(entries());

    // Entries whose key holds the query's key, in order. A key holds no NUL
    // byte: one in the query matches nothing.
    std::vector<uint32_t> hits;
    if (k.empty()) {
        for (uint32_t e = 0; e < n; ++e)
            if (kind_[e] != EntryKind::kFolder) hits.push_back(e);
    } else if (k.find('\0') == std::string::npos) {
        size_t parts = std::min<size_t>(scan_threads < 1 ? 1 : scan_threads, keys_.size() / kScanBytesPerThread);
        if (parts <= 1) {
            scan(k, 0, n, hits);
        } else {
            // Parts of about equal bytes, each a run of whole keys, scanned
            // side by side; their hits joined in order.
            std::vector<uint32_t> bound(parts + 1, n);
            bound[0] = 0;
            for (size_t p = 1; p < parts; ++p) {
                const uint32_t off = uint32_t(keys_.size() / parts * p);
                bound[p] = uint32_t(std::upper_bound(key_at_.begin(), key_at_.begin() + n, off) - key_at_.begin()) - 1;
            }
            std::vector<std::vector<uint32_t>> found(parts);
            std::vector<std::thread> helpers;
            for (size_t p = 1; p < parts; ++p) {
                try {
                    helpers.emplace_back([&, p] { scan(k, bound[p], bound[p + 1], found[p]); });
                } catch (const std::system_error&) {
                    scan(k, bound[p], bound[p + 1], found[p]);  // no thread: this one scans it
                }
            }
            scan(k, bound[0], bound[1], found[0]);
            for (std::thread& h : helpers) h.join();
            for (const std::vector<uint32_t>& f : found) hits.insert(hits.end(), f.begin(), f.end());
        }
    }
    if (m.spells_pinyin()) {
        std::vector<uint32_t> merged;
        merged.reserve(hits.size());
        size_t h = 0;
        for (uint32_t e : han_) {
            while (h < hits.size() && hits[h] < e) merged.push_back(hits[h++]);
            if (h < hits.size() && hits[h] == e) {
                merged.push_back(hits[h++]);
            } else {
                const std::string_view key = key_of(e);
                if (m.spells_key(key.data(), key.size())) merged.push_back(e);
            }
        }
        while (h < hits.size()) merged.push_back(hits[h++]);
        hits.swap(merged);
    }

    std::vector<uint32_t> by_rank[kRanks];
    for (size_t i = 0; i < hits.size(); ++i) {
        // The hits lie far apart: ask early for the offsets of one a few
        // ahead, which would otherwise be a miss of the cache each.
        constexpr size_t kAhead = 16;
        if (i + kAhead < hits.size()) __builtin_prefetch(&name_at_[hits[i + kAhead]]);
        const uint32_t e = hits[i];
        const std::string_view name = name_of(e);
        const int r = int(m.rank(name.data(), name.size()));
        if (r < kRanks) by_rank[r].push_back(e);
    }
    // Best rank first; inside a rank by path. Only as many paths as may
    // still be needed are put in order and checked at a time.
    const bool nested = roots_nest(scope_.roots);
    std::unordered_set<std::string> seen;
    std::vector<Candidate> paths;
    std::vector<char> ok;
    // A regular file in a folder vouched for needs no look.
    auto needs_look = [&](uint32_t e) {
        if (!trusted || kind_[e] != EntryKind::kFile || parent_[e] == kNoParent) return true;
        const uint32_t f = folder_of_entry(parent_[e]);
        return f >= trusted->size() || !(*trusted)[f];
    };
    FolderPaths folders(hits.size() < 4096 ? hits.size() : 4096);
    auto name = [this](uint32_t e) { return name_of(e); };
    std::vector<FolderPaths::Span> spans;
    std::vector<std::string> built;
    std::vector<char> look;
    for (int r = 0; r < kRanks; ++r) {
        // A folder's entries are numbered one after another: its hits in a
        // rank come together.
        spans.clear();
        uint32_t last = kNoParent;
        FolderPaths::Span span{0, 0};
        for (size_t i = 0; i < by_rank[r].size(); ++i) {
            const uint32_t p = parent_[by_rank[r][i]];
            if (i == 0 || p != last) span = folders.of(p, parent_, name);
            last = p;
            spans.push_back(span);
        }
        // No more folders are added for this rank: views into them stay valid.
        paths.clear();
        paths.reserve(by_rank[r].size());
        for (size_t i = 0; i < by_rank[r].size(); ++i) {
            const uint32_t e = by_rank[r][i];
            paths.push_back({folders.view(spans[i]), name_of(e), e});
        }
        size_t begin = 0;
        while (begin < paths.size()) {
            // One more than the cap holds, to know whether it overflows.
            const uint64_t room = max_results - a.paths.size();
            const size_t need = room >= paths.size() ? paths.size() : size_t(room) + 1;
            size_t end = paths.size();
            if (end - begin > need) {
                end = begin + need;
                std::nth_element(paths.begin() + long(begin), paths.begin() + long(end), paths.end());
            }
            std::sort(paths.begin() + long(begin), paths.begin() + long(end));
            built.clear();
            look.clear();
            for (size_t i = begin; i < end; ++i) {
                built.emplace_back();
                std::string& s = built.back();
                s.reserve(paths[i].folder.size() + paths[i].name.size());
                s.append(paths[i].folder).append(paths[i].name);
                look.push_back(needs_look(paths[i].entry) ? 1 : 0);
            }
            a.looked += check_paths(built, look, check_threads, ok);
            for (size_t i = 0; i < built.size(); ++i) {
                if (nested && !seen.insert(path_key(built[i])).second) continue;
                if (!ok[i]) continue;
                if (a.paths.size() >= max_results) {
                    a.limited = true;
                    return a;
                }
                a.paths.push_back(std::move(built[i]));
            }
            begin = end;
        }
    }
    return a;
}

}  // namespace tarv_index
