/*
 * Parses decimal text into bytes or a count and tests text for blankness. Both parsers refuse
 * signs and spaces. On failure parse_count leaves out untouched, while parse_query_bytes may leave
 * the bytes read so far.
 */
#include "helper/query.h"

namespace tarv_helper {

bool parse_query_bytes(std::string_view csv, std::string& out) {
    out.clear();
    if (csv.empty()) return true;
    size_t i = 0;
    while (true) {
        unsigned value = 0;
        size_t digits = 0;
        while (i < csv.size() && csv[i] >= '0' && csv[i] <= '9') {
            // Refusing a fourth digit keeps value at 999 or less: 065 gives 65, 0065 fails.
            if (++digits > 3) return false;
            value = value * 10 + unsigned(csv[i] - '0');
            ++i;
        }
        if (digits == 0 || value > 255) return false;
        out.push_back(char(value));
        if (i == csv.size()) return true;
        if (csv[i] != ',') return false;
        // Another number must follow, so "65," fails with digits at 0.
        ++i;
    }
}

bool parse_count(std::string_view text, uint64_t& out) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        uint64_t d = uint64_t(c - '0');
        // Tested before multiplying, so v cannot wrap: after 1844674407370955161 a 5 still fits, a
        // 6 does not.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

bool is_white_space(uint32_t cp) {
    if (cp == 0x20 || (cp >= 0x09 && cp <= 0x0D)) return true;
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
        // Malformed bytes decode to U+FFFD, which is not white space, so such text is not blank.
        if (!is_white_space(utf8_next(p, end))) return false;
    }
    return true;
}

}  // namespace tarv_helper
