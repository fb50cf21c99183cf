// String construction, concatenation and growth, display text, conversions
// and the string builtins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "runtime/internal.h"
#include "runtime/runtime.h"
#include "tests/runtime/value_text.h"

namespace {

// Loads the atomic count as a snapshot, so comparing it with an exact number is meaningful while
// no other thread retains or releases the same value.
int32_t count_of(Value* v) { return v->refcount.load(); }

// Reads as many bytes as text_length_of reports, for both text kinds. A null or non-string value
// is recorded as a failure, and the marker text is returned so that the test can go on without
// touching a payload of the wrong kind.
std::string text(Value* v) {
    EXPECT_NE(v, nullptr);
    if (!v || v->type != VT_STRING) return "<not a string>";
    return std::string(v->payload.s, text_length_of(v));
}

// Text of a result, which is released.
std::string take_text(Value* v) {
    // The bytes belong to the value, so they are copied out before the release that may free them.
    std::string t = text(v);
    value_release(v);
    return t;
}

// Accepts a null Value too, which displays as "null". The C string from value_to_cstr belongs to
// the caller, so it is copied and then freed here.
std::string display(Value* v) {
    char* c = value_to_cstr(v);
    std::string out(c);
    std::free(c);
    return out;
}

// A string Value that only the caller holds and that can grow in place.
Value* growable(const char* t) { return value_string(t); }

// A string Value whose text is plain (no header).
Value* plain(const char* t) { return value_string_adopt(rt_strndup(t, std::strlen(t))); }

// Takes over the caller's reference to each item, which lets tests write list_of({value_int(1),
// ...}) without naming and releasing the items. The returned list is the caller's to release.
Value* list_of(std::initializer_list<Value*> owned_items) {
    Value* l = list_new();
    for (Value* item : owned_items) {
        // list_append hands back a reference that is dropped at once, and the next line gives up
        // the caller's own. What remains is the reference held by the list, so releasing the list
        // is enough to destroy a counted item.
        value_release(list_append(l, item));
        value_release(item);
    }
    return l;
}

using Strings = tarv_test::NoLeakedValues;

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

TEST_F(Strings, LongerTextsAreHeaderBackedWithAtLeast32Bytes) {
    struct Case {
        std::string t;
        uint64_t capacity;
    };
    // Nine bytes is the shortest length that value_string no longer interns. Lengths 9 and 32 both
    // get the 32-byte minimum, while 40 bytes get a capacity of exactly 40, with no spare room.
    const Case cases[] = {{"123456789", 32}, {std::string(32, 'x'), 32}, {std::string(40, 'y'), 40}};
    for (const Case& c : cases) {
        Value* v = value_string(c.t.c_str());
        ASSERT_EQ(v->text_kind, TEXT_HEADER_BACKED);
        const StringHeader* h = text_header(v->payload.s);
        EXPECT_EQ(count_of(v), 1);
        EXPECT_EQ(h->capacity, c.capacity);
        EXPECT_EQ(h->length, c.t.size());
        // value_string stores the hash at creation. Concatenation results clear this flag instead,
        // as the growth tests below check.
        EXPECT_EQ(h->hash_known, 1);
        EXPECT_EQ(h->hash, fnv1a(c.t.data(), c.t.size()));
        EXPECT_EQ(string_length(v), c.t.size());
        EXPECT_EQ(text(v), c.t);
        value_release(v);
    }
}

TEST_F(Strings, TextBlockWithoutSourceHasNoHash) {
    // A hash of 1234 is passed along, but with a null source the header must still report none as
    // known. The block has room for 10 bytes and already holds a terminated text of length 0.
    char* t = text_block_alloc(nullptr, 0, 10, 1234, true);
    const StringHeader* h = text_header(t);
    EXPECT_EQ(h->magic, kStringMagic);
    EXPECT_EQ(h->capacity, 10u);
    EXPECT_EQ(h->length, 0u);
    EXPECT_EQ(h->hash_known, 0);
    EXPECT_EQ(t[0], '\0');
    // text_block_alloc returns the address of the text, which lies behind the header. The
    // allocation starts at the header, so that is the pointer to free.
    std::free(text_header(t));

    char* s = text_block_alloc("abcd", 4, 4, 99, true);
    EXPECT_EQ(text_header(s)->hash, 99u);  // a supplied hash is kept as given
    EXPECT_EQ(text_header(s)->hash_known, 1);
    EXPECT_STREQ(s, "abcd");
    std::free(text_header(s));
}

TEST_F(Strings, LengthOfNonStringsIsZero) {
    EXPECT_EQ(string_length(nullptr), 0u);
    EXPECT_EQ(string_length(value_int(5)), 0u);
    // Plain text has no header to read a length from, so this exercises the other way of finding
    // it: "plain bytes" is 11 bytes.
    Value* p = plain("plain bytes");
    EXPECT_EQ(string_length(p), 11u);
    value_release(p);
}

// ---------------------------------------------------------------------------
// Concatenation
// ---------------------------------------------------------------------------

TEST_F(Strings, EmptyOperandReturnsTheOtherStringItself) {
    // Two forms of the empty text are tried: the interned one, which has a header, and a
    // separately allocated plain one. The shortcut has to recognise both.
    Value* e = value_string("");
    Value* plain_empty = plain("");
    Value* s = value_string("some text longer than 8");
    for (Value* empty : {e, plain_empty}) {
        Value* r1 = string_concat(empty, s);
        EXPECT_EQ(r1, s);
        // The result is s itself with one more reference, so the caller releases it just like a
        // newly made string. That release brings the count back to 1 for the next check.
        EXPECT_EQ(count_of(s), 2);
        value_release(r1);
        Value* r2 = string_concat(s, empty);
        EXPECT_EQ(r2, s);
        EXPECT_EQ(count_of(s), 2);
        value_release(r2);
    }
    // A non-string beside the empty text becomes its display text.
    EXPECT_EQ(take_text(string_concat(e, value_int(42))), "42");
    EXPECT_EQ(take_text(string_concat(value_null(), e)), "null");
    value_release(s);
    // e is not released here because the interned empty text is immortal; plain_empty is an
    // ordinary counted value and would leak.
    value_release(plain_empty);
}

TEST_F(Strings, SharedLeftOperandIsNeverChanged) {
    Value* v = growable("ab but longer than eight");
    value_retain(v);  // the caller's own retain before the call
    // The count is 2 at this point, so extending the block would change a text that another holder
    // can see. The 25-byte result would fit the 32-byte capacity, which shows that sharing, not
    // lack of room, forces the new Value.
    Value* r = string_concat(v, value_string("c"));
    EXPECT_NE(r, v);
    EXPECT_EQ(text(r), "ab but longer than eightc");
    EXPECT_EQ(text(v), "ab but longer than eight");
    EXPECT_EQ(count_of(r), 1);
    value_release(r);
    // Two releases, one for the creation and one for the extra retain.
    value_release(v);
    value_release(v);
}

TEST_F(Strings, ShortResultsAreInterned) {
    Value* ab = value_string("ab");
    Value* cd = value_string("cd");
    Value* r1 = string_concat(ab, cd);
    Value* r2 = string_concat(ab, cd);
    EXPECT_EQ(r1, r2);
    // The concatenated text and a directly built one end in the same table entry, so pointer
    // comparison works between them. None of these values needs a release.
    EXPECT_EQ(r1, value_string("abcd"));
    EXPECT_EQ(count_of(r1), kImmortalRefcount);
    EXPECT_EQ(text(r1), "abcd");
    // Up to 12 bytes, also from non-string operands.
    Value* n = value_int(123456);
    // Six letters and six digits make exactly 12 bytes, the longest concatenation result that is
    // interned. n lies outside the small-integer cache, so it is released below, while r3 is
    // immortal.
    Value* r3 = string_concat(value_string("abcdef"), n);
    EXPECT_EQ(count_of(r3), kImmortalRefcount);
    EXPECT_EQ(text(r3), "abcdef123456");
    value_release(n);
}

TEST_F(Strings, NonStringOperandsUseDisplayText) {
    // The list displays its string item without quotes, giving "[1, x]" inside the result.
    Value* l = list_of({value_int(1), value_string("x")});
    Value* f = value_float(2.5);
    EXPECT_EQ(take_text(string_concat(value_string("list: "), l)), "list: [1, x]");
    // At 13 bytes this text is too long to be interned, so it is named and released, unlike the
    // 6-byte "list: " above.
    Value* tail = value_string(" is the value");
    EXPECT_EQ(take_text(string_concat(f, tail)), "2.5 is the value");
    value_release(tail);
    value_release(l);
    value_release(f);
}

TEST_F(Strings, GrowsInPlaceWithinItsCapacity) {
    Value* a = growable("0123456789abc");  // 13 bytes, capacity 32
    char* before = a->payload.s;
    // 13 + 4 = 17 bytes fit into the capacity of 32 and a has a single holder, so the bytes are
    // written behind the existing text.
    Value* r = string_concat(a, value_string("defg"));
    ASSERT_EQ(r, a);
    // In-place growth returns the left operand with an added reference. The caller then releases
    // the result and the operand separately, the same as when a new Value comes back.
    EXPECT_EQ(count_of(a), 2);
    value_release(r);
    EXPECT_EQ(a->payload.s, before);
    const StringHeader* h = text_header(a->payload.s);
    EXPECT_EQ(h->length, 17u);
    EXPECT_EQ(h->capacity, 32u);
    // The hash stored at creation covered the first 13 bytes. It no longer matches the text, so it
    // must be marked unknown rather than left to mislead a lookup.
    EXPECT_EQ(h->hash_known, 0);
    EXPECT_EQ(text(a), "0123456789abcdefg");
    value_release(a);
}

TEST_F(Strings, GrowthBeyondCapacityFollowsTheSteps) {
    struct Case {
        size_t extra;       // bytes appended to a 20-byte string of capacity 32
        uint64_t capacity;  // capacity afterwards
    };
    // Lengths afterwards are 32, 33, 63, 64 and 120. The first still fits. The others match the
    // larger of 128 and twice the new length: 33 gives 66 and is raised to 128, 64 gives exactly
    // 128, and 120 gives 240.
    const Case cases[] = {{12, 32}, {13, 128}, {43, 128}, {44, 128}, {100, 240}};
    for (const Case& c : cases) {
        Value* a = growable("01234567890123456789");
        Value* b = value_string(std::string(c.extra, 'z').c_str());
        Value* r = string_concat(a, b);
        // The Value keeps its identity even when its text outgrows the block, so a holder of the
        // Value pointer stays valid, but a saved payload.s pointer may not.
        ASSERT_EQ(r, a) << c.extra;
        value_release(r);
        const StringHeader* h = text_header(a->payload.s);
        EXPECT_EQ(h->capacity, c.capacity) << c.extra;
        EXPECT_EQ(h->length, 20 + c.extra);
        EXPECT_EQ(text(a), "01234567890123456789" + std::string(c.extra, 'z'));
        value_release(a);
        value_release(b);
    }
}

TEST_F(Strings, AppendingAStringToItselfInPlace) {
    for (size_t n : {10u, 40u}) {  // within capacity, and past it (the block moves)
        const std::string t(n, 'q');
        Value* a = growable(t.c_str());
        // Both operands are one Value with a count of 1, so it qualifies for growth while its own
        // bytes are the source. With 10 bytes the result of 20 fits into 32. With 40 the capacity
        // is 40 and 80 are needed, so the source must still be readable after the block moves.
        Value* r = string_concat(a, a);
        ASSERT_EQ(r, a);
        value_release(r);
        EXPECT_EQ(text(a), t + t);
        value_release(a);
    }
}

TEST_F(Strings, NewResultCapacityTable) {
    struct Case {
        size_t total;
        uint64_t capacity;
    };
    // The rows sit on both sides of each step. They agree with 64 below 16 bytes, 128 below 64,
    // double the length below 256, one and a half times below 4096, and 2048 extra from there on.
    // For example 255 gives 510, 256 gives 384, 4095 gives 6142 (rounded down) and 10000 gives
    // 12048. The table starts at 13 because shorter results are interned.
    const Case cases[] = {{13, 64},   {15, 64},   {16, 128},    {63, 128},    {64, 128},
                          {255, 510}, {256, 384}, {4095, 6142}, {4096, 6144}, {10000, 12048}};
    for (const Case& c : cases) {
        // A plain left operand never grows in place.
        Value* left = plain("L");
        // The left operand supplies one byte, so the right one is a byte short of the wanted
        // total.
        Value* right = value_string(std::string(c.total - 1, 'r').c_str());
        Value* r = string_concat(left, right);
        ASSERT_NE(r, left);
        ASSERT_EQ(r->text_kind, TEXT_HEADER_BACKED);
        const StringHeader* h = text_header(r->payload.s);
        EXPECT_EQ(h->capacity, c.capacity) << c.total;
        EXPECT_EQ(h->length, c.total);
        EXPECT_EQ(h->hash_known, 0);
        EXPECT_EQ(count_of(r), 1);
        EXPECT_EQ(text(r), "L" + std::string(c.total - 1, 'r'));
        value_release(r);
        value_release(left);
        value_release(right);
    }
}

TEST_F(Strings, ChainOfTemporariesKeepsGrowingOneValue) {
    // a + b + c + ...: each intermediate result is only held by the
    // expression, so every step extends the same Value.
    Value* acc = value_string("start of the chain: x");
    // Kept for comparing addresses at the end; it holds no reference of its own.
    Value* first = acc;
    std::string expect = "start of the chain: x";
    Value* piece = value_string("0123456789");
    for (int i = 0; i < 1000; ++i) {
        Value* next = string_concat(acc, piece);
        // After the call next and acc are the same Value with a count of 2. This release brings it
        // back to 1, which the following step needs to extend in place; with a count of 2 it would
        // have to build a new Value.
        value_release(acc);
        acc = next;
        expect += "0123456789";
    }
    // 21 + 1000 * 10 = 10021 bytes were reached through several capacity steps, all in the one
    // Value.
    EXPECT_EQ(acc, first);
    EXPECT_EQ(text(acc), expect);
    value_release(acc);
    value_release(piece);
}

// ---------------------------------------------------------------------------
// Display text and conversions
// ---------------------------------------------------------------------------

Value* thunk_for_display(Value**, int32_t) { return value_null(); }

TEST_F(Strings, DisplayTextOfEveryKind) {
    Value* l = list_of({value_int(1), value_float(2.5), value_bool(true), value_string("x"), value_null()});
    Value* d = dict_new();
    Value* k = value_string("k");
    Value* v = value_string("v");
    dict_set(d, k, v);
    Value* fn = value_function(thunk_for_display);
    // These three records get no payload data, so showing and releasing them has to work with just
    // the type and the record.
    Value* obj = value_alloc(VT_OBJECT);
    Value* cls = value_alloc(VT_CLASS);
    Value* clo = value_alloc(VT_CLOSURE);
    char fn_text[64];
    // How %p prints is up to the platform, so the expected text is built with the same format
    // instead of being written out. For a function the address is that of the C function; for an
    // object, below, it is that of the Value record.
    std::snprintf(fn_text, sizeof fn_text, "<function at %p>", reinterpret_cast<void*>(thunk_for_display));
    char obj_text[64];
    std::snprintf(obj_text, sizeof obj_text, "<object at %p>", static_cast<void*>(obj));
    Value* neg = value_int(-1);
    Value* big = value_int(100000);
    Value* max = value_int(99999);
    Value* tenth = value_float(0.1);
    Value* huge = value_float(1e20);
    Value* whole = value_float(3.0);
    // Both inner containers are handed over to the outer list, so releasing nested is enough to
    // destroy all three.
    Value* nested = list_of({list_of({}), dict_new()});

    struct Case {
        Value* v;
        std::string shown;
    };
    // Strings are shown bare, also inside lists and as dict values, while dict keys are quoted.
    // Floats drop a needless fraction, so 3.0 reads like the integer 3. Classes and closures share
    // one fallback text.
    const Case cases[] = {
        {nullptr, "null"},
        {value_null(), "null"},
        {value_int(0), "0"},
        {max, "99999"},
        {big, "100000"},
        {neg, "-1"},
        {tenth, "0.1"},
        {huge, "1e+20"},
        {whole, "3"},
        {value_bool(false), "false"},
        {l, "[1, 2.5, true, x, null]"},
        {d, "{\"k\": v}"},
        {fn, fn_text},
        {obj, obj_text},
        {cls, "<unknown>"},
        {clo, "<unknown>"},
        {nested, "[[], {}]"},
    };
    for (const Case& c : cases) EXPECT_EQ(display(c.v), c.shown);

    // k and v are still the test's own references, separate from what the dict holds, and are
    // released along with the rest.
    for (Value* x : {l, d, k, v, fn, obj, cls, clo, neg, big, max, tenth, huge, whole, nested}) {
        value_release(x);
    }
}

TEST_F(Strings, DecimalStringsOfSmallIntegersAreCached) {
    // 99999 is the largest integer with a cached string; 100000 and -1 in the loop below lie just
    // outside the range. The integer itself is not cached, so n has to be released even though its
    // string does not.
    Value* n = value_int(99999);
    Value* a = value_to_string(n);
    Value* b = value_to_string(n);
    EXPECT_EQ(a, b);
    EXPECT_EQ(count_of(a), kImmortalRefcount);
    EXPECT_EQ(text(a), "99999");
    ASSERT_EQ(a->text_kind, TEXT_HEADER_BACKED);
    // The cached text has a block of exactly its five digits, without the 32-byte minimum that
    // value_string applies.
    EXPECT_EQ(text_header(a->payload.s)->capacity, 5u);
    value_release(n);

    for (int64_t x : {int64_t{100000}, int64_t{-1}}) {
        Value* v = value_int(x);
        Value* s1 = value_to_string(v);
        Value* s2 = value_to_string(v);
        // Outside the cached range each call builds a new string with one owner, so both results
        // are released.
        EXPECT_NE(s1, s2);
        EXPECT_EQ(count_of(s1), 1);
        EXPECT_EQ(text(s1), std::to_string(x));
        value_release(s1);
        value_release(s2);
        value_release(v);
    }
    // A string argument gives a new copy.
    Value* s = value_string("copy me, please");
    Value* c = value_to_string(s);
    // The argument has 15 bytes and is not interned, so a shared pointer here would mean that the
    // string was returned instead of copied.
    EXPECT_NE(c, s);
    EXPECT_EQ(text(c), "copy me, please");
    value_release(c);
    value_release(s);
}

TEST_F(Strings, DecimalCacheGivesOneValuePerIntegerAcrossThreads) {
    constexpr int kThreads = 4;
    // Sized before the threads start, so the storage does not move, and thread t writes to
    // elements t * 50 to t * 50 + 49. As no two threads share an element, no lock is needed.
    std::vector<Value*> seen(kThreads * 50);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < 50; ++i) {
                // No other test in this file converts 70000 to 70049, so the threads can race to
                // create these entries. Each thread makes its own integer and may release it at
                // once, because the cached string does not depend on it.
                Value* n = value_int(70000 + i);
                seen[t * 50 + i] = value_to_string(n);
                value_release(n);
            }
        });
    }
    // Joining first makes the threads' writes visible before the comparison reads them.
    for (auto& th : threads) th.join();
    for (int i = 0; i < 50; ++i) {
        // Row 0 belongs to the first thread, and the others must have received the same pointers.
        // A race that created two strings for one integer would show up here.
        for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t * 50 + i], seen[i]);
        EXPECT_EQ(text(seen[i]), std::to_string(70000 + i));
    }
}

