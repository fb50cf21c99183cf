// Word beginnings in file names and how well a name matches, which order a
// search result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/matcher.h"
#include "text/utf8.h"
#include "text/word_start.h"

using namespace tarv_text;

namespace {

std::vector<uint32_t> code_points(const std::string& s) {
    std::vector<uint32_t> out;
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    auto end = p + s.size();
    while (p != end) out.push_back(utf8_next(p, end));
    return out;
}

// The name with a '|' before every character where a word begins (the first
// one left out).
std::string marked(const std::string& name) {
    const std::vector<uint32_t> cps = code_points(name);
    std::string out;
    for (size_t i = 0; i < cps.size(); ++i) {
        if (i > 0 && starts_word(cps[i - 1], cps[i])) out.push_back('|');
        utf8_append(out, cps[i]);
    }
    return out;
}

const char* rank_name(MatchRank r) {
    switch (r) {
        case MatchRank::kEqual:
            return "equal";
        case MatchRank::kBegins:
            return "begins";
        case MatchRank::kWordStart:
            return "word start";
        case MatchRank::kInside:
            return "inside";
        case MatchRank::kNone:
            return "none";
    }
    return "?";
}

}  // namespace

TEST(WordStart, SeparatorsCamelCaseDigitsAndChineseBoundaries) {
    struct Case {
        std::string name, words;
    } cases[] = {
        {"my report.txt", "my |report.|txt"},
        {"a_b-c(d)[e]", "a_|b-|c(|d)[|e]"},
        {"myReportFINAL", "my|Report|FINAL"},
        {"report2024v2", "report|2024v|2"},  // a digit after a letter; not a letter after a digit
        {"Q3报告final", "Q|3|报告|final"},
        {"项目报告", "项目报告"},  // no word beginnings inside a Chinese run
        {"【报告】终稿", "【|报告】|终稿"},
        {"报告，终稿", "报告，|终稿"},  // full-width comma
        {"Éclair écrit", "Éclair |écrit"},
        {"naïveÉtude", "naïve|Étude"},
        {"ＡＢ１２", "ＡＢ|１２"},  // full-width letters and digits
    };
    for (const Case& c : cases) EXPECT_EQ(marked(c.name), c.words) << c.name;
}

TEST(MatchRank, WhereTheBestMatchBegins) {
    struct Case {
        std::string query, name;
        MatchRank rank;
    } cases[] = {
        {"report", "Report", MatchRank::kEqual},
        {"RÉSUMÉ.pdf", "résumé.PDF", MatchRank::kEqual},
        {"报告.docx", "报告.docx", MatchRank::kEqual},
        // the stem (the name without its last extension) counts as the name
        {"report", "report.txt", MatchRank::kEqual},
        {"REPORT", "Report.DOCX", MatchRank::kEqual},
        {"report.tar", "report.tar.gz", MatchRank::kEqual},
        {"报告", "报告.docx", MatchRank::kEqual},
        {"report", "report.tar.gz", MatchRank::kBegins},
        {"report", "report-notes.txt", MatchRank::kBegins},
        {"report", "reports.txt", MatchRank::kBegins},
        {"report", ".report", MatchRank::kWordStart},  // a hidden name, no extension
        {"report", "Reports 2024", MatchRank::kBegins},
        {"report", "my-report.txt", MatchRank::kWordStart},
        {"report", "myReport.txt", MatchRank::kWordStart},
        {"report", "myreport.txt", MatchRank::kInside},
        {"report", "2024report.txt", MatchRank::kInside},
        {"2024", "report2024.txt", MatchRank::kWordStart},
        {"报告", "Q3报告.pdf", MatchRank::kWordStart},
        {"报告", "项目报告.pdf", MatchRank::kInside},
        {"final", "报告final.pdf", MatchRank::kWordStart},
        // the best place wins: inside first, then at a word beginning
        {"port", "export port.txt", MatchRank::kWordStart},
        {"x", "box x", MatchRank::kWordStart},
        {"zzz", "report.txt", MatchRank::kNone},
        // names of ASCII bytes only, where the query comes again later
        {"ata", "data-data", MatchRank::kInside},
        {"data", "mydata-DATA.tar", MatchRank::kWordStart},
        {"data", "data.data", MatchRank::kEqual},
        {"a.b", "x_a.b", MatchRank::kWordStart},
        {"\xCC\x81", "abc", MatchRank::kBegins},  // an empty key begins every name
        {"\xCC\x81", "", MatchRank::kEqual},
        // pinyin ranks by where it begins, and never as equal
        {"baogao", "报告", MatchRank::kBegins},
        {"bg", "报告.docx", MatchRank::kBegins},
        {"bg", "周报_报告.docx", MatchRank::kWordStart},
        {"bg", "Q3报告.docx", MatchRank::kWordStart},
        {"bg", "项目报告.docx", MatchRank::kInside},
        {"chongyao", "重要.md", MatchRank::kBegins},
        // a substring and a pinyin match at once: the better of the two
        {"bg", "报告bg.txt", MatchRank::kBegins},      // pinyin at the start, letters at a word beginning
        {"bg", "xbg报告.txt", MatchRank::kWordStart},  // letters inside a word, pinyin at a word beginning
        {"bg", "bg报告.txt", MatchRank::kBegins},
    };
    for (const Case& c : cases) {
        Matcher m(c.query);
        EXPECT_STREQ(rank_name(m.rank(c.name.data(), c.name.size())), rank_name(c.rank)) << c.query << " in " << c.name;
    }
}
