// Which decoded paths count as absolute on Windows.
#include <gtest/gtest.h>

#include <string>

#include "app/page_calls/path_arguments.h"
#include "app/search/search.h"

namespace {

// Two shapes pass: an ASCII letter, a colon and a slash of either kind, or exactly two slashes in
// any mix followed by something else. "C:x.exe" depends on the current folder of drive C and
// "\Windows\x.exe" on the current drive, so neither is absolute. "\\?\C:\x" passes by the second
// shape.
TEST(AbsolutePath, DriveLetterWithASlashOrUnc) {
    struct Case {
        std::string path;
        bool absolute;
    } cases[] = {
        {"C:\\", true},
        {"C:/Users/a b.txt", true},
        {"z:\\x", true},
        {"\\\\server\\share\\x", true},
        {"//server/share/x", true},
        {"\\/server/share", true},
        {"\\\\?\\C:\\x", true},
        {"", false},
        {"C:", false},
        {"C:x.exe", false},
        {"\\Windows\\x.exe", false},
        {"/Windows/x.exe", false},
        {"\\\\\\x", false},
        {"\\\\", false},
        {"1:\\x", false},
        {"é:\\x", false},
        {" C:\\x", false},
        {"x.exe", false},
        {".\\x.exe", false},
        {"..\\x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(app::is_absolute_path(c.path), c.absolute) << c.path;
}

TEST(SearchOutput, PlatformRule) {
    EXPECT_TRUE(app::kPathsFoldCase);
    EXPECT_STREQ(app::kPathSeparators, "/\\");
}

}  // namespace
