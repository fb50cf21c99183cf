// Dicts: key rule, lookups, growth, slot order, ownership, very long keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/internal.h"
#include "tests/runtime/value_text.h"

using namespace tarv_test;

namespace {

// The mask works as a modulo because capacities are powers of two: with 256 slots the home slot is
// the low 8 bits of the hash.
uint32_t home_slot(const std::string& key, uint32_t capacity) { return fnv1a(key.data(), key.size()) & (capacity - 1); }

int32_t capacity_of(Value* d) { return d->payload.dict->capacity; }
int32_t count_of(Value* d) { return d->payload.dict->count; }

}  // namespace

TEST(Dict, KeysAreReducedToText) {
    // Each row pairs two keys of different kinds that must reduce to the same text. The loop
    // stores under one and reads under the other, then the other way round.
    struct Case {
        const char* name;
        Ref set_key;
        Ref get_key;
    };
    Case cases[] = {
        {"int and its digits", num(1), str("1")},
        {"large int", num(123456789), str("123456789")},
        {"null and 'null'", Ref(value_null()), str("null")},
        {"true and 'true'", Ref(value_bool(true)), str("true")},
        {"float display text", flt(2.5), str("2.5")},
        {"list display text", list_of({num(1), num(2)}), str("[1, 2]")},
    };
    for (Case& c : cases) {
        Ref d(dict_new());
        Ref x = str("value-x");
        dict_set(d, c.set_key, x);
        // The lookup hands out a counted reference, which Ref gives back at the end of its scope.
        // Comparing pointers proves that the dict returns the stored Value itself, not an equal
        // copy.
        Ref got(dict_get_or(d, c.get_key, nullptr));
        EXPECT_EQ(got.get(), x.get()) << c.name;
        EXPECT_EQ(dict_has(d, c.get_key), value_bool(true)) << c.name;
        // The reverse direction reaches the same single entry.
        Ref y = str("value-y");
        dict_set(d, c.get_key, y);
        // A count of 1 shows that the second set replaced the entry. Had the two keys been kept
        // apart, there would be 2 entries and the lookup below would still find value-x.
        EXPECT_EQ(count_of(d), 1) << c.name;
        Ref again(dict_get_or(d, c.set_key, nullptr));
        EXPECT_EQ(again.get(), y.get()) << c.name;
    }
}

TEST(Dict, MissingKeysAndWrongContainers) {
    Ref d(dict_new());
    dict_set(d, str("a"), num(1));
    Ref missing = str("b");
    // With no default given, a missing key yields the shared null Value, not a null pointer, so
    // callers can use the result without a pointer check.
    EXPECT_EQ(Ref(dict_get_or(d, missing, nullptr)).get(), value_null());
    EXPECT_EQ(dict_has(d, missing), value_bool(false));

    Ref dflt = str("a default text");
    const int32_t before = refcount(dflt);
    {
        Ref got(dict_get_or(d, missing, dflt));
        EXPECT_EQ(got.get(), dflt.get());
        EXPECT_EQ(refcount(dflt), before + 1);  // handed out retained
    }
    EXPECT_EQ(refcount(dflt), before);

    // Not a dict: nothing stored, default or null back, has is false.
    Ref l = list_of({});
    dict_set(l, str("a"), num(1));
    EXPECT_EQ(l.get()->payload.list->count, 0);
    EXPECT_EQ(Ref(dict_get_or(l, str("a"), nullptr)).get(), value_null());
    EXPECT_EQ(Ref(dict_get_or(nullptr, str("a"), dflt)).get(), dflt.get());
    EXPECT_EQ(dict_has(nullptr, str("a")), value_bool(false));
    EXPECT_EQ(dict_has(l, str("a")), value_bool(false));
}

TEST(Dict, SettingAKeyAgainReplacesAndFreesTheOldValue) {
    const int64_t base = runtime_live_values();
    {
        Ref d(dict_new());
        {
            Ref first = str("first value, long enough not to be interned");
            dict_set(d, str("k"), first);
            // One reference belongs to the local Ref, the other to the dict. When the inner scope
            // ends the dict holds the last one, so replacing the entry must free the text.
            EXPECT_EQ(refcount(first), 2);
        }
        // Counted after the local Ref is gone but before the replacement. A dict that failed to
        // release the old value would show one more live Value afterwards.
        const int64_t with_first = runtime_live_values();
        dict_set(d, str("k"), str("second value, also long enough to be a heap Value"));
        EXPECT_EQ(count_of(d), 1);
        // The first value went away, the second came: same number alive.
        EXPECT_EQ(runtime_live_values(), with_first);
        EXPECT_EQ(display_of(d), "{\"k\": second value, also long enough to be a heap Value}");
    }
    EXPECT_EQ(runtime_live_values(), base);
}

