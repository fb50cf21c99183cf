// fetch on Windows: the update information over HTTP(S) with WinHTTP. At
// most three attempts; a failed or blank attempt is followed by a short
// pause before the next one. As on Linux: certificates verified (WinHTTP's
// default), TLS 1.2 or newer, http and https only, a few redirects, a small
// body. Redirects are followed here rather than by WinHTTP, so that the
// rule holds on every WinHTTP: each target must be an http or https address
// (and https is never left for http).
#include <windows.h>

#include <winhttp.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "helper/desktop_jobs/commands.h"
#include "text/blank.h"
#include "text/command_text.h"
#include "text/utf16_win32.h"

namespace tarv_desktop {
namespace {

constexpr int kAttempts = 3;
constexpr DWORD kPauseMs = 220;
constexpr DWORD kMaxRedirects = 5;
// The update information is a few hundred bytes; a larger answer is not it.
constexpr size_t kMaxBodyBytes = 16 * 1024;

struct Handle {
    HINTERNET h = nullptr;
    explicit Handle(HINTERNET handle) : h(handle) {}
    ~Handle() {
        if (h) WinHttpCloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

bool is_redirect(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Whether the address starts with a scheme and "://" ("/go?to=http://x" is
// a path on the same server).
bool has_scheme(const std::wstring& address) {
    const size_t end = address.find(L"://");
    if (end == std::wstring::npos || end == 0) return false;
    for (size_t i = 0; i < end; ++i) {
        const wchar_t c = address[i];
        const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
        const bool other = (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
        if (!(letter || (i > 0 && other))) return false;
    }
    return true;
}

// The address a Location header names, read against the address that gave
// it: absolute, from the server's root, or beside the current path.
std::wstring resolve(const URL_COMPONENTS& parts, const std::wstring& location) {
    if (has_scheme(location)) return location;
    const std::wstring scheme = parts.nScheme == INTERNET_SCHEME_HTTPS ? L"https://" : L"http://";
    const std::wstring origin =
        scheme + std::wstring(parts.lpszHostName, parts.dwHostNameLength) + L":" + std::to_wstring(parts.nPort);
    if (!location.empty() && location[0] == L'/') return origin + location;
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.erase(path.find_last_of(L'/') + 1);
    return origin + (path.empty() ? L"/" : path) + location;
}

// One request, following up to kMaxRedirects redirects. True when the
// server answered 2xx; body holds what it sent.
bool fetch_once(HINTERNET session, std::wstring url, std::string& body) {
    body.clear();
    bool was_secure = false;
    for (DWORD redirects = 0;; ++redirects) {
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        wchar_t host[256];
        wchar_t path[4096];
        wchar_t extra[4096];
        parts.lpszHostName = host;
        parts.dwHostNameLength = 256;
        parts.lpszUrlPath = path;
        parts.dwUrlPathLength = 4096;
        parts.lpszExtraInfo = extra;
        parts.dwExtraInfoLength = 4096;
        if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return false;
        if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
        const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
        if (was_secure && !secure) return false;
        was_secure = secure;
        Handle connection(WinHttpConnect(session, host, parts.nPort, 0));
        if (!connection.h) return false;
        const std::wstring object =
            std::wstring(path, parts.dwUrlPathLength) + std::wstring(extra, parts.dwExtraInfoLength);
        Handle request(WinHttpOpenRequest(connection.h, L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
        if (!request.h) return false;
        DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
        if (!WinHttpSendRequest(request.h, L"Cache-Control: no-cache\r\n", DWORD(-1), WINHTTP_NO_REQUEST_DATA, 0, 0,
                                0) ||
            !WinHttpReceiveResponse(request.h, nullptr)) {
            fprintf(stderr, "tarvvovad-helper: fetch failed: error %lu\n", GetLastError());
            return false;
        }
        DWORD status = 0;
        DWORD size = sizeof status;
        WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
        if (is_redirect(status)) {
            wchar_t location[4096];
            DWORD bytes = sizeof location;
            if (redirects >= kMaxRedirects ||
                !WinHttpQueryHeaders(request.h, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, location, &bytes,
                                     WINHTTP_NO_HEADER_INDEX)) {
                fprintf(stderr, "tarvvovad-helper: fetch failed: redirect not followed\n");
                return false;
            }
            url = resolve(parts, std::wstring(location, bytes / sizeof(wchar_t)));
            if (!tarv_text::is_web_address(wide_to_utf8(url))) {
                fprintf(stderr, "tarvvovad-helper: fetch failed: redirect to an address that is not a web address\n");
                return false;
            }
            continue;
        }
        if (status < 200 || status > 299) {
            fprintf(stderr, "tarvvovad-helper: fetch failed: HTTP status %lu\n", status);
            return false;
        }
        char chunk[4096];
        for (;;) {
            DWORD got = 0;
            if (!WinHttpReadData(request.h, chunk, sizeof chunk, &got)) return false;
            if (got == 0) return true;
            if (body.size() + got > kMaxBodyBytes) return false;
            body.append(chunk, got);
        }
    }
}

}  // namespace

int fetch(const char* url, const char* timeout_s) {
    // Only web addresses are asked for; anything else fails every attempt.
    const std::string_view address = tarv_text::trim_ascii(url);
    if (!tarv_text::is_web_address(address)) return 1;
    const int timeout_ms = static_cast<int>(std::lround(tarv_text::fetch_timeout_seconds(timeout_s) * 1000));
    Handle session(WinHttpOpen(L"tarvvovad", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.h) return 1;
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
    protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    // Systems without TLS 1.3 refuse the pair: TLS 1.2 alone then.
    if (!WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols))
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#endif
    WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    // Every step of an attempt, waiting for the answer's headers included,
    // has the attempt's time-out.
    WinHttpSetTimeouts(session.h, timeout_ms, timeout_ms, timeout_ms, timeout_ms);
    DWORD response_ms = static_cast<DWORD>(timeout_ms);
    WinHttpSetOption(session.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms, sizeof response_ms);
    const std::wstring wide = utf8_to_wide(std::string(address));
    std::string text;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) Sleep(kPauseMs);
        std::string body;
        if (!fetch_once(session.h, wide, body)) continue;
        std::string candidate = tarv_text::body_text(body);
        if (!tarv_text::is_blank(candidate)) {
            text = std::move(candidate);
            break;
        }
    }
    if (text.empty()) return 1;
    text.push_back('\n');
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0) return 1;
    return 0;
}

}  // namespace tarv_desktop
