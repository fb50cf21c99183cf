// What the fetch tests run on each platform: the helper's fetch
// (tarvvovad-desktop-helper on Linux, desktop_fetch_e2e_test.cpp;
// tarvvovad-helper.exe on Windows, helper_win32_e2e_test.cpp).
#pragma once

#include <string>

namespace tarv_test {

struct FetchRun {
    int exit_code = -1;
    std::string out, err;
};

// The helper's "fetch URL TIMEOUT_S", run to its end.
FetchRun run_fetch(const std::string& url, const std::string& timeout_s);

// The address of a file that exists on this system, which no fetch may
// follow a redirect to.
extern const char* const kLocalFileUrl;

}  // namespace tarv_test