// 192 is three quarters of 256. The check for room comes before the search for the key, so even
// overwriting key7 in a full enough table grows it fourfold to 1024, while the count stays at 192.
TEST(Dict, GrowsBeforeTheInsertionAttemptAfter192Keys) {
    for (bool attempt_with_existing_key : {false, true}) {
        Ref d(dict_new());
        EXPECT_EQ(capacity_of(d), 256);
        for (int i = 0; i < 192; ++i) dict_set(d, str("key" + std::to_string(i)), num(i));
        // The 192nd key still went into the 256-slot table.
        EXPECT_EQ(capacity_of(d), 256);
        EXPECT_EQ(count_of(d), 192);
        // The 193rd attempt grows first, even when its key exists.
        const std::string key = attempt_with_existing_key ? "key7" : "key192";
        dict_set(d, str(key), num(-1));
        EXPECT_EQ(capacity_of(d), 1024);
        EXPECT_EQ(count_of(d), attempt_with_existing_key ? 192 : 193);
        // Reads back every key after the move to the larger table. The range includes key192,
        // which the run with the existing key never stored and so must read as null; the key
        // written last holds -1, the others their own index.
        for (int i = 0; i < 193; ++i) {
            Ref got(dict_get_or(d, str("key" + std::to_string(i)), nullptr));
            if (i == 192 && attempt_with_existing_key) {
                EXPECT_EQ(got.get(), value_null());
            } else if ((i == 7 && attempt_with_existing_key) || (i == 192)) {
                EXPECT_EQ(value_as_i64(got), -1);
            } else {
                EXPECT_EQ(value_as_i64(got), i) << i;
            }
        }
    }
}

TEST(Dict, ManyKeysSurviveRepeatedGrowth) {
    Ref d(dict_new());
    const int n = 5000;
    // Keys go in as ints and are read back below as digit strings, so the key rule is checked
    // across growth too. All keys are multiples of 7, which is why 1 must be missing.
    for (int i = 0; i < n; ++i) dict_set(d, num(i * 7), num(i));
    EXPECT_EQ(count_of(d), n);
    // 5000 keys cannot fit into 4096 slots, so the table has to take its third fourfold step.
    EXPECT_EQ(capacity_of(d), 16384);  // 256 -> 1024 -> 4096 -> 16384
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(value_as_i64(Ref(dict_get_or(d, str(std::to_string(i * 7)), nullptr))), i);
    }
    EXPECT_EQ(dict_has(d, num(1)), value_bool(false));
    EXPECT_EQ(value_as_i64(Ref(value_len(d))), n);
}

TEST(Dict, KeysComeInSlotOrderWhateverTheInsertionOrder) {
    // Keys with distinct home slots: their order is the order of the home
    // slots, computed here independently.
    std::vector<std::string> keys;
    std::vector<uint32_t> homes;
    // Names are taken until 12 with different home slots are found. With no shared home slot no
    // key is pushed aside, so insertion order cannot matter, and 12 keys stay far below the 192 at
    // which the table would grow and change the slots.
    for (int i = 0; keys.size() < 12; ++i) {
        const std::string k = "name" + std::to_string(i);
        const uint32_t h = home_slot(k, 256);
        if (std::find(homes.begin(), homes.end(), h) != homes.end()) continue;
        keys.push_back(k);
        homes.push_back(h);
    }
    std::vector<std::string> expected = keys;
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return home_slot(a, 256) < home_slot(b, 256); });
    // The expected text is built by hand with the value 0 everywhere, so the two dicts can differ
    // from it in key order alone.
    std::string expected_json = "{";
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i) expected_json += ", ";
        expected_json += "\"" + expected[i] + "\": 0";
    }
    expected_json += "}";

    Ref forward(dict_new()), backward(dict_new());
    for (size_t i = 0; i < keys.size(); ++i) dict_set(forward, str(keys[i]), num(0));
    // The index is tested before it is decremented, so this runs from 11 down to 0 without an
    // unsigned index wrapping below zero.
    for (size_t i = keys.size(); i-- > 0;) dict_set(backward, str(keys[i]), num(0));
    EXPECT_EQ(json_of(forward), expected_json);
    EXPECT_EQ(json_of(backward), expected_json);
    EXPECT_EQ(display_of(forward), display_of(backward));
}

TEST(Dict, CollidingKeysKeepInsertionOrderAmongThemselves) {
    // Two keys with the same home slot: the first inserted sits at home, the
    // second in the next free slot.
    std::string a, b;
    // Finds the first name with a home slot below 250, then the next name with the same one. The
    // bound keeps the pair away from the end of the table: with home slot 255 the second key would
    // wrap to slot 0 and be listed before the first.
    for (int i = 0; b.empty(); ++i) {
        const std::string k = "c" + std::to_string(i);
        if (a.empty()) {
            if (home_slot(k, 256) < 250) a = k;
        } else if (home_slot(k, 256) == home_slot(a, 256)) {
            b = k;
        }
    }
    Ref ab(dict_new()), ba(dict_new());
    dict_set(ab, str(a), num(1));
    dict_set(ab, str(b), num(2));
    dict_set(ba, str(b), num(2));
    dict_set(ba, str(a), num(1));
    EXPECT_EQ(json_of(ab), "{\"" + a + "\": 1, \"" + b + "\": 2}");
    EXPECT_EQ(json_of(ba), "{\"" + b + "\": 2, \"" + a + "\": 1}");
}