TEST_F(Strings, NumericConversions) {
    Value* nan = value_float(std::nan(""));
    // Despite its name this is a finite number, 1e300. It is far beyond the integer range, so the
    // integer conversion is expected to stop at INT64_MAX.
    Value* inf = value_float(1e300);
    Value* neg = value_float(-2.7);
    Value* s1 = value_string("42abc");
    Value* s2 = value_string(" -7");
    Value* s3 = value_string("2.5e1");
    Value* s4 = value_string("x");
    Value* big = value_int(1LL << 40);
    Value* l = list_new();
    struct Case {
        Value* v;
        int64_t i;
        double d;
    };
    // Floats are cut toward zero, so -2.7 gives -2. Strings are read as far as they form a number:
    // "42abc" gives 42 and leading blanks are skipped. The two conversions parse separately:
    // "2.5e1" stops at the point and gives 2 as an integer, but gives 25 as a double. Values with
    // no number in them give 0.
    const Case cases[] = {
        {big, 1LL << 40, 1099511627776.0},
        {neg, -2, -2.7},
        {value_bool(true), 1, 1.0},
        {value_bool(false), 0, 0.0},
        {s1, 42, 42.0},
        {s2, -7, -7.0},
        {s3, 2, 25.0},
        {s4, 0, 0.0},
        {nullptr, 0, 0.0},
        {value_null(), 0, 0.0},
        {l, 0, 0.0},
        {inf, INT64_MAX, 1e300},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_as_i64(c.v), c.i) << display(c.v);
        EXPECT_EQ(value_as_double(c.v), c.d) << display(c.v);
        // value_to_int must agree with value_as_i64 but returns a Value, which may be newly
        // allocated and so is released.
        Value* as_int = value_to_int(c.v);
        EXPECT_EQ(as_int->type, VT_INT);
        EXPECT_EQ(as_int->payload.i, c.i);
        value_release(as_int);
    }
    // NaN is kept out of the table because it compares unequal to itself, so EXPECT_EQ on the
    // double could not succeed.
    EXPECT_EQ(value_as_i64(nan), 0);
    EXPECT_TRUE(std::isnan(value_as_double(nan)));
    for (Value* x : {nan, inf, neg, s1, s2, s3, s4, big, l}) value_release(x);
}

