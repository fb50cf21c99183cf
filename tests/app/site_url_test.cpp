// Which base URLs TARVVOVAD_SITE_URL may name, and what happens to one that
// is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/update/site_url.h"

namespace {

TEST(SiteUrl, AcceptedAndRefusedAddresses) {
    const char* accepted[] = {
        "https://updates.example.org/",
        "https://updates.example.org/tarvvovad/",
        "HTTPS://Updates.Example.org:8443/a%20b/",
        "https://203.0.113.7/",
        "https://[2001:db8::1]:443/x/",
        "http://127.0.0.1/",
        "http://127.0.0.1:8080/updates/",
        "http://localhost:1/",
        "http://LOCALHOST/",
        "http://[::1]:65535/",
        "HTTP://[::1]/",
    };
    for (const char* url : accepted) EXPECT_TRUE(app::site_url_acceptable(url)) << url;

    const char* refused[] = {
        "",
        "/",
        "https://updates.example.org",          // no closing /
        "https://updates.example.org/version",  // no closing /
        "http://updates.example.org/",          // plain http to another machine
        "http://127.0.0.2/",                    // only the one loopback address
        "http://localhost.example.org/",
        "http://127.0.0.1.nip.io/",
        "http://127.0.0.1@evil.example/",  // the host is evil.example
        "https://user:secret@updates.example.org/",
        "http://[::2]/",
        "http://::1/",  // an IPv6 host needs brackets
        "ftp://updates.example.org/",
        "file:///srv/updates/",
        "https:///",
        "https://:443/",
        "https://updates.example.org:/",
        "https://updates.example.org:0/",
        "https://updates.example.org:65536/",
        "https://updates.example.org:80a/",
        "https://updates.example.org/?x=/",  // the program adds its own query
        "https://updates.example.org/#/",
        "https://updates.example.org/a b/",
        "https://updates.example.org/\"/",  // would end a quoted command word
        "https://updates.example.org/it's/",
        "https://updates.example.org/a\\b/",
        "https://updates.example.org/`id`/",
        "https://updates.example.org/%zz/",
        "https://updates.example.org/%2/",
        "https://updates.example.org/\n/",
        "https://upd\xC3\xA4tes.example.org/",
        " https://updates.example.org/",
        "https://updates.example.org/ ",
        "https://[::1/",
        "https://[]/",
        "https://[::1]x/",
    };
    for (const char* url : refused) EXPECT_FALSE(app::site_url_acceptable(url)) << url;
}

TEST(SiteUrl, ChoiceAtStartUp) {
    const char* built_in = "https://tarvvovad.example.org/";
    struct Case {
        const char* variable;  // nullptr: not set
        const char* chosen;
        bool says_why;
    } cases[] = {
        {nullptr, built_in, false},
        {"", built_in, false},
        {"http://127.0.0.1:8000/", "http://127.0.0.1:8000/", false},
        {"https://mirror.example.net/tarv/", "https://mirror.example.net/tarv/", false},
        {"http://mirror.example.net/", built_in, true},
        {"https://mirror.example.net", built_in, true},
    };
    for (const bool chinese : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.variable ? c.variable : "(not set)") + (chinese ? ", Chinese" : ", English"));
            testing::internal::CaptureStderr();
            EXPECT_EQ(app::choose_site_url(c.variable, built_in, chinese), c.chosen);
            const std::string err = testing::internal::GetCapturedStderr();
            if (c.says_why) {
                // One line that names the variable, the refused value and the
                // address used instead, in the language asked for.
                EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
                EXPECT_NE(err.find(std::string("TARVVOVAD_SITE_URL=") + c.variable), std::string::npos) << err;
                EXPECT_NE(err.find(built_in), std::string::npos) << err;
                const bool ascii = std::all_of(err.begin(), err.end(), [](char ch) { return (ch & 0x80) == 0; });
                EXPECT_EQ(ascii, !chinese) << err;
            } else {
                EXPECT_EQ(err, "");
            }
        }
    }
    // Control characters of a refused value do not reach the terminal.
    testing::internal::CaptureStderr();
    app::choose_site_url("http://x.example/\x1b]0;owned\x07/", built_in, false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find('\x1b'), std::string::npos);
    EXPECT_EQ(err.find('\x07'), std::string::npos);
}

}  // namespace
