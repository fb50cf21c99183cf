// The search helper in tests, on every platform: the query as its BYTES
// argument, and reading its output (percent-decoding, lines, the closing
// marker).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace tarv_test {

// A query's UTF-8 bytes as the helper takes them: decimal numbers joined by
// commas.
inline std::string csv(const std::string& bytes) {
    std::string s;
    for (unsigned char c : bytes) {
        if (!s.empty()) s += ',';
        s += std::to_string(c);
    }
    return s;
}

inline bool contains_ascii_ci(const std::string& hay, const std::string& needle) {
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
        return s;
    };
    return lower(hay).find(lower(needle)) != std::string::npos;
}

// "%2Fa%20b" -> "/a b". Returns false for anything but unreserved characters
// and %XX escapes with upper-case hex digits.
inline bool percent_decode(const std::string& line, std::string& out) {
    out.clear();
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(c);
        } else if (c == '%' && i + 2 < line.size() && hex(line[i + 1]) >= 0 && hex(line[i + 2]) >= 0) {
            out.push_back(char(hex(line[i + 1]) * 16 + hex(line[i + 2])));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, eol - pos));
        pos = eol + 1;
    }
    return lines;
}

// Splits search output into decoded paths, the count of folders that could
// not be read, the source and the marker line. ok is false when the output
// breaks the format (a line that does not decode, a missing or misplaced
// marker, a count line that is not a positive number right before the
// source line or the marker, a source line that names no source, no final
// line break).
struct ParsedOutput {
    bool ok = false;
    std::vector<std::string> paths;
    long long unreadable = 0;  // 0 when the output has no count line
    std::string source;        // "" when the output has no source line
    std::string marker;
};

inline ParsedOutput parse_output(const std::string& text) {
    ParsedOutput r;
    if (text.empty() || text.back() != '\n') return r;
    std::vector<std::string> lines = split_lines(text);
    if (lines.empty()) return r;
    r.marker = lines.back();
    if (r.marker != "__TARV_LIMITED__=0" && r.marker != "__TARV_LIMITED__=1") return r;
    lines.pop_back();
    const std::string source_prefix = "__TARV_SOURCE__=";
    if (!lines.empty() && lines.back().rfind(source_prefix, 0) == 0) {
        r.source = lines.back().substr(source_prefix.size());
        if (r.source != "index" && r.source != "snapshot" && r.source != "walk") return r;
        lines.pop_back();
    }
    const std::string count_prefix = "__TARV_UNREADABLE__=";
    if (!lines.empty() && lines.back().rfind(count_prefix, 0) == 0) {
        const std::string digits = lines.back().substr(count_prefix.size());
        if (digits.empty() || digits[0] == '0' || digits.find_first_not_of("0123456789") != std::string::npos) return r;
        r.unreadable = std::stoll(digits);
        lines.pop_back();
    }
    for (const std::string& l : lines) {
        std::string p;
        if (!percent_decode(l, p)) return r;
        r.paths.push_back(p);
    }
    r.ok = true;
    return r;
}

inline std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace tarv_test
