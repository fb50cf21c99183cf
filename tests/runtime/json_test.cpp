// JSON text: the writer's exact form and the lenient reader.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <limits>
#include <string>

#include "runtime/internal.h"
#include "tests/runtime/value_text.h"

using namespace tarv_test;

namespace {

// Only gives value_function something to point at; the writer is expected to print such a Value as
// null.
Value* dummy_thunk(Value**, int32_t) { return value_null(); }

// The five escapes, everything else raw, written the plain way.
std::string reference_quote(const std::string& s) {
    // Goes byte by byte with no notion of blocks, which makes it a fair yardstick for the writer
    // at block edges. UTF-8 sequences and other control bytes fall through to the default case
    // unchanged.
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
                break;
        }
    }
    return out + "\"";
}

// The temporary text lives until the end of the full expression, so it outlasts the json_parse
// call. The returned Ref takes over the reference to the result.
Ref parse(const std::string& text) { return Ref(json_parse(str(text))); }

}  // namespace

TEST(JsonWriter, ScalarsAndContainers) {
    Ref nested(dict_new());
    dict_set(nested, str("a"), list_of({num(1), flt(2.5), str("x")}));
    // Floats are written with up to 15 significant digits and no forced decimal point, so 100.0
    // becomes 100 and would read back as an int. A missing Value, a null Value and a function all
    // become null.
    struct Case {
        Ref v;
        const char* expected;
    } cases[] = {
        {Ref(), "null"},
        {Ref(value_null()), "null"},
        {Ref(value_bool(true)), "true"},
        {Ref(value_bool(false)), "false"},
        {num(0), "0"},
        {num(-7), "-7"},
        {num(99999), "99999"},
        {num(1234567890123), "1234567890123"},
        {num(INT64_MIN), "-9223372036854775808"},
        {num(INT64_MAX), "9223372036854775807"},
        {flt(2.5), "2.5"},
        {flt(0.1), "0.1"},
        {flt(1.0 / 3.0), "0.333333333333333"},
        {flt(100.0), "100"},
        {flt(1e20), "1e+20"},
        {flt(-0.0), "-0"},
        {flt(std::numeric_limits<double>::infinity()), "inf"},
        {flt(-std::numeric_limits<double>::infinity()), "-inf"},
        {str(""), "\"\""},
        {str("x"), "\"x\""},
        {list_of({}), "[]"},
        {Ref(dict_new()), "{}"},
        {list_of({num(1), list_of({}), Ref(value_null()), str("s")}), "[1, [], null, \"s\"]"},
        {Ref(value_function(dummy_thunk)), "null"},
        {std::move(nested), "{\"a\": [1, 2.5, \"x\"]}"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(json_of(c.v), c.expected);
        // The same text must come out of json_stringify as a string Value, whose stored length has
        // to agree with the bytes up to the terminating NUL.
        Ref s(json_stringify(c.v));
        ASSERT_TRUE(value_is_string(s));
        EXPECT_EQ(display_of(s), c.expected);
        EXPECT_EQ(string_length(s), std::strlen(c.expected));
    }
}

TEST(JsonWriter, QuotingEscapesFiveBytesOnly) {
    // Bytes are not checked as UTF-8: a lone \xff passes through like the valid three-byte
    // character before it, and so do \x01, \x1f and \x7f.
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"\t\"\\", "\"\\t\\\"\\\\\""},
        {"a\nb\rc", "\"a\\nb\\rc\""},
        {"\x01\x1f\x7f", "\"\x01\x1f\x7f\""},
        {"/ \xe4\xb8\xad \xff", "\"/ \xe4\xb8\xad \xff\""},
        {"C:\\Users\\x", "\"C:\\\\Users\\\\x\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(take_text(json_quote(c.text.c_str())), c.expected);
        EXPECT_EQ(json_of(str(c.text)), c.expected);
    }
    EXPECT_EQ(take_text(json_quote(nullptr)), "\"\"");
}

// For script text every control byte is escaped, a NUL included, and the
// two line separators too; any other byte stays as it is.
TEST(JsonWriter, QuotingForScripts) {
    // The separators U+2028 and U+2029 are matched as whole three-byte sequences. U+2027, which
    // differs only in its last byte, stays raw, and so does a text that stops after \xe2\x80,
    // where looking for the third byte must not run past the end.
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"", R"("")"},
        {"\t\"\\/", R"("\t\"\\/")"},
        {"a\nb\rc\bd\fe", R"("a\nb\rc\bd\fe")"},
        {std::string("\x01\x1f\0z\x7f", 5), "\"\\u0001\\u001f\\u0000z\x7f\""},
        {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
        {"\xe2\x80\xa7 \xe4\xb8\xad \xe2\x80", "\"\xe2\x80\xa7 \xe4\xb8\xad \xe2\x80\""},
        {"\xff\xfe", "\"\xff\xfe\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(take_text(json_quote_for_script(c.text.data(), c.text.size())), c.expected)
            << testing::PrintToString(c.text);
    }
}

