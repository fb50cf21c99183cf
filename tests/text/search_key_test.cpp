// Search keys: names meet whatever their Unicode form and diacritics, and
// every name that matched by letter case alone still matches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/casefold.h"
#include "text/matcher.h"
#include "text/search_key.h"
#include "text/utf8.h"

using namespace tarv_text;

namespace {

std::string key(const std::string& name) {
    std::string out;
    search_key(name, out);
    return out;
}

std::string utf8(std::initializer_list<uint32_t> cps) {
    std::string out;
    for (uint32_t cp : cps) utf8_append(out, cp);
    return out;
}

const std::string kCafeComposed = "caf\xC3\xA9";     // café, é as U+00E9
const std::string kCafeDecomposed = "cafe\xCC\x81";  // café, e + U+0301
const std::string kResumeAccented = "r\xC3\xA9sum\xC3\xA9";

}  // namespace

TEST(SearchKey, FoldsDecomposesAndDropsMarks) {
    struct Case {
        std::string name, key;
    } cases[] = {
        {"Report.TXT", "report.txt"},
        {"R\xC3\x89SUM\xC3\x89.pdf", "resume.pdf"},
        {kCafeComposed, "cafe"},
        {kCafeDecomposed, "cafe"},
        {"Vi\xE1\xBB\x87t", "viet"},      // ệ: two marks
        {"\xE2\x84\xAB", "a"},            // Angstrom sign → Å → a
        {"\xC4\xB0stanbul", "istanbul"},  // İ
        {"\xCE\x86\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", utf8({0x3B1, 0x3B8, 0x3B7, 0x3BD, 0x3B1})},  // Άθήνα
        {"\xEF\xAC\x81le", "\xEF\xAC\x81le"},              // the ligature ﬁ: a compatibility form, kept
        {"\xEF\xA4\x80", utf8({0x8C48})},                  // a CJK compatibility ideograph → unified
        {"\xED\x95\x9C", utf8({0x1112, 0x1161, 0x11AB})},  // 한: Hangul by rule, with a final
        {"\xED\x95\x98", utf8({0x1112, 0x1161})},          // 하: without
        {utf8({0x1D15E}), utf8({0x1D157})},                // above the Basic Plane
        {"\xCC\x81x", "x"},                                // a lone mark
        {"bad\xFF", "bad\xEF\xBF\xBD"},                    // malformed → U+FFFD
        {"\xE6\x8A\xA5\xE5\x91\x8A*?%", "\xE6\x8A\xA5\xE5\x91\x8A*?%"},
    };
    for (const Case& c : cases) EXPECT_EQ(key(c.name), c.key) << testing::PrintToString(c.name);
}

// A code point's key is that of its lower case, so a name holding the
// query letter case ignored holds it by key too: nothing matched before is
// lost.
TEST(SearchKey, DependsOnlyOnTheLowerCase) {
    for (uint32_t cp = 0; cp < 0x110000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        uint32_t a[3], b[3];
        size_t na, nb;
        const uint32_t* ka = search_key_of(cp, a, &na);
        const uint32_t* kb = search_key_of(fold_code_point(cp), b, &nb);
        ASSERT_EQ(std::vector<uint32_t>(ka, ka + na), std::vector<uint32_t>(kb, kb + nb)) << std::hex << cp;
        for (size_t i = 0; i < na; ++i) ASSERT_EQ(fold_code_point(ka[i]), ka[i]) << std::hex << cp;
    }
}

TEST(SearchKey, MatcherMeetsFormsAndIgnoresDiacritics) {
    struct Case {
        std::string query, name;
        bool match;
    } cases[] = {
        {kCafeComposed, kCafeDecomposed + "-nfd.txt", true},
        {kCafeDecomposed, kCafeComposed + ".txt", true},
        {"cafe", kCafeComposed + ".txt", true},
        {"cafe", kCafeDecomposed + "-nfd.txt", true},
        {"resume", kResumeAccented + ".pdf", true},
        {"RESUME", kResumeAccented + ".pdf", true},
        {kResumeAccented, "resume.pdf", true},
        {"resumes", kResumeAccented + ".pdf", false},
        {"\xED\x95\x9C\xEA\xB5\xAD", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xEA\xB5\xAD.txt", true},  // 한국 in jamo
        {"%", "100%.txt", true},
        {"%", "plain", false},
        {"*.txt", "a.txt", false},
        {"a?c", "abc", false},
        // pinyin through a decomposed name and a compatibility ideograph
        {"bg",
         "\xE6\x8A\xA5\xE5\x91\x8A"
         "e\xCC\x81.docx",
         true},
    };
    for (const Case& c : cases) {
        Matcher m(c.query);
        EXPECT_EQ(m.matches(c.name.data(), c.name.size()), c.match)
            << testing::PrintToString(c.query) << " in " << testing::PrintToString(c.name);
        // What the index checks: the key holds the query's key, or spells it.
        const std::string k = key(c.name);
        const bool by_key = k.find(m.key()) != std::string::npos || m.spells_key(k.data(), k.size());
        EXPECT_EQ(by_key, c.match) << testing::PrintToString(c.query) << " in " << testing::PrintToString(c.name);
    }
}

TEST(SearchKey, RankComparesKeys) {
    struct Case {
        std::string query, name;
        MatchRank rank;
    } cases[] = {
        {"resume", kResumeAccented + ".pdf", MatchRank::kEqual},
        {kCafeComposed, kCafeDecomposed + ".txt", MatchRank::kEqual},
        {"ecole",
         "\xC3\xA9"
         "coles",
         MatchRank::kBegins},
        {"cafe", "Le " + kCafeDecomposed, MatchRank::kWordStart},
        {"cafe", "Le" + std::string("Caf\xC3\xA9"), MatchRank::kWordStart},  // camel case
        {"sume", kResumeAccented, MatchRank::kInside},
        // from the second jamo of 한: inside the syllable
        {utf8({0x1161, 0x11AB}), "\xED\x95\x9C", MatchRank::kInside},
        {"\xED\x95\x98", "\xED\x95\x9C", MatchRank::kBegins},
    };
    for (const Case& c : cases) {
        Matcher m(c.query);
        EXPECT_EQ(int(m.rank(c.name.data(), c.name.size())), int(c.rank))
            << testing::PrintToString(c.query) << " in " << testing::PrintToString(c.name);
    }
}