TEST_F(Strings, TypeNames) {
    Value* f = value_float(1);
    Value* s = value_string("s");
    Value* l = list_new();
    Value* d = dict_new();
    Value* fn = value_function(thunk_for_display);
    Value* obj = value_alloc(VT_OBJECT);
    Value* cls = value_alloc(VT_CLASS);
    Value* clo = value_alloc(VT_CLOSURE);
    // A stack record with a type outside the known kinds. Its immortal count keeps a stray retain
    // or release from trying to destroy storage that was not allocated on the heap.
    Value odd{99, kImmortalRefcount, {.raw = 0}, 0};
    struct Case {
        Value* v;
        const char* name;
    };
    // Here a class has a name of its own, although its display text is the general fallback. A
    // closure falls back in both.
    const Case cases[] = {{nullptr, "null"},          {value_null(), "null"}, {value_int(1), "int"}, {f, "float"},
                          {value_bool(true), "bool"}, {s, "string"},          {l, "list"},           {d, "dict"},
                          {fn, "function"},           {obj, "object"},        {cls, "class"},        {clo, "unknown"},
                          {&odd, "unknown"}};
    for (const Case& c : cases) EXPECT_EQ(take_text(value_type_name(c.v)), c.name);
    for (Value* x : {f, s, l, d, fn, obj, cls, clo}) value_release(x);
}

