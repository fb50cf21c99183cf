#include "text/percent.h"

#include <array>

namespace tarv_text {
namespace {
constexpr std::array<bool, 256> kUnreserved = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~';
    }
    return t;
}();
constexpr char kHex[] = "0123456789ABCDEF";
}  // namespace

size_t percent_encode(const char* s, size_t n, char* out) {
    char* o = out;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (kUnreserved[c]) {
            *o++ = char(c);
        } else {
            *o++ = '%';
            *o++ = kHex[c >> 4];
            *o++ = kHex[c & 15];
        }
    }
    return size_t(o - out);
}

}  // namespace tarv_text
