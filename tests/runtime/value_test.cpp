// Values, reference counting, singletons, the small-integer cache,
// destruction per kind and the intern table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/internal.h"
#include "runtime/runtime.h"

namespace {

// Exercises the value runtime through its own calls and by reading the fields of the records they
// return. Most tests note runtime_live_values() first and compare with it after the last release,
// so a leak or an extra release shows as a difference, whatever earlier tests left alive. Objects
// and closures are assembled by hand from value_alloc and rt_calloc to test how each kind is
// destroyed. The intern table outlives a single test, so the check that fills a probe window runs
// in a child process.
int32_t count_of(Value* v) { return v->refcount.load(); }

TEST(Value, SingletonsSurviveAnyNumberOfReleases) {
    Value* n = value_null();
    Value* t = value_bool(true);
    Value* f = value_bool(false);
    // The null and false values are released five times with no retain at all; an ordinary count
    // of 1 would reach 0 in the first round.
    for (int i = 0; i < 5; ++i) {
        value_release(n);
        value_release(t);
        value_release(f);
        value_retain(t);
    }
    EXPECT_EQ(n->type, VT_NULL);
    EXPECT_EQ(t->type, VT_BOOL);
    EXPECT_EQ(t->payload.b, 1);
    EXPECT_EQ(f->payload.b, 0);
    EXPECT_EQ(count_of(n), kImmortalRefcount);
    EXPECT_EQ(count_of(t), kImmortalRefcount);
    EXPECT_EQ(count_of(f), kImmortalRefcount);
    EXPECT_EQ(value_bool(true), t);
    EXPECT_EQ(value_bool(false), f);
    EXPECT_NE(t, f);
}

TEST(Value, SmallIntegersComeFromTheCache) {
    const int64_t live = runtime_live_values();
    // -256 and 255 are the two ends of the cached range; the next test takes 256 and -257, one
    // step past each end.
    for (int64_t n : {int64_t{-256}, int64_t{-1}, int64_t{0}, int64_t{255}}) {
        Value* a = value_int(n);
        Value* b = value_int(n);
        EXPECT_EQ(a, b) << n;
        EXPECT_EQ(a->type, VT_INT);
        EXPECT_EQ(a->payload.i, n);
        EXPECT_EQ(count_of(a), kImmortalRefcount);
        // These releases have no matching retain on purpose: the cached record must survive them
        // and still hold n at the next lookup.
        for (int i = 0; i < 3; ++i) value_release(a);
        EXPECT_EQ(value_int(n)->payload.i, n);
    }
    EXPECT_EQ(runtime_live_values(), live);
}

TEST(Value, IntegersOutsideTheCacheAreNewValues) {
    const int64_t live = runtime_live_values();
    for (int64_t n : {int64_t{256}, int64_t{-257}, INT64_MAX, INT64_MIN}) {
        Value* a = value_int(n);
        Value* b = value_int(n);
        EXPECT_NE(a, b) << n;
        EXPECT_EQ(count_of(a), 1);
        EXPECT_EQ(a->payload.i, n);
        EXPECT_EQ(runtime_live_values(), live + 2);
        value_release(a);
        value_release(b);
        EXPECT_EQ(runtime_live_values(), live);
    }
}

// The integer text table: every entry as "%d" prints it (carries across
// 9, 99, ..., 9999 included), nothing outside 0..99999.
TEST(Value, IntegerTextTableHoldsEveryDecimalText) {
    // Mismatches are counted and the first one kept, so a broken table gives one failure instead
    // of up to 100000.
    int wrong = 0;
    int64_t first_wrong = -1;
    for (int64_t n = 0; n < 100000; ++n) {
        const char* text = small_int_text(n);
        // The null test has to come first, because comparing a std::string with a null pointer is
        // undefined.
        if (!text || std::to_string(n) != text) {
            if (wrong++ == 0) first_wrong = n;
        }
    }
    EXPECT_EQ(0, wrong) << "first wrong entry: " << first_wrong;
    for (int64_t outside : {int64_t{-1}, int64_t{100000}, int64_t{-100000}}) {
        EXPECT_EQ(nullptr, small_int_text(outside)) << outside;
    }
}

TEST(Value, FloatsAreNeverCached) {
    const int64_t live = runtime_live_values();
    Value* a = value_float(0.5);
    Value* b = value_float(0.5);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->type, VT_FLOAT);
    // 0.5 has an exact binary form, so comparing with == is sound here.
    EXPECT_EQ(a->payload.f, 0.5);
    EXPECT_EQ(count_of(a), 1);
    value_release(a);
    value_release(b);
    EXPECT_EQ(runtime_live_values(), live);
}

