// A query of a generation: one pass of the matcher's key over the buffer of
// keys, the Chinese names spelled out for a pinyin query, then the hits
// ranked as the walk ranks them (best_paths.h) and checked on the disk, best
// first, until the cap is full.
#include <algorithm>
#include <string>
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
bool roots_nest(const std::vector<std::string>& roots) {
    for (const std::string& a : roots)
        for (const std::string& b : roots) {
            if (&a == &b) continue;
            const bool inside = a.size() >= b.size() && a.compare(0, b.size(), b) == 0 &&
                                (a.size() == b.size() || b.back() == '/' || a[b.size()] == '/');
            if (inside) return true;
        }
    return false;
}

}  // namespace

uint32_t Generation::entry_at_key_offset(size_t off) const {
    auto it = std::upper_bound(key_at_.begin(), key_at_.end() - 1, uint32_t(off));
    return uint32_t(it - key_at_.begin()) - 1;
}

std::string Generation::path_of(uint32_t i) const {
    // A parent always comes before its child (load() checks it too): the
    // chain ends at a root.
    std::vector<uint32_t> chain;
    for (uint32_t e = i; e != kNoParent; e = parent_[e]) chain.push_back(e);
    std::string path(name_of(chain.back()));
    for (size_t d = chain.size() - 1; d-- > 0;) {
        if (path.empty() || path.back() != '/') path.push_back('/');
        path.append(name_of(chain[d]));
    }
    return path;
}

size_t Generation::files() const {
    return size_t(std::count_if(kind_.begin(), kind_.end(), [](EntryKind k) { return k != EntryKind::kFolder; }));
}

size_t Generation::bytes() const {
    return parent_.capacity() * 4 + kind_.capacity() + key_at_.capacity() * 4 + name_at_.capacity() * 4 +
           keys_.capacity() + names_.capacity() + han_.capacity() * 4 + folder_entry_.capacity() * 12 +
           mtime_ns_.capacity() * 8;
}

Answer Generation::query(std::string_view query, uint64_t max_results) const {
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
        const char* base = keys_.data();
        size_t at = 0;
        while (at < keys_.size()) {
            const char* h = bytes_find(base + at, keys_.size() - at, k.data(), k.size());
            if (!h) break;
            const uint32_t e = entry_at_key_offset(size_t(h - base));
            if (kind_[e] != EntryKind::kFolder) hits.push_back(e);
            at = key_at_[e + 1];  // one hit per entry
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
    for (uint32_t e : hits) {
        const std::string_view name = name_of(e);
        const int r = int(m.rank(name.data(), name.size()));
        if (r < kRanks) by_rank[r].push_back(e);
    }
    const bool nested = roots_nest(scope_.roots);
    std::unordered_set<std::string> seen;
    std::vector<std::string> paths;
    for (int r = 0; r < kRanks; ++r) {
        paths.clear();
        for (uint32_t e : by_rank[r]) paths.push_back(path_of(e));
        std::sort(paths.begin(), paths.end());
        for (std::string& p : paths) {
            if (nested && !seen.insert(p).second) continue;
            if (!still_a_file(p)) continue;
            if (a.paths.size() >= max_results) {
                a.limited = true;
                return a;
            }
            a.paths.push_back(std::move(p));
        }
    }
    return a;
}

}  // namespace tarv_index