TEST_F(Strings, Lengths) {
    Value* s = value_string("hello, world");
    Value* p = plain("plain");
    Value* l = list_of({value_int(1), value_int(2), value_int(3)});
    Value* d = dict_new();
    // Setting "a" a second time replaces its entry, so three calls leave two entries. The
    // one-letter keys are interned and need no release.
    for (const char* key : {"a", "b", "a"}) {
        Value* k = value_string(key);
        dict_set(d, k, value_null());
    }
    // A header-backed text with a NUL inside counts up to the NUL.
    Value* nul = value_string_n("ab\0cdefghij", 11);
    struct Case {
        Value* v;
        int64_t len;
    };
    // Strings count bytes, lists count items and dicts count entries; an integer or null has
    // length 0 instead of being an error.
    const Case cases[] = {
        {s, 12}, {p, 5}, {l, 3}, {d, 2}, {nul, 2}, {value_int(5), 0}, {nullptr, 0}, {value_string(""), 0}};
    for (const Case& c : cases) {
        Value* n = value_len(c.v);
        EXPECT_EQ(n->payload.i, c.len) << display(c.v);
        value_release(n);
    }
    for (Value* x : {s, p, l, d, nul}) value_release(x);
}

// ---------------------------------------------------------------------------
// Builtins
// ---------------------------------------------------------------------------

