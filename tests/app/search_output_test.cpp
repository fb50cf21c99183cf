// Reading a search command's output, and the integer conversion of page
// arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program/globals.h"
#include "app/search/search.h"
#include "app/support.h"
#include "test_support.h"

namespace {

using apptest::Ref;
using apptest::str;
using apptest::texts_of;

struct Parsed {
    std::vector<std::string> paths;
    bool limited;
};

Parsed parse(const std::string& output, bool fold_case) {
    Ref out = str(output);
    Ref result(app::parse_search_output(out, fold_case));
    Ref paths = apptest::member(result, "paths");
    EXPECT_TRUE(value_is_list(paths));
    return {texts_of(paths), apptest::bool_member(result, "limited")};
}

using Paths = std::vector<std::string>;

TEST(SearchOutput, Markers) {
    struct Case {
        std::string output;
        bool limited;
    } cases[] = {
        {"%2Fa\r\n__TARV_LIMITED__=0\r\n", false},
        {"%2Fa\n__TARV_LIMITED__=1\n", true},
        {"%2Fa\n__TARV_LIMITED__=1   \n", true},
        {"%2Fa\n  __TARV_LIMITED__=1\r\n", true},
        {"%2Fa\n__TARV_LIMITED__=yes\n", false},
        {"%2Fa\n__TARV_LIMITED__=10\n", false},
        {"%2Fa\n__TARV_LIMITED__=1\n__TARV_LIMITED__=0\n", false},
        {"%2Fa\n__TARV_LIMITED__=0\n__TARV_LIMITED__=1", true},
        {"%2Fa\n", false},
        {"%2Fa", false},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.output, false);
        EXPECT_EQ(p.limited, c.limited) << c.output;
        EXPECT_EQ(p.paths, Paths{"%2Fa"}) << c.output;
    }
}

// The count of folders the search could not read: its line comes before
// the closing marker; output without it (or with a count that is not a
// plain number) reads as 0, and the last count line decides.
TEST(SearchOutput, UnreadableFolderCount) {
    struct Case {
        std::string output;
        int64_t unreadable;
        bool limited;
    } cases[] = {
        {"%2Fa\n__TARV_UNREADABLE__=3\n__TARV_LIMITED__=0\n", 3, false},
        {"%2Fa\r\n  __TARV_UNREADABLE__=12 \r\n__TARV_LIMITED__=1\r\n", 12, true},
        {"%2Fa\n__TARV_LIMITED__=0\n", 0, false},
        {"%2Fa\n", 0, false},
        {"%2Fa\n__TARV_UNREADABLE__=2\n__TARV_UNREADABLE__=5\n__TARV_LIMITED__=0\n", 5, false},
        {"%2Fa\n__TARV_UNREADABLE__=\n__TARV_LIMITED__=0\n", 0, false},
        {"%2Fa\n__TARV_UNREADABLE__=x1\n__TARV_LIMITED__=0\n", 0, false},
        {"%2Fa\n__TARV_UNREADABLE__=-4\n__TARV_LIMITED__=0\n", 0, false},
        {"%2Fa\n__TARV_UNREADABLE__=7 folders\n__TARV_LIMITED__=0\n", 0, false},
        {"%2Fa\n__TARV_UNREADABLE__=99999999999999999999999\n__TARV_LIMITED__=0\n", 0, false},
        {"%2Fa\n__TARV_UNREADABLE__=9\n__TARV_LIMITED__=1\n", 9, true},
        // The helper's source line is no path.
        {"%2Fa\n__TARV_UNREADABLE__=4\n__TARV_SOURCE__=index\n__TARV_LIMITED__=1\n", 4, true},
        {"%2Fa\r\n__TARV_SOURCE__=walk\r\n__TARV_LIMITED__=0\r\n", 0, false},
    };
    for (const Case& c : cases) {
        Ref out = str(c.output);
        Ref result(app::parse_search_output(out, false));
        EXPECT_EQ(texts_of(apptest::member(result, "paths")), Paths{"%2Fa"}) << c.output;
        EXPECT_EQ(apptest::int_member(result, "unreadable"), c.unreadable) << c.output;
        EXPECT_EQ(apptest::bool_member(result, "limited"), c.limited) << c.output;
    }
}

