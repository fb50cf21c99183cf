// Where a word begins inside a file name, which orders a search result
// (a match at a word beginning ranks above one inside a word). A word begins
// at the first character of the name and
// - after a separator: ASCII punctuation and space (_ - . ( [ and the like),
//   the punctuation and spaces of Latin-1, General Punctuation, CJK Symbols
//   and Punctuation and the full-width forms (、 。 【 （ and the like);
// - at a capital letter after a small one (camel case: "myReport");
// - at the first digit after something that is not a digit ("report2024");
// - at a Chinese character after anything else ("Q3报告") and at the first
//   letter or digit after Chinese characters ("报告final").
// Inside a run of Chinese characters no character begins a word.
#pragma once

#include <cstdint>

namespace tarv_text {

// Whether a word begins at cur when prev comes right before it.
bool starts_word(uint32_t prev, uint32_t cur);

}  // namespace tarv_text
