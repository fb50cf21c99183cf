// Where the update server is: the build's base URL, which the environment
// variable TARVVOVAD_SITE_URL can replace at start-up (a test server, a
// mirror). The address reaches a child process's command line and the
// update offer, so only a plain web address is taken.
#pragma once

#include <string>
#include <string_view>

namespace app {

inline constexpr const char* kSiteUrlVariable = "TARVVOVAD_SITE_URL";

// Whether text may be the server's base URL: https://HOST[:PORT]/PATH/ or,
// for this machine only (127.0.0.1, [::1], localhost), http://. It ends
// with "/", has no query, fragment or user name, and holds only the
// characters of a URL path (no space, no quote of any kind, no backslash).
bool site_url_acceptable(std::string_view text);

// The base URL to use: override when it is set (not empty) and acceptable,
// else built_in. A refused override is reported as one line on stderr, in
// Chinese or English.
std::string choose_site_url(const char* override_text, const char* built_in, bool chinese);

}  // namespace app
