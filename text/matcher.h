// Name matching: a file name matches when its search key (search_key.h:
// letter case, Unicode form and diacritics ignored) holds the query's, or when the query, made of 2 to 63 Latin letters
// and nothing else, spells a run of the name's Chinese characters in pinyin (pinyin.h): "bg" and "baogao" find
// 报告.docx. A pinyin match stays inside one run of Chinese characters. The query is literal text: '*', '?' and '['
// have no special meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/pinyin.h"

namespace tarv_text {

// How well a name matches, best first. Where the best place the query
// matches at begins decides; for a pinyin match that is its first Chinese
// character. Only a name equal to the query (letter case ignored), or whose
// stem (the name without its last extension) is, is kEqual. Names and the
// query compare by their search keys.
enum class MatchRank : unsigned char {
    kEqual,
    kBegins,     // at the name's first character
    kWordStart,  // where a word of the name begins (word_start.h)
    kInside,     // anywhere else
    kNone,       // the name does not match
};

class Matcher {
public:
    explicit Matcher(std::string_view query);

    // name is a file name as the file system returns it (any bytes).
    // Whether key(name) holds key() or spells_key(key(name)).
    bool matches(const char* name, size_t len);

    // The query's search key (UTF-8).
    const std::string& key() const { return folded_query_; }
    // Whether the query is one of letters that may spell Chinese names.
    bool spells_pinyin() const { return pinyin_.has_value(); }
    // Whether the query spells, in pinyin, a run of the Chinese characters of
    // a name whose search key is key (UTF-8); false unless spells_pinyin().
    bool spells_key(const char* key, size_t len);

    // For ordering a result; slower than matches.
    MatchRank rank(const char* name, size_t len);

private:
    // Whether the pinyin query spells a run of the name's Chinese
    // characters; when it does not, scratch_ holds the name's key.
    bool key_and_spell(const char* name, size_t len);
    // rank() of a name of ASCII bytes only, for a query whose key is ASCII.
    MatchRank rank_ascii(const char* name, size_t len);

    std::string folded_query_;         // the key
    std::vector<uint32_t> query_cps_;  // the key's code points
    bool query_ascii_;
    std::optional<PinyinQuery> pinyin_;  // for a query of letters only
    // Reused for each name.
    std::string scratch_;
    std::vector<uint32_t> name_cps_;
    std::vector<uint32_t> folded_cps_;   // the name's key
    std::vector<uint32_t> key_from_;     // for each, its character in name_cps_
    std::vector<uint64_t> start_steps_;  // spells_key's, per character
};

}  // namespace tarv_text
