// search_uncached through a stand-in helper program, and the one-entry cache in
// front of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program/globals.h"
#include "app/search/search.h"
#include "app/search/search_command.h"
#include "test_support.h"

namespace {

using apptest::Ref;
using apptest::str;
using apptest::texts_of;
using Paths = std::vector<std::string>;

constexpr int64_t kT0 = 1'800'000'000'000;

struct Result {
    Paths paths;
    bool limited;
    std::string error;  // "" when the result has no "error" member
};

// Checks the reply's shape as well: an error member that is present must hold text, which lets ""
// stand for a reply without one.
Result read_result(Value* r) {
    Ref paths = apptest::member(r, "paths");
    EXPECT_TRUE(value_is_list(paths));
    std::string error;
    if (apptest::has_member(r, "error")) {
        error = apptest::text_member(r, "error");
        EXPECT_FALSE(error.empty());
    }
    return {texts_of(paths), apptest::bool_member(r, "limited"), error};
}

Result run(const std::string& query, const std::string& scope) {
    Ref q = str(query);
    Ref s = str(scope);
    Ref r(app::search_uncached(q, s));
    return read_result(r);
}

Result cached(const std::string& query, const std::string& scope) {
    Ref q = str(query);
    Ref s = str(scope);
    Ref r(app::get_search_results(q, s));
    return read_result(r);
}

// The key reads as scope|query, and is empty after a reset until a search succeeds.
std::string cache_key() {
    Ref k(app::global_read(app::search_cache_lock, app::search_cache_key));
    return apptest::text_of(k);
}

class SearchRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts at the same kT0, so an entry left by an earlier test would still be
        // fresh: several tests search for desktop|abc.
        apptest::reset_search_state();
        app::set_fixed_clock_ms(kT0);
    }
    void TearDown() override { app::clear_fixed_clock(); }
    // Googletest builds a new fixture for each test, so runs() starts from zero.
    apptest::FakeHelper helper_;
};

TEST_F(SearchRun, HelperGetsQuotedWords) {
    helper_.set_output("%2Fa%20b\r\n__TARV_LIMITED__=0\r\n");
    // The helper sits in a folder whose name holds a quote, a space and
    // $(...): the shell must still run exactly that program.
    Result r = run("  it's $(x) \"q\"  ", "system");
    EXPECT_EQ(r.paths, Paths{"%2Fa%20b"});
    EXPECT_FALSE(r.limited);
    EXPECT_EQ(helper_.runs(), 1);
    // The query arrives trimmed and as decimal byte values, so its quotes and $( are never words
    // for the shell: 105,116,39,115 is it's.
    EXPECT_EQ(helper_.last_args(),
              (Paths{"search", "system", "105,116,39,115,32,36,40,120,41,32,34,113,34", "30000", "12000"}));
    // A file here would mean that the shell had run part of the quoted text as a command.
    EXPECT_FALSE(apptest::file_exists(helper_.dir() + "/PWNED"));

    run("ab", "desktop");
    // The fourth word follows the scope, 30000 for system and 8000 for desktop, while the fifth
    // stays the same.
    EXPECT_EQ(helper_.last_args(), (Paths{"search", "desktop", "97,98", "8000", "12000"}));
}

TEST_F(SearchRun, OutputIsParsed) {
    // Empty and blank lines are dropped, a repeated path keeps its first place, and the marker is
    // read in spite of the spaces and CR after it.
    helper_.set_output("%2Fd%2FA.txt\r\n\r\n   \r\n%2Fd%2Fa.txt\r\n%2Fd%2FA.txt\r\n__TARV_LIMITED__=1  \r\n");
    Result r = run("a", "desktop");
    // A.txt and a.txt are two files on Linux, one on Windows.
    const Paths expected = app::kPathsFoldCase ? Paths{"%2Fd%2FA.txt"} : Paths{"%2Fd%2FA.txt", "%2Fd%2Fa.txt"};
    EXPECT_EQ(r.paths, expected);
    EXPECT_TRUE(r.limited);
}

