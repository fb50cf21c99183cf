/*
 * Stores distinct strings in an open-addressing hash table whose slots hold offsets into one
 * shared text buffer, so the buffer may move as it grows. An insert first makes room, then probes
 * forward from the hash until it meets an equal entry or a free slot.
 */
#include "helper/path_set.h"

#include <cstring>

namespace tarv_helper {
namespace {
uint64_t hash_bytes(std::string_view s) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}
}  // namespace

void PathSet::grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    // Sizes stay powers of two, so that "& mask" can stand for the modulo.
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{0, 0, 0});
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.len_plus_one == 0) continue;
        size_t i = size_t(s.hash) & mask;
        while (slots_[i].len_plus_one != 0) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

bool PathSet::insert(std::string_view path) {
    // Growing beyond three quarters full keeps free slots, without which the probe might never
    // end: with 64 slots the 49th entry gives 196 > 192.
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    const uint64_t h = hash_bytes(path);
    const size_t mask = slots_.size() - 1;
    size_t i = size_t(h) & mask;
    while (slots_[i].len_plus_one != 0) {
        const Slot& s = slots_[i];
        if (s.hash == h && s.len_plus_one == path.size() + 1 &&
            memcmp(text_.data() + s.off, path.data(), path.size()) == 0)
            return false;
        i = (i + 1) & mask;
    }
    slots_[i] = Slot{h, text_.size(), path.size() + 1};
    text_.append(path);
    ++count_;
    return true;
}

}  // namespace tarv_helper
