/*
 * Decides blankness by decoding one code point at a time and stopping at the first that is not
 * white space; an empty text never enters the loop.
 */
#include "text/blank.h"

#include "text/utf8.h"

namespace tarv_text {

bool is_white_space(uint32_t cp) {
    if (cp == 0x20 || (cp >= 0x09 && cp <= 0x0D)) return true;
    // Nothing from U+0021 to U+0084 qualifies, so ordinary letters leave before the switch.
    if (cp < 0x85) return false;
    switch (cp) {
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

bool is_blank(std::string_view text) {
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    auto end = p + text.size();
    while (p != end) {
        if (!is_white_space(utf8_next(p, end))) return false;
    }
    return true;
}

}  // namespace tarv_text
