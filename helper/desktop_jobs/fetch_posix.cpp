// fetch: the update information, over HTTP(S) with libcurl. At most three
// attempts; a failed or blank attempt is followed by a short pause before the
// next one. Safe by default: certificates verified, TLS 1.2 or newer, http
// and https only (redirects included), a few redirects, a small body.
#include <curl/curl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "helper/desktop_jobs/commands.h"
#include "text/blank.h"
#include "text/command_text.h"

namespace tarv_desktop {
namespace {

constexpr int kAttempts = 3;
constexpr useconds_t kPauseMicros = 220 * 1000;
constexpr long kMaxRedirects = 5;
// The update information is a few hundred bytes; a larger answer is not it.
constexpr size_t kMaxBodyBytes = 16 * 1024;

size_t collect_body(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    size_t n = size * count;
    if (body->size() + n > kMaxBodyBytes) return 0;  // aborts the transfer
    body->append(data, n);
    return n;
}

// One request. True when the server answered 2xx; body holds what it sent.
bool fetch_once(const char* url, long timeout_ms, std::string& body) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    body.clear();
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "tarvvovad");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) {
        fprintf(stderr, "tarvvovad-desktop-helper: fetch failed: %s\n", curl_easy_strerror(rc));
        return false;
    }
    if (status < 200 || status > 299) {
        fprintf(stderr, "tarvvovad-desktop-helper: fetch failed: HTTP status %ld\n", status);
        return false;
    }
    return true;
}

}  // namespace

int fetch(const char* url, const char* timeout_s) {
    // A fetch serves the program that asked for it and nobody else: it dies
    // with its parent, and does not start at all when the parent is gone.
    pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || parent == 1 || getppid() != parent) return 1;

    if (tarv_text::trim_ascii(url).empty()) return 1;
    long timeout_ms = std::lround(tarv_text::fetch_timeout_seconds(timeout_s) * 1000);
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
    std::string text;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) usleep(kPauseMicros);
        std::string body;
        if (!fetch_once(url, timeout_ms, body)) continue;
        std::string candidate = tarv_text::body_text(body);
        if (!tarv_text::is_blank(candidate)) {
            text = std::move(candidate);
            break;
        }
    }
    curl_global_cleanup();
    if (text.empty()) return 1;
    text.push_back('\n');
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0) return 1;
    return 0;
}

}  // namespace tarv_desktop