TEST(Dict, HeaderBackedKeysCacheTheirHash) {
    Ref d(dict_new());
    Ref key = str("a key longer than eight bytes");
    ASSERT_EQ(key.get()->text_kind, TEXT_HEADER_BACKED);
    StringHeader* h = text_header(key.get()->payload.s);
    // Clearing the cached hash makes the next use of the key compute it again, so the values
    // checked below must come from dict_set and not from an earlier step.
    h->hash_known = 0;
    h->hash = 0;
    dict_set(d, key, num(5));
    EXPECT_EQ(h->hash_known, 1);
    // 29 is the length of the key text in bytes, without the closing NUL.
    EXPECT_EQ(h->hash, fnv1a("a key longer than eight bytes", 29));
    // A plain text with the same bytes is the same key.
    Ref plain(value_string_adopt(rt_strndup("a key longer than eight bytes", 29)));
    EXPECT_EQ(value_as_i64(Ref(dict_get_or(d, plain, nullptr))), 5);
}

TEST(Dict, KeysOf64KiBAndMoreAreFoundAgain) {
    // The lengths are 65541 and 131077, and both leave 5 when cut to 16 bits, the length of
    // "kkkkk". As all three keys consist of the same letter, only the full length tells them
    // apart; a shortened one would merge them and the count would not reach 3.
    const std::string long_key(65536 + 5, 'k');
    const std::string longer_key(2 * 65536 + 5, 'k');  // same low 16 bits
    Ref d(dict_new());
    dict_set(d, str(long_key), num(1));
    dict_set(d, str(longer_key), num(2));
    dict_set(d, str("kkkkk"), num(3));  // also the same low 16 bits
    EXPECT_EQ(count_of(d), 3);
    EXPECT_EQ(value_as_i64(Ref(dict_get_or(d, str(long_key), nullptr))), 1);
    EXPECT_EQ(value_as_i64(Ref(dict_get_or(d, str(longer_key), nullptr))), 2);
    EXPECT_EQ(value_as_i64(Ref(dict_get_or(d, str("kkkkk"), nullptr))), 3);
    EXPECT_EQ(dict_has(d, str(long_key)), value_bool(true));
    // Setting it again finds the same entry.
    dict_set(d, str(long_key), num(4));
    EXPECT_EQ(count_of(d), 3);
    EXPECT_EQ(value_as_i64(Ref(dict_get_or(d, str(long_key), nullptr))), 4);
    // The writer prints the whole key.
    Ref one(dict_new());
    dict_set(one, str(long_key), num(1));
    EXPECT_EQ(json_of(one), "{\"" + long_key + "\": 1}");
}

TEST(Dict, FreedTablesAreReusedClean) {
    const int64_t base = runtime_live_values();
    // Each round frees its dict at the end, so the next may get the same memory. It must start
    // empty and must not find the key of the round before; round 0 asks for "k-1", which was never
    // stored.
    for (int round = 0; round < 20; ++round) {
        Ref d(dict_new());
        EXPECT_EQ(count_of(d), 0);
        EXPECT_EQ(json_of(d), "{}");
        EXPECT_EQ(dict_has(d, str("k" + std::to_string(round - 1))), value_bool(false));
        dict_set(d, str("k" + std::to_string(round)), str("a value of some length here"));
        // Some rounds grow the table past its first block.
        for (int i = 0; round % 3 == 0 && i < 300; ++i) dict_set(d, num(i), list_of({num(i)}));
    }
    // Covers the lists stored as values and the tables left behind by growth rounds: 300 int keys
    // take a table past its 192-key limit in rounds 0, 3, 6 and so on.
    EXPECT_EQ(runtime_live_values(), base);
}

TEST(Dict, TypePredicates) {
    Ref d(dict_new());
    Ref l = list_of({});
    Ref s = str("s");
    Ref i = num(1000);
    Ref f = flt(1.0);
    // The rows borrow their Values from the Refs above, which must outlive the table. A null
    // pointer is a valid argument and matches no predicate, and a bool does not count as an int.
    struct Case {
        Value* v;
        bool is_dict, is_list, is_string, is_int, is_float;
    } cases[] = {
        {nullptr, false, false, false, false, false},
        {value_null(), false, false, false, false, false},
        {value_bool(true), false, false, false, false, false},
        {d, true, false, false, false, false},
        {l, false, true, false, false, false},
        {s, false, false, true, false, false},
        {i, false, false, false, true, false},
        {f, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_is_dict(c.v), c.is_dict);
        EXPECT_EQ(value_is_list(c.v), c.is_list);
        EXPECT_EQ(value_is_string(c.v), c.is_string);
        EXPECT_EQ(value_is_int(c.v), c.is_int);
        EXPECT_EQ(value_is_float(c.v), c.is_float);
    }
}