std::vector<std::string> pieces(Value* list) {
    std::vector<std::string> out;
    EXPECT_EQ(list->type, VT_LIST);
    // Items are borrowed from the list, so they are copied without a release. The caller still
    // owns the list and releases it afterwards.
    for (int32_t i = 0; i < list->payload.list->count; ++i) out.push_back(text(list->payload.list->items[i]));
    return out;
}

TEST_F(Strings, LowerAndUpperChangeOnlyAsciiLetters) {
    // \xC3\x84 is one non-ASCII letter in UTF-8. Both of its bytes must pass through unchanged,
    // since altering one of them would break the sequence.
    Value* s = value_string("Hello, WORLD \xC3\x84 z9");
    EXPECT_EQ(take_text(string_lower(s)), "hello, world \xC3\x84 z9");
    EXPECT_EQ(take_text(string_upper(s)), "HELLO, WORLD \xC3\x84 Z9");
    Value* l = list_new();
    EXPECT_EQ(take_text(string_lower(l)), "");
    EXPECT_EQ(take_text(string_upper(nullptr)), "");
    Value* r = string_lower(s);
    // The result is a separately owned plain text, not an interned one, so equal results must be
    // compared by content.
    EXPECT_EQ(r->text_kind, TEXT_PLAIN);
    EXPECT_EQ(count_of(r), 1);
    value_release(r);
    value_release(s);
    value_release(l);
}

