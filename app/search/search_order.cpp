/*
 * Reorders search results by computing one key per path, sorting the keys, and then building a new
 * list from the original items. The input list keeps its order, and the decoded text serves only
 * for comparison.
 */
#include "app/search/search_order.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/support.h"
#include "runtime/handle.h"
#include "text/matcher.h"
#include "text/percent.h"

namespace app {

namespace {

constexpr const char* kSource = "app/search_order.cpp";

using tarv::FrameScope;
using tarv::Ref;
using tarv_text::MatchRank;

// The sort key of one path, computed once.
struct Ranked {
    MatchRank rank;
    std::string path;  // decoded
    // Leads from a sorted key back to the still-encoded item in the input list.
    int64_t index;     // in the list as found
};

}  // namespace

Value* order_search_paths(Value* paths, Value* query, const char* separators) {
    FrameScope f(kSource, "order_search_paths", {paths, query});
    f.line(__LINE__);
    Ref count(value_len(paths));
    const int64_t n = value_as_i64(count);
    tarv_text::Matcher matcher(text_of(query));
    std::vector<Ranked> keys;
    keys.reserve(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        f.line(__LINE__);
        Ref item(value_index_get_at(paths, i));
        Ranked k{MatchRank::kNone, tarv_text::percent_decode_lenient(text_of(item)), i};
        const size_t cut = k.path.find_last_of(separators);
        // For "/a/kiwi.txt" with "/" as separator, cut is 2 and name_at 3, so "kiwi.txt" is
        // ranked; without a separator the whole path counts as the name.
        const size_t name_at = cut == std::string::npos ? 0 : cut + 1;
        k.rank = matcher.rank(k.path.data() + name_at, k.path.size() - name_at);
        keys.push_back(std::move(k));
    }
    f.line(__LINE__);
    // A lower rank value sorts first, and paths equal in rank and decoded text stay in the order
    // found.
    std::stable_sort(keys.begin(), keys.end(), [](const Ranked& a, const Ranked& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.path < b.path;  // std::string compares as unsigned bytes
    });
    f.line(__LINE__);
    Ref ordered(list_new());
    for (const Ranked& k : keys) {
        Ref item(value_index_get_at(paths, k.index));
        Ref kept(list_append(ordered, item));
    }
    return ordered.release();
}

}  // namespace app
