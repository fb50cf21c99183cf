#include "text/utf8.h"

namespace tarv_text {

namespace {

constexpr uint32_t kMalformed = 0xFFFFFFFF;  // above every code point

// utf8_next, answering kMalformed for a malformed sequence.
inline uint32_t decode(const unsigned char*& p, const unsigned char* end) {
    // Read without a check, so p must not equal end on entry.
    unsigned char b = *p++;
    if (b < 0x80) return b;
    uint32_t cp;
    int need;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    // C0 and C1 could only start overlong forms of ASCII, so they end up in the malformed branch,
    // as do stray continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        cp = b & 0x1F;
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        cp = b & 0x0F;
        need = 2;
        if (b == 0xE0)
            lo = 0xA0;  // no overlong forms
        else if (b == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        cp = b & 0x07;
        need = 3;
        if (b == 0xF0)
            lo = 0x90;  // no overlong forms
        else if (b == 0xF4)
            hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return kMalformed;
    }
    for (int k = 0; k < need; ++k) {
        if (p == end) return kMalformed;
        unsigned char c = *p;
        // The offending byte is not consumed, so the next call starts on it: E4 41 gives one
        // malformed result and then the letter A.
        if (k == 0 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return kMalformed;
        // Each continuation byte adds six bits: E6 8A A5 goes 0x6, 0x18A, 0x62A5.
        cp = (cp << 6) | (c & 0x3F);
        ++p;
    }
    return cp;
}

// The UTF-16 units the character a byte starts takes: none for a
// continuation byte, two for the lead byte of a four-byte sequence.
inline size_t utf16_units_started(unsigned char b) {
    if ((b & 0xC0) == 0x80) return 0;
    return b >= 0xF0 ? 2 : 1;
}

}  // namespace

uint32_t utf8_next(const unsigned char*& p, const unsigned char* end) {
    const uint32_t cp = decode(p, end);
    return cp == kMalformed ? 0xFFFD : cp;
}

bool utf8_decode(const unsigned char*& p, const unsigned char* end, uint32_t* cp) {
    *cp = decode(p, end);
    return *cp != kMalformed;
}

std::string utf8_repaired(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    const auto end = p + s.size();
    while (p != end) {
        const unsigned char* start = p;
        if (decode(p, end) == kMalformed) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(reinterpret_cast<const char*>(start), size_t(p - start));
        }
    }
    return out;
}

bool utf8_valid(std::string_view s) {
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    const auto end = p + s.size();
    while (p != end) {
        if (decode(p, end) == kMalformed) return false;
    }
    return true;
}

void utf8_append(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

size_t utf16_units(std::string_view s) {
    size_t units = 0;
    for (char c : s) units += utf16_units_started(static_cast<unsigned char>(c));
    return units;
}

size_t utf16_prefix_bytes(std::string_view s, size_t max_units) {
    size_t units = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        units += utf16_units_started(static_cast<unsigned char>(s[i]));
        // Only a lead byte can exceed the limit, so i is where the character that doesn't fit
        // begins. With "a", a four-byte character and a limit of 2, units goes from 1 to 3 and the
        // result is 1.
        if (units > max_units) return i;
    }
    return s.size();
}

}  // namespace tarv_text