TEST_F(SearchRun, BlankQueryStartsNothing) {
    // Had the helper run, its path and its limited mark would show in the result too, not just in
    // the run count.
    helper_.set_output("%2Fx\n__TARV_LIMITED__=1\n");
    for (const char* q : {"", "   ", "\t\r\n"}) {
        Result r = run(q, "desktop");
        EXPECT_TRUE(r.paths.empty()) << q;
        EXPECT_FALSE(r.limited) << q;
    }
    EXPECT_EQ(helper_.runs(), 0);
}

// Paths without the closing marker are a failure even at exit 0, and so is a bad exit after a
// complete answer. Wholly empty output at exit 0 is an ordinary empty result.
TEST_F(SearchRun, FailedSearchesAreFailuresNotEmptyResults) {
    const std::string half_way = "搜索程序没有正常结束，请重试。";
    const std::string missing = "找不到搜索程序 tarvvovad-helper，请重新安装。";
    const std::string two_lines = "%2Fd%2Fone.txt\n%2Fd%2Ftwo.txt\n";
    const std::string plain_file = apptest::not_a_program(helper_.dir());
    struct Case {
        const char* name;
        std::string output;
        // "kill" has the helper killed, a number is its exit status, and "" is a normal exit with
        // 0.
        std::string ending;
        std::string program;  // instead of the stand-in, when not empty
        std::string error;
    } cases[] = {
        {"killed half-way", two_lines, "kill", "", half_way},
        {"failure status after a whole answer", two_lines + "__TARV_LIMITED__=0\n", "3", "", half_way},
        {"no closing marker", two_lines, "", "", half_way},
        {"no such program", "", "", apptest::missing_program(helper_.dir()), missing},
        {"not executable", "", "", plain_file, missing},
        // The answer to a query the helper finds blank: nothing at all.
        {"empty output, exit 0", "", "", "", ""},
        {"whole answer", two_lines + "__TARV_LIMITED__=0\n", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        helper_.set_output(c.output);
        helper_.set_ending(c.ending);
        if (!c.program.empty()) app::set_helper_program_path_for_tests(c.program.c_str());
        Result r = run("q", "desktop");
        // The program path outlasts the case, so without this the later rows would still look for
        // the missing program.
        if (!c.program.empty()) app::set_helper_program_path_for_tests(helper_.program().c_str());
        EXPECT_EQ(r.error, c.error);
        EXPECT_FALSE(r.limited);
        // A cut-off list is not shown as if it were the result.
        if (!c.error.empty()) {
            EXPECT_TRUE(r.paths.empty());
        }
    }
}

TEST_F(SearchRun, FailuresAreNotCached) {
    helper_.set_output("%2Fd%2Fpartial.txt\n");
    helper_.set_ending("kill");
    Result failed = cached("abc", "desktop");
    EXPECT_EQ(failed.error, "搜索程序没有正常结束，请重试。");
    EXPECT_TRUE(failed.paths.empty());
    EXPECT_EQ(cache_key(), "");

    // The same search at once runs the helper again, and its answer is kept.
    helper_.set_output("%2Fd%2Fwhole.txt\n__TARV_LIMITED__=0\n");
    helper_.set_ending("");
    Result again = cached("abc", "desktop");
    EXPECT_EQ(again.error, "");
    EXPECT_EQ(again.paths, Paths{"%2Fd%2Fwhole.txt"});
    EXPECT_EQ(helper_.runs(), 2);
    EXPECT_EQ(cache_key(), "desktop|abc");

    // A failure later does not throw the cached answer away.
    helper_.set_ending("kill");
    EXPECT_EQ(cached("other", "desktop").error, "搜索程序没有正常结束，请重试。");
    EXPECT_EQ(cache_key(), "desktop|abc");
    // The helper is still set to be killed, so this answer can come only from the cache; the third
    // run was the failed search for "other".
    EXPECT_EQ(cached("abc", "desktop").paths, Paths{"%2Fd%2Fwhole.txt"});
    EXPECT_EQ(helper_.runs(), 3);
}

// The limit is 1000 units, not bytes: 1000 Han characters pass at 3000 bytes, and 500 emoji make
// exactly 1000 units, so one more "a" is too long.
TEST(QueryLength, CountedInUtf16UnitsAsThePageCounts) {
    const std::string han = "\xe4\xb8\xad";        // one unit, three bytes
    const std::string emoji = "\xf0\x9f\x98\x80";  // two units, four bytes
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        std::string query;
        bool too_long;
    } cases[] = {
        {repeat("a", 1000), false}, {repeat("a", 1001), true},    {repeat(han, 1000), false},
        {repeat(han, 1001), true},  {repeat(emoji, 500), false},  {repeat(emoji, 500) + "a", true},
        {repeat("a", 50000), true}, {repeat("\x80", 3001), true},  // stray continuation bytes
    };
    for (const Case& c : cases) {
        Ref q = str(c.query);
        Ref e(app::query_length_error(q));
        if (c.too_long) {
            EXPECT_EQ(apptest::text_of(e), "搜索关键字太长（最多 1000 个字符）。") << c.query.size();
        } else {
            // A query within the limit gives a value that is not a string, rather than an empty
            // text.
            EXPECT_FALSE(value_is_string(e)) << c.query.size();
        }
    }
}

