// The snapshot's bytes, the same on every platform: a header that says the
// format, the user, the size and a checksum of what follows, then the
// generation's scope and arrays, each checked on load before use. Where the
// file lives and how it is checked to be the user's own is the platform's
// (snapshot_posix.cpp, snapshot_win32.cpp).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "index/index.h"
#include "index/snapshot.h"

namespace tarv_index {
namespace {

constexpr char kMagic[8] = {'T', 'A', 'R', 'V', 'I', 'D', 'X', '\n'};
// 2: arrays at offsets of 8 bytes, the checksum in four lanes.
constexpr uint32_t kVersion = 3;

struct Header {
    char magic[8];
    uint32_t version;
    uint32_t uid;
    uint64_t payload_bytes;
    uint64_t checksum;
};

}  // namespace

uint64_t snapshot_checksum(const char* p, size_t n) {
    // Four words at a time in four independent lanes, so that the
    // multiplications overlap: a whole system's snapshot is checked in a
    // few milliseconds. Each step is one-to-one, so a damaged word anywhere
    // changes its lane and the sum.
    constexpr uint64_t kPrime = 0x100000001B3ull;
    uint64_t lane[4] = {0x9E3779B97F4A7C15ull ^ n, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            memcpy(&w, p + i + 8 * k, 8);
            uint64_t h = (lane[k] ^ w) * kPrime;
            lane[k] = h ^ (h >> 29);
        }
    }
    uint64_t h = lane[0];
    for (int k = 1; k < 4; ++k) h = h * kPrime + lane[k];
    for (; i < n; ++i) h = (h ^ (unsigned char)p[i]) * kPrime;
    return h ^ (h >> 32);
}

