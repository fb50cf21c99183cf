#include "text/utf8_stream.h"

#include "text/utf8.h"

namespace tarv_text {

namespace {

// The continuation bytes a lead byte wants (0 for ASCII, -1 for a byte no
// character begins with), and the range its first continuation byte may
// take: what keeps out overlong forms, surrogates and values above U+10FFFF.
int continuations(unsigned char b, unsigned char* lo, unsigned char* hi) {
    *lo = 0x80;
    *hi = 0xBF;
    if (b < 0x80) return 0;
    if (b >= 0xC2 && b <= 0xDF) return 1;
    if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) *lo = 0xA0;
        if (b == 0xED) *hi = 0x9F;
        return 2;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) *lo = 0x90;
        if (b == 0xF4) *hi = 0x8F;
        return 3;
    }
    return -1;
}

void append_utf16(std::u16string& out, uint32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
        return;
    }
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

}  // namespace

size_t utf8_cut_tail(std::string_view s) {
    for (size_t have = 1; have <= 3 && have <= s.size(); ++have) {
        const size_t start = s.size() - have;
        const auto b = static_cast<unsigned char>(s[start]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        unsigned char lo, hi;
        const int need = continuations(b, &lo, &hi);
        if (need < 0 || static_cast<size_t>(need) < have) return 0;  // no character, or a complete one
        for (size_t k = 1; k < have; ++k) {
            const auto c = static_cast<unsigned char>(s[start + k]);
            if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return 0;
        }
        return have;
    }
    return 0;
}

std::u16string Utf8Stream::feed(std::string_view bytes) {
    std::string text = pending_;
    text.append(bytes);
    const size_t keep = utf8_cut_tail(text);
    std::u16string out;
    out.reserve(text.size());
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const auto end = p + (text.size() - keep);
    while (p != end) append_utf16(out, utf8_next(p, end));
    pending_ = text.substr(text.size() - keep);
    return out;
}

std::u16string Utf8Stream::finish() {
    std::u16string out;
    if (!pending_.empty()) out.push_back(u'\uFFFD');
    pending_.clear();
    return out;
}

}  // namespace tarv_text
