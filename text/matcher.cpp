#include "text/matcher.h"

#include <algorithm>
#include <cstring>

#include "text/bytes.h"
#include "text/casefold.h"
#include "text/search_key.h"
#include "text/utf8.h"
#include "text/word_start.h"

namespace tarv_text {
namespace {

constexpr size_t kMinPinyinLetters = 2;  // one letter would find nearly every Chinese name
constexpr uint32_t kFirstHan = 0x3400;   // no character below has a reading

void decode(const char* text, size_t len, std::vector<uint32_t>& out) {
    out.clear();
    auto p = reinterpret_cast<const unsigned char*>(text);
    auto end = p + len;
    while (p != end) out.push_back(utf8_next(p, end));
}

// Whether the UTF-8 text may hold a Chinese character: a lead byte of
// U+3000-U+9FFF, U+F000-U+FFFF or the planes above.
bool may_hold_han(const char* text, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b >= 0xE3 && b <= 0xE9) || b >= 0xEF) return true;
    }
    return false;
}

bool has_high_byte(const char* text, size_t len) {
    unsigned char any = 0;
    for (size_t i = 0; i < len; ++i) any |= static_cast<unsigned char>(text[i]);
    return (any & 0x80) != 0;
}

}  // namespace

Matcher::Matcher(std::string_view query) {
    search_key(query, folded_query_);
    query_ascii_ = true;
    bool letters = true;
    for (unsigned char c : folded_query_) {
        query_ascii_ = query_ascii_ && c < 0x80;
        letters = letters && c >= 'a' && c <= 'z';
    }
    decode(folded_query_.data(), folded_query_.size(), query_cps_);
    if (letters && folded_query_.size() >= kMinPinyinLetters && folded_query_.size() <= PinyinQuery::kMaxLetters)
        pinyin_.emplace(folded_query_);
    scratch_.reserve(512);
}

bool Matcher::matches(const char* name, size_t len) {
    const size_t qlen = folded_query_.size();
    // Most names are ASCII, and an ASCII name's key is its lower case: fold
    // it through the table and test that; a name with any byte of 0x80 or
    // above is decoded and keyed in full, and only such a name can hold
    // Chinese characters.
    scratch_.resize(len);
    char* dst = scratch_.data();
    unsigned char any_high = 0;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        any_high |= c;
        dst[i] = char(kAsciiLower[c]);
    }
    if (any_high & 0x80) {
        scratch_.clear();
        if (pinyin_) {
            if (key_and_spell(name, len)) return true;
        } else {
            search_key(std::string_view(name, len), scratch_);
        }
        return qlen <= scratch_.size() && bytes_find(scratch_.data(), scratch_.size(), folded_query_.data(), qlen);
    }
    if (!query_ascii_) return false;  // a folded ASCII name holds no other character
    if (qlen > len) return false;
    return bytes_find(scratch_.data(), len, folded_query_.data(), qlen) != nullptr;
}

bool Matcher::key_and_spell(const char* name, size_t len) {
    // One pass decodes the name for both: the key goes to scratch_, its code
    // points through the pinyin query.
    const uint64_t done = pinyin_->done();
    uint64_t at = 0;
    uint32_t spare[3];
    auto p = reinterpret_cast<const unsigned char*>(name);
    auto end = p + len;
    while (p != end) {
        if (*p < 0x80) {
            scratch_.push_back(char(kAsciiLower[*p++]));
            at = 0;
            continue;
        }
        size_t n;
        const uint32_t* k = search_key_of(utf8_next(p, end), spare, &n);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t cp = k[i];
            utf8_append(scratch_, cp);
            if (cp < kFirstHan) {
                at = 0;  // accented Latin, Cyrillic and the like cost no lookup
            } else {
                // Bit 0: a match may also begin at this character. Once the
                // spelling is complete the name matches: the rest of the key
                // is not needed.
                at = pinyin_->step(at | 1, cp);
                if (at & done) return true;
            }
        }
    }
    return false;
}

