// A finished search's paths, stored compactly: one block holding the end
// offset of each path and then every path's bytes back to back. A list of
// 12,000 string Values costs a Value record, a text allocation and a list slot
// per path, and after the list is freed the scattered small chunks keep the
// heap from shrinking; this block is one allocation of about the paths' own
// bytes (4 bytes of offset per path beyond them). Immutable once built, so the
// cache and the current task share one through a shared_ptr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "runtime/runtime.h"

namespace app {

class PathStore {
public:
    // The texts of a list of strings, in order (anything but a string is
    // stored as its display text). A null or empty list makes an empty store.
    static std::shared_ptr<const PathStore> from_list(Value* paths);
    static std::shared_ptr<const PathStore> empty();

    ~PathStore();
    PathStore(const PathStore&) = delete;
    PathStore& operator=(const PathStore&) = delete;

    int64_t size() const { return count_; }
    std::string_view at(int64_t i) const;
    // A new string Value of path i.
    Value* text_at(int64_t i) const;
    // A new list of the string Values of paths [from, end), clamped to the
    // store.
    Value* slice(int64_t from, int64_t end) const;
    Value* to_list() const { return slice(0, count_); }

    // The paths' own bytes, and the bytes this store holds in its block and
    // record (what a cached result costs the heap).
    size_t path_bytes() const { return path_bytes_; }
    size_t bytes_held() const { return sizeof(PathStore) + block_size_; }

    // From this block size up, freeing a store returns the heap's free pages
    // to the system.
    static constexpr size_t kLargeBlock = 256 * 1024;

private:
    PathStore() = default;
    const uint32_t* ends() const { return reinterpret_cast<const uint32_t*>(block_); }
    const char* bytes() const { return block_ + sizeof(uint32_t) * static_cast<size_t>(count_); }

    char* block_ = nullptr;
    size_t block_size_ = 0;
    size_t path_bytes_ = 0;
    int64_t count_ = 0;
};

using PathStorePtr = std::shared_ptr<const PathStore>;

// Hands the heap's free pages back to the system (after a large result and
// the texts it was built from were freed). (platform_posix.cpp, platform_win32.cpp)
void return_free_memory();

}  // namespace app
