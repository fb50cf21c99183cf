/*
 * Reduces names to the keys they are compared by, one code point at a time. Each is lower-cased,
 * then split by arithmetic if it is a Hangul syllable, or else looked up in the included tables.
 * The UTF-8 form and the code point form both go through this one step, so they agree on a name;
 * the caller's three-element buffer is overwritten for each character.
 */
#include "text/search_key.h"

#include "text/casefold.h"
#include "text/utf8.h"

namespace tarv_text {
namespace {

struct AstralKey {
    uint32_t cp;
    unsigned short entry;
};

#include "text/decompose_table.inc"

constexpr uint32_t kFirstChanged = 0xC0;  // À: nothing below decomposes or combines
constexpr uint32_t kHangulFirst = 0xAC00, kHangulLast = 0xD7A3;
constexpr uint32_t kJamoL = 0x1100, kJamoV = 0x1161, kJamoT = 0x11A7;
constexpr uint32_t kJamoVCount = 21, kJamoTCount = 28;

// Returns 0 for a code point without an entry. Page 0 means no row, so rows are numbered from 1;
// above 0xFFFF the binary search needs kKeyAstral sorted by cp.
unsigned short entry_of(uint32_t cp) {
    if (cp < 0x10000) {
        const unsigned page = kKeyPage[cp >> 8];
        return page ? kKeyRows[page - 1][cp & 0xFF] : 0;
    }
    size_t lo = 0, hi = sizeof kKeyAstral / sizeof kKeyAstral[0];
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (kKeyAstral[mid].cp < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < sizeof kKeyAstral / sizeof kKeyAstral[0] && kKeyAstral[lo].cp == cp ? kKeyAstral[lo].entry : 0;
}

}  // namespace

const uint32_t* search_key_of(uint32_t cp, uint32_t spare[3], size_t* count) {
    cp = fold_code_point(cp);
    if (cp >= kHangulFirst && cp <= kHangulLast) {
        // For U+D55C s is 10588, which gives 0x1100 + 18, 0x1161 + 0 and 0x11A7 + 4. A remainder
        // of 0 leaves kJamoT itself, meaning no final consonant, hence the count of 2.
        const uint32_t s = cp - kHangulFirst;
        spare[0] = kJamoL + s / (kJamoVCount * kJamoTCount);
        spare[1] = kJamoV + (s % (kJamoVCount * kJamoTCount)) / kJamoTCount;
        spare[2] = kJamoT + s % kJamoTCount;
        *count = spare[2] == kJamoT ? 2 : 3;
        return spare;
    }
    const unsigned short e = cp < kFirstChanged ? 0 : entry_of(cp);
    if (e == 0) {
        spare[0] = cp;
        *count = 1;
        return spare;
    }
    // Entries are one higher than their place in the pool, which keeps 0 free for "no entry". The
    // count comes first, then that many code points.
    const uint32_t* seq = kKeyPool + (e - 1);
    *count = seq[0];
    // The decomposition of a capital begins with a capital (Å gives A):
    // folded again. No key is longer than three (gen_decompose.py checks).
    for (size_t i = 0; i < *count; ++i) spare[i] = fold_code_point(seq[1 + i]);
    return spare;
}

void search_key(std::string_view name, std::string& out) {
    auto p = reinterpret_cast<const unsigned char*>(name.data());
    const auto end = p + name.size();
    uint32_t spare[3];
    while (p != end) {
        if (*p < 0x80) {
            out.push_back(char(kAsciiLower[*p++]));
            continue;
        }
        size_t n;
        const uint32_t* k = search_key_of(utf8_next(p, end), spare, &n);
        for (size_t i = 0; i < n; ++i) utf8_append(out, k[i]);
    }
}

void search_key_points(const std::vector<uint32_t>& name_cps, std::vector<uint32_t>& key, std::vector<uint32_t>& from) {
    key.clear();
    from.clear();
    uint32_t spare[3];
    for (size_t i = 0; i < name_cps.size(); ++i) {
        size_t n;
        const uint32_t* k = search_key_of(name_cps[i], spare, &n);
        for (size_t j = 0; j < n; ++j) {
            key.push_back(k[j]);
            // A combining mark adds nothing, so from may skip an index; a Hangul syllable repeats
            // its index two or three times.
            from.push_back(uint32_t(i));
        }
    }
}

}  // namespace tarv_text