TEST_F(Strings, Replace) {
    struct Case {
        const char *s, *old_text, *new_text, *out;
    };
    // Matches are taken from left to right and do not overlap: in "aaa" the first two letters
    // become "x" and the last one is left, giving "xa". The replaced text is not searched again.
    const Case cases[] = {
        {"aaa", "aa", "x", "xa"}, {"a.b.c", ".", "--", "a--b--c"}, {"abc", "z", "y", "abc"},
        {"abc", "", "y", "abc"},  {"abcabc", "abc", "", ""},       {"C:\\x\\y", "\\", "/", "C:/x/y"},
    };
    for (const Case& c : cases) {
        Value* s = value_string(c.s);
        Value* o = value_string(c.old_text);
        Value* n = value_string(c.new_text);
        EXPECT_EQ(take_text(string_replace(s, o, n)), c.out) << c.s << " " << c.old_text;
        value_release(s);
        value_release(o);
        value_release(n);
    }
    Value* s = value_string("abc");
    Value* i = value_int(1);
    // A wrong type in any of the three positions is checked in turn. Integers are not turned into
    // text here, unlike in concatenation.
    EXPECT_EQ(take_text(string_replace(s, i, s)), "");
    EXPECT_EQ(take_text(string_replace(i, s, s)), "");
    EXPECT_EQ(take_text(string_replace(s, s, nullptr)), "");
}

