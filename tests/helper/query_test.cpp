// The search helper's query bytes and counts, and the reported-path set.
#include <gtest/gtest.h>

#include <string>

#include "helper/path_set.h"
#include "text/query_bytes.h"

using namespace tarv_helper;
using tarv_text::parse_count;
using tarv_text::parse_query_bytes;

TEST(QueryBytes, ParsesWellFormedLists) {
    struct Case {
        const char* csv;
        // A std::string and not a C string, because the case "0" expects one zero byte, which a C
        // string would take as its end.
        std::string bytes;
    } cases[] = {
        {"", ""},        {"97,98", "ab"}, {"195,169", "\xC3\xA9"}, {"0", std::string(1, '\0')}, {"255,1", "\xFF\x01"},
        {"007", "\x07"},
    };
    for (const Case& c : cases) {
        // Starts filled so that a parser that appends, or leaves the output alone for an empty
        // list, is caught.
        std::string out = "junk";
        EXPECT_TRUE(parse_query_bytes(c.csv, out)) << c.csv;
        EXPECT_EQ(out, c.bytes) << c.csv;
    }
}

// What the index's channel writes is what the helper's argument reads, for
// every byte value.
TEST(QueryBytes, WrittenFormReadsBackToTheSameBytes) {
    std::string all;
    // The counter is an int: an unsigned char could never drop below 0 and the loop would not end.
    for (int b = 255; b >= 0; --b) all.push_back(char(b));
    for (const std::string& bytes : {std::string(), std::string("ab"), all}) {
        std::string out = "junk";
        EXPECT_TRUE(parse_query_bytes(tarv_text::query_bytes_csv(bytes), out));
        EXPECT_EQ(out, bytes);
    }
    // Bytes are written as unsigned values: 0xE6 is 14 * 16 + 6 = 230, where a signed char would
    // give -26.
    EXPECT_EQ(tarv_text::query_bytes_csv("\xE6\x8A"), "230,138");
}

TEST(QueryBytes, RejectsMalformedLists) {
    // 256 is the first value too large for a byte; empty items, spaces, signs and hex are refused
    // as well.
    for (const char* bad : {"256", "1,,2", ",1", "1,", "a", " 1", "1 ", "-1", "1;2", "1000", "0x41"}) {
        std::string out;
        EXPECT_FALSE(parse_query_bytes(bad, out)) << bad;
    }
}

TEST(QueryBytes, CountsAreDigitsOnlyWithoutOverflow) {
    uint64_t v = 0;
    EXPECT_TRUE(parse_count("0", v));
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(parse_count("30000", v));
    EXPECT_EQ(v, 30000u);
    // This is 2^64 - 1, the largest count that fits; the list below holds the next number, which
    // must fail and not wrap to 0.
    EXPECT_TRUE(parse_count("18446744073709551615", v));
    EXPECT_EQ(v, UINT64_MAX);
    for (const char* bad : {"", "-1", "+1", "1e3", "12a", "18446744073709551616", " 5"}) {
        EXPECT_FALSE(parse_count(bad, v)) << bad;
    }
}

TEST(PathSet, ExactBytesDecideAndGrowthKeepsEntries) {
    PathSet set;
    EXPECT_TRUE(set.insert("/d/A.txt"));
    EXPECT_TRUE(set.insert("/d/a.txt"));  // letter case makes another file
    EXPECT_FALSE(set.insert("/d/A.txt"));
    EXPECT_TRUE(set.insert(""));
    EXPECT_FALSE(set.insert(""));
    // ASSERT stops at the first failure, sparing thousands of repeated messages.
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(set.insert("/p/" + std::to_string(i)));
    for (int i = 0; i < 5000; ++i) ASSERT_FALSE(set.insert("/p/" + std::to_string(i)));
    EXPECT_FALSE(set.insert("/d/a.txt"));
    // 5000 numbered paths, two spellings of a.txt and the empty path; refused duplicates add
    // nothing.
    EXPECT_EQ(set.size(), 5003u);
}
