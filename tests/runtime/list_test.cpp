// Lists and indexing of lists, strings and dicts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runtime/internal.h"
#include "tests/runtime/value_text.h"

using namespace tarv_test;

TEST(List, CapacityStartsAt8AndDoubles) {
    Ref l(list_new());
    EXPECT_EQ(refcount(l), 1);
    EXPECT_EQ(l.get()->payload.list->capacity, 8);
    // Indexed by the item's position: the 9th append finds 8 slots full and doubles to 16, the
    // 17th doubles to 32.
    const int32_t expected_capacity[] = {8, 8, 8, 8, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 32};
    for (int i = 0; i < 17; ++i) {
        // Holding the result in a Ref drops the extra reference at the end of each round, which is
        // why the count is back at 1 after the loop.
        Ref same(list_append(l, num(i)));
        EXPECT_EQ(same.get(), l.get());
        EXPECT_EQ(l.get()->payload.list->count, i + 1);
        EXPECT_EQ(l.get()->payload.list->capacity, expected_capacity[i]) << "after item " << i + 1;
    }
    EXPECT_EQ(refcount(l), 1);  // the extra references were released
    EXPECT_EQ(display_of(l), "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]");
}

TEST(List, AppendRetainsItemAndListAndRefusesNonLists) {
    Ref item = str("an item long enough to live on the heap");
    Ref l(list_new());
    Value* back = list_append(l, item);
    EXPECT_EQ(back, l.get());
    EXPECT_EQ(refcount(l), 2);
    // One reference is the test's and one the list's: append retains the item and leaves the
    // caller's reference alone.
    EXPECT_EQ(refcount(item), 2);
    value_release(back);

    Ref d(dict_new());
    // A refused append must not retain the item, or the count checked below would be 3.
    EXPECT_EQ(list_append(d, item), value_null());
    EXPECT_EQ(list_append(nullptr, item), value_null());
    EXPECT_EQ(refcount(item), 2);
}

TEST(List, ReadingByIndex) {
    Ref l = list_of({num(10), num(20), num(30)});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Ref index;
        // None of the items is 0, so 0 is free to stand for an expected null.
        int64_t expected;  // 0: null
    } cases[] = {
        {"0", num(0), 10},
        {"2", num(2), 30},
        {"-1 is the last", num(-1), 30},
        {"-3 is the first", num(-3), 10},
        {"-4 is out", num(-4), 0},
        {"3 is out", num(3), 0},
        {"float truncates", flt(1.9), 20},
        {"negative float truncates toward zero", flt(-1.9), 30},
        {"NaN is nowhere", flt(nan), 0},
        {"huge float is nowhere", flt(1e300), 0},
        {"true is 1", Ref(value_bool(true)), 20},
        {"false is 0", Ref(value_bool(false)), 10},
        {"digits", str("2"), 30},
        {"digits then text", str("1abc"), 20},
        {"text is 0", str("abc"), 10},
        {"null is 0", Ref(value_null()), 10},
        {"list is 0", list_of({num(2)}), 10},
        {"missing index is 0", Ref(), 10},
    };
    for (Case& c : cases) {
        // The index is first turned into an integer, then a negative one has the count added: -1.9
        // truncates to -1 and reads item 2, while -4 becomes -1 and is out. Values without a
        // numeric reading count as 0 and so read the first item.
        Ref got(value_index_get(l, c.index));
        if (c.expected == 0) {
            EXPECT_EQ(got.get(), value_null()) << c.name;
        } else {
            EXPECT_EQ(value_as_i64(got), c.expected) << c.name;
        }
    }
    struct AtCase {
        int64_t index;
        int64_t expected;
    } at_cases[] = {{0, 10}, {-1, 30}, {-3, 10}, {-4, 0}, {3, 0}, {INT64_MIN, 0}, {INT64_MAX, 0}};
    // The range check has to use all 64 bits. Cut to 32 bits, INT64_MIN would become 0 and read
    // 10, and INT64_MAX would become -1 and read 30.
    for (const AtCase& c : at_cases) {
        Ref got(value_index_get_at(l, c.index));
        if (c.expected == 0) {
            EXPECT_EQ(got.get(), value_null()) << c.index;
        } else {
            EXPECT_EQ(value_as_i64(got), c.expected) << c.index;
        }
    }
}

TEST(List, ReadingRetainsTheItem) {
    Ref item = str("a heap string held by a list");
    Ref l = list_of({item});
    {
        Ref got(value_index_get(l, num(0)));
        EXPECT_EQ(got.get(), item.get());
        // The three holders are the test, the list and got; the last one leaves with the block.
        EXPECT_EQ(refcount(item), 3);
    }
    EXPECT_EQ(refcount(item), 2);
}

