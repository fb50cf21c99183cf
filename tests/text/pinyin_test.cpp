// The pinyin reading table and the pinyin side of the name matcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/matcher.h"
#include "text/pinyin.h"
#include "text/utf8.h"

using namespace tarv_text;

namespace {

uint32_t first_cp(const std::string& s) {
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    return utf8_next(p, p + s.size());
}

// The readings of a character as a list.
std::vector<std::string> readings(const std::string& ch) {
    std::vector<std::string> out;
    std::string all = pinyin_readings(first_cp(ch)), one;
    for (char c : all) {
        if (c != ' ') {
            one.push_back(c);
        } else {
            out.push_back(one);
            one.clear();
        }
    }
    return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
    for (const std::string& x : v)
        if (x == s) return true;
    return false;
}

}  // namespace

TEST(PinyinTable, EveryReadingOfACharacterWithSeveral) {
    struct Case {
        std::string ch;
        std::vector<std::string> want;
    } cases[] = {
        {"行", {"xing", "hang"}},
        {"重", {"zhong", "chong"}},
        {"长", {"chang", "zhang"}},
        {"了", {"le", "liao"}},
        {"绿", {"lv"}},
        {"报", {"bao"}},
        {"𫖯", {"fu"}},  // U+2B5AF, above the Basic Multilingual Plane
    };
    for (const Case& c : cases) {
        const std::vector<std::string> got = readings(c.ch);
        for (const std::string& w : c.want) EXPECT_TRUE(has(got, w)) << c.ch << " lacks " << w;
        for (const std::string& r : got) {
            EXPECT_FALSE(r.empty()) << c.ch;
            EXPECT_LE(r.size(), 6u) << c.ch;
            EXPECT_EQ(r.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << c.ch << ": " << r;
        }
    }
    // The archaic readings of a common character stay out (重 tong).
    EXPECT_FALSE(has(readings("重"), "tong"));
}

TEST(PinyinTable, OnlyChineseCharactersHaveReadings) {
    for (uint32_t cp : {uint32_t('a'), uint32_t('Z'), 0x3002u /* 。 */, 0x3000u, 0xFF21u /* Ａ */, 0x0416u /* Ж */,
                        0x20000u /* 𠀀: in no modern dictionary */, 0x1F600u})
        EXPECT_FALSE(has_pinyin(cp)) << std::hex << cp;
    for (uint32_t cp : {0x3400u, 0x4E00u, 0x9FA5u, 0x2B5AFu}) EXPECT_TRUE(has_pinyin(cp)) << std::hex << cp;
}

TEST(PinyinMatch, InitialsSyllablesAndTheirMixtures) {
    struct Case {
        std::string query, name;
        bool match;
    } cases[] = {
        // 报告.docx
        {"bg", "报告.docx", true},
        {"BG", "报告.docx", true},
        {"baogao", "报告.docx", true},
        {"baog", "报告.docx", true},
        {"bgao", "报告.docx", true},
        {"bga", "报告.docx", true},  // the last syllable typed half
        {"ba", "报告.docx", true},   // a syllable begun: the name is being typed
        {"baogaox", "报告.docx", false},
        {"bgd", "报告.docx", false},  // pinyin does not run on into Latin letters
        {"gb", "报告.docx", false},
        {"bao gao", "报告.docx", false},  // letters only
        {"b", "报告.docx", false},        // a single letter would find too much
        // every reading of a character with several
        {"hangye", "行业.txt", true},
        {"xingye", "行业.txt", true},
        {"hy", "行业.txt", true},
        {"xy", "行业.txt", true},
        {"zhongyao", "重要.md", true},
        {"chongyao", "重要.md", true},
        {"zhy", "重要.md", true},
        {"changcheng", "长城.png", true},
        {"zhangcheng", "长城.png", true},
        {"lejie", "了解.txt", true},
        {"liaojie", "了解.txt", true},
        {"lvse", "绿色.txt", true},
        // mixed Chinese and Latin names: any run of Chinese characters
        {"xmbg", "项目报告2024.xlsx", true},
        {"bg", "项目报告2024.xlsx", true},
        {"bg", "Q3报告final.pdf", true},
        {"bg", "报v告.txt", false},  // the run is broken
        {"bg", "报 告.txt", false},
        {"bg", "报\xFF告.txt", false},
        {"bg", "bag.txt", false},
        {"ot", "Отчет.txt", false},
        // a query that is a substring and a pinyin match at once
        {"bg", "报告bg.txt", true},
        {"bg", "bg.txt", true},
    };
    for (const Case& c : cases) {
        Matcher m(c.query);
        EXPECT_EQ(m.matches(c.name.data(), c.name.size()), c.match) << c.query << " in " << c.name;
        // The ranking matches exactly the names the walk matches.
        EXPECT_EQ(m.rank(c.name.data(), c.name.size()) != MatchRank::kNone, c.match) << c.query << " in " << c.name;
    }
}

TEST(PinyinMatch, QueriesUpToTheLongestTheMatcherTakes) {
    auto bao = [](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += "报";
        return s;
    };
    const std::string longest(PinyinQuery::kMaxLetters, 'b');
    const std::string enough = bao(PinyinQuery::kMaxLetters + 1), short_by_one = bao(PinyinQuery::kMaxLetters - 1);
    EXPECT_TRUE(Matcher(longest).matches(enough.data(), enough.size()));
    EXPECT_FALSE(Matcher(longest).matches(short_by_one.data(), short_by_one.size()));
    // One letter more than it takes: no pinyin at all, and no fault.
    EXPECT_FALSE(Matcher(longest + "b").matches(enough.data(), enough.size()));
}

TEST(PinyinMatch, OneMatcherAcrossNamesOfEveryKind) {
    Matcher m("baogao");
    const std::vector<std::pair<std::string, bool>> names = {
        {"报告.docx", true},
        {"report.txt", false},
        {"Baogao.txt", true},
        {"图片.png", false},
        {"年度报告汇总.xlsx", true},
        {std::string(300, 'x') + "报告", true},
        {"报", false},
        {"", false},
    };
    for (const auto& [name, want] : names) EXPECT_EQ(m.matches(name.data(), name.size()), want) << name;
}
