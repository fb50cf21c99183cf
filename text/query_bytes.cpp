/*
 * Reads and writes bytes as comma-separated decimal numbers and parses plain counts, rejecting a
 * text at the first place that breaks the form.
 */
#include "text/query_bytes.h"

namespace tarv_text {

bool parse_query_bytes(std::string_view csv, std::string& out) {
    out.clear();
    if (csv.empty()) return true;
    size_t i = 0;
    while (true) {
        unsigned value = 0;
        size_t digits = 0;
        while (i < csv.size() && csv[i] >= '0' && csv[i] <= '9') {
            if (++digits > 3) return false;
            value = value * 10 + unsigned(csv[i] - '0');
            ++i;
        }
        if (digits == 0 || value > 255) return false;
        out.push_back(char(value));
        if (i == csv.size()) return true;
        if (csv[i] != ',') return false;
        // A number must follow the comma: "97," comes round with no digits and fails.
        ++i;
    }
}

std::string query_bytes_csv(std::string_view bytes) {
    std::string s;
    s.reserve(bytes.size() * 4);
    for (unsigned char c : bytes) {
        if (!s.empty()) s += ',';
        s += std::to_string(unsigned(c));
    }
    return s;
}

bool parse_count(std::string_view text, uint64_t& out) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        uint64_t d = uint64_t(c - '0');
        // Checked before multiplying, since unsigned overflow would wrap unnoticed; out is left
        // untouched on failure.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

}  // namespace tarv_text
