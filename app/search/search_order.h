// The order of a finished search result: best matches first. Every path is
// ranked by how its file name matches the query (the name, or its stem
// without the last extension, equal to the query, letter case ignored:
// kiwi.txt for "kiwi"; then names that begin with it; then names
// where it begins a word; then the rest), by the helper's own matcher, so
// pinyin matches rank by where they begin too (helper/matcher.h). Ties go by
// the decoded full path, byte by byte. Whichever program walked the disk,
// the walk order is replaced here, once per search, before the result is
// cached and paged.
#pragma once

#include "runtime/runtime.h"

namespace app {

// A new list holding the Values of paths (percent-encoded full paths) in
// that order. separators: the characters that end a folder in a path.
Value* order_search_paths(Value* paths, Value* query, const char* separators);

}  // namespace app
