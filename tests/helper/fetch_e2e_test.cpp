// End-to-end: the helper's fetch against a local HTTP server that serves
// scripted answers and records every request, on every platform.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/helper/fetch_run.h"
#include "tests/support/http_test_server.h"

namespace {

using tarv_test::Answer;
using tarv_test::FetchRun;
using tarv_test::Request;
using tarv_test::run_fetch;
using tarv_test::TestServer;

// The longest answer the cases below expect to be printed: this many bytes pass on the first
// attempt, while one byte more fails all three.
const std::string k16K(16 * 1024, 'v');

// Three attempts are the limit, and a bad status, a blank or oversized body, a refused redirect or
// a timeout each use one up. The 404 case scripts a single answer yet expects three requests, so
// the server must keep recording requests after its script runs out.
TEST(Fetch, AttemptsAndAnswers) {
    struct Case {
        const char* name;
        std::vector<Answer> script;
        const char* timeout_s;
        std::string out;  // empty: nothing printed, exit 1
        size_t requests;
    } cases[] = {
        {"text", {{200, "{\"version\":\"2.1\"}"}}, "5", "{\"version\":\"2.1\"}\n", 1},
        {"byte order mark and Chinese",
         {{200, "\xEF\xBB\xBF\xE7\x89\x88\xE6\x9C\xAC 2.0\r\n"}},
         "5",
         "\xE7\x89\x88\xE6\x9C\xAC 2.0\r\n\n",
         1},
        {"server error, then text", {{500, "oops"}, {200, "2.2"}}, "5", "2.2\n", 2},
        {"not found every time", {{404, "missing"}}, "5", "", 3},
        {"blank, then text", {{200, " \r\n\t"}, {204, ""}, {200, "2.3"}}, "5", "2.3\n", 3},
        {"blank every time", {{200, "\xEF\xBB\xBF  \n"}}, "5", "", 3},
        {"exactly 16 KiB", {{200, k16K}}, "5", k16K + "\n", 1},
        {"over 16 KiB", {{200, k16K + "v"}}, "5", "", 3},
        {"redirect to a local file",
         {{302, "", std::string("Location: ") + tarv_test::kLocalFileUrl + "\r\n"}},
         "5",
         "",
         3},
        {"slow, then quick", {{200, "late", "", 3000}, {200, "2.4"}}, "1", "2.4\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case starts the request record afresh. Scripts are keyed by path
        // alone, without the query that the fetch sends.
        TestServer server({{"/info.json", c.script}});
        const FetchRun r = run_fetch(server.url("/info.json?t=1"), c.timeout_s);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, c.out.empty() ? 1 : 0) << r.err;
        std::vector<Request> reqs = server.requests();
        // Stops the whole test on a mismatch, so later cases do not run.
        ASSERT_EQ(reqs.size(), c.requests);
        for (size_t i = 0; i < reqs.size(); ++i) {
            EXPECT_EQ(reqs[i].target, "/info.json?t=1");
            EXPECT_EQ(reqs[i].headers["cache-control"], "no-cache");
            // A failed attempt is followed by a pause of 220 ms.
            if (i > 0) {
                // The bound sits 20 ms under the pause to leave room for timing jitter.
                EXPECT_GE(reqs[i].at - reqs[i - 1].at, std::chrono::milliseconds(200)) << "attempt " << i;
            }
        }
    }
}

TEST(Fetch, FollowsRedirectsWithinWebAddresses) {
    // A path whose query holds an address is still a path on this server.
    for (const std::string location : {"/moved", "/go?to=http://elsewhere.invalid/"}) {
        // The server's script needs the bare path: "/go?to=..." gives "/go", and "/moved", where
        // find returns npos, stays whole.
        const std::string path = location.substr(0, location.find('?'));
        TestServer server({{"/start", {{301, "", "Location: " + location + "\r\n"}}}, {path, {{200, "moved here"}}}});
        const FetchRun r = run_fetch(server.url("/start"), "5");
        EXPECT_EQ(r.exit_code, 0) << location << ": " << r.err;
        EXPECT_EQ(r.out, "moved here\n") << location;
        const std::vector<Request> reqs = server.requests();
        // One request for /start and one for the new address; this also guards the index below.
        ASSERT_EQ(reqs.size(), 2u) << location;
        // The recorded target includes the query, so this shows it survived the redirect
        // unchanged.
        EXPECT_EQ(reqs[1].target, location);
    }
}

}  // namespace
