// White space, UTF-8 decoding, case folding, name matching and
// percent-encoding.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "text/blank.h"
#include "text/casefold.h"
#include "text/matcher.h"
#include "text/percent.h"
#include "text/utf8.h"

using namespace tarv_text;

// The seventh row strings together U+2000, U+200A, U+202F, U+205F and U+1680, so both ends of the
// range in is_white_space are tried. U+200B in the ninth row lies one past that range and must
// fail.
TEST(QueryText, BlankIsEmptyOrDotNetWhiteSpaceOnly) {
    struct Case {
        std::string text;
        bool blank;
    } cases[] = {
        {"", true},
        {"   ", true},
        {"\t\n\v\f\r", true},
        {"\xE3\x80\x80", true},              // U+3000 ideographic space
        {"\xC2\xA0\xC2\x85", true},          // no-break space, next line
        {"\xE2\x80\xA8\xE2\x80\xA9", true},  // line and paragraph separators
        {"\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80", true},
        {" a ", false},
        {"\xE2\x80\x8B", false},  // zero-width space is not white space
        {"\xEF\xBB\xBF", false},  // byte order mark neither
        {"\xFF", false},          // a malformed byte reads as U+FFFD
        {"\xE3\x80", false},      // a cut-off U+3000
    };
    // A row may hold several white-space characters because is_blank stops at the first that is
    // not one: a single character missing from the set fails the whole row.
    for (const Case& c : cases) EXPECT_EQ(is_blank(c.text), c.blank) << testing::PrintToString(c.text);
}

// Bytes that could still begin a valid sequence collapse into one U+FFFD, so the cut-off E6 96
// gives one. A byte that cannot continue its lead starts afresh: after ED the A0 is out of range,
// so ED A0 80 gives three.
TEST(QueryText, Utf8DecodingReplacesMalformedSequences) {
    // The literal "\xFF" is closed before the "a" because a hex escape takes in every hex digit
    // that follows, and the letter would become part of it.
    struct Case {
        std::string bytes;
        std::vector<uint32_t> cps;
    } cases[] = {
        {"a\xC3\xA9", {'a', 0xE9}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xFF"
         "a",
         {0xFFFD, 'a'}},
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},              // overlong
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // surrogate
        {"\xE6\x96", {0xFFFD}},                      // cut off: one replacement
        {"\xE6\x96"
         "x",
         {0xFFFD, 'x'}},
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> got;
        // utf8_next moves p itself. The loop ends only if each call advances p and none steps past
        // end, which the cut-off E6 96 row puts to the test.
        auto p = reinterpret_cast<const unsigned char*>(c.bytes.data());
        auto end = p + c.bytes.size();
        while (p != end) got.push_back(utf8_next(p, end));
        EXPECT_EQ(got, c.cps) << testing::PrintToString(c.bytes);
    }
}

// As a browser decodes bytes that are no UTF-8 (TextDecoder, and so the
// page's names): one U+FFFD for each malformed sequence as utf8_next counts
// it; well-formed text and a real U+FFFD stay as they are.
TEST(QueryText, RepairedTextReadsAsABrowserDecodesIt) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"\xE4\xB8\xAD \xF0\x9F\x98\x80", "\xE4\xB8\xAD \xF0\x9F\x98\x80"},
        {R + "x", R + "x"},
        {"a\xFF"
         "b",
         "a" + R + "b"},
        {"\xE4\xB8", R},  // cut off: one
        {"\xF0\x9F\x98"
         "A",
         R + "A"},
        {"\xC2", R},
        {"\xC0\xAF", R + R},  // overlong: one a byte
        {"\xE0\x80\x80", R + R + R},
        {"\xED\xA0\x80", R + R + R},          // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xF5\x80", R + R},
        {"\x80\x80", R + R},  // lone continuation bytes
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_repaired(c.bytes), c.text) << testing::PrintToString(c.bytes);
        EXPECT_TRUE(utf8_valid(utf8_repaired(c.bytes))) << testing::PrintToString(c.bytes);
    }
}

// As a browser counts text: a character beyond U+FFFF is two units, and a
// cut never splits a character.
TEST(QueryText, Utf16UnitsAndTheBeginningThatFits) {
    const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600
    // units counts the whole text, while prefix_bytes is the byte length of the longest beginning
    // that fits in max_units. With "a" and the emoji, 1 + 2 = 3 units: a limit of 2 leaves room
    // for the "a" only, 1 byte, and a limit of 3 takes 1 + 4 = 5 bytes. Two emoji with a limit of
    // 3 stop after the first, 4 bytes.
    struct Case {
        std::string bytes;
        size_t units;
        size_t max_units;
        size_t prefix_bytes;
    } cases[] = {
        {"", 0, 0, 0},
        {"abc", 3, 2, 2},
        {"a\xC3\xA9\xE4\xB8\xAD", 3, 2, 3},
        {"a" + smile, 3, 2, 1},
        {"a" + smile, 3, 3, 5},
        {smile + smile, 4, 3, 4},
        {"\xE4\xB8\xAD\xE6\x96\x87", 2, 5, 6},
        {"\x80\x80x", 1, 0, 2},  // stray continuation bytes count nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(utf16_units(c.bytes), c.units);
        EXPECT_EQ(utf16_prefix_bytes(c.bytes, c.max_units), c.prefix_bytes);
    }
}