TEST(Value, RetainAndReleaseCountOwners) {
    const int64_t live = runtime_live_values();
    Value* v = value_float(1.0);
    // The count goes 1, 2, 3 and back to 1; the value stays alive until the release that gives up
    // the last owner.
    value_retain(v);
    value_retain(v);
    EXPECT_EQ(count_of(v), 3);
    value_release(v);
    value_release(v);
    EXPECT_EQ(count_of(v), 1);
    EXPECT_EQ(runtime_live_values(), live + 1);
    value_release(v);
    EXPECT_EQ(runtime_live_values(), live);
    value_retain(nullptr);
    value_release(nullptr);
}

TEST(Value, DeadCountsAreNeitherRaisedNorLowered) {
    // A record whose count already reached 0 (or below) is left alone.
    for (int32_t start : {0, -1, -5}) {
        // The record lives on the stack, so a release that tried to destroy it would hand non-heap
        // memory to the allocator.
        Value dead{VT_INT, start, {.i = 7}, 0};
        value_release(&dead);
        EXPECT_EQ(count_of(&dead), start);
        value_retain(&dead);
        EXPECT_EQ(count_of(&dead), start);
    }
}

TEST(Value, ListHoldingOneValueTwiceReleasesItTwice) {
    const int64_t live = runtime_live_values();
    Value* item = value_float(3.0);
    Value* list = list_new();
    // list_append returns a reference that the caller must release. The list takes its own on the
    // item, so two appends raise its count from 1 to 3.
    value_release(list_append(list, item));
    value_release(list_append(list, item));
    EXPECT_EQ(count_of(item), 3);
    value_release(item);
    EXPECT_EQ(count_of(item), 2);
    // The item is down to the list's two references, and destroying the list must drop one per
    // slot, not one per distinct value.
    value_release(list);
    EXPECT_EQ(runtime_live_values(), live);
}

TEST(Value, DictValuesAreReleasedWithTheDict) {
    const int64_t live = runtime_live_values();
    Value* d = dict_new();
    Value* k = value_string("key");
    Value* v = value_float(1.5);
    Value* other = value_string("a longer text than eight");
    dict_set(d, k, v);
    // The same value is key and value of one entry, so the dict must give it up in both roles.
    dict_set(d, other, other);
    value_release(k);
    value_release(v);
    value_release(other);
    value_release(d);
    EXPECT_EQ(runtime_live_values(), live);
}

TEST(Value, ObjectFreesItsFieldTable) {
    const int64_t live = runtime_live_values();
    // Borrow a filled field table from a dict.
    Value* d = dict_new();
    Value* field = value_float(2.0);
    Value* name = value_string("name");
    dict_set(d, name, field);
    Value* obj = value_alloc(VT_OBJECT);
    ObjectData* data = static_cast<ObjectData*>(rt_calloc(1, sizeof(ObjectData)));
    data->fields = d->payload.dict;
    // The table must have one owner. With the pointer cleared, releasing d leaves the table alone
    // and releasing obj frees it.
    d->payload.dict = nullptr;
    obj->payload.object = data;
    value_release(d);
    value_release(name);
    // One reference is the test's own, the other belongs to the table now held by obj.
    EXPECT_EQ(count_of(field), 2);
    value_release(field);
    value_release(obj);
    EXPECT_EQ(runtime_live_values(), live);

    // An object without a field table frees only itself.
    Value* bare = value_alloc(VT_OBJECT);
    // rt_calloc zero-fills the record, which leaves its field table pointer null.
    bare->payload.object = static_cast<ObjectData*>(rt_calloc(1, sizeof(ObjectData)));
    value_release(bare);
    EXPECT_EQ(runtime_live_values(), live);
}

