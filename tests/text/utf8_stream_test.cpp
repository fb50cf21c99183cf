// UTF-8 in pieces to UTF-16: whichever way a text is cut into reads, the
// units come out as from the whole text, and a character cut at the very
// end is one U+FFFD.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/utf8_stream.h"

using namespace tarv_text;

namespace {

std::u16string whole(const std::string& bytes) {
    Utf8Stream s;
    std::u16string units = s.feed(bytes);
    return units + s.finish();
}

struct Case {
    const char* name;
    std::string bytes;
    std::u16string units;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> kCases = {
        {"ascii and line ends", "a b\r\n", u"a b\r\n"},
        {"two, three and four bytes", "\xC3\xA9\xE6\x8A\xA5\xE5\x91\x8A\xF0\x9F\x8E\x89",
         u"\u00E9\u62A5\u544A\U0001F389"},  // é报告🎉
        {"beyond the basic plane as a surrogate pair",
         "\xF0\x90\x80\x80|\xF4\x8F\xBF\xBF",
         {0xD800, 0xDC00, u'|', 0xDBFF, 0xDFFF}},
        {"stray continuation and bytes no character begins with",
         "a\x80\xC0\xC1\xF5\xFF"
         "b",
         u"a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"
         "b"},
        {"a character cut off inside the text", "\xE6\x8A|\xF0\x9F\x8E|", u"\uFFFD|\uFFFD|"},
        {"a character cut off at the end", "x\xF0\x9F\x8E", u"x\uFFFD"},
        {"overlong forms and surrogates, one per byte", "\xE0\x80\xAF\xED\xA0\x80",
         u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a NUL between names", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"a real U+FFFD", "\xEF\xBF\xBD", u"\uFFFD"},
    };
    return kCases;
}

}  // namespace

TEST(Utf8Stream, WholeTextDecodesAsUtf16) {
    for (const Case& c : cases()) EXPECT_EQ(whole(c.bytes), c.units) << c.name;
}

// Every way of cutting the text in two or three pieces, as a pipe's reads
// may: the same units, none early and none lost.
TEST(Utf8Stream, PiecesCutAnywhereGiveTheSameUnits) {
    for (const Case& c : cases()) {
        const size_t n = c.bytes.size();
        for (size_t i = 0; i <= n; ++i) {
            for (size_t j = i; j <= n; ++j) {
                Utf8Stream s;
                std::u16string got = s.feed(c.bytes.substr(0, i));
                got += s.feed(c.bytes.substr(i, j - i));
                got += s.feed(c.bytes.substr(j));
                got += s.finish();
                EXPECT_EQ(got, c.units) << c.name << ", cut at " << i << " and " << j;
            }
        }
    }
}

// What a piece gives at once: every character it finishes, and nothing of
// the one it leaves unfinished.
TEST(Utf8Stream, APieceGivesWhatItFinishes) {
    Utf8Stream s;
    EXPECT_EQ(s.feed("ok \xE6"), u"ok ");
    EXPECT_EQ(s.feed("\x8A"), u"");
    EXPECT_EQ(s.feed("\xA5\xF0\x9F"), u"\u62A5");
    EXPECT_EQ(s.feed("\x8E\x89\n"), u"\U0001F389\n");
    EXPECT_EQ(s.finish(), u"");
    // After the end, a new text starts clean.
    EXPECT_EQ(s.feed("\xC3"), u"");
    EXPECT_EQ(s.finish(), u"\uFFFD");
    EXPECT_EQ(s.feed("z"), u"z");
}

TEST(Utf8Stream, CutTailCountsOnlyWhatCouldStillBecomeACharacter) {
    struct Tail {
        std::string bytes;
        size_t cut;
    } tails[] = {
        {"", 0},
        {"abc", 0},
        {"a\xC3", 1},
        {"a\xC3\xA9", 0},
        {"\xE6\x8A", 2},
        {"\xF0\x9F\x8E", 3},
        {"\xF0\x9F\x8E\x89", 0},
        {"\xE0\x80", 0},      // overlong: never a character
        {"\xED\xA0", 0},      // a surrogate
        {"\xF4\x90", 0},      // above U+10FFFF
        {"\xF5", 0},          // no character begins so
        {"\x80\x80\x80", 0},  // continuation bytes only
        {"\xE6\x41", 0},      // the character already broke off
    };
    for (const Tail& t : tails) EXPECT_EQ(utf8_cut_tail(t.bytes), t.cut) << testing::PrintToString(t.bytes);
}
