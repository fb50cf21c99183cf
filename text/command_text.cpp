/*
 * Turns the raw arguments of opening and fetching, and a fetched body, into usable values. The
 * functions keep no state between calls, and input they cannot use still gives a result: the
 * trimmed text itself, an empty scheme or the default time-out. The web address test is built on
 * the scheme lookup, so the two cannot disagree.
 */
#include "text/command_text.h"

#include "text/percent.h"
#include "text/utf8.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tarv_text {
namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Only s is folded, so prefix must be given in lower case.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = s[i] >= 'A' && s[i] <= 'Z' ? char(s[i] - 'A' + 'a') : s[i];
        if (c != prefix[i]) return false;
    }
    return true;
}

constexpr double kDefaultTimeoutSeconds = 10;
// A day: far beyond any sensible wait, and it keeps the milliseconds in range.
constexpr double kMaxTimeoutSeconds = 86400;

}  // namespace

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string path_from_open_text(std::string_view text) {
    std::string_view trimmed = trim_ascii(text);
    // Trimming comes first, so a space written as %20 at either end stays part of the name.
    std::optional<std::string> decoded = percent_decode(trimmed);
    return decoded ? *decoded : std::string(trimmed);
}

std::string web_scheme(std::string_view s) {
    if (starts_with_ci(s, "http://")) return "http";
    if (starts_with_ci(s, "https://")) return "https";
    return "";
}

bool is_web_address(std::string_view s) { return !web_scheme(s).empty(); }

std::string body_text(std::string_view body) {
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    // Malformed sequences and NUL bytes become U+FFFD.
    const std::string repaired = utf8_repaired(body);
    std::string out;
    out.reserve(repaired.size());
    for (const char c : repaired) {
        if (c == '\0') {
            out += "\xEF\xBF\xBD";
        } else {
            out += c;
        }
    }
    return out;
}

double fetch_timeout_seconds(const char* arg) {
    if (!arg || !*arg) return kDefaultTimeoutSeconds;
    errno = 0;
    char* end = nullptr;
    double v = strtod(arg, &end);
    // strtod must use up the whole argument: "5s" gives 10, and so do "nan", "-1" and "1e999",
    // which sets errno. "100000" passes and is cut to 86400.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0) return kDefaultTimeoutSeconds;
    return v > kMaxTimeoutSeconds ? kMaxTimeoutSeconds : v;
}

}  // namespace tarv_text