TEST_F(Strings, Split) {
    struct Case {
        const char *s, *sep;
        std::vector<std::string> out;
    };
    // Adjacent separators and separators at either end still delimit a piece, so ",a," gives
    // three. Matching runs from the left and takes whole separators: in "a---b" the first two
    // dashes are used and the third stays with the "b".
    const Case cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"", ",", {""}},
        {"", "", {}},
        {"ab", "", {"a", "b"}},
        {",a,", ",", {"", "a", ""}},
        {"a--b--", "--", {"a", "b", ""}},
        {"a---b", "--", {"a", "-b"}},
        {"no separator here", ";", {"no separator here"}},
        {"x", "longer than x", {"x"}},
    };
    for (const Case& c : cases) {
        Value* s = value_string(c.s);
        Value* sep = value_string(c.sep);
        Value* l = string_split(s, sep);
        EXPECT_EQ(count_of(l), 1);
        EXPECT_EQ(pieces(l), c.out) << "'" << c.s << "' by '" << c.sep << "'";
        value_release(l);
        value_release(s);
        value_release(sep);
    }
    Value* i = value_int(3);
    Value* comma = value_string(",");
    // Bad arguments produce a list without items, never a null pointer, so the result can be read
    // and released as usual.
    for (Value* l : {string_split(i, comma), string_split(comma, i), string_split(nullptr, nullptr)}) {
        EXPECT_TRUE(pieces(l).empty());
        value_release(l);
    }
}

TEST_F(Strings, SplitPiecesAreStoredByMode) {
    Value* s = value_string("short,a piece longer than eight");
    Value* comma = value_string(",");
    Value* l = string_split(s, comma);
    ASSERT_EQ(l->payload.list->count, 2);
    // Both pointers are borrowed from the list and are read before it is released, as the second
    // piece dies with it.
    Value* first = l->payload.list->items[0];
    Value* second = l->payload.list->items[1];
    EXPECT_EQ(first, value_string("short"));  // interned
    EXPECT_EQ(count_of(second), 1);
    ASSERT_EQ(second->text_kind, TEXT_HEADER_BACKED);
    // A split piece gets exactly its 25 bytes, without the 32-byte minimum of value_string, so
    // appending to it outgrows the block at once.
    EXPECT_EQ(text_header(second->payload.s)->capacity, 25u);
    EXPECT_EQ(text_header(second->payload.s)->length, 25u);
    value_release(l);

    Value* dashes = value_string("--");
    Value* t = value_string("ab--cd");
    // With a separator of more than one byte even two-letter pieces are separate values with a
    // count of 1. Code that takes pieces must therefore not rely on pointer equality for short
    // texts.
    Value* m = string_split(t, dashes);
    for (int32_t k = 0; k < m->payload.list->count; ++k) {
        EXPECT_EQ(count_of(m->payload.list->items[k]), 1);  // never interned
    }
    value_release(m);
    value_release(s);
    value_release(t);
}

TEST_F(Strings, Join) {
    Value* l = list_of({value_string("a"), value_int(2), value_null(), list_of({value_int(3)})});
    Value* sep = value_string(", ");
    Value* empty = list_new();
    Value* one = list_of({value_string("only")});
    EXPECT_EQ(take_text(string_join(l, sep)), "a, 2, null, [3]");
    // A separator that is not a string counts as no separator, so the display texts of the items
    // run together. The 1 is not converted to "1".
    EXPECT_EQ(take_text(string_join(l, value_int(1))), "a2null[3]");
    EXPECT_EQ(take_text(string_join(empty, sep)), "");
    EXPECT_EQ(take_text(string_join(one, sep)), "only");
    // A string is not accepted in place of the list and is not treated as a sequence of
    // characters.
    EXPECT_EQ(take_text(string_join(sep, sep)), "");
    EXPECT_EQ(take_text(string_join(nullptr, sep)), "");
    for (Value* x : {l, sep, empty, one}) value_release(x);
}

TEST_F(Strings, StartsWith) {
    struct Case {
        const char *s, *p;
        bool out;
    };
    const Case cases[] = {{"hello", "he", true},  {"hello", "", true},    {"hello", "hello", true},
                          {"he", "hello", false}, {"hello", "lo", false}, {"", "", true}};
    for (const Case& c : cases) {
        Value* s = value_string(c.s);
        Value* p = value_string(c.p);
        // The results are the shared boolean singletons, so pointers can be compared and nothing
        // is released.
        EXPECT_EQ(string_starts_with(s, p), value_bool(c.out)) << c.s << " " << c.p;
    }
    Value* s = value_string("1");
    // "1" and the integer 1 display alike, yet they do not match, because neither side is
    // converted.
    EXPECT_EQ(string_starts_with(s, value_int(1)), value_bool(false));
    EXPECT_EQ(string_starts_with(value_int(1), s), value_bool(false));
}

