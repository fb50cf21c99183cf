// Which decoded paths count as absolute on Linux.
#include <gtest/gtest.h>

#include <string>

#include "app/page_calls/path_arguments.h"
#include "app/search/search.h"

namespace {

// The first byte alone decides: "//srv/x" and "/./e" pass without being normalised, a blank before
// the slash is not skipped, and "~" is not expanded. The NUL case passes its length, since a plain
// literal would end at the NUL and merely repeat the empty case.
TEST(AbsolutePath, OnlyALeadingSlash) {
    struct Case {
        std::string path;
        bool absolute;
    } cases[] = {
        {"/", true},
        {"/home/a b.txt", true},
        {"//srv/x", true},
        {"/./e", true},
        {"", false},
        {"e", false},
        {"./e", false},
        {"../e", false},
        {"~/x", false},
        {" /e", false},
        {"\t/e", false},
        {"C:/Windows/x.exe", false},
        {"C:\\Windows\\x.exe", false},
        {"\\\\server\\share\\x", false},
        {std::string("\0/e", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(app::is_absolute_path(c.path), c.absolute) << c.path;
}

TEST(SearchOutput, PlatformRule) {
    EXPECT_FALSE(app::kPathsFoldCase);
    EXPECT_STREQ(app::kPathSeparators, "/");
}

}  // namespace
