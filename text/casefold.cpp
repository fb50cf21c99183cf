/*
 * Folds case through a two-level table: the high byte of a code point picks a page and the low
 * byte an entry in it.
 */
#include "text/casefold.h"

#include "text/utf8.h"

namespace tarv_text {
namespace {
#include "text/casefold_table.inc"
}  // namespace

uint32_t fold_code_point(uint32_t cp) {
    if (cp < 0x80) return kAsciiLower[cp];
    if (cp >= 0x10000) return cp;
    unsigned page = kFoldPage[cp >> 8];
    if (page == 0) return cp;
    // Page numbers start at 1 because 0 means a page without mappings; a zero entry likewise means
    // unchanged.
    unsigned short low = kFoldRows[page - 1][cp & 0xFF];
    return low ? low : cp;
}

void fold_text(std::string_view text, std::string& out) {
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    auto end = p + text.size();
    while (p != end) {
        if (*p < 0x80) {
            out.push_back(char(kAsciiLower[*p++]));
        } else {
            utf8_append(out, fold_code_point(utf8_next(p, end)));
        }
    }
}

}  // namespace tarv_text