TEST(List, StringsByIndex) {
    Ref s = str("abc");
    struct Case {
        int64_t index;
        const char* expected;  // nullptr: null
    } cases[] = {{0, "a"}, {2, "c"}, {-1, "c"}, {-3, "a"}, {3, nullptr}, {-4, nullptr}};
    for (const Case& c : cases) {
        // Both entry points must agree: one takes a C integer, the other a Value.
        for (bool at : {false, true}) {
            Ref got(at ? value_index_get_at(s, c.index) : value_index_get(s, num(c.index)));
            if (!c.expected) {
                EXPECT_EQ(got.get(), value_null()) << c.index;
            } else {
                ASSERT_TRUE(value_is_string(got)) << c.index;
                EXPECT_EQ(display_of(got), c.expected) << c.index;
                // One-byte texts are interned.
                EXPECT_EQ(refcount(got), kImmortalRefcount);
            }
        }
    }
    // A long plain text: the length is its byte count.
    Ref plain(value_string_adopt(rt_strndup("0123456789abcdefghij", 20)));
    EXPECT_EQ(display_of(Ref(value_index_get(plain, num(-1)))), "j");
    // Index 20 is where the terminating NUL sits. It is outside the string and reads as null, not
    // as an empty text.
    EXPECT_EQ(Ref(value_index_get(plain, num(20))).get(), value_null());
}

TEST(List, OtherContainersReadNull) {
    Ref d(dict_new());
    dict_set(d, str("1"), str("one"));
    // The integer index finds the string key "1", so a dict is looked up by the text of the index.
    EXPECT_EQ(display_of(Ref(value_index_get(d, num(1)))), "one");
    // Indexing a dict with a C integer is not defined: null.
    EXPECT_EQ(Ref(value_index_get_at(d, 1)).get(), value_null());
    // A missing container and Values that hold no items give null for either kind of index instead
    // of failing.
    for (Value* c : {static_cast<Value*>(nullptr), value_null(), value_bool(true), value_int(5)}) {
        EXPECT_EQ(Ref(value_index_get(c, num(0))).get(), value_null());
        EXPECT_EQ(Ref(value_index_get_at(c, 0)).get(), value_null());
    }
}

TEST(List, AssigningByIndex) {
    const int64_t base = runtime_live_values();
    {
        Ref l = list_of({num(1), str("the old second item, on the heap"), num(3)});
        Ref v = str("the new second item, on the heap");
        // With three items, -2 means index 1. The list retains v and the caller keeps its own
        // reference, hence the count of 2 below.
        value_index_set(l, num(-2), v);
        EXPECT_EQ(refcount(v), 2);
        EXPECT_EQ(display_of(l), "[1, the new second item, on the heap, 3]");
        // The old item had no other holder: it is gone.
        EXPECT_EQ(runtime_live_values(), base + 2);

        // Out of range: a report, the list unchanged, never an append.
        for (int64_t bad : {3, -4, 100}) {
            // The failure is only reported on stderr and control returns to the caller, so the
            // text is captured and the list inspected afterwards.
            testing::internal::CaptureStderr();
            value_index_set(l, num(bad), num(9));
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find("=== Runtime Error ==="), std::string::npos) << bad;
            EXPECT_NE(err.find("Error: List index out of bounds\n"), std::string::npos) << bad;
            EXPECT_EQ(l.get()->payload.list->count, 3);
        }
        EXPECT_EQ(display_of(l), "[1, the new second item, on the heap, 3]");

        // Dicts take the key; strings and other Values are left alone.
        Ref d(dict_new());
        // The integer key is stored as the text "7", matching how a dict is read by index.
        value_index_set(d, num(7), v);
        EXPECT_EQ(display_of(d), "{\"7\": the new second item, on the heap}");
        Ref s = str("abc");
        value_index_set(s, num(0), str("x"));
        EXPECT_EQ(display_of(s), "abc");
        value_index_set(nullptr, num(0), v);
    }
    EXPECT_EQ(runtime_live_values(), base);
}

TEST(List, SameValueTwiceIsReleasedTwice) {
    const int64_t base = runtime_live_values();
    {
        Ref item = str("held twice by one list, once by the test");
        Ref l = list_of({item, item});
        EXPECT_EQ(refcount(item), 3);
        // Dropping the last reference frees the list, which releases its items slot by slot. Both
        // slots hold the same Value, so its count falls from 3 to 1.
        l = nullptr;
        EXPECT_EQ(refcount(item), 1);
    }
    EXPECT_EQ(runtime_live_values(), base);
}