TEST(JsonWriter, QuotingMatchesThePlainFormAtEveryPosition) {
    // Special bytes at every offset of texts around the 16-byte block size.
    const char specials[] = {'\t', '\n', '\r', '"', '\\', '\x01', '\x0b', '%'};
    // Lengths 1 to 40 cover texts shorter than one block, exactly one or two blocks, and blocks
    // followed by a tail of each size.
    for (size_t len = 1; len <= 40; ++len) {
        for (size_t pos = 0; pos < len; ++pos) {
            for (char sp : specials) {
                std::string s(len, 'a');
                s[pos] = sp;
                // A second special byte three places on puts two escapes into one block or splits
                // them over two: pos 14 puts the quote at 17, in the second block.
                if (pos + 3 < len) s[pos + 3] = '"';
                const std::string expected = reference_quote(s);
                ASSERT_EQ(json_of(str(s)), expected) << len << " " << pos << " " << int(sp);
                ASSERT_EQ(take_text(json_quote(s.c_str())), expected) << len << " " << pos;
            }
        }
    }
}

TEST(JsonWriter, TextsEndAtTheirFirstNul) {
    // The NUL is at index 17, past the first 16 bytes, while the text below has it at index 2.
    // Both the block step and the tail have to notice it.
    const std::string with_nul("abcdefghijklmnopq\0rstuvwxyz", 27);
    EXPECT_EQ(json_of(str(with_nul)), "\"abcdefghijklmnopq\"");
    EXPECT_EQ(json_of(str(std::string("ab\0c", 4))), "\"ab\"");
}

TEST(JsonWriter, StringifyGivesWhatValueStringWould) {
    // Short results are the interned texts.
    Ref short_result(json_stringify(list_of({})));
    // Comparing pointers, not texts, shows that both calls return the one shared Value for this
    // short text.
    Ref interned(value_string("[]"));
    EXPECT_EQ(short_result.get(), interned.get());
    // Long results own a header-backed text with the right length.
    Ref l(list_new());
    // list_append returns the list with an extra reference, which is dropped at once; otherwise l
    // would outlive the test.
    for (int i = 0; i < 1000; ++i) value_release(list_append(l, str("item " + std::to_string(i))));
    Ref s(json_stringify(l));
    EXPECT_EQ(refcount(s), 1);
    ASSERT_EQ(s.get()->text_kind, TEXT_HEADER_BACKED);
    const StringHeader* h = text_header(s.get()->payload.s);
    EXPECT_EQ(h->magic, kStringMagic);
    EXPECT_EQ(h->length, std::strlen(s.get()->payload.s));
    EXPECT_GE(h->capacity, h->length);
    EXPECT_EQ(display_of(s), json_of(l));
    // The result works as a dict key (its hash is computed on demand).
    Ref d(dict_new());
    dict_set(d, s, num(1));
    // The lookup key is a separate string Value built from the same bytes, so the hash computed
    // for s must equal the one an ordinary string gets.
    EXPECT_EQ(dict_has(d, Ref(value_string(s.get()->payload.s))), value_bool(true));
}