// U+0178 to U+00FF and U+10A0 to U+2D00 change the high byte too, so a table entry must hold the
// whole result and not just a new low byte. U+10400 lies above the basic plane and has to come
// back unchanged, although Unicode gives it a lower-case form.
TEST(CaseFold, SimpleLowerCaseOfTheBasicPlane) {
    struct Case {
        uint32_t in, out;
    } cases[] = {
        {'A', 'a'},       {'z', 'z'},       {'@', '@'},     {0xC9, 0xE9},      // É
        {0xE9, 0xE9},     {0x178, 0xFF},    {0x130, 0x69},  {0x212A, 'k'},     // Ÿ, İ, Kelvin
        {0x391, 0x3B1},   {0x3A3, 0x3C3},   {0x410, 0x430}, {0x10A0, 0x2D00},  // Α, Σ, А, Ⴀ
        {0xFF21, 0xFF41}, {0x6587, 0x6587}, {0xDF, 0xDF},   {0x10400, 0x10400},
    };
    for (const Case& c : cases) EXPECT_EQ(fold_code_point(c.in), c.out) << std::hex << c.in;
}

// Query and name are each folded once and then compared. If A folded to B and B to C, a name with
// A would become B, a query with B would become C, and the two would not match.
TEST(CaseFold, EveryMappingStaysInsideThePlaneAndIsLowerCaseItself) {
    for (uint32_t cp = 0; cp < 0x10000; ++cp) {
        uint32_t lo = fold_code_point(cp);
        // ASSERT stops at the first bad code point, where EXPECT could report thousands of
        // failures from one broken table.
        ASSERT_LT(lo, 0x10000u) << std::hex << cp;
        ASSERT_EQ(fold_code_point(lo), lo) << std::hex << cp;
    }
}

TEST(Matcher, SubstringIgnoringLetterCase) {
    struct Case {
        std::string query, name;
        bool match;
    } cases[] = {
        {"q", "report-Q.txt", true},
        {"REPORT", "report.txt", true},
        {"report.txt", "report.txt", true},
        {"report.txt.", "report.txt", false},
        {"\xC3\xA9",
         "\xC3\x89"
         "clair",
         true},                             // é finds É
        {"\xC3\x89", "caf\xC3\xA9", true},  // É finds é
        {"k",
         "\xE2\x84\xAA"
         "elvin",
         true},                                                               // Kelvin sign folds to k
        {"\xE6\x96\x87\xE4\xBB\xB6", "\xE6\x96\x87\xE4\xBB\xB6q.txt", true},  // 文件
        {"\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80q", true},                     // emoji
        {"*", "star*name", true},
        {"*", "plain", false},
        {"?", "what?", true},
        {"?", "what", false},
        {"[a]", "x[a]y", true},
        {"[a]", "xay", false},
        {"a.txt", "A.TXT", true},
        {"\xC3\xA9", "e", true},         // diacritics ignored (search_key_test.cpp)
        {"\xCE\xA3", "\xCF\x83", true},  // Σ finds σ
        {"q", "bad\xFF\xFEq", true},     // malformed bytes elsewhere in the name
        {"\xC3\xA9", "plain-ascii", false},
        {"long query", "short", false},
    };
    for (const Case& c : cases) {
        Matcher m(c.query);
        EXPECT_EQ(m.matches(c.name.data(), c.name.size()), c.match)
            << testing::PrintToString(c.query) << " in " << testing::PrintToString(c.name);
    }
}

TEST(Matcher, ReusedAcrossNamesOfDifferentKinds) {
    Matcher m("\xC3\xA9t\xC3\xA9");  // été
    const std::vector<std::pair<std::string, bool>> names = {{"\xC3\x89T\xC3\x89.txt", true},
                                                             {"ete", true},
                                                             {"x\xC3\xA9t\xC3\xA9", true},
                                                             {"ETE", true},
                                                             {"et", false},
                                                             {std::string(600, 'x') + "\xC3\x89t\xC3\xA9", true}};
    for (const auto& [name, want] : names) EXPECT_EQ(m.matches(name.data(), name.size()), want);
}

