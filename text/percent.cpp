/*
 * Converts between raw bytes and their %XX form, byte by byte and with no notion of characters.
 * Encoding looks each byte up in a table built at compile time; the URI form calls the same
 * encoder for single bytes so that it can let '/' through. Both public decoders share one loop and
 * differ only in what a malformed escape does.
 */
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

std::string file_uri(std::string_view path) {
    std::string out = "file://";
    out.reserve(out.size() + 3 * path.size());
    char escaped[3];
    for (const char c : path) {
        if (c == '/') {
            out += c;
        } else {
            out.append(escaped, percent_encode(&c, 1, escaped));
        }
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace {

// One decoder for both forms: a bad escape fails the strict one and stays as
// it is in the lenient one.
std::optional<std::string> decode(std::string_view s, bool strict) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            // Both digits must lie inside s: in "%4", i + 2 equals the size, so hi and lo are -1
            // and the escape counts as malformed.
            const int hi = i + 2 < s.size() ? hex_digit(s[i + 1]) : -1;
            const int lo = i + 2 < s.size() ? hex_digit(s[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi * 16 + lo));
                // With the loop's own ++i this passes the whole escape, so decoded bytes are not
                // read again: "%2541" gives "%41".
                i += 2;
                continue;
            }
            if (strict) return std::nullopt;
        }
        out.push_back(s[i]);
    }
    return out;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view s) { return decode(s, true); }

// The dereference is valid because decode returns nullopt only when strict is true.
std::string percent_decode_lenient(std::string_view s) { return *decode(s, false); }

}  // namespace tarv_text
