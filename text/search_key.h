// The search key of a name: what names are matched and ranked by, and what
// the index of the disks stores. Each code point is lower-cased
// (casefold.h), canonically decomposed (Hangul syllables by rule) and
// stripped of its combining marks, then lower-cased again: "Résumé" and
// "re\u0301sume\u0301" both give "resume". Malformed UTF-8 reads as U+FFFD.
// Each code point's key depends only on its lower case, so every name that
// holds a query letter case ignored still holds it by key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarv_text {

// Appends the key of name to out, as UTF-8.
void search_key(std::string_view name, std::string& out);

// The code points of the key of one code point: *count of them (0 for a
// combining mark). spare holds those of a Hangul syllable. cp itself lower-
// cased when the key keeps it whole.
const uint32_t* search_key_of(uint32_t cp, uint32_t spare[3], size_t* count);

// The key of name as code points, with, for each, the index of the name's
// code point it came from (name_cps: the name decoded).
void search_key_points(const std::vector<uint32_t>& name_cps, std::vector<uint32_t>& key, std::vector<uint32_t>& from);

}  // namespace tarv_text