TEST(JsonReader, ValuesAndLeniency) {
    struct Case {
        const char* text;
        const char* expected_json;
    } cases[] = {
        {"  {\"k\" : [1, -2, 3.0e1, \"s\\u0041\"]}   trailing words", "{\"k\": [1, -2, 30, \"su0041\"]}"},
        {"01", "1"},
        {"-", "0"},
        {"-12", "-12"},
        {"1e", "1"},
        {"1.5e3", "1500"},
        {"-.5", "-0.5"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"99999999999999999999", "9223372036854775807"},
        {"[1 2]", "[1, 2]"},
        {"[1,", "[1]"},
        {"[1, ", "[1]"},
        {"{\"a\":1,", "{\"a\": 1}"},
        {"{", "{}"},
        {"[", "[]"},
        {"[]", "[]"},
        {" [ ] ", "[]"},
        {"{}", "{}"},
        {"{\"a\"", "{\"a\": null}"},
        {"{1:2}", "{\"null\": 2}"},
        {"[x]", "[null]"},
        {"[1,x]", "[1, null]"},
        {"{x}", "{\"null\": null}"},
        {"[[1,[2]],{\"a\":{}}]", "[[1, [2]], {\"a\": {}}]"},
        {"{\"a\":1,\"a\":2}", "{\"a\": 2}"},
        {"truex", "true"},
        {"false", "false"},
        {"null", "null"},
        {"nul", "null"},
        {"tru", "null"},
        {"", "null"},
        {"   ", "null"},
        {"x", "null"},
        {"\"ab", "\"ab\""},
        {"\"a\\\"b\"", "\"a\\\"b\""},
        {"\"\\/\\n\\r\\t\\\\\\q\"", "\"/\\n\\r\\t\\\\q\""},
        {"\"ends with a backslash\\", "\"ends with a backslash\\\\\""},
        {"{\"a\\nb\": 1}", "{\"a\\nb\": 1}"},
        {"[\"\xe4\xb8\xad\x01\"]", "[\"\xe4\xb8\xad\x01\"]"},
    };
    for (const Case& c : cases) {
        // Checked by writing the value back, so the expected column shows the writer's form: 3.0e1
        // appears as 30. That hides whether a number was read as int or float, which the
        // NumberTypes test covers.
        Ref v = parse(c.text);
        EXPECT_EQ(json_of(v), c.expected_json) << c.text;
    }
}

TEST(JsonReader, NumberTypes) {
    // A decimal point or an exponent letter makes the number a float, even when no digits follow,
    // as in 1e. Without either it is an int, so -0 loses its sign.
    struct Case {
        const char* text;
        uint32_t type;
    } cases[] = {{"1", VT_INT},    {"-0", VT_INT},      {"01", VT_INT},    {"1.0", VT_FLOAT},
                 {"1e", VT_FLOAT}, {"3.0e1", VT_FLOAT}, {"2E2", VT_FLOAT}, {"-", VT_INT}};
    for (const Case& c : cases) EXPECT_EQ(parse(c.text).get()->type, c.type) << c.text;
}

TEST(JsonReader, LongStringsAndEscapesAcrossBlocks) {
    std::string raw, encoded;
    for (int i = 0; i < 3000; ++i) {
        // Four of the eight characters need an escape, so each cycle takes 12 bytes when encoded
        // and the escape pairs fall at changing offsets within 16-byte blocks. The whole text is
        // 3000 + 1500 + 2 = 4502 bytes.
        const char c = "ab\"\\\n\tx%"[i % 8];
        raw += c;
    }
    encoded = reference_quote(raw);
    Ref v = parse(encoded);
    ASSERT_TRUE(value_is_string(v));
    EXPECT_EQ(std::string(v.get()->payload.s), raw);
    EXPECT_EQ(json_of(v), encoded);
}

TEST(JsonReader, NonStringsReadNull) {
    // value_null() returns one shared Value, so comparing pointers is enough.
    EXPECT_EQ(json_parse(nullptr), value_null());
    EXPECT_EQ(json_parse(Ref(value_int(5))), value_null());
    EXPECT_EQ(json_parse(value_null()), value_null());
    EXPECT_EQ(json_parse(Ref(list_new())), value_null());
}

TEST(JsonReader, OwnershipAndNoLeaks) {
    // The count is compared with this starting value only after the inner block has closed,
    // because the Refs inside keep Values alive until then.
    const int64_t base = runtime_live_values();
    {
        Ref v = parse(
            "{\"items\": [{\"pathEncoded\": \"%2Fhome%2Fa%20long%20enough%20path\"}, "
            "{\"pathEncoded\": \"x\"}], \"total\": 123456, \"f\": 1.5, \"k\": \"v\", "
            "\"k\": \"replaced value that is long\", \"ok\": true}");
        ASSERT_TRUE(value_is_dict(v));
        EXPECT_EQ(refcount(v), 1);
        Ref items(dict_get_or(v, str("items"), nullptr));
        ASSERT_TRUE(value_is_list(items));
        EXPECT_EQ(refcount(items), 2);  // the dict's and ours
        EXPECT_EQ(items.get()->payload.list->count, 2);
        Ref first(value_index_get_at(items, 0));
        Ref path(dict_get_or(first, str("pathEncoded"), nullptr));
        EXPECT_EQ(display_of(path), "%2Fhome%2Fa%20long%20enough%20path");
        EXPECT_EQ(display_of(Ref(dict_get_or(v, str("k"), nullptr))), "replaced value that is long");
        EXPECT_GT(runtime_live_values(), base);
    }
    EXPECT_EQ(runtime_live_values(), base);
}

