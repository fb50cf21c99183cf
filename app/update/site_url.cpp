#include "app/update/site_url.h"

#include <cstdio>
#include <cstring>

namespace app {

namespace {

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A path character of a URL (RFC 3986 pchar and "/"), leaving out the
// single quote: the address ends up inside quoted command-line words.
bool is_path_char(char c) { return is_alnum(c) || std::strchr("-._~!$&()*+,;=:@/", c) != nullptr; }

// Every % starts a %XX escape; every other byte is a path character.
bool path_ok(std::string_view path) {
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%') {
            if (i + 2 >= path.size() || !is_hex(path[i + 1]) || !is_hex(path[i + 2])) return false;
            i += 2;
        } else if (!is_path_char(path[i])) {
            return false;
        }
    }
    return true;
}

bool port_ok(std::string_view port) {
    if (port.empty() || port.size() > 5) return false;
    long n = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 65535;
}

// HOST or HOST:PORT, HOST a name, an IPv4 address or a bracketed IPv6
// address. *host receives the host as written (brackets kept).
bool authority_ok(std::string_view authority, std::string* host) {
    std::string_view name = authority;
    std::string_view port;
    bool has_port = false;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos || close < 2) return false;
        for (char c : authority.substr(1, close - 1)) {
            if (!is_hex(c) && c != ':' && c != '.') return false;
        }
        name = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            port = rest.substr(1);
            has_port = true;
        }
    } else {
        size_t colon = authority.find(':');
        if (colon != std::string_view::npos) {
            name = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            has_port = true;
        }
        if (name.empty()) return false;
        for (char c : name) {
            if (!is_alnum(c) && c != '-' && c != '.') return false;
        }
    }
    if (has_port && !port_ok(port)) return false;
    *host = lower(name);
    return true;
}

bool is_loopback_host(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

// The text for a message line: bytes outside printable ASCII as '?', so
// that a stray control character cannot reach the terminal.
std::string printable(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c < 0x20 || c > 0x7e) c = '?';
    }
    return out;
}

}  // namespace

bool site_url_acceptable(std::string_view text) {
    const std::string scheme_lower = lower(text.substr(0, 8));
    bool https = scheme_lower.rfind("https://", 0) == 0;
    bool http = !https && scheme_lower.rfind("http://", 0) == 0;
    if (!https && !http) return false;
    std::string_view rest = text.substr(https ? 8 : 7);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    std::string host;
    if (!authority_ok(rest.substr(0, slash), &host)) return false;
    std::string_view path = rest.substr(slash);
    if (path.back() != '/' || !path_ok(path)) return false;
    // Plain http only where nobody else can listen in or answer.
    return https || is_loopback_host(host);
}

std::string choose_site_url(const char* override_text, const char* built_in, bool chinese) {
    if (!override_text || !*override_text) return built_in;
    if (site_url_acceptable(override_text)) return override_text;
    std::fprintf(stderr,
                 chinese ? "tarvvovad: 已忽略 %s=%s：更新服务器地址须为以 / 结尾的 https 地址"
                           "（本机 127.0.0.1、[::1]、localhost 也可用 http），仍使用 %s\n"
                         : "tarvvovad: ignored %s=%s: the update server's address must be an https address "
                           "ending with / (http also for this machine: 127.0.0.1, [::1], localhost); using %s\n",
                 kSiteUrlVariable, printable(override_text).c_str(), built_in);
    return built_in;
}

}  // namespace app
