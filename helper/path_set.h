// The set of paths already reported, so that each full path is printed once
// even when one root lies inside another. Paths are compared byte for byte:
// names that differ only in letter case are different files here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarv_helper {

class PathSet {
public:
    // True when the path was not in the set (it is added).
    bool insert(std::string_view path);
    size_t size() const { return count_; }

private:
    struct Slot {
        uint64_t hash;
        size_t off;  // into text_; valid when len_plus_one != 0
        size_t len_plus_one;
    };
    void grow();

    std::vector<Slot> slots_;
    std::string text_;
    size_t count_ = 0;
};

}  // namespace tarv_helper
