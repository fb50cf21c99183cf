// The order of a finished search result: best matches first, then by path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/search/search.h"
#include "app/search/search_order.h"
#include "test_support.h"

namespace {

using apptest::Ref;
using apptest::str;
using apptest::texts_of;
using Paths = std::vector<std::string>;

Paths ordered(const Paths& found, const std::string& query, const char* separators = app::kPathSeparators) {
    Ref paths = apptest::text_list(found);
    Ref q = str(query);
    Ref result(app::order_search_paths(paths, q, separators));
    EXPECT_TRUE(value_is_list(result));
    return texts_of(result);
}

TEST(SearchOrder, EqualThenBeginningThenWordBeginningThenTheRest) {
    const Paths found = {
        "%2Fz%2Fannual-report.txt",  // word beginning
        "%2Fa%2Fmyreport.txt",       // inside
        "%2Fc%2Freports.txt",        // begins
        "%2Fq%2FREPORT",             // equal
        "%2Freport%2Fnotes.txt",     // only the folder holds it
        "%2Fa%2Freport-2024.txt",    // begins
        "%2Fb%2FmyReport.txt",       // word beginning (camel case)
    };
    EXPECT_EQ(ordered(found, "report"), (Paths{
                                            "%2Fq%2FREPORT",
                                            "%2Fa%2Freport-2024.txt",
                                            "%2Fc%2Freports.txt",
                                            "%2Fb%2FmyReport.txt",
                                            "%2Fz%2Fannual-report.txt",
                                            "%2Fa%2Fmyreport.txt",
                                            "%2Freport%2Fnotes.txt",
                                        }));
}

// A name whose stem (the name without its last extension) is the query
// ranks with the names equal to it: for "kiwi", kiwi.txt is the best match,
// ahead of kiwi-notes.txt, which only begins with it.
TEST(SearchOrder, AStemEqualToTheQueryRanksAsEqual) {
    struct Case {
        const char* query;
        Paths found, expected;
    } cases[] = {
        {"kiwi", {"%2Fd%2Fkiwi-notes.txt", "%2Fd%2Fkiwi.txt"}, {"%2Fd%2Fkiwi.txt", "%2Fd%2Fkiwi-notes.txt"}},
        // Equal and stem-equal names share a rank: the paths decide.
        {"kiwi",
         {"%2Fd%2Fkiwi.txt", "%2Fd%2Fkiwis.txt", "%2Fc%2FKIWI", "%2Fb%2FKiwi.PDF", "%2Fd%2Fmy%20kiwi.txt"},
         {"%2Fb%2FKiwi.PDF", "%2Fc%2FKIWI", "%2Fd%2Fkiwi.txt", "%2Fd%2Fkiwis.txt", "%2Fd%2Fmy%20kiwi.txt"}},
        // Only the last extension goes: kiwi.tar.gz begins with kiwi.
        {"kiwi", {"%2Fa%2Fkiwi.tar.gz", "%2Fb%2Fkiwi.gz"}, {"%2Fb%2Fkiwi.gz", "%2Fa%2Fkiwi.tar.gz"}},
        {"kiwi.tar",
         {"%2Fa%2Fkiwi.tar-old.gz", "%2Fb%2Fkiwi.tar.gz"},
         {"%2Fb%2Fkiwi.tar.gz", "%2Fa%2Fkiwi.tar-old.gz"}},
        // A leading dot starts a hidden name, not an extension.
        {"kiwi", {"%2Fa%2F.kiwi", "%2Fb%2Fkiwi.c"}, {"%2Fb%2Fkiwi.c", "%2Fa%2F.kiwi"}},
        // Chinese names and letter case as elsewhere.
        {"\xE6\x8A\xA5\xE5\x91\x8A",  // 报告
         {"%2Fa%2F%E6%8A%A5%E5%91%8A2024.docx", "%2Fb%2F%E6%8A%A5%E5%91%8A.docx"},
         {"%2Fb%2F%E6%8A%A5%E5%91%8A.docx", "%2Fa%2F%E6%8A%A5%E5%91%8A2024.docx"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ordered(c.found, c.query), c.expected) << c.query;
}

TEST(SearchOrder, TiesGoByTheDecodedPathByteByByte) {
    // Encoded, "%C3" sorts before "z"; decoded, é (0xC3 0xA9) after it.
    EXPECT_EQ(ordered({"%2Fd%2Freport%C3%A9", "%2Fd%2Freportz", "%2FD%2Freport"}, "report"),
              (Paths{"%2FD%2Freport", "%2Fd%2Freportz", "%2Fd%2Freport%C3%A9"}));
    // The order is the same whatever order the walk found them in.
    EXPECT_EQ(ordered({"%2Fd%2Freportz", "%2FD%2Freport", "%2Fd%2Freport%C3%A9"}, "report"),
              (Paths{"%2FD%2Freport", "%2Fd%2Freportz", "%2Fd%2Freport%C3%A9"}));
}

TEST(SearchOrder, PinyinMatchesRankByWhereTheyBegin) {
    const Paths found = {
        "%2Fd%2F%E9%A1%B9%E7%9B%AE%E6%8A%A5%E5%91%8A.docx",  // 项目报告.docx: inside
        "%2Fd%2F%E6%8A%A5%E5%91%8A.docx",                    // 报告.docx: begins
        "%2Fd%2FQ3%E6%8A%A5%E5%91%8A.docx",                  // Q3报告.docx: word beginning
        "%2Fd%2Fbg.txt",                                     // begins
    };
    EXPECT_EQ(ordered(found, "bg"), (Paths{
                                        "%2Fd%2Fbg.txt",
                                        "%2Fd%2F%E6%8A%A5%E5%91%8A.docx",
                                        "%2Fd%2FQ3%E6%8A%A5%E5%91%8A.docx",
                                        "%2Fd%2F%E9%A1%B9%E7%9B%AE%E6%8A%A5%E5%91%8A.docx",
                                    }));
}

TEST(SearchOrder, TheNameEndsAtTheLastSeparator) {
    const Paths found = {"C%3A%2FUsers%2Fb-report.txt", "C%3A%2FUsers%5Ca%5Creport.txt"};
    // Windows paths hold backslashes: the second name is report.txt, whose
    // stem is the query.
    EXPECT_EQ(ordered(found, "report", "/\\"), (Paths{found[1], found[0]}));
    // A Linux name may hold them: there it is "Users\a\report.txt", where
    // the query begins a word as in the first name, and the paths decide.
    EXPECT_EQ(ordered(found, "report", "/"), (Paths{found[0], found[1]}));
}

TEST(SearchOrder, EmptyAndCappedResults) {
    EXPECT_TRUE(ordered({}, "x").empty());
    Paths many;
    for (int i = 11999; i >= 0; --i) many.push_back("%2Fd%2Fx" + std::to_string(100000 + i));
    const Paths got = ordered(many, "x");
    ASSERT_EQ(got.size(), many.size());
    EXPECT_EQ(got.front(), "%2Fd%2Fx100000");
    EXPECT_EQ(got.back(), "%2Fd%2Fx111999");
}

}  // namespace