namespace {

// Writes the file's bytes; a counting writer only adds up their size, so
// that the file is made in one buffer of its size (a buffer grown by
// doubling left tens of megabytes behind in the index process's heap).
class Writer {
public:
    explicit Writer(bool counting) : counting_(counting) {}
    void u8(uint8_t v) {
        const char c = char(v);
        put(&c, 1);
    }
    void u64(uint64_t v) { put(reinterpret_cast<const char*>(&v), 8); }
    void text(const std::string& s) {
        u64(s.size());
        put(s.data(), s.size());
    }
    template <class T>
    void array(const Column<T>& v) {
        u64(v.size());
        align();
        put(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
    }
    // An array starts at a multiple of 8 bytes of the file (and of what
    // follows the header, 32 bytes long), so that it can be read in place.
    void align() {
        static const char zeros[8] = {};
        put(zeros, (8 - size() % 8) % 8);
    }
    void put(const char* p, size_t n) {
        if (counting_)
            n_ += n;
        else if (n > 0)
            out.append(p, n);
    }
    size_t size() const { return counting_ ? n_ : out.size(); }
    std::string out;

private:
    bool counting_;
    size_t n_ = 0;
};

// Reads what Writer wrote, never past the end: the first failure sticks.
class Reader {
public:
    Reader(const char* p, size_t n) : p_(p), left_(n), begin_(p) {}
    bool ok() const { return ok_; }
    bool done() const { return ok_ && left_ == 0; }
    uint8_t u8() {
        uint8_t v = 0;
        take(&v, 1);
        return v;
    }
    uint64_t u64() {
        uint64_t v = 0;
        take(&v, 8);
        return v;
    }
    void text(std::string& s) {
        const uint64_t n = u64();
        if (!ok_ || n > left_) return fail();
        s.assign(p_, n);
        p_ += n;
        left_ -= n;
    }
    // The array in place when it is where the writer aligned it (the
    // snapshot's bytes outlive the generation), else a copy.
    template <class T>
    void array(Column<T>& v, uint64_t max_count) {
        const uint64_t n = u64();
        skip((8 - size_t(p_ - begin_) % 8) % 8);
        if (!ok_ || n > max_count || n > left_ / sizeof(T)) return fail();
        if (reinterpret_cast<uintptr_t>(p_) % alignof(T) == 0) {
            v.view(reinterpret_cast<const T*>(p_), n);
        } else {
            for (uint64_t k = 0; k < n; ++k) {
                T t;
                memcpy(&t, p_ + k * sizeof(T), sizeof(T));
                v.push_back(t);
            }
        }
        p_ += n * sizeof(T);
        left_ -= n * sizeof(T);
    }

private:
    void take(void* dst, size_t n) {
        if (!ok_ || n > left_) return fail();
        if (n == 0) return;  // dst may be an empty array's null
        memcpy(dst, p_, n);
        p_ += n;
        left_ -= n;
    }
    void skip(size_t n) {
        if (!ok_ || n > left_) return fail();
        p_ += n;
        left_ -= n;
    }
    void fail() { ok_ = false; }
    const char* p_;
    size_t left_;
    const char* begin_;
    bool ok_ = true;
};

void write_scope(Writer& w, const Scope& s) {
    w.u64(s.roots.size());
    for (const std::string& r : s.roots) w.text(r);
    w.u64(s.skip_dirs.size());
    for (const std::string& d : s.skip_dirs) w.text(d);
    w.u8(s.skip_excluded_by_statfs ? 1 : 0);
}

bool read_scope(Reader& r, Scope& s) {
    const uint64_t roots = r.u64();
    if (!r.ok() || roots > 1u << 20) return false;
    s.roots.resize(roots);
    for (std::string& root : s.roots) r.text(root);
    const uint64_t skips = r.u64();
    if (!r.ok() || skips > 1u << 20) return false;
    s.skip_dirs.resize(skips);
    for (std::string& d : s.skip_dirs) r.text(d);
    s.skip_excluded_by_statfs = r.u8() != 0;
    return r.ok();
}

// Whether path is root or lies in it.
bool within(const std::string& path, const std::string& root) {
    if (path.compare(0, root.size(), root) != 0) return false;
    return path.size() == root.size() || (!root.empty() && root.back() == kSeparator) ||
           path[root.size()] == kSeparator;
}

// The folders left out that lie in a root: a mount elsewhere on the system
// coming or going changes nothing the generation holds.
std::vector<std::string> skips_within(const Scope& s) {
    std::vector<std::string> in;
    for (const std::string& d : s.skip_dirs)
        for (const std::string& r : s.roots)
            if (within(d, r)) {
                in.push_back(d);
                break;
            }
    return in;
}

bool same_scope(const Scope& a, const Scope& b) {
    return a.roots == b.roots && a.skip_excluded_by_statfs == b.skip_excluded_by_statfs &&
           skips_within(a) == skips_within(b);
}

}  // namespace

bool set_why(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

// The generation's fields in and out of the snapshot, with every check a
// generation's readers rely on.
struct SnapshotCodec {
    static void keep(Generation& g, std::shared_ptr<const void> storage) { g.storage_ = std::move(storage); }

    static void write(const Generation& g, Writer& w) {
        write_scope(w, g.scope_);
        w.u64(g.unreadable_);
        w.array(g.parent_);
        w.array(g.kind_);
        w.array(g.key_at_);
        w.array(g.name_at_);
        w.array(g.keys_);
        w.array(g.names_);
        w.array(g.han_);
        w.array(g.folder_entry_);
        w.array(g.first_child_);
        w.array(g.child_count_);
        w.array(g.changed_ns_);
    }

    static bool read(Generation& g, Reader& r, const Scope& scope, std::string* why) {
        if (!read_scope(r, g.scope_)) return set_why(why, "damaged");
        if (!same_scope(g.scope_, scope)) return set_why(why, "of another scope");
        g.unreadable_ = r.u64();
        constexpr uint64_t kMax = kNoParent - 1;
        r.array(g.parent_, kMax);
        r.array(g.kind_, kMax);
        r.array(g.key_at_, kMax + 1);
        r.array(g.name_at_, kMax + 1);
        r.array(g.keys_, kMax);
        r.array(g.names_, kMax);
        r.array(g.han_, kMax);
        r.array(g.folder_entry_, kMax);
        r.array(g.first_child_, kMax);
        r.array(g.child_count_, kMax);
        r.array(g.changed_ns_, kMax);
        if (!r.done()) return set_why(why, "damaged");
        if (!sound(g)) return set_why(why, "inconsistent");
        return true;
    }

    // Every index and offset in range, and the shapes query() and a
    // catch-up rely on: parents before children, keys ended by their only
    // NUL byte, folders' children where their parents say.
    static bool sound(const Generation& g) {
        const size_t n = g.parent_.size();
        if (g.kind_.size() != n || g.key_at_.size() != n + 1 || g.name_at_.size() != n + 1 || n < g.scope_.roots.size())
            return false;
        if (g.keys_.size() >= kNoParent || g.names_.size() >= kNoParent) return false;
        // The sizes agree: the offsets are looked at on a thread of their own
        // beside the entries and folders (each part reads only within them).
        bool offsets = false;
        std::thread other;
        try {
            other = std::thread([&g, &offsets] { offsets = offsets_sound(g); });
        } catch (const std::system_error&) {
            offsets = offsets_sound(g);
        }
        const bool rest = entries_sound(g) && folders_sound(g);
        if (other.joinable()) other.join();
        return rest && offsets;
    }

    // Parents before their children, kinds known, roots where the scope has
    // them, the Chinese names' list in order and of files.
    static bool entries_sound(const Generation& g) {
        const size_t n = g.parent_.size();
        const size_t roots = g.scope_.roots.size();
        for (size_t i = 0; i < n; ++i) {
            if (unsigned(g.kind_[i]) > unsigned(EntryKind::kLink)) return false;
            if (i < roots) {
                if (g.parent_[i] != kNoParent || g.kind_[i] != EntryKind::kFolder) return false;
            } else if (g.parent_[i] >= i || g.kind_[g.parent_[i]] != EntryKind::kFolder) {
                return false;
            }
        }
        for (size_t k = 0; k < g.han_.size(); ++k)
            if (g.han_[k] >= n || (k > 0 && g.han_[k] <= g.han_[k - 1]) || g.kind_[g.han_[k]] == EntryKind::kFolder)
                return false;
        return true;
    }

    // Keys and names in order within their buffers, each key ended by its
    // only NUL byte.
    static bool offsets_sound(const Generation& g) {
        const size_t n = g.parent_.size();
        if (g.key_at_[0] != 0 || g.key_at_[n] != g.keys_.size() || g.name_at_[0] != 0 ||
            g.name_at_[n] != g.names_.size())
            return false;
        for (size_t i = 0; i < n; ++i) {
            if (g.key_at_[i + 1] <= g.key_at_[i] || g.key_at_[i + 1] > g.keys_.size()) return false;
            if (g.name_at_[i + 1] < g.name_at_[i] || g.name_at_[i + 1] > g.names_.size()) return false;
            if (g.keys_[g.key_at_[i + 1] - 1] != '\0') return false;
        }
        return size_t(std::count(g.keys_.begin(), g.keys_.end(), '\0')) == n;
    }

    // Folders in the order of their entries, their children where the
    // children's parents say.
    static bool folders_sound(const Generation& g) {
        const size_t n = g.parent_.size();
        const size_t folders = g.folder_entry_.size();
        if (g.first_child_.size() != folders || g.child_count_.size() != folders || g.changed_ns_.size() != folders)
            return false;
        for (size_t f = 0; f < folders; ++f) {
            const uint32_t e = g.folder_entry_[f];
            if (e >= n || g.kind_[e] != EntryKind::kFolder || (f > 0 && e <= g.folder_entry_[f - 1])) return false;
            const uint64_t first = g.first_child_[f], count = g.child_count_[f];
            if (first > n || count > n - first) return false;
            for (uint64_t c = first; c < first + count; ++c)
                if (g.parent_[c] != e) return false;
        }
        return true;
    }
};

std::string snapshot_bytes(const Generation& g, uint32_t user) {
    static_assert(sizeof(Header) % 8 == 0, "arrays are aligned from the file's start");
    Writer count(true);
    count.put(nullptr, sizeof(Header));
    SnapshotCodec::write(g, count);
    Writer w(false);
    w.out.reserve(count.size());
    w.out.append(sizeof(Header), '\0');
    SnapshotCodec::write(g, w);
    Header h;
    memcpy(h.magic, kMagic, 8);
    h.version = kVersion;
    h.uid = user;
    h.payload_bytes = w.out.size() - sizeof h;
    h.checksum = snapshot_checksum(w.out.data() + sizeof h, w.out.size() - sizeof h);
    memcpy(w.out.data(), &h, sizeof h);
    return std::move(w.out);
}

GenerationPtr snapshot_from_bytes(std::shared_ptr<const void> storage, std::string_view data, const Scope& scope,
                                  uint32_t user, std::string* why) {
    if (data.size() < sizeof(Header)) return set_why(why, "damaged"), nullptr;
    Header h;
    memcpy(&h, data.data(), sizeof h);
    if (memcmp(h.magic, kMagic, 8) != 0) return set_why(why, "damaged"), nullptr;
    if (h.version != kVersion) return set_why(why, "of another version"), nullptr;
    if (h.uid != user) return set_why(why, "of another user"), nullptr;
    if (h.payload_bytes != data.size() - sizeof h) return set_why(why, "damaged"), nullptr;
    // The checksum on a thread of its own, beside the reading and checking
    // of what the file holds (which trusts none of it either way).
    const char* const payload = data.data() + sizeof h;
    const size_t payload_bytes = data.size() - sizeof h;
    uint64_t sum = 0;
    std::thread summer;
    try {
        summer = std::thread([&sum, payload, payload_bytes] { sum = snapshot_checksum(payload, payload_bytes); });
    } catch (const std::system_error&) {
        sum = snapshot_checksum(payload, payload_bytes);
    }
    auto g = std::make_shared<Generation>();
    SnapshotCodec::keep(*g, std::move(storage));
    Reader r(payload, payload_bytes);
    const bool read = SnapshotCodec::read(*g, r, scope, why);
    if (summer.joinable()) summer.join();
    if (h.checksum != sum) return set_why(why, "damaged"), nullptr;
    if (!read) return nullptr;
    return g;
}

}  // namespace tarv_index