TEST(JsonReader, RoundTripOfTheWritersOutput) {
    Ref d(dict_new());
    dict_set(d, str("ok"), value_bool(true));
    dict_set(d, str("message"), str("tab\there \"quoted\" back\\slash\nline"));
    Ref items(list_new());
    for (int i = 0; i < 50; ++i) {
        Ref item(dict_new());
        dict_set(item, str("pathEncoded"), str("%2Fhome%2Fuser%2FDesktop%2Ffile" + std::to_string(i)));
        dict_set(item, str("n"), num(i * 1000003));
        // A quarter is exact in binary and the numbers are short, so 15 digits lose nothing.
        // Comparing whole texts also requires the keys to come out in the same order both times.
        dict_set(item, str("f"), flt(i + 0.25));
        value_release(list_append(items, item));
    }
    dict_set(d, str("items"), items);
    const std::string text = json_of(d);
    Ref back = parse(text);
    EXPECT_EQ(json_of(back), text);
}

namespace {

// Carries the text to the thread and the result back. result is a bare pointer that holds one
// reference, which parse_on_small_stack takes over after the join.
struct DeepRun {
    std::string text;
    Value* result = nullptr;
};

void* parse_on_thread(void* arg) {
    auto* run = static_cast<DeepRun*>(arg);
    Ref s = str(run->text);
    run->result = json_parse(s);
    return nullptr;
}

// Parses on a thread with a 64 KiB stack, the size of a coroutine's stack.
Ref parse_on_small_stack(const std::string& text) {
    DeepRun run{text, nullptr};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, parse_on_thread, &run), 0);
    // Joining first is required: run lives in this function's frame and the thread writes to it,
    // so result may only be read once the thread has ended.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return Ref(run.result);
}

// Levels of nesting along the first item of each list / first value of
// each dict.
int depth_of(Value* v) {
    // Walks in a loop, so measuring a deep value uses no extra stack. An empty list still counts
    // as a level: [] gives 1, [[]] gives 2, a plain number 0.
    int depth = 0;
    while (v && (v->type == VT_LIST || v->type == VT_DICT)) {
        ++depth;
        if (v->type == VT_LIST) {
            const ListData* l = v->payload.list;
            v = l->count ? l->items[0] : nullptr;
        } else {
            Value* first = nullptr;
            // The callback cannot stop the walk, so it keeps the first value it sees and ignores
            // the rest.
            dict_for_each_slot(v->payload.dict, [&](DictSlot& s) {
                if (!first) first = s.value;
            });
            v = first;
        }
    }
    return depth;
}

}  // namespace

TEST(JsonReader, NestingIsBoundedAndNeverOverflowsASmallStack) {
    const int64_t base = runtime_live_values();
    {
        // 256 levels are read in full.
        const std::string ok = std::string(256, '[') + "7" + std::string(256, ']');
        Ref v = parse_on_small_stack(ok);
        EXPECT_EQ(depth_of(v), 256);
        EXPECT_EQ(json_of(v), ok);

        // One more: the 257th level reads as null without being entered, so
        // the 256th list ends with that null; the 255th list then goes on
        // and reads the rest, now at level 256, as its second item.
        Ref w = parse_on_small_stack(std::string(257, '[') + "7" + std::string(257, ']'));
        EXPECT_EQ(depth_of(w), 256);
        EXPECT_EQ(json_of(w), std::string(254, '[') + "[[null], [7]]" + std::string(254, ']'));

        // Nothing is closed here, so the reader meets the end of the text at its deepest level and
        // must still return the 256 levels it has entered.
        Ref lists = parse_on_small_stack(std::string(100000, '['));
        ASSERT_TRUE(value_is_list(lists));
        EXPECT_EQ(depth_of(lists), 256);

        std::string dicts;
        for (int i = 0; i < 100000; ++i) dicts += "{\"a\":";
        Ref d = parse_on_small_stack(dicts);
        ASSERT_TRUE(value_is_dict(d));
        EXPECT_EQ(depth_of(d), 256);

        std::string mixed;
        // Each round opens a list and a dict. A result of 256 means both kinds share one limit,
        // reached after 128 rounds; separate limits would let the nesting go to 512.
        for (int i = 0; i < 3000; ++i) mixed += "[{\"k\": ";
        Ref m = parse_on_small_stack(mixed);
        EXPECT_EQ(depth_of(m), 256);
    }
    EXPECT_EQ(runtime_live_values(), base);
}
