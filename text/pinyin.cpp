#include "text/pinyin.h"

#include <bit>

namespace tarv_text {
namespace {

struct AstralHan {
    uint32_t cp;
    unsigned short value;
};

#include "text/pinyin_table.inc"

// The table's value for cp: 0 none, below 0x8000 one syllable (value - 1),
// else 0x8000 + the index of a count and that many syllables in kHanMore.
unsigned short value_of(uint32_t cp) {
    if (cp < 0x10000) {
        unsigned page = kHanPage[cp >> 8];
        return page ? kHanRows[page - 1][cp & 0xFF] : 0;
    }
    size_t lo = 0, hi = sizeof kHanAstral / sizeof kHanAstral[0];
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (kHanAstral[mid].cp < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < sizeof kHanAstral / sizeof kHanAstral[0] && kHanAstral[lo].cp == cp ? kHanAstral[lo].value : 0;
}

// The syllables of a value: *count of them from the returned pointer. A
// single one lives in *one.
const unsigned short* syllables_of(unsigned short value, unsigned short* one, unsigned* count) {
    if (value < 0x8000) {
        *one = static_cast<unsigned short>(value - 1);
        *count = value ? 1 : 0;
        return one;
    }
    const unsigned short* more = kHanMore + (value & 0x7FFF);
    *count = more[0];
    return more + 1;
}

}  // namespace

bool has_pinyin(uint32_t cp) { return value_of(cp) != 0; }

std::string pinyin_readings(uint32_t cp) {
    unsigned short one;
    unsigned count;
    const unsigned short* s = syllables_of(value_of(cp), &one, &count);
    std::string out;
    for (unsigned k = 0; k < count; ++k) {
        out.append(kSyllableText + kSyllableStart[s[k]], kSyllableText + kSyllableStart[s[k] + 1]);
        out.push_back(' ');
    }
    return out;
}

PinyinQuery::PinyinQuery(std::string_view letters) : letters_(letters.size()) {
    constexpr size_t kSyllables = sizeof kSyllableStart / sizeof kSyllableStart[0] - 1;
    shared_.resize(kSyllables * letters_);
    for (size_t s = 0; s < kSyllables; ++s) {
        const char* r = kSyllableText + kSyllableStart[s];
        const size_t len = size_t(kSyllableStart[s + 1] - kSyllableStart[s]);
        for (size_t j = 0; j < letters_; ++j) {
            size_t l = 0;
            while (l < len && j + l < letters_ && letters[j + l] == r[l]) ++l;
            shared_[s * letters_ + j] = static_cast<unsigned char>(l);
        }
    }
}

uint64_t PinyinQuery::step(uint64_t from, uint32_t cp) const {
    const unsigned short value = value_of(cp);
    if (value == 0) return 0;
    unsigned short one;
    unsigned count;
    const unsigned short* syllables = syllables_of(value, &one, &count);
    uint64_t to = 0;
    from &= done() - 1;  // nothing goes on from the end
    while (from) {
        const size_t j = size_t(std::countr_zero(from));
        from &= from - 1;
        for (unsigned k = 0; k < count; ++k) {
            // l letters in common: positions j + 1 to j + l are reachable.
            const unsigned l = shared_[syllables[k] * letters_ + j];
            to |= ((uint64_t(1) << l) - 1) << (j + 1);
        }
    }
    return to;
}

}  // namespace tarv_text
