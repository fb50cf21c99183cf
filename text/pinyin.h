// Pinyin readings of Chinese characters, for finding Chinese names by what
// the user types on a Latin keyboard: 报告 by "bg" or "baogao". Every reading
// of a character with several counts (行 is xing and hang). Readings have no
// tone marks and write u-umlaut as v (绿 lv). The table is generated from
// Unicode's Unihan data when the program is built (helper/gen_pinyin.py).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarv_text {

// Whether cp has a reading in the table (the CJK ideographs in use).
bool has_pinyin(uint32_t cp);

// The readings of cp ("" when it has none), each followed by a space:
// "xing hang heng " for 行. For tests and tools; matching reads the table.
std::string pinyin_readings(uint32_t cp);

// A query of Latin letters matched against runs of Chinese characters. It
// matches a run when it can be cut into one piece per character, each piece
// a non-empty beginning of one of that character's readings: "bg", "baogao",
// "baog" and "bgao" all match 报告. The run is walked one character at a
// time; a set of query positions (bit j: the first j letters are used up)
// goes in, the positions reachable after this character come out.
class PinyinQuery {
public:
    // Longest query this matcher takes (the positions fit in 64 bits).
    static constexpr size_t kMaxLetters = 63;

    // letters: a to z only, 1 to kMaxLetters of them.
    explicit PinyinQuery(std::string_view letters);

    // The bit of the position where the whole query is used up.
    uint64_t done() const { return uint64_t(1) << letters_; }

    // Positions after cp, from positions before it; 0 when cp has no reading
    // or none of them goes on from any of the positions.
    uint64_t step(uint64_t from, uint32_t cp) const;

private:
    size_t letters_;
    // For each syllable s and position j, how many letters of the query
    // from j on the syllable begins with: shared_[s * letters_ + j]. Made
    // once per query, it turns each step into table reads.
    std::vector<unsigned char> shared_;
};

}  // namespace tarv_text
