// Finding the folders of a generation by entry and by path: what a follower
// of the disk needs to turn a changed folder into its number.
#include <algorithm>
#include <vector>

#include "index/index.h"

namespace tarv_index {

// A binary search, as folder_entry_ ascends. A file or a folder that was not read has no place in
// it: with {0, 2, 5}, entry 2 gives folder 1, while entry 3 lands on 5 and gives kNoFolder.
uint32_t Generation::folder_of_entry(uint32_t e) const {
    // Folders are numbered in the order of their entries.
    auto it = std::lower_bound(folder_entry_.begin(), folder_entry_.end(), e);
    return it != folder_entry_.end() && *it == e ? uint32_t(it - folder_entry_.begin()) : kNoFolder;
}

uint32_t Generation::parent_folder(uint32_t f) const {
    const uint32_t p = parent_[folder_entry_[f]];
    return p == kNoParent ? kNoFolder : folder_of_entry(p);
}

Generation::Tally Generation::tally(uint32_t f, bool whole_subtree) const {
    Tally t;
    // Folders still to count. Their order does not matter, as only sums are kept.
    std::vector<uint32_t> todo{f};
    while (!todo.empty()) {
        const uint32_t at = todo.back();
        todo.pop_back();
        const uint32_t first = first_child_[at], end = first + child_count_[at];
        for (uint32_t c = first; c < end; ++c) {
            if (kind_[c] != EntryKind::kFolder) {
                ++t.files;
                continue;
            }
            const uint32_t sub = folder_of_entry(c);
            // Without a folder number there is no range of children to go down into.
            if (sub == kNoFolder)
                ++t.folders_not_read;
            else if (whole_subtree)
                todo.push_back(sub);
        }
    }
    return t;
}

uint32_t Generation::find_folder(std::string_view path) const {
    // The roots are the first entries, so r is also an entry number.
    for (size_t r = 0; r < scope_.roots.size() && r < entries(); ++r) {
        const std::string_view root = name_of(uint32_t(r));
        if (path.substr(0, root.size()) != root) continue;
        std::string_view rest = path.substr(root.size());
        // The root must end where a name ends: /home does not hold /homework, but the root / holds
        // /home, its own slash being the border.
        if (!rest.empty() && rest[0] != '/' && !(root.size() > 0 && root.back() == '/')) continue;
        uint32_t f = folder_of_entry(uint32_t(r));
        while (f != kNoFolder) {
            while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
            if (rest.empty()) return f;
            const size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
            // A name not found ends this root only; a later, nested root may still hold the path.
            f = child_folder(f, part);
        }
    }
    return kNoFolder;
}

// Looks through f's children one by one; a subfolder that was not read gives kNoFolder, just as a
// missing one does.
uint32_t Generation::child_folder(uint32_t f, std::string_view name) const {
    const uint32_t first = first_child_[f], end = first + child_count_[f];
    for (uint32_t c = first; c < end; ++c)
        if (kind_[c] == EntryKind::kFolder && name_of(c) == name) return folder_of_entry(c);
    return kNoFolder;
}

}  // namespace tarv_index