TEST(Value, ClosureReleasesItsCaptures) {
    const int64_t live = runtime_live_values();
    Value* a = value_float(1.0);
    Value* b = value_string("captured text, not interned");
    Value* c = value_alloc(VT_CLOSURE);
    ClosureData* data = static_cast<ClosureData*>(rt_calloc(1, sizeof(ClosureData)));
    data->captures = static_cast<Value**>(rt_malloc(2 * sizeof(Value*)));
    data->captures[0] = a;
    data->captures[1] = b;
    data->capture_count = 2;
    c->payload.closure = data;  // takes over our references to a and b
    EXPECT_EQ(runtime_live_values(), live + 3);
    value_release(c);
    EXPECT_EQ(runtime_live_values(), live);

    // This closure is released just as value_alloc left it, with no ClosureData attached.
    Value* empty = value_alloc(VT_CLOSURE);
    value_release(empty);
    EXPECT_EQ(runtime_live_values(), live);
}

TEST(Value, PlainAndHeaderBackedTextsAreFreed) {
    const int64_t live = runtime_live_values();
    value_release(value_string_adopt(rt_strndup("plain text", 10)));
    value_release(value_string("header backed text"));
    value_release(string_value_from_text(nullptr, TEXT_PLAIN));
    EXPECT_EQ(runtime_live_values(), live);
}

// Other tests compute their expected hashes with fnv1a itself, so fixed numbers are needed here to
// expose a wrong function.
TEST(Value, Fnv1aMatchesReferenceVectors) {
    struct Case {
        const char* text;
        uint32_t hash;
    };
    const Case cases[] = {{"", 0x811C9DC5u}, {"a", 0xE40C292Cu}, {"foobar", 0xBF9CF968u}};
    for (const Case& c : cases) EXPECT_EQ(fnv1a(c.text, std::strlen(c.text)), c.hash) << c.text;
}

TEST(Value, OutOfMemoryEndsTheProcess) {
    EXPECT_EXIT(fatal_out_of_memory(), testing::ExitedWithCode(1), "^Runtime Error: Out of memory\n$");
}

// ---------------------------------------------------------------------------
// Intern table
// ---------------------------------------------------------------------------

TEST(Intern, ShortTextsShareOneImmortalValue) {
    Value* a = value_string("abc");
    // Just the first 3 bytes count, so this is the text "abc" again and must find the same record.
    Value* b = value_string_n("abcdef", 3);
    ASSERT_EQ(a, b);
    EXPECT_EQ(count_of(a), kImmortalRefcount);
    // text_header is meant for header-backed texts, so the test stops here if the kind is another.
    ASSERT_EQ(a->text_kind, TEXT_HEADER_BACKED);
    const StringHeader* h = text_header(a->payload.s);
    EXPECT_EQ(h->magic, kStringMagic);
    EXPECT_EQ(h->capacity, 3u);
    EXPECT_EQ(h->length, 3u);
    EXPECT_EQ(h->hash_known, 1);
    EXPECT_EQ(h->hash, fnv1a("abc", 3));
    EXPECT_STREQ(a->payload.s, "abc");
    value_release(a);
    EXPECT_STREQ(value_string("abc")->payload.s, "abc");
    // The hash passed is right; the text is refused for its length.
    EXPECT_EQ(string_intern("a text of 13b", 13, fnv1a("a text of 13b", 13)), nullptr);
}