TEST_F(Strings, Substr) {
    Value* hello = value_string("hello");
    Value* two = value_string("2");
    Value* f = value_float(1.9);
    struct Case {
        Value *start, *count;
        const char* out;
    };
    // A count past the end is clipped, so start 3 with count 10 gives "lo". A negative start is
    // raised to 0 rather than counted from the end, and the count stays whole: -3 with 2 gives
    // "he". Arguments go through the integer conversion, so "2" works as 2, 1.9 as 1, true as 1
    // and null as 0.
    const Case cases[] = {
        {value_int(3), value_int(10), "lo"}, {value_int(5), value_int(1), ""},      {value_int(-3), value_int(2), "he"},
        {value_int(1), value_int(-1), ""},   {value_int(0), value_int(5), "hello"}, {two, value_int(2), "ll"},
        {f, value_bool(true), "e"},          {nullptr, value_int(2), "he"},
    };
    for (const Case& c : cases) EXPECT_EQ(take_text(string_substr(hello, c.start, c.count)), c.out);
    // Adding this count to start 1 would overflow int64_t, so the count has to be limited by the 4
    // bytes that remain.
    Value* far = value_int(INT64_MAX);
    EXPECT_EQ(take_text(string_substr(hello, value_int(1), far)), "ello");
    EXPECT_EQ(take_text(string_substr(value_int(1), value_int(0), value_int(1))), "");
    for (Value* x : {hello, two, f, far}) value_release(x);
}

TEST_F(Strings, Trim) {
    struct Case {
        const char *s, *out;
    };
    // Six ASCII blanks are stripped at both ends: space, tab, carriage return, newline, vertical
    // tab and form feed. Blanks inside the text stay, and so does the byte \xA0, which some
    // single-byte character sets use as a space.
    const Case cases[] = {{"  a b \t\r\n", "a b"},    {"\v\fx\v\f", "x"}, {" \t\n", ""}, {"", ""},
                          {"\xA0x\xA0", "\xA0x\xA0"}, {"none", "none"}};
    for (const Case& c : cases) {
        Value* s = value_string(c.s);
        EXPECT_EQ(take_text(string_trim(s)), c.out) << c.s;
        value_release(s);
    }
    EXPECT_EQ(take_text(string_trim(value_int(1))), "");
}

TEST_F(Strings, ByteCodes) {
    Value* l = list_new();
    Value* big = value_int(256);
    Value* f = value_float(66.6);
    Value* s = value_string("67");
    struct Case {
        Value* code;
        const char* out;
    };
    // The code goes through the integer conversion first: 66.6 becomes 66 and gives "B", the
    // string "67" gives "C" and true gives the byte 1. 256 and -1 lie just outside what a byte can
    // hold.
    const Case cases[] = {{value_int(65), "A"},
                          {big, ""},
                          {value_int(-1), ""},
                          {l, ""},
                          {nullptr, ""},
                          {value_int(0), ""},
                          {f, "B"},
                          {s, "C"},
                          {value_bool(true), "\x01"}};
    for (const Case& c : cases) EXPECT_EQ(take_text(char_from_code(c.code)), c.out);
    Value* high = value_int(200);
    Value* h = char_from_code(high);
    // One-byte texts are short enough to be interned, so h is not in the release list below.
    EXPECT_EQ(count_of(h), kImmortalRefcount);
    EXPECT_EQ(text(h), "\xC8");

    struct First {
        Value* s;
        int64_t code;
    };
    // The byte is read as unsigned, so \xC8 gives 200 and not -56. The string "67" gives the code
    // of its first digit, not the number 67, and an integer argument is not converted.
    const First firsts[] = {{h, 200}, {s, '6'}, {value_string(""), 0}, {value_int(65), 0}, {nullptr, 0}};
    for (const First& c : firsts) {
        Value* r = first_char_code(c.s);
        EXPECT_EQ(r->payload.i, c.code);
        value_release(r);
    }
    for (Value* x : {l, big, f, s, high}) value_release(x);
}

TEST_F(Strings, PathPieces) {
    struct Case {
        const char *s, *ext, *base;
    };
    // The extension starts after the last dot of the whole text, even if a slash follows: "a.b/c"
    // gives "b/c". A dot in first place starts no extension, as with ".bashrc". The base name
    // begins after the last slash or backslash, whichever comes later, so "C:/x\y.txt" gives
    // "y.txt".
    const Case cases[] = {
        {".bashrc", "", ".bashrc"},      {"a.b/c", "b/c", "c"},
        {"C:/x\\y.txt", "txt", "y.txt"}, {"/home/u/archive.tar.gz", "gz", "archive.tar.gz"},
        {"noext", "", "noext"},          {"dir/", "", ""},
        {"trailing.", "", "trailing."},  {"", "", ""},
    };
    for (const Case& c : cases) {
        Value* s = value_string(c.s);
        EXPECT_EQ(take_text(path_extension(s)), c.ext) << c.s;
        EXPECT_EQ(take_text(path_basename(s)), c.base) << c.s;
        value_release(s);
    }
    EXPECT_EQ(take_text(path_extension(value_int(1))), "");
    EXPECT_EQ(take_text(path_basename(nullptr)), "");
}

}  // namespace