bool Matcher::spells_key(const char* key, size_t len) {
    if (!pinyin_) return false;
    const uint64_t done = pinyin_->done();
    // Most characters begin no spelling and continue none: the positions
    // after a character from the start alone are kept per character of the
    // Basic Plane (bit 0, never a position after a character, marks a
    // known entry).
    if (start_steps_.empty()) start_steps_.assign(0x10000, 0);
    uint64_t at = 0;
    auto p = reinterpret_cast<const unsigned char*>(key);
    auto end = p + len;
    while (p != end) {
        if (*p < 0x80) {
            ++p;
            at = 0;
            continue;
        }
        uint32_t cp;
        if (*p >= 0xE3 && *p <= 0xE9 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            // U+3000-U+9FFF, most Chinese characters: three bytes, none of
            // them an overlong form or a surrogate, decoded in place.
            cp = uint32_t(*p & 0x0F) << 12 | uint32_t(p[1] & 0x3F) << 6 | uint32_t(p[2] & 0x3F);
            p += 3;
        } else {
            cp = utf8_next(p, end);
        }
        if (cp < kFirstHan) {
            at = 0;
        } else if (at == 0 && cp < 0x10000) {
            uint64_t& known = start_steps_[cp];
            if (known == 0) known = pinyin_->step(1, cp) | 1;
            at = known & ~uint64_t(1);
            if (at & done) return true;
        } else {
            at = pinyin_->step(at | 1, cp);
            if (at & done) return true;
        }
    }
    return false;
}

MatchRank Matcher::rank(const char* name, size_t len) {
    if (query_ascii_ && !has_high_byte(name, len)) return rank_ascii(name, len);
    decode(name, len, name_cps_);
    search_key_points(name_cps_, folded_cps_, key_from_);
    const size_t n = folded_cps_.size();
    const size_t m = query_cps_.size();
    if (folded_cps_ == query_cps_) return MatchRank::kEqual;
    // The stem (the name without its last extension) counts as the name:
    // for "kiwi", kiwi.txt is as good as a name kiwi. A leading dot starts
    // a hidden name, not an extension.
    const auto dot = std::find(folded_cps_.rbegin(), folded_cps_.rend(), uint32_t('.'));
    if (dot != folded_cps_.rend() && size_t(folded_cps_.rend() - dot) - 1 == m && m > 0 &&
        std::equal(query_cps_.begin(), query_cps_.end(), folded_cps_.begin()))
        return MatchRank::kEqual;

    // The place a match begins at decides: i in the key, where a word of the
    // name begins when i is the first of its character's key (a match from
    // the second jamo of a Hangul syllable begins inside that syllable).
    auto rank_at = [&](size_t i) {
        if (i == 0) return MatchRank::kBegins;
        const uint32_t c = key_from_[i];
        if (c == key_from_[i - 1]) return MatchRank::kInside;
        return starts_word(name_cps_[c - 1], name_cps_[c]) ? MatchRank::kWordStart : MatchRank::kInside;
    };
    MatchRank best = MatchRank::kNone;
    for (size_t i = 0; m <= n && i <= n - m && best != MatchRank::kBegins; ++i) {
        if (std::equal(query_cps_.begin(), query_cps_.end(), folded_cps_.begin() + long(i)))
            best = std::min(best, rank_at(i));
    }
    if (!pinyin_ || best <= MatchRank::kBegins || !may_hold_han(name, len)) return best;

    // One set of query positions per rank a match could still earn: those
    // of matches begun at the first character, at a word beginning, or
    // anywhere.
    const uint64_t done = pinyin_->done();
    uint64_t at_first = 0, at_word = 0, anywhere = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t cp = folded_cps_[i];
        const MatchRank here = rank_at(i);
        at_first = pinyin_->step(at_first | (here == MatchRank::kBegins), cp);
        at_word = pinyin_->step(at_word | (here <= MatchRank::kWordStart), cp);
        anywhere = pinyin_->step(anywhere | 1, cp);
        if (at_first & done) return MatchRank::kBegins;
        if (at_word & done) best = std::min(best, MatchRank::kWordStart);
        if (anywhere & done) best = std::min(best, MatchRank::kInside);
    }
    return best;
}

MatchRank Matcher::rank_ascii(const char* name, size_t len) {
    // The same as rank's, where a character is a byte and the key is the
    // name's lower case (no Chinese character, so no pinyin either).
    scratch_.resize(len);
    for (size_t i = 0; i < len; ++i) scratch_[i] = char(kAsciiLower[static_cast<unsigned char>(name[i])]);
    const std::string_view key(scratch_);
    const size_t m = folded_query_.size();
    if (key == folded_query_) return MatchRank::kEqual;
    const size_t dot = key.rfind('.');
    if (dot != std::string_view::npos && dot == m && m > 0 && key.compare(0, m, folded_query_) == 0)
        return MatchRank::kEqual;
    MatchRank best = MatchRank::kNone;
    for (size_t i = key.find(folded_query_); i != std::string_view::npos; i = key.find(folded_query_, i + 1)) {
        if (i == 0) return MatchRank::kBegins;
        const auto prev = static_cast<unsigned char>(name[i - 1]), cur = static_cast<unsigned char>(name[i]);
        best = std::min(best, starts_word(prev, cur) ? MatchRank::kWordStart : MatchRank::kInside);
    }
    return best;
}

}  // namespace tarv_text