// Where the answer came from: the helper's source line, a walk when it has
// none or names a source this program does not know; never a path.
TEST(SearchOutput, SourceOfTheAnswer) {
    struct Case {
        std::string output, source;
    } cases[] = {
        {"%2Fa\n__TARV_SOURCE__=index\n__TARV_LIMITED__=0\n", "index"},
        {"%2Fa\r\n__TARV_SOURCE__=snapshot \r\n__TARV_LIMITED__=0\r\n", "snapshot"},
        {"%2Fa\n__TARV_SOURCE__=walk\n__TARV_LIMITED__=0\n", "walk"},
        {"%2Fa\n__TARV_LIMITED__=0\n", "walk"},
        {"%2Fa\n__TARV_SOURCE__=cloud\n__TARV_LIMITED__=0\n", "walk"},
    };
    for (const Case& c : cases) {
        Ref out = str(c.output);
        Ref result(app::parse_search_output(out, false));
        EXPECT_EQ(texts_of(apptest::member(result, "paths")), Paths{"%2Fa"}) << c.output;
        EXPECT_EQ(apptest::text_of(apptest::member(result, "source")), c.source) << c.output;
    }
}

TEST(SearchOutput, LinesAreTrimmedAndBlankLinesSkipped) {
    Parsed p = parse("\n   \n%2Fx%20y\r\n\r\n \t%2Fz \r\n\n__TARV_LIMITED__=0\n\n", false);
    EXPECT_EQ(p.paths, (Paths{"%2Fx%20y", "%2Fz"}));
    EXPECT_FALSE(p.limited);
    // A carriage return inside a line is dropped, it does not end the line.
    EXPECT_EQ(parse("%2Fa\rb\n", false).paths, Paths{"%2Fab"});
}

TEST(SearchOutput, NothingAtAll) {
    Parsed p = parse("", false);
    EXPECT_TRUE(p.paths.empty());
    EXPECT_FALSE(p.limited);
    EXPECT_TRUE(parse("__TARV_LIMITED__=0\n", true).paths.empty());
}

TEST(SearchOutput, DuplicatesOnCaseSensitiveFileNames) {
    // Linux: A.txt and a.txt in one folder are two files; only identical
    // lines are duplicates.
    Parsed p = parse("%2Fd%2FA.txt\n%2Fd%2Fa.txt\n%2Fd%2FA.txt\n%2Fd%2Fa.txt\n__TARV_LIMITED__=0\n", false);
    EXPECT_EQ(p.paths, (Paths{"%2Fd%2FA.txt", "%2Fd%2Fa.txt"}));
    // Trimming happens before the comparison.
    EXPECT_EQ(parse("%2Fq\n %2Fq \r\n", false).paths, Paths{"%2Fq"});
}

TEST(SearchOutput, DuplicatesOnCaseBlindFileNames) {
    // Windows: lines that differ only in ASCII letter case keep the first.
    Parsed p = parse("C%3A%2FA.txt\nc%3a%2fa.TXT\nC%3A%2FB.txt\n__TARV_LIMITED__=1\n", true);
    EXPECT_EQ(p.paths, (Paths{"C%3A%2FA.txt", "C%3A%2FB.txt"}));
    EXPECT_TRUE(p.limited);
}

TEST(IntOf, Conversions) {
    struct Case {
        Ref value;
        int64_t expected;
    };
    Case cases[] = {
        {str("42abc"), 42},
        {str("abc"), 0},
        {str("-3"), -3},
        {str(" 12"), 12},
        {str(""), 0},
        {Ref(value_float(3.9)), 3},
        {Ref(value_float(-3.9)), -3},
        {Ref(value_bool(true)), 1},
        {Ref(value_bool(false)), 0},
        {Ref(value_null()), 0},
        {Ref(list_new()), 0},
        {Ref(value_int(123456789012)), 123456789012},
    };
    for (Case& c : cases) {
        Ref r(app::int_of(c.value));
        EXPECT_TRUE(value_is_int(r));
        EXPECT_EQ(value_as_i64(r), c.expected) << apptest::text_of(c.value);
    }
}

#if TARV_HAVE_PAGE
TEST(QueryLength, ThePageInputStopsAtTheProgramsLimit) {
    const std::string page = apptest::text_of(app::page_html);
    const std::string attribute = "maxlength=\"" + std::to_string(app::kMaxQueryChars) + "\"";
    const size_t input = page.find("<input id=\"searchInput\"");
    ASSERT_NE(input, std::string::npos);
    EXPECT_NE(page.substr(input, page.find('>', input) - input).find(attribute), std::string::npos);
}
#endif

}  // namespace