TEST(PercentEncode, KeepsUnreservedAndEscapesEveryOtherByte) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"/home/a b", "%2Fhome%2Fa%20b"},
        {"'\"$()%41<>!*", "%27%22%24%28%29%2541%3C%3E%21%2A"},
        {"a\nb\r", "a%0Ab%0D"},
        {"\xE6\x96\x87", "%E6%96%87"},
        {"\xFF\x00", std::string("%FF%00")},
        {"+,;=:@&?#[]", "%2B%2C%3B%3D%3A%40%26%3F%23%5B%5D"},
    };
    // A string built from a plain literal ends at its first NUL, so the table row holds only the
    // FF byte. Giving the length of 2 puts the NUL in. The index is tied to the row's position: a
    // row inserted above it means changing the 5.
    cases[5].in = std::string("\xFF\0", 2);
    for (const Case& c : cases) {
        // percent_encode does not check for room, so the buffer is sized for the worst case of
        // three characters per byte. The returned count then cuts off the unused tail.
        std::string out(c.in.size() * 3, '\0');
        out.resize(percent_encode(c.in.data(), c.in.size(), out.data()));
        EXPECT_EQ(out, c.out);
    }
}

// A file's URI names its exact bytes: only the separators stay as they are,
// so that a name that is no UTF-8 still leads to the very file.
TEST(FileUri, KeepsTheSeparatorsAndEscapesEveryOtherByteOfTheName) {
    struct Case {
        std::string path, uri;
    } cases[] = {
        {"/", "file:///"},
        {"/home/a-b_c.~/x.TXT", "file:///home/a-b_c.~/x.TXT"},
        {"/home/\xE6\x8A\xA5\xE5\x91\x8A x.txt", "file:///home/%E6%8A%A5%E5%91%8A%20x.txt"},
        {"/tmp/bad\xFF\xFEutf8.txt", "file:///tmp/bad%FF%FEutf8.txt"},
        {"/tmp/a\x80"
         "b",
         "file:///tmp/a%80b"},                                  // a lone continuation byte
        {"/tmp/cut\xE6\x8A.txt", "file:///tmp/cut%E6%8A.txt"},  // a truncated sequence
        {"/tmp/100%#?;a+b\n", "file:///tmp/100%25%23%3F%3Ba%2Bb%0A"},
        {"//double//slash/", "file:////double//slash/"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_uri(c.path), c.uri) << testing::PrintToString(c.path);
}

// One decoder in two forms: the strict one refuses a text with a bad escape,
// the lenient one keeps such an escape as it came.
TEST(PercentDecode, StrictRefusesAndLenientKeepsBadEscapes) {
    // lenient serves as the expected text for both decoders, since they must agree whenever the
    // strict one succeeds. In "%zz%41" the first % is kept, the two letters are copied, and
    // decoding resumes at %41 to give "%zzA".
    struct Case {
        std::string in, lenient;
        bool strict_decodes;
    } cases[] = {
        {"%2Fhome%2Fa%20b%2F%E4%B8%AD.txt", "/home/a b/\xe4\xb8\xad.txt", true},
        {"%2ftmp%2fx", "/tmp/x", true},
        {"new%0Aline", "new\nline", true},
        {"plain", "plain", true},
        {"100%", "100%", false},
        {"%4", "%4", false},
        {"a%4", "a%4", false},
        {"%4g", "%4g", false},
        {"%zz%41", "%zzA", false},
        {"%25", "%", true},
        {"%2541", "%41", true},  // decoded once, never twice
        {"", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(percent_decode_lenient(c.in), c.lenient) << c.in;
        const std::optional<std::string> strict = percent_decode(c.in);
        EXPECT_EQ(strict.has_value(), c.strict_decodes) << c.in;
        // A refused text has no value to compare, and reading an empty optional is undefined.
        if (strict) {
            EXPECT_EQ(*strict, c.lenient) << c.in;
        }
    }
    // Every byte value is written with its high digit in lower case and its low digit in upper
    // case, so 0xAB becomes "%aB" and the letters A to F are tried in both cases.
    const std::string all_bytes = [] {
        std::string encoded;
        for (int b = 0; b < 256; ++b)
            encoded += "%" + std::string(1, "0123456789abcdef"[b >> 4]) + "0123456789ABCDEF"[b & 15];
        return encoded;
    }();
    const std::optional<std::string> decoded = percent_decode(all_bytes);
    // The lines below dereference the optional and index 256 bytes, so these two checks must end
    // the test on failure.
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 256u);
    // Where char is signed, bytes from 0x80 up would compare as negative numbers without the cast.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(static_cast<unsigned char>((*decoded)[b]), b);
}
