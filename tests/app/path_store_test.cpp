// The compact store of a search result's paths: the same texts in the same
// order as the list it was built from, pages cut from it, and what it holds
// in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/search/path_store.h"
#include "test_support.h"

namespace {

using apptest::Ref;
using apptest::str;
using apptest::texts_of;
using Paths = std::vector<std::string>;

Ref list_of(const Paths& paths) {
    Ref list(list_new());
    for (const std::string& p : paths) {
        Ref s = str(p);
        Ref kept(list_append(list, s));
    }
    return list;
}

// What a store of these paths must hold: its record, one 32-bit end offset
// per path, the paths' bytes, and nothing else.
size_t expected_bytes(const Paths& paths) {
    size_t n = sizeof(app::PathStore);
    for (const std::string& p : paths) n += sizeof(uint32_t) + p.size();
    return n;
}

Paths all_of(const app::PathStore& store) {
    Paths out;
    for (int64_t i = 0; i < store.size(); ++i) out.emplace_back(store.at(i));
    return out;
}

Paths slice_of(const app::PathStore& store, int64_t from, int64_t end) {
    Ref page(store.slice(from, end));
    return texts_of(page);
}

TEST(PathStore, KeepsEveryByteInOrder) {
    const Paths cases[] = {
        {"%2Fhome%2Fa.txt"},
        {"%2Fa%20b", "/plain/path", "中文/桌面/报告.docx", "\xff\xfe\x01 raw bytes\r\t", "x"},
        // an empty text between others keeps its place
        {"%2Fa", "", "%2Fb", "", ""},
        // the same path twice is stored twice: the store does not dedupe
        {"%2Fsame", "%2Fsame"},
    };
    for (const Paths& paths : cases) {
        Ref list = list_of(paths);
        const app::PathStorePtr store = app::PathStore::from_list(list);
        ASSERT_EQ(store->size(), static_cast<int64_t>(paths.size()));
        EXPECT_EQ(all_of(*store), paths);
        Ref back(store->to_list());
        EXPECT_EQ(texts_of(back), paths);
        for (size_t i = 0; i < paths.size(); ++i) {
            Ref one(store->text_at(static_cast<int64_t>(i)));
            EXPECT_EQ(apptest::text_of(one), paths[i]);
        }
        EXPECT_EQ(store->bytes_held(), expected_bytes(paths));
    }
}

TEST(PathStore, EmptyResults) {
    Ref empty_list(list_new());
    Ref not_a_list = str("%2Fa");
    for (Value* v : {empty_list.get(), not_a_list.get(), static_cast<Value*>(nullptr)}) {
        const app::PathStorePtr store = app::PathStore::from_list(v);
        EXPECT_EQ(store->size(), 0);
        EXPECT_EQ(store->path_bytes(), 0u);
        EXPECT_EQ(store->bytes_held(), sizeof(app::PathStore));
        EXPECT_TRUE(slice_of(*store, 0, 200).empty());
    }
}

TEST(PathStore, ItemsThatAreNoTextAreStoredAsTheirDisplayText) {
    Ref list(list_new());
    Ref n(value_int(42));
    Ref s = str("%2Fa");
    Ref k1(list_append(list, n));
    Ref k2(list_append(list, s));
    const app::PathStorePtr store = app::PathStore::from_list(list);
    EXPECT_EQ(all_of(*store), (Paths{"42", "%2Fa"}));
}

// A full system result: 12,000 percent-encoded paths, paged the way the page
// asks for them.
TEST(PathStore, FullResultPagesAndCost) {
    Paths paths;
    for (int i = 0; i < 12000; ++i)
        paths.push_back("%2Fusr%2Fshare%2Fdoc%2Fpackage-" + std::to_string(i % 97) + "%2Ffile-" + std::to_string(i) +
                        ".txt");
    Ref list = list_of(paths);
    const app::PathStorePtr store = app::PathStore::from_list(list);
    ASSERT_EQ(store->size(), 12000);
    EXPECT_EQ(all_of(*store), paths);

    size_t path_bytes = 0;
    for (const std::string& p : paths) path_bytes += p.size();
    EXPECT_EQ(store->path_bytes(), path_bytes);
    EXPECT_EQ(store->bytes_held(), expected_bytes(paths));
    EXPECT_LE(store->bytes_held(), 2 * path_bytes);

    struct Case {
        int64_t from, end;
        size_t first, count;  // expected: paths[first, first + count)
    } cases[] = {
        {0, 200, 0, 200},            // the first page
        {200, 400, 200, 200},        // the next
        {11900, 12100, 11900, 100},  // the last, cut at the end
        {11999, 12000, 11999, 1},    // the very last path
        {12000, 12200, 0, 0},        // past the end
        {-5, 3, 0, 3},               // a negative start reads from 0
        {500, 400, 0, 0},            // end before start
    };
    for (const Case& c : cases) {
        const Paths want(paths.begin() + static_cast<std::ptrdiff_t>(c.first),
                         paths.begin() + static_cast<std::ptrdiff_t>(c.first + c.count));
        EXPECT_EQ(slice_of(*store, c.from, c.end), want) << c.from << ".." << c.end;
    }
}

// A store outlives the list it came from: nothing in it points into the
// list's texts.
TEST(PathStore, OutlivesItsList) {
    const Paths paths = {"%2Fa%2Fone", "%2Fb%2Ftwo"};
    app::PathStorePtr store;
    {
        Ref list = list_of(paths);
        store = app::PathStore::from_list(list);
    }
    EXPECT_EQ(all_of(*store), paths);
}

}  // namespace
