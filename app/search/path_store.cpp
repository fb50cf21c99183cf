#include "app/search/path_store.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "runtime/handle.h"

namespace app {

namespace {

using tarv::Ref;

// The bytes of a string Value (all of them), or of another Value's display
// text, kept in *owned until the caller is done with it.
std::string_view bytes_of(Value* v, Ref* owned) {
    *owned = Ref(value_to_string(v));
    const Value* t = owned->get();
    return t->payload.s ? std::string_view(t->payload.s, string_length(owned->get())) : std::string_view();
}

}  // namespace

PathStore::~PathStore() {
    std::free(block_);
    // A large result leaves its block and, from building it, the free chunks
    // of the list it came from: give those pages back rather than keep the
    // largest result's footprint for the rest of the session.
    if (block_size_ >= kLargeBlock) return_free_memory();
}

PathStorePtr PathStore::empty() {
    static const PathStorePtr none(new PathStore());
    return none;
}

PathStorePtr PathStore::from_list(Value* paths) {
    if (!value_is_list(paths)) return empty();
    Ref len(value_len(paths));
    const int64_t n = value_as_i64(len);
    if (n <= 0) return empty();
    // Two passes: the sizes first, so the block is allocated once at its
    // exact size.
    std::vector<Value*> items(static_cast<size_t>(n));
    size_t total = 0;
    for (int64_t i = 0; i < n; ++i) {
        items[static_cast<size_t>(i)] = value_index_get_at(paths, i);
        Ref owned;
        total += bytes_of(items[static_cast<size_t>(i)], &owned).size();
    }
    // Offsets are 32-bit: a result is capped at a few thousand paths of at
    // most a few kilobytes each, far below 4 GB.
    if (total > std::numeric_limits<uint32_t>::max()) fatal_out_of_memory();
    std::shared_ptr<PathStore> store(new PathStore());
    store->count_ = n;
    store->path_bytes_ = total;
    store->block_size_ = sizeof(uint32_t) * static_cast<size_t>(n) + total;
    store->block_ = static_cast<char*>(std::malloc(store->block_size_));
    if (!store->block_) fatal_out_of_memory();
    auto* ends = reinterpret_cast<uint32_t*>(store->block_);
    char* out = store->block_ + sizeof(uint32_t) * static_cast<size_t>(n);
    size_t at = 0;
    for (int64_t i = 0; i < n; ++i) {
        Value* item = items[static_cast<size_t>(i)];
        {
            Ref owned;
            const std::string_view b = bytes_of(item, &owned);
            if (!b.empty()) std::memcpy(out + at, b.data(), b.size());
            at += b.size();
        }
        ends[i] = static_cast<uint32_t>(at);
        value_release(item);
    }
    return store;
}

std::string_view PathStore::at(int64_t i) const {
    const uint32_t begin = i == 0 ? 0 : ends()[i - 1];
    return {bytes() + begin, ends()[i] - begin};
}

Value* PathStore::text_at(int64_t i) const {
    const std::string_view b = at(i);
    return value_string_n(b.data(), b.size());
}

Value* PathStore::slice(int64_t from, int64_t end) const {
    if (from < 0) from = 0;
    if (end > count_) end = count_;
    Ref list(list_new());
    for (int64_t i = from; i < end; ++i) {
        Ref path(text_at(i));
        Ref kept(list_append(list, path));
    }
    return list.release();
}

}  // namespace app