TEST(Intern, EmptyTextHasNoKnownHashButTheOffsetBasisInItsSlot) {
    Value* e = value_string("");
    ASSERT_EQ(e, value_string(nullptr));
    ASSERT_EQ(e->text_kind, TEXT_HEADER_BACKED);
    const StringHeader* h = text_header(e->payload.s);
    // This 0 is not the text's hash, as hash_known tells; a reader must check that flag before
    // using the field.
    EXPECT_EQ(h->hash, 0u);
    EXPECT_EQ(h->hash_known, 0);
    EXPECT_EQ(h->length, 0u);
    EXPECT_EQ(h->capacity, 0u);
    EXPECT_EQ(count_of(e), kImmortalRefcount);
    // Looked up again under the offset basis, the slot answers with it.
    EXPECT_EQ(string_intern("", 0, 0x811C9DC5u), e);
}

// Ten texts of at most 8 bytes whose hashes share one home slot.
std::vector<std::string> texts_with_one_home_slot() {
    // The home slot is the low 18 bits of the hash. This must agree with the runtime's table, or
    // the texts would not compete for one window.
    constexpr uint32_t kMask = (1u << 18) - 1;
    std::vector<uint8_t> hits(kMask + 1, 0);
    auto text_of = [](uint32_t n) { return "w" + std::to_string(n); };
    // The loop needs no bound: with 262144 slots, some slot has its tenth hit after at most 9 *
    // 262144 + 1 = 2359297 texts. The numbers thus have at most 7 digits, and with the "w" a text
    // stays within 8 bytes.
    for (uint32_t n = 0;; ++n) {
        const std::string t = text_of(n);
        const uint32_t home = fnv1a(t.data(), t.size()) & kMask;
        if (++hits[home] < 10) continue;
        std::vector<std::string> out;
        // The first pass kept counts, not texts, so they are generated again up to and including
        // n, which yields exactly ten.
        for (uint32_t m = 0; m <= n; ++m) {
            const std::string u = text_of(m);
            if ((fnv1a(u.data(), u.size()) & kMask) == home) out.push_back(u);
        }
        return out;
    }
}

// Runs in a fresh process so that no other test's texts sit in the window.
// Exit codes name the check that failed.
int intern_window_check() {
    const std::vector<std::string> texts = texts_with_one_home_slot();
    if (texts.size() != 10) return 2;
    std::vector<Value*> interned;
    for (int i = 0; i < 9; ++i) {
        Value* v = value_string(texts[i].c_str());
        // A count other than the immortal one means the table did not take the text.
        if (v->refcount.load() != kImmortalRefcount) return 10 + i;
        interned.push_back(v);
    }
    // Lookups start after all nine are in, so an entry displaced by a later one would be noticed.
    for (int i = 0; i < 9; ++i) {
        if (value_string(texts[i].c_str()) != interned[i]) return 20 + i;  // found again
        for (int j = 0; j < i; ++j) {
            if (interned[i] == interned[j]) return 30;
        }
    }
    const std::string& tenth = texts[9];
    if (string_intern(tenth.data(), tenth.size(), fnv1a(tenth.data(), tenth.size())) != nullptr) {
        return 40;
    }
    // Taken after the nine texts are interned, so that the difference below is the refused value
    // alone.
    const int64_t live = runtime_live_values();
    // Refusal by the table is no error for value_string: it falls back to an ordinary counted
    // value with the same text.
    Value* refused = value_string(tenth.c_str());
    if (refused->refcount.load() != 1) return 41;
    if (std::strcmp(refused->payload.s, tenth.c_str()) != 0) return 42;
    if (runtime_live_values() != live + 1) return 43;
    value_release(refused);
    if (runtime_live_values() != live) return 44;
    return 0;
}

TEST(Intern, NineTextsFitTheProbeWindowAndTheTenthIsRefused) {
    // The threadsafe style starts the test binary anew instead of only forking, so the child does
    // not inherit an intern table filled by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(intern_window_check()), testing::ExitedWithCode(0), "");
}

}  // namespace