TEST_F(SearchRun, CacheBoundIsInclusive) {
    helper_.set_output("%2Ffirst\n__TARV_LIMITED__=1\n");
    EXPECT_EQ(cached("abc", "desktop").paths, Paths{"%2Ffirst"});
    EXPECT_EQ(helper_.runs(), 1);
    EXPECT_EQ(cache_key(), "desktop|abc");

    helper_.set_output("%2Fsecond\n__TARV_LIMITED__=0\n");
    app::set_fixed_clock_ms(kT0 + 20000);
    // The query differs from the stored one only in case, and at an age of exactly 20000 ms the
    // entry still answers, with its old path and limited mark.
    Result hit = cached("ABC", "desktop");
    EXPECT_EQ(hit.paths, Paths{"%2Ffirst"});
    EXPECT_TRUE(hit.limited);
    EXPECT_EQ(helper_.runs(), 1);

    app::set_fixed_clock_ms(kT0 + 20001);
    Result miss = cached("abc", "desktop");
    EXPECT_EQ(miss.paths, Paths{"%2Fsecond"});
    EXPECT_FALSE(miss.limited);
    EXPECT_EQ(helper_.runs(), 2);

    // The new entry is timed from the search that filled it.
    app::set_fixed_clock_ms(kT0 + 40001);
    // The age is 40001 - 20001 = 20000 ms, just within the bound; counted from the first search it
    // would be 40001 and the helper would run again.
    EXPECT_EQ(cached("abc", "desktop").paths, Paths{"%2Fsecond"});
    EXPECT_EQ(helper_.runs(), 2);
}

TEST_F(SearchRun, CacheKeyIsScopeAndLowerCasedQuery) {
    helper_.set_output("%2Fx\n__TARV_LIMITED__=0\n");
    cached("abc", "desktop");
    cached("abc", "system");  // another scope: a new search
    EXPECT_EQ(helper_.runs(), 2);
    EXPECT_EQ(cache_key(), "system|abc");
    // Non-ASCII letters are not folded: another entry.
    cached("\xc3\xa9", "desktop");
    // Were É folded to é, this would hit the entry stored by the call before and the count would
    // stop at 3.
    cached("\xc3\x89", "desktop");
    EXPECT_EQ(helper_.runs(), 4);
    // One entry only: the first key is gone.
    cached("abc", "desktop");
    EXPECT_EQ(helper_.runs(), 5);
}

TEST_F(SearchRun, EmptyResultsAreCached) {
    helper_.set_output("__TARV_LIMITED__=0\n");
    EXPECT_TRUE(cached("zzz", "desktop").paths.empty());
    helper_.set_output("%2Flate\n__TARV_LIMITED__=0\n");
    // The helper would now return a path, so an empty list shows that the stored empty result was
    // used.
    EXPECT_TRUE(cached("zzz", "desktop").paths.empty());
    EXPECT_EQ(helper_.runs(), 1);
}

TEST_F(SearchRun, ResultsDoNotShareOneDict) {
    helper_.set_output("%2Fx\n__TARV_LIMITED__=0\n");
    Ref q = str("x");
    Ref s = str("desktop");
    Ref a(app::get_search_results(q, s));
    Ref b(app::get_search_results(q, s));
    // The second call is a cache hit, yet it returns a dict of its own, so a caller that adds a
    // member to one reply does not change the other. Only the outer objects are compared here, not
    // the lists inside them.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(read_result(a).paths, read_result(b).paths);
}

}  // namespace
